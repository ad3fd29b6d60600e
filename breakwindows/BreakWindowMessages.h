// Message codes of the break windows. The countdown ticks go from a window's
// own runner to that window; the closed codes, which the windows send to the
// tray view from their destructors, live with the scheduler that handles them
// (SchedulerMessages.h). None of these messages carries data.
#pragma once

#include <SupportDefs.h>

#include "SchedulerMessages.h"

enum : uint32 {
	MSG_MP_COUNTDOWN = 'MpZo',
	MSG_RB_COUNTDOWN = 'RbZo',
};
