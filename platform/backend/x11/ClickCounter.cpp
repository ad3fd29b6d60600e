#include "ClickCounter.h"

#include <cstdlib>

namespace platform::x11 {

int32 ClickCounter::Press(uint8 button, uint32 time, int32 x, int32 y)
{
	// Unsigned: a timestamp that wrapped around still measures forward,
	// and one from before the last press is far off.
	bool again = button == fButton && time - fTime <= kDoubleClickMs &&
	             std::abs(x - fX) <= kDoubleClickDistance &&
	             std::abs(y - fY) <= kDoubleClickDistance;
	fClicks = again ? fClicks + 1 : 1;
	fButton = button;
	fTime = time;
	fX = x;
	fY = y;
	return fClicks;
}

} // namespace platform::x11
