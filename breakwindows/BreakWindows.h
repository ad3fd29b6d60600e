// What the tray view calls to open a break window for the scheduler.
//
//   void LWReplicant::OpenBreakWindow(BreakKind kind, BRect frame, bool blockInput,
//       int32 seconds)
//   {
//       ShowBreakWindow(kind, frame, blockInput, seconds, BMessenger(this));
//   }
//
// The window disposes of itself and reports its end to `replicant` with
// MSG_MP_WINDOW_CLOSED or MSG_RB_WINDOW_CLOSED; nobody deletes it.
#pragma once

#include <Messenger.h>
#include <Rect.h>
#include <SupportDefs.h>

#include "SchedulerHost.h"

class BWindow;

// Builds an MPWindow or an RBWindow, hidden and with its runner armed; the
// caller shows it. The pointer is good only until Show(): after that the
// window may quit and be deleted on its own thread at any moment.
BWindow* CreateBreakWindow(
    BreakKind kind, BRect frame, bool blockInput, int32 seconds, BMessenger replicant);

// Builds the window and shows it.
void ShowBreakWindow(
    BreakKind kind, BRect frame, bool blockInput, int32 seconds, BMessenger replicant);
