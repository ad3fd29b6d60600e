#include "WaylandLayer.h"

#include <algorithm>

#include "WaylandConnection.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace platform::wayland {

namespace {

// The first versions of the layer shell that know a request or a value.
constexpr uint32 kSetLayerVersion = 2;
constexpr uint32 kOnDemandVersion = 4;

// A frame's extent on one axis, moved inside the output's as far as it
// fits, as an offset from the output's start: device pixels.
int32 InsideOffset(float start, float outputStart, int32 size, int32 outputSize)
{
	int32 offset = static_cast<int32>(start - outputStart);
	offset = std::min(offset, outputSize - size);
	return std::max<int32>(offset, 0);
}

} // namespace

LayerPlacement PlaceFrame(BRect frame, BRect output, int32 scale)
{
	scale = std::max<int32>(scale, 1);
	const int32 width = std::max<int32>(frame.IntegerWidth() + 1, 1);
	const int32 height = std::max<int32>(frame.IntegerHeight() + 1, 1);
	LayerPlacement placement;
	placement.anchor = kAnchorTop | kAnchorLeft;
	placement.width = std::max<int32>(width / scale, 1);
	placement.height = std::max<int32>(height / scale, 1);
	placement.marginLeft =
	    InsideOffset(frame.left, output.left, width, output.IntegerWidth() + 1) / scale;
	placement.marginTop =
	    InsideOffset(frame.top, output.top, height, output.IntegerHeight() + 1) / scale;
	return placement;
}

std::optional<LayerPlacement> WindowLayer(const NativeWindowSpec& spec, BRect screen, int32 scale)
{
	if (spec.role == WindowRole::kMenu || spec.role == WindowRole::kStatusIcon)
		return std::nullopt;
	LayerPlacement placement = PlaceFrame(spec.frame, screen, scale);
	switch (spec.feel) {
		case B_MODAL_ALL_WINDOW_FEEL:
			// In front of everything, a fullscreen window too, with every key
			// until it goes.
			placement.layer = LayerPlacement::Layer::kOverlay;
			placement.keyboard = LayerPlacement::Keyboard::kExclusive;
			return placement;
		case B_FLOATING_ALL_WINDOW_FEEL:
			// In front of the windows, and never taking the keyboard from
			// the one the user is typing in. The overlay layer, since a
			// compositor may show a fullscreen window (a film) above the
			// top layer, and a break that hides there is missed.
			placement.layer = LayerPlacement::Layer::kOverlay;
			placement.keyboard = LayerPlacement::Keyboard::kNone;
			return placement;
		default:
			return std::nullopt;
	}
}

LayerSurface::LayerSurface(Connection& connection, wl_surface* surface, wl_output* output,
    const LayerPlacement& placement, const char* scope,
    std::function<void(int32 width, int32 height)> configured, std::function<void()> closed)
    : fPlacement(placement), fOnConfigure(std::move(configured)), fOnClosed(std::move(closed))
{
	static const zwlr_layer_surface_v1_listener listener = {
	    &LayerSurface::_Configure, &LayerSurface::_Closed};
	fLayer = zwlr_layer_shell_v1_get_layer_surface(
	    connection.LayerShell(), surface, output, static_cast<uint32>(placement.layer), scope);
	zwlr_layer_surface_v1_add_listener(fLayer, &listener, this);
	_Send(placement, true);
}

LayerSurface::~LayerSurface()
{
	if (fLayer != nullptr)
		zwlr_layer_surface_v1_destroy(fLayer);
}

bool LayerSurface::Place(const LayerPlacement& placement)
{
	if (placement == fPlacement)
		return false;
	_Send(placement, false);
	fPlacement = placement;
	return true;
}

void LayerSurface::_Send(const LayerPlacement& placement, bool first)
{
	const uint32 version = zwlr_layer_surface_v1_get_version(fLayer);
	if (!first && placement.layer != fPlacement.layer && version >= kSetLayerVersion)
		zwlr_layer_surface_v1_set_layer(fLayer, static_cast<uint32>(placement.layer));
	if (first || placement.width != fPlacement.width || placement.height != fPlacement.height) {
		zwlr_layer_surface_v1_set_size(fLayer,
		    static_cast<uint32>(std::max<int32>(placement.width, 0)),
		    static_cast<uint32>(std::max<int32>(placement.height, 0)));
	}
	if (first || placement.anchor != fPlacement.anchor)
		zwlr_layer_surface_v1_set_anchor(fLayer, placement.anchor);
	if (first || placement.exclusiveZone != fPlacement.exclusiveZone)
		zwlr_layer_surface_v1_set_exclusive_zone(fLayer, placement.exclusiveZone);
	if (first || placement.marginTop != fPlacement.marginTop ||
	    placement.marginRight != fPlacement.marginRight ||
	    placement.marginBottom != fPlacement.marginBottom ||
	    placement.marginLeft != fPlacement.marginLeft) {
		zwlr_layer_surface_v1_set_margin(fLayer, placement.marginTop, placement.marginRight,
		    placement.marginBottom, placement.marginLeft);
	}
	if (first || placement.keyboard != fPlacement.keyboard) {
		// A compositor that does not know the focus on demand gives none:
		// the harmless way, which never takes a key meant elsewhere.
		LayerPlacement::Keyboard keyboard = placement.keyboard;
		if (keyboard == LayerPlacement::Keyboard::kOnDemand && version < kOnDemandVersion)
			keyboard = LayerPlacement::Keyboard::kNone;
		zwlr_layer_surface_v1_set_keyboard_interactivity(fLayer, static_cast<uint32>(keyboard));
	}
}

void LayerSurface::_Configure(
    void* data, zwlr_layer_surface_v1* layer, uint32 serial, uint32 width, uint32 height)
{
	auto self = static_cast<LayerSurface*>(data);
	zwlr_layer_surface_v1_ack_configure(layer, serial);
	self->fConfigured = true;
	if (self->fOnConfigure)
		self->fOnConfigure(static_cast<int32>(std::min<uint32>(width, INT32_MAX)),
		    static_cast<int32>(std::min<uint32>(height, INT32_MAX)));
}

void LayerSurface::_Closed(void* data, zwlr_layer_surface_v1* /*layer*/)
{
	auto self = static_cast<LayerSurface*>(data);
	self->fConfigured = false;
	self->fClosed = true;
	// The owner drops the role later, outside this call.
	if (self->fOnClosed)
		self->fOnClosed();
}

} // namespace platform::wayland
