/*
 * Feeds the micro pause's wording and message codes to BreakWindow, which does the counting.
 */
#include "MPWindow.h"

#include "BreakWindowMessages.h"

// BreakWindow keeps a reference, hence static storage.
const BreakWindowStyle MPWindow::kStyle = {
    "MicroPause Status",
    "Please relax for a moment.\nGo get a glass of water,\nlook away from the monitor,\n"
    "and relax.",
    BRect(20, 10, 200, 100),
    MSG_MP_COUNTDOWN,
    MSG_MP_WINDOW_CLOSED,
};

MPWindow::MPWindow(BRect frame, bool blockInput, int seconds, BMessenger replicant)
    : BreakWindow(kStyle, frame, blockInput, seconds, replicant)
{
}
