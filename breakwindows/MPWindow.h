// The micro-pause countdown window.
#pragma once

#include "BreakWindow.h"

// Adds only its style row; countdown and closing are BreakWindow's.
class MPWindow : public BreakWindow {
public:
	static const BreakWindowStyle kStyle;

	MPWindow(BRect frame, bool blockInput, int seconds, BMessenger replicant);
};
