// Where a window in front of every window goes on an output's layers: its
// place by the program's own arithmetic, and the layer and keyboard its
// kind of window takes. No compositor is needed for either.
#include <gtest/gtest.h>

#include "WaylandLayer.h"

namespace {

using platform::NativeWindowSpec;
using platform::WindowRole;
using platform::wayland::kAnchorLeft;
using platform::wayland::kAnchorTop;
using platform::wayland::LayerPlacement;
using platform::wayland::PlaceFrame;
using platform::wayland::WindowLayer;

// PlaceFrame is called directly with plain rectangles, so each row checks arithmetic alone: the
// frame's offset from the output's own corner, held inside the edges, then divided by the scale.
TEST(WaylandLayerTest, AFrameKeepsItsPlaceOnTheOutputInsideItsEdges)
{
	struct Case {
		const char* what;
		BRect frame;
		BRect output;
		int32 scale;
		// Expected values are in the output's units, while both rectangles above are in device
		// pixels. They differ only at scale 2, where 400 pixels across become 200.
		int32 left, top, width, height;
	};
	// A BRect includes its last pixel, so 700 to 899 is 200 wide; on an output 800 wide its left
	// margin can be at most 800 - 200 = 600. A frame larger than the output keeps its size and
	// starts at 0, so its top left stays in view. On the output that begins at 800, a left of 1000
	// gives a margin of 200.
	const Case cases[] = {
	    {"centred", BRect(200, 150, 399, 299), BRect(0, 0, 799, 599), 1, 200, 150, 200, 150},
	    {"past the right and bottom edges", BRect(700, 550, 899, 649), BRect(0, 0, 799, 599), 1,
	        600, 500, 200, 100},
	    {"before the left and top edges", BRect(-50, -20, 149, 79), BRect(0, 0, 799, 599), 1, 0, 0,
	        200, 100},
	    {"larger than the output", BRect(10, 10, 1009, 809), BRect(0, 0, 799, 599), 1, 0, 0, 1000,
	        800},
	    {"at scale 2, in the output's units", BRect(400, 300, 799, 599), BRect(0, 0, 1599, 1199), 2,
	        200, 150, 200, 150},
	    {"on an output right of the first", BRect(1000, 100, 1199, 199), BRect(800, 0, 1599, 599),
	        1, 200, 100, 200, 100},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		LayerPlacement placement = PlaceFrame(c.frame, c.output, c.scale);
		// The place is given from the top left alone, which is why the right and bottom margins
		// below stay 0 even for a frame pushed back from those edges.
		EXPECT_EQ(placement.anchor, kAnchorTop | kAnchorLeft);
		EXPECT_EQ(placement.marginLeft, c.left);
		EXPECT_EQ(placement.marginTop, c.top);
		EXPECT_EQ(placement.width, c.width);
		EXPECT_EQ(placement.height, c.height);
		EXPECT_EQ(placement.marginRight, 0);
		EXPECT_EQ(placement.marginBottom, 0);
	}
}

TEST(WaylandLayerTest, OnlyWindowsInFrontOfAllTakeALayerWithTheirKeyboard)
{
	using Keyboard = LayerPlacement::Keyboard;
	struct Case {
		const char* what;
		window_feel feel;
		WindowRole role;
		// Where this is false, WindowLayer returns no placement and the loop skips the keyboard
		// column.
		bool layered;
		Keyboard keyboard;
	};
	// Feel alone does not decide: the menu and the status icon have the same feel as the break
	// that does not block, and only their role keeps them off a layer.
	const Case cases[] = {
	    {"a break that blocks", B_MODAL_ALL_WINDOW_FEEL, WindowRole::kNormal, true,
	        Keyboard::kExclusive},
	    {"an alert for the whole desktop", B_MODAL_ALL_WINDOW_FEEL, WindowRole::kAlert, true,
	        Keyboard::kExclusive},
	    {"a break that does not block", B_FLOATING_ALL_WINDOW_FEEL, WindowRole::kNormal, true,
	        Keyboard::kNone},
	    {"an ordinary window", B_NORMAL_WINDOW_FEEL, WindowRole::kNormal, false, Keyboard::kNone},
	    {"a window modal to its program", B_MODAL_APP_WINDOW_FEEL, WindowRole::kNormal, false,
	        Keyboard::kNone},
	    {"a menu", B_FLOATING_ALL_WINDOW_FEEL, WindowRole::kMenu, false, Keyboard::kNone},
	    {"the status icon", B_FLOATING_ALL_WINDOW_FEEL, WindowRole::kStatusIcon, false,
	        Keyboard::kNone},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		NativeWindowSpec spec;
		spec.frame = BRect(100, 100, 299, 199);
		spec.feel = c.feel;
		spec.role = c.role;
		std::optional<LayerPlacement> placement = WindowLayer(spec, BRect(0, 0, 799, 599), 1);
		// An assertion that stops the test, so the placement is read below only when one was both
		// expected and returned.
		ASSERT_EQ(placement.has_value(), c.layered);
		if (!placement)
			continue;
		// Above every window, also a fullscreen one.
		EXPECT_EQ(placement->layer, LayerPlacement::Layer::kOverlay);
		EXPECT_EQ(placement->keyboard, c.keyboard);
		EXPECT_EQ(placement->marginLeft, 100);
	}
}

} // namespace
