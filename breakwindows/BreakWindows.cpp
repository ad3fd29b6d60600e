/*
 * Turns a BreakKind into the matching break window, either handed back still hidden or shown at
 * once.
 */
#include "BreakWindows.h"

#include "MPWindow.h"
#include "RBWindow.h"

BWindow* CreateBreakWindow(
    BreakKind kind, BRect frame, bool blockInput, int32 seconds, BMessenger replicant)
{
	if (kind == BreakKind::kMicroPause)
		return new MPWindow(frame, blockInput, seconds, replicant);
	// Whatever is not a micro pause becomes a rest break.
	return new RBWindow(frame, blockInput, seconds, replicant);
}

void ShowBreakWindow(
    BreakKind kind, BRect frame, bool blockInput, int32 seconds, BMessenger replicant)
{
	CreateBreakWindow(kind, frame, blockInput, seconds, replicant)->Show();
}
