// The platform's own window frame as a screenshot should show it: drawn
// by the frame itself around a canvas of one colour, and compared with the
// screen where the frame's tab and border are.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "SwaySession.h"
#include "WaylandDecoration.h"

namespace waylandtest {

// The frame's pixels (0xAARRGGBB) around a canvas of `rgb`.
inline std::vector<uint32_t> DrawFrame(platform::wayland::DrawnFrame& frame, uint32_t rgb)
{
	std::vector<uint32_t> content(
	    static_cast<size_t>(frame.Width() - 2 * frame.Left()) *
	        static_cast<size_t>(frame.Height() - frame.Top() - frame.Left()),
	    0xFF000000u | rgb);
	std::vector<uint32_t> drawn(static_cast<size_t>(frame.Width() * frame.Height()));
	frame.Draw(drawn.data(), content.data());
	return drawn;
}

// How many pixels of the frame's tab and border the screen shows other than
// `drawn`, with the frame's top left at (left, top); the first few are
// told as failures when `tell`.
inline int FrameDifferences(const Shot& shot, int left, int top,
    const platform::wayland::DrawnFrame& frame, const std::vector<uint32_t>& drawn, bool tell)
{
	int differ = 0;
	for (int y = 0; y < frame.Height(); y++) {
		for (int x = 0; x < frame.Width(); x++) {
			const BPoint where(static_cast<float>(x), static_cast<float>(y));
			if (frame.PartAt(where) == platform::wayland::DrawnFrame::Part::kNone)
				continue;
			const uint32_t expected = drawn[static_cast<size_t>(y * frame.Width() + x)] & 0xFFFFFF;
			const bool inside =
			    left + x >= 0 && top + y >= 0 && left + x < shot.width && top + y < shot.height;
			if (inside && shot.At(left + x, top + y) == expected)
				continue;
			if (tell && differ < 5) {
				ADD_FAILURE() << "at " << x << "," << y << " of the frame the screen shows "
				              << std::hex << (inside ? shot.At(left + x, top + y) : 0)
				              << ", the frame " << expected;
			}
			differ++;
		}
	}
	return differ;
}

} // namespace waylandtest
