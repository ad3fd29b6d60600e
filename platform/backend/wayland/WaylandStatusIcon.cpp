#include "WaylandStatusIcon.h"

#include <algorithm>
#include <cmath>

#include "WaylandConnection.h"
#include "WaylandWindow.h"

namespace platform::wayland {

LayerPlacement StatusIconLayer(BRect frame, int32 scale)
{
	scale = std::max<int32>(scale, 1);
	const auto units = [scale](float extent) {
		return std::max<int32>(
		    1, static_cast<int32>(std::ceil(extent / static_cast<float>(scale))));
	};
	LayerPlacement placement;
	// Where the icon's own window sits on every display: the screen's top
	// right corner, above the windows, as the desktop's own status icons.
	placement.layer = LayerPlacement::Layer::kTop;
	placement.anchor = kAnchorTop | kAnchorRight;
	placement.width = units(frame.Width() + 1);
	placement.height = units(frame.Height() + 1);
	placement.keyboard = LayerPlacement::Keyboard::kNone;
	placement.exclusiveZone = 0;
	return placement;
}

std::optional<LayerPlacement> Surface::_LayerPlacement() const
{
	if (fSpec.role == WindowRole::kStatusIcon)
		return StatusIconLayer(fSpec.frame, fScale.Asked());
	return WindowLayer(fSpec, fConnection.ScreenFrame(), fScale.Asked());
}

} // namespace platform::wayland
