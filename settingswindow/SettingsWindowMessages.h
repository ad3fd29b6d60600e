// The codes of the settings window's controls. Each control sends its code
// to its own window and nothing else: the window reads the control itself.
// Three-character codes fill the low three bytes ('Emp' is 0x00456D70).
#pragma once

#include <SupportDefs.h>

enum : uint32 {
	// The feature switches.
	MSG_MP_ENABLE = 'Emp',
	MSG_RB_ENABLE = 'Erb',
	MSG_DL_ENABLE = 'EDL',

	// Time fields: sent on every change of the text and on each commit.
	MSG_MP_EVERY_H = 'PeH',
	MSG_MP_EVERY_M = 'PeM',
	MSG_MP_EVERY_S = 'PeS',
	MSG_MP_DURATION_H = 'PdH',
	MSG_MP_DURATION_M = 'PdM',
	MSG_MP_DURATION_S = 'PdS',
	MSG_RB_EVERY_H = 'BeH',
	MSG_RB_EVERY_M = 'BeM',
	MSG_RB_EVERY_S = 'BeS',
	MSG_RB_DURATION_H = 'BdH',
	MSG_RB_DURATION_M = 'BdM',
	MSG_RB_DURATION_S = 'BdS',
	MSG_DL_MAX_H = 'DLH',
	MSG_DL_MAX_M = 'DLM',
	MSG_DL_MAX_S = 'DLS',

	// Options.
	MSG_MP_SHOW_ALERT = 'MpSA',
	MSG_MP_BLOCK_INPUT = 'MpBU',
	MSG_RB_SHOW_ALERT = 'RbSA',
	MSG_RB_BLOCK_INPUT = 'RbBU',
	MSG_DL_SHOW_ALERT = 'DLSA',
	MSG_DL_SHUTDOWN = 'DLSD',
};

static_assert(MSG_MP_ENABLE == 0x00456D70);
static_assert(MSG_MP_SHOW_ALERT == 0x4D705341);
