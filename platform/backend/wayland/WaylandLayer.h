// A surface's layer-shell role (zwlr_layer_shell_v1): a surface on one of
// the compositor's layers above or below its windows, placed on an output
// by anchors and margins rather than by the compositor's window placement.
//
// The backend gives it to the windows that must stay in front of every
// window (WindowLayer()), and to anything else that needs a fixed place on
// an output. The role's state is double-buffered like the surface's: a new
// placement counts from the surface's next commit. The surface is
// committed once without a buffer after the role is made; the compositor
// answers with a configure, which the role acknowledges before telling its
// owner, who may then attach a buffer. A role the compositor closes (its
// output went, say) shows no more: its owner drops it.
#pragma once

#include <wayland-client.h>

#include <functional>
#include <memory>
#include <optional>

#include <Rect.h>
#include <SupportDefs.h>

#include <interface/Backend.h>

struct zwlr_layer_surface_v1;

namespace platform::wayland {

class Connection;

// The edges of the output a layer surface holds to.
constexpr uint32 kAnchorTop = 1;
constexpr uint32 kAnchorBottom = 2;
constexpr uint32 kAnchorLeft = 4;
constexpr uint32 kAnchorRight = 8;
constexpr uint32 kAnchorAll = kAnchorTop | kAnchorBottom | kAnchorLeft | kAnchorRight;

// Where a layer surface goes and what input it takes. Sizes and margins
// are in the output's units (device pixels over its scale).
struct LayerPlacement {
	enum class Layer : uint32 { kBackground = 0, kBottom = 1, kTop = 2, kOverlay = 3 };
	enum class Keyboard : uint32 {
		kNone = 0,      // never the keyboard's focus
		kExclusive = 1, // every key, for as long as the surface shows
		kOnDemand = 2,  // the focus when clicked, as a window takes it
	};

	Layer layer = Layer::kTop;
	uint32 anchor = 0;
	// 0 on an axis anchored on both sides: as large as the output.
	int32 width = 0;
	int32 height = 0;
	int32 marginTop = 0;
	int32 marginRight = 0;
	int32 marginBottom = 0;
	int32 marginLeft = 0;
	Keyboard keyboard = Keyboard::kNone;
	// How much of the output's edge the surface keeps for itself; -1: none,
	// and it covers what other surfaces keep (a panel) too.
	int32 exclusiveZone = 0;

	bool operator==(const LayerPlacement&) const = default;
};

// A window's frame (device pixels, on the screen) placed on an output whose
// frame is `output` (device pixels) at `scale` device pixels per unit, as
// the program's own arithmetic put it: anchored top and left, the margins
// its offset from the output's corner. A frame that reaches past the output
// is pulled back inside as far as it fits.
LayerPlacement PlaceFrame(BRect frame, BRect output, int32 scale);

// The layer a window of this kind shows on, where the compositor offers
// the layer shell, with its place on the main output (`screen`, device
// pixels): a window of B_MODAL_ALL_WINDOW_FEEL (a break that blocks input,
// an alert for the whole desktop) on the overlay layer with every key, one
// of B_FLOATING_ALL_WINDOW_FEEL (a break that does not block) there too
// with none. Nothing for the other windows, which are toplevels;
// menus and the status icon choose their own way.
std::optional<LayerPlacement> WindowLayer(const NativeWindowSpec& spec, BRect screen, int32 scale);

class LayerSurface {
public:
	// `configured` hears each configure once acknowledged, with the size
	// the compositor gave (units; 0 where it leaves the size to the
	// surface); `closed`, that the compositor will not show the surface
	// again (the role may not be dropped within that call). Null output:
	// the compositor's choice (its focused output). `scope` names what the
	// surface is for, to the compositor's rules.
	LayerSurface(Connection& connection, wl_surface* surface, wl_output* output,
	    const LayerPlacement& placement, const char* scope,
	    std::function<void(int32 width, int32 height)> configured, std::function<void()> closed);
	~LayerSurface();

	LayerSurface(const LayerSurface&) = delete;
	LayerSurface& operator=(const LayerSurface&) = delete;

	// Asks for a new placement, from the surface's next commit on; false
	// when nothing changed.
	bool Place(const LayerPlacement& placement);
	const LayerPlacement& Placement() const { return fPlacement; }
	bool Configured() const { return fConfigured; }
	// The compositor will not show it again.
	bool Closed() const { return fClosed; }
	// For the popups opened from it.
	zwlr_layer_surface_v1* Get() const { return fLayer; }

private:
	void _Send(const LayerPlacement& placement, bool first);
	static void _Configure(
	    void* data, zwlr_layer_surface_v1* layer, uint32 serial, uint32 width, uint32 height);
	static void _Closed(void* data, zwlr_layer_surface_v1* layer);

	zwlr_layer_surface_v1* fLayer = nullptr;
	LayerPlacement fPlacement;
	bool fConfigured = false;
	bool fClosed = false;
	std::function<void(int32, int32)> fOnConfigure;
	std::function<void()> fOnClosed;
};

} // namespace platform::wayland
