// Where a pop-up menu shows in a screenshot of the compositor: a popup is no
// toplevel of the compositor's tree, so tests find it by its pixels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include <InterfaceDefs.h>

#include "SwaySession.h"

namespace waylandtest {

// A menu's box on the output, its border included, in device pixels.
struct MenuBox {
	int left = 0;
	int top = 0;
	int right = -1;
	int bottom = -1;
	int Height() const { return bottom - top + 1; }
};

inline uint32_t RgbOf(rgb_color colour)
{
	return static_cast<uint32_t>(colour.red) << 16 | colour.green << 8 | colour.blue;
}

// The menu's background and its selected row's lie inside a border of one
// pixel; nothing else on the output may have those colours.
inline std::optional<MenuBox> MenuOn(const Shot& shot)
{
	const uint32_t background = RgbOf(ui_color(B_MENU_BACKGROUND_COLOR));
	const uint32_t selected = RgbOf(ui_color(B_MENU_SELECTED_BACKGROUND_COLOR));
	MenuBox box{shot.width, shot.height, -1, -1};
	for (int y = 0; y < shot.height; y++) {
		for (int x = 0; x < shot.width; x++) {
			const uint32_t pixel = shot.At(x, y);
			if (pixel != background && pixel != selected)
				continue;
			box.left = std::min(box.left, x - 1);
			box.top = std::min(box.top, y - 1);
			box.right = std::max(box.right, x + 1);
			box.bottom = std::max(box.bottom, y + 1);
		}
	}
	if (box.right < box.left)
		return std::nullopt;
	return box;
}

// Whether `now` shows the menu's box as `before` did (the menu gone).
inline bool AsBefore(const Shot& now, const Shot& before, const MenuBox& box)
{
	if (now.width != before.width || now.height != before.height)
		return false;
	for (int y = std::max(box.top, 0); y <= box.bottom && y < now.height; y++) {
		for (int x = std::max(box.left, 0); x <= box.right && x < now.width; x++) {
			if (now.At(x, y) != before.At(x, y))
				return false;
		}
	}
	return true;
}

} // namespace waylandtest
