// Where a tray icon's menu opens, for panels along each edge of the screen
// and for the icon's own window, without a server.
#include <gtest/gtest.h>

#include <optional>

#include "TrayMenuPlacement.h"

using platform::x11::Box;
using platform::x11::Panel;
using platform::x11::PlaceBesidePanel;
using platform::x11::Spot;

namespace {

// Checks PlaceBesidePanel() with fixed boxes: a menu of 100 by 60 is placed for an icon, its
// panel, a screen and a pointer, and the returned spot is the menu's top left corner. The first
// test varies the panel's edge, the room and the pointer; the second keeps one icon in a corner
// and varies only the direction its tray reports.
constexpr Box kScreen{0, 0, 1024, 768};
constexpr int32 kWidth = 100;
constexpr int32 kHeight = 60;

} // namespace

TEST(TrayMenuPlacement, TheMenuOpensBesideThePanelNextToTheIcon)
{
	struct Case {
		const char* name;
		Box icon;
		Box panel;
		Spot pointer;
		Box screen;
		std::optional<Spot> expected;
	};
	// Boxes are x, y, width, height. In the first case the menu would run from 1000 to 1100, past
	// the screen's 1024, so it ends at the icon's right end instead: 1024 - 100 = 924. With a
	// screen only 80 high, neither 24 + 60 below nor 0 - 60 above fits, and y becomes 80 - 60 =
	// 20.
	const Case cases[] = {
	    {"top panel, icon at the right: below it, back from the icon's right end",
	        {1000, 0, 24, 24}, {0, 0, 1024, 24}, {1012, 12}, kScreen, Spot{924, 24}},
	    {"top panel, icon at the left: below it, from the icon's left end", {10, 0, 24, 24},
	        {0, 0, 1024, 24}, {22, 12}, kScreen, Spot{10, 24}},
	    {"bottom panel: above it", {1000, 744, 24, 24}, {0, 744, 1024, 24}, {1012, 756}, kScreen,
	        Spot{924, 684}},
	    {"a short panel at the top right: below it", {990, 0, 16, 22}, {960, 0, 64, 22}, {998, 11},
	        kScreen, Spot{906, 22}},
	    {"left panel: right of it", {0, 300, 24, 24}, {0, 0, 24, 768}, {12, 312}, kScreen,
	        Spot{24, 300}},
	    {"right panel, icon at the bottom: left of it, up from the icon's end", {1000, 740, 24, 24},
	        {1000, 0, 24, 768}, {1012, 752}, kScreen, Spot{900, 704}},
	    {"the icon's own window at the top right: below it", {1008, 0, 16, 16}, {1008, 0, 16, 16},
	        {1016, 8}, kScreen, Spot{924, 16}},
	    {"a panel as wide as a screen whose top is not the root's: above it", {1000, 700, 24, 24},
	        {0, 700, 1024, 24}, {1012, 712}, Box{0, 300, 1024, 440}, Spot{924, 640}},
	    {"a panel along no edge: as its shape runs", {500, 300, 24, 24}, {400, 300, 200, 24},
	        {512, 312}, kScreen, Spot{500, 324}},
	    {"no room on either side: within the screen, over the panel's edge", {1000, 0, 24, 24},
	        {0, 0, 1024, 24}, {1012, 12}, Box{0, 0, 1024, 80}, Spot{924, 20}},
	    {"the pointer on the menu's border", {1000, 0, 24, 24}, {0, 0, 1024, 24}, {924, 40},
	        kScreen, Spot{924, 24}},
	    {"the pointer over the menu's rows: by the pointer instead", {1000, 0, 24, 24},
	        {0, 0, 1024, 24}, {950, 40}, kScreen, std::nullopt},
	    {"a panel of no size", {1000, 0, 24, 24}, {0, 0, 0, 0}, {1012, 12}, kScreen, std::nullopt},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// No direction from the tray, so the placement has to work it out from the boxes.
		Panel panel{c.panel, std::nullopt};
		std::optional<Spot> spot =
		    PlaceBesidePanel(kWidth, kHeight, c.icon, panel, c.screen, c.pointer);
		// Fatal, because the lines below read c.expected whenever there is a spot; std::nullopt in
		// the table means no place beside the panel.
		ASSERT_EQ(spot.has_value(), c.expected.has_value());
		if (spot) {
			EXPECT_EQ(spot->x, c.expected->x);
			EXPECT_EQ(spot->y, c.expected->y);
		}
	}
}

// A tray that takes no more room than its icon, in the bottom right corner:
// it runs along the bottom edge, unless its tray says it runs down.
TEST(TrayMenuPlacement, ATrayAsSmallAsItsIconRunsAlongItsEdgeOrAsItsTraySays)
{
	// Touches both the right and the bottom edge and is taller than wide, so its shape alone would
	// suggest the wrong direction. Running across, the menu goes above it: y is 744 - 60 = 684.
	// Running down, it goes to the left: x is 1006 - 100 = 906, and y is 768 - 60 = 708.
	const Box icon{1006, 744, 18, 24};
	const Spot pointer{1015, 756};
	struct Case {
		const char* name;
		std::optional<bool> horizontal;
		Spot expected;
	};
	const Case cases[] = {
	    {"the tray says nothing", std::nullopt, Spot{924, 684}},
	    {"the tray says it runs across", true, Spot{924, 684}},
	    {"the tray says it runs down", false, Spot{906, 708}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		std::optional<Spot> spot =
		    PlaceBesidePanel(kWidth, kHeight, icon, Panel{icon, c.horizontal}, kScreen, pointer);
		ASSERT_TRUE(spot.has_value());
		EXPECT_EQ(spot->x, c.expected.x);
		EXPECT_EQ(spot->y, c.expected.y);
	}
}
