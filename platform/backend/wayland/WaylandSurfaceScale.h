// How densely a window's surface is drawn: the scale the outputs it is on
// ask for, followed live, and how each buffer tells the compositor so.
//
// A window draws at a whole scale (its canvas's device pixels per unit).
// On whole-scale outputs that is the largest scale of the outputs the
// surface is on (wl_surface.enter and leave), and it follows a change of
// their scale at once; each buffer carries it as the buffer's scale. Where
// the compositor offers fractional scale and viewports (KWin), the window
// draws at the whole scale at or above the one the compositor prefers for
// the surface, and a viewport shows the buffer at the window's size in
// surface units: the compositor scales it down the rest of the way, so
// text drawn at the device's density stays sharp and the window keeps its
// size. BPLATFORM_SCALE, where set, wins over all of it.
//
// A new scale is not applied here: the window is asked to draw at it
// (kScaleChanged), and its next buffers come at the new size.
#pragma once

#include <wayland-client.h>

#include <functional>
#include <vector>

#include <SupportDefs.h>

#include "WaylandOutputs.h"

struct wp_fractional_scale_manager_v1;
struct wp_fractional_scale_v1;
struct wp_viewporter;
struct wp_viewport;

namespace platform::wayland {

// The scale BPLATFORM_SCALE asks for, or 0 when it does not say.
int32 ScaleAskedByEnvironment();

// The whole scale a window draws at for the compositor's preferred scale
// in 120ths: the first at or above it, 1 ... kMaxScale.
int32 WholeScaleAtOrAbove(uint32 preferred120ths);

class SurfaceScale {
public:
	// `ask` asks the window to draw at another whole scale.
	SurfaceScale(Outputs& outputs, std::function<void(int32 scale)> ask);
	~SurfaceScale();

	SurfaceScale(const SurfaceScale&) = delete;
	SurfaceScale& operator=(const SurfaceScale&) = delete;

	// Loop thread only.
	// The window's surface was made, its canvas drawn at `drawn`: follows
	// what it is shown on until Detach(). `guess` is the scale to draw at
	// until the compositor says where the surface is (the display's);
	// with both `fractional` and `viewporter` the surface takes the
	// compositor's preferred scale.
	void Attach(wl_surface* surface, int32 drawn, int32 guess,
	    wp_fractional_scale_manager_v1* fractional, wp_viewporter* viewporter);
	void Detach();
	// A buffer drawn at `scale`, `width` by `height` device pixels, is to be
	// attached: the surface is told its density in the same commit.
	void ApplyBuffer(int32 scale, int32 width, int32 height);
	// The scale the window was last asked to draw at: the one its frame is
	// given in from then on.
	int32 Asked() const { return fAsked; }

private:
	static void _Enter(void* data, wl_surface* surface, wl_output* output);
	static void _Leave(void* data, wl_surface* surface, wl_output* output);
	static void _Preferred(void* data, wp_fractional_scale_v1* fractional, uint32 scale);
	void _OutputChanged(const Output& output, Outputs::Change change);
	int32 _Wanted() const;
	void _Reconsider();

	Outputs& fOutputs;
	std::function<void(int32)> fAsk;
	wl_surface* fSurface = nullptr;
	wp_fractional_scale_v1* fFractional = nullptr;
	wp_viewport* fViewport = nullptr;
	uint64 fWatch = 0;
	// The outputs the surface is on, as the compositor said.
	std::vector<wl_output*> fOn;
	// The compositor's preferred scale in 120ths, 0 until it says.
	uint32 fPreferred = 0;
	// The scale the window was last asked to draw at (or drew at when
	// attached).
	int32 fAsked = 1;
	// What the compositor was last told of the buffers.
	int32 fBufferScale = 1;
	int32 fDestinationWidth = 0;
	int32 fDestinationHeight = 0;
};

} // namespace platform::wayland
