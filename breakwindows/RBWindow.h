// The rest-break countdown window.
#pragma once

#include "BreakWindow.h"

// Differs from MPWindow in its style row alone, not in behaviour.
class RBWindow : public BreakWindow {
public:
	static const BreakWindowStyle kStyle;

	RBWindow(BRect frame, bool blockInput, int seconds, BMessenger replicant);
};
