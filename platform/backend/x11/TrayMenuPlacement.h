// Where a pop-up menu opened from a tray icon goes: beside the panel that
// holds the icon, outside its edge and next to the icon (below a panel at
// the top of the screen, above one at the bottom, right of one at the left
// and left of one at the right), within the screen. Where that would put
// the menu under the pointer (a screen with no room beside the panel), it
// answers nothing and the menu opens by the pointer as any other does.
//
// Device pixels throughout; no X requests, so every case runs without a
// server.
#pragma once

#include <optional>

#include <SupportDefs.h>

namespace platform::x11 {

struct Box {
	int32 left = 0;
	int32 top = 0;
	int32 width = 0;
	int32 height = 0;

	int32 Right() const { return left + width; } // one past the last column
	int32 Bottom() const { return top + height; }
	bool operator==(const Box&) const = default;
};

struct Spot {
	int32 x = 0;
	int32 y = 0;
	bool operator==(const Spot&) const = default;
};

// A tray's panel, and which way it runs as its tray says
// (_NET_SYSTEM_TRAY_ORIENTATION), where it does. Else the edges it keeps to
// tell: one as wide as the screen runs across, one as high runs down; one
// along the top or bottom edge runs across (as a tray no larger than its
// icon in a corner does), one along the left or right edge down; one that
// keeps to no edge runs the way its shape does.
struct Panel {
	Box box;
	std::optional<bool> horizontal;
};

// The menu's top left corner for a menu of `width` by `height`, the icon's
// box and its panel on screen, the screen's box and the pointer.
std::optional<Spot> PlaceBesidePanel(int32 width, int32 height, const Box& icon, const Panel& panel,
    const Box& screen, Spot pointer);

} // namespace platform::x11
