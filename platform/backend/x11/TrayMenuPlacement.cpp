#include "TrayMenuPlacement.h"

#include <algorithm>

namespace platform::x11 {

namespace {

int32 Clamp(int32 at, int32 extent, int32 low, int32 high)
{
	return std::max(low, std::min(at, high - extent));
}

// Along the panel: from the icon's near end onwards, else back from its
// far end where the screen ends first.
int32 Along(int32 extent, int32 iconStart, int32 iconEnd, int32 screenStart, int32 screenEnd)
{
	int32 at = iconStart + extent <= screenEnd ? iconStart : iconEnd - extent;
	return Clamp(at, extent, screenStart, screenEnd);
}

// Across the panel: past its far edge when it lies in the screen's near
// half (where the far side has the more room), else before its near edge.
int32 Across(int32 extent, int32 panelStart, int32 panelEnd, int32 screenStart, int32 screenEnd)
{
	bool after = panelStart + panelEnd < screenStart + screenEnd;
	return Clamp(after ? panelEnd : panelStart - extent, extent, screenStart, screenEnd);
}

bool RunsAcross(const Panel& tray, const Box& screen)
{
	if (tray.horizontal)
		return *tray.horizontal;
	const Box& panel = tray.box;
	bool atLeft = panel.left <= screen.left;
	bool atRight = panel.Right() >= screen.Right();
	bool atTop = panel.top <= screen.top;
	bool atBottom = panel.Bottom() >= screen.Bottom();
	if ((atLeft && atRight) != (atTop && atBottom))
		return atLeft && atRight;
	if (atTop != atBottom)
		return true;
	if (atLeft != atRight)
		return false;
	return panel.width >= panel.height;
}

} // namespace

std::optional<Spot> PlaceBesidePanel(
    int32 width, int32 height, const Box& icon, const Panel& tray, const Box& screen, Spot pointer)
{
	const Box& panel = tray.box;
	if (width <= 0 || height <= 0 || panel.width <= 0 || panel.height <= 0)
		return std::nullopt;
	Spot spot;
	if (RunsAcross(tray, screen)) {
		spot.x = Along(width, icon.left, icon.Right(), screen.left, screen.Right());
		spot.y = Across(height, panel.top, panel.Bottom(), screen.top, screen.Bottom());
	} else {
		spot.x = Across(width, panel.left, panel.Right(), screen.left, screen.Right());
		spot.y = Along(height, icon.top, icon.Bottom(), screen.top, screen.Bottom());
	}
	// The release of the click that opened the menu must find no item: the
	// pointer may touch the menu's one-pixel border, never its rows.
	bool under = pointer.x > spot.x && pointer.x < spot.x + width - 1 && pointer.y > spot.y &&
	             pointer.y < spot.y + height - 1;
	if (under)
		return std::nullopt;
	return spot;
}

} // namespace platform::x11
