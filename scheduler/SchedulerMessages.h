// Message codes that reach the tray view's scheduler. None carries data.
// Break windows send the closed codes from their destructors, and settings
// windows send MSG_SETTINGS_CHANGED from theirs, to a messenger aimed at the
// tray view.
#pragma once

#include <SupportDefs.h>

enum : uint32 {
	MSG_MP_TICK = 'MPkp',
	MSG_RB_TICK = 'RBkp',
	MSG_DL_TICK = 'DLkp',
	MSG_MP_WINDOW_CLOSED = 'Mpwc',
	MSG_RB_WINDOW_CLOSED = 'RBwc',
	MSG_SETTINGS_CHANGED = 'SngC',
};
