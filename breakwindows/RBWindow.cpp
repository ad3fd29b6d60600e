/*
 * Feeds the rest break's wording, wider text frame and message codes to BreakWindow, which runs
 * the countdown.
 */
#include "RBWindow.h"

#include "BreakWindowMessages.h"

// Matched by position, so the values follow BreakWindowStyle's field order.
const BreakWindowStyle RBWindow::kStyle = {
    "Rest Break Status",
    "This is your Rest Break.\nMake sure you stand up\nand walk away from your computer\n"
    "on a regular basis.\nJust walk around for a few minutes,\nstretch and RELAX.",
    BRect(20, 10, 230, 100),
    MSG_RB_COUNTDOWN,
    MSG_RB_WINDOW_CLOSED,
};

RBWindow::RBWindow(BRect frame, bool blockInput, int seconds, BMessenger replicant)
    : BreakWindow(kStyle, frame, blockInput, seconds, replicant)
{
}
