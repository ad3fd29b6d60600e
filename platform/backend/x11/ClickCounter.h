// Counts the presses of a click: a press of the same button soon enough
// after the one before and near enough to it is one more click of that
// button (a double click is two); any other press starts again at one.
//
// Times are the server's timestamps of the presses, in milliseconds that
// wrap around, so that what counts is when the user pressed, not how late
// the press was handled.
#pragma once

#include <SupportDefs.h>

namespace platform::x11 {

class ClickCounter {
public:
	static constexpr uint32 kDoubleClickMs = 500;
	// Pixels the pointer may move, either way, between the presses.
	static constexpr int32 kDoubleClickDistance = 4;

	// A press of `button` at (x, y): the clicks it makes.
	int32 Press(uint8 button, uint32 time, int32 x, int32 y);
	// The clicks of the latest press, which its release reports too.
	int32 Clicks() const { return fClicks; }

private:
	uint8 fButton = 0;
	uint32 fTime = 0;
	int32 fX = 0;
	int32 fY = 0;
	int32 fClicks = 0;
};

} // namespace platform::x11
