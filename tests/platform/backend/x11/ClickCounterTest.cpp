// Click counting: which presses make a double (or triple) click.
#include <gtest/gtest.h>

#include <vector>

#include "ClickCounter.h"

using platform::x11::ClickCounter;

// Feeds sequences of presses to a counter and compares the click count after each with the
// expected one. Time and distance are measured from the press just before, not from the first of
// the series, and a press that doesn't qualify starts again at one.
TEST(ClickCounter, PressesCountAsOneClickMoreOnlyWhenSoonNearAndOfTheSameButton)
{
	struct Press {
		uint8 button;
		// Milliseconds that may wrap: from 0xffffff00 to 0x10 is 272 in unsigned 32-bit
		// arithmetic.
		uint32 time;
		int32 x;
		int32 y;
	};
	struct Case {
		const char* name;
		std::vector<Press> presses;
		std::vector<int32> clicks;
	};
	// Both limits are inclusive: a gap of exactly kSoon still counts as a double click, and one
	// millisecond more does not.
	constexpr uint32 kSoon = ClickCounter::kDoubleClickMs;
	constexpr int32 kNear = ClickCounter::kDoubleClickDistance;
	const Case cases[] = {
	    {"a double click", {{1, 1000, 10, 10}, {1, 1000 + kSoon, 10, 10}}, {1, 2}},
	    {"too late", {{1, 1000, 10, 10}, {1, 1001 + kSoon, 10, 10}}, {1, 1}},
	    {"another button", {{1, 1000, 10, 10}, {3, 1100, 10, 10}}, {1, 1}},
	    {"as far as it may move, from the press before",
	        {{1, 1000, 10, 10}, {1, 1100, 10 + kNear, 10 - kNear}, {1, 1200, 10, 10 - 2 * kNear}},
	        {1, 2, 3}},
	    {"too far", {{1, 1000, 10, 10}, {1, 1100, 11 + kNear, 10}}, {1, 1}},
	    {"too far the other way", {{1, 1000, 10, 10}, {1, 1100, 10, 9 - kNear}}, {1, 1}},
	    // Each press is timed from the one before.
	    {"a triple click that takes longer than one double",
	        {{1, 0, 5, 5}, {1, kSoon, 5, 5}, {1, 2 * kSoon, 5, 5}}, {1, 2, 3}},
	    {"a late third press starts again",
	        {{1, 0, 5, 5}, {1, 100, 5, 5}, {1, 101 + kSoon, 5, 5}, {1, 200 + kSoon, 5, 5}},
	        {1, 2, 1, 2}},
	    {"the server's clock wrapped around",
	        {{1, 0xffffff00u, 5, 5}, {1, 0x10u, 5, 5}, {1, 0x10u + kSoon + 1, 5, 5}}, {1, 2, 1}},
	    {"a press stamped before the one before", {{1, 5000, 5, 5}, {1, 4900, 5, 5}}, {1, 1}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// A new counter for each case, so that no press carries over.
		ClickCounter counter;
		std::vector<int32> clicks;
		for (const Press& press : c.presses) {
			clicks.push_back(counter.Press(press.button, press.time, press.x, press.y));
			EXPECT_EQ(counter.Clicks(), clicks.back()) << "what the release reports";
		}
		EXPECT_EQ(clicks, c.clicks);
	}
}
