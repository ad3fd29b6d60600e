/*
 * Picks the whole-number scale a window's surface is drawn at and describes each buffer's density
 * to the compositor. Attach() registers for surface, output and preferred-scale events; their
 * handlers update the shared state and go through _Reconsider(), which calls the ask callback only
 * when the answer of _Wanted() differs from the last scale asked for. ApplyBuffer() works
 * separately, from the scale the buffer was really drawn at, which may lag behind the one asked
 * for. Attach() has to come first, and Detach() while the surface still exists.
 */
#include "WaylandSurfaceScale.h"

#include <algorithm>
#include <cstdlib>

#include <interface/DisplayScale.h>

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"

namespace platform::wayland {

namespace {

// The compositor's preferred scale is in 120ths.
constexpr uint32 kFractionDenominator = 120;

} // namespace

int32 ScaleAskedByEnvironment()
{
	const char* asked = getenv("BPLATFORM_SCALE");
	if (asked == nullptr || asked[0] == '\0')
		return 0;
	return ScaleFromEnvironment();
}

int32 WholeScaleAtOrAbove(uint32 preferred120ths)
{
	// Rounds up in integers: 150 gives 269 / 120 = 2, while 120 gives 239 / 120 = 1. The clamp
	// turns a preferred value of 0 into 1.
	const uint32 whole = (preferred120ths + kFractionDenominator - 1) / kFractionDenominator;
	return static_cast<int32>(std::clamp<uint32>(whole, 1, kMaxScale));
}

SurfaceScale::SurfaceScale(Outputs& outputs, std::function<void(int32 scale)> ask)
    : fOutputs(outputs), fAsk(std::move(ask))
{
}

SurfaceScale::~SurfaceScale()
{
	Detach();
}

void SurfaceScale::Attach(wl_surface* surface, int32 drawn, int32 guess,
    wp_fractional_scale_manager_v1* fractional, wp_viewporter* viewporter)
{
	Detach();
	static const wl_surface_listener surfaceListener = {
	    &SurfaceScale::_Enter, &SurfaceScale::_Leave};
	fSurface = surface;
	wl_surface_add_listener(fSurface, &surfaceListener, this);
	// Both objects are needed, since a scale between whole numbers can only be shown through the
	// viewport. With a scale set in the environment neither is made, and ApplyBuffer() uses the
	// buffer scale.
	if (ScaleAskedByEnvironment() == 0 && fractional != nullptr && viewporter != nullptr) {
		static const wp_fractional_scale_v1_listener fractionalListener = {
		    &SurfaceScale::_Preferred};
		fFractional = wp_fractional_scale_manager_v1_get_fractional_scale(fractional, fSurface);
		wp_fractional_scale_v1_add_listener(fFractional, &fractionalListener, this);
		fViewport = wp_viewporter_get_viewport(viewporter, fSurface);
	}
	fWatch = fOutputs.Watch(
	    [this](const Output& output, Outputs::Change change) { _OutputChanged(output, change); });
	// A new wl_surface starts at buffer scale 1 with no viewport destination, so values remembered
	// from an earlier surface would make ApplyBuffer() skip requests this one needs.
	fOn.clear();
	fPreferred = 0;
	fBufferScale = 1;
	fDestinationWidth = 0;
	fDestinationHeight = 0;
	// Until the compositor says where the surface is, the main output's
	// scale is the best guess: the window may have been drawn for another.
	fAsked = drawn;
	if (guess != fAsked) {
		fAsked = guess;
		fAsk(guess);
	}
}

void SurfaceScale::Detach()
{
	if (fSurface == nullptr)
		return;
	fOutputs.Unwatch(fWatch);
	fWatch = 0;
	if (fViewport != nullptr)
		wp_viewport_destroy(fViewport);
	if (fFractional != nullptr)
		wp_fractional_scale_v1_destroy(fFractional);
	fViewport = nullptr;
	fFractional = nullptr;
	fSurface = nullptr;
	fOn.clear();
}

void SurfaceScale::ApplyBuffer(int32 scale, int32 width, int32 height)
{
	// A scale below 1 is refused before it can divide the sizes below.
	if (fSurface == nullptr || scale < 1)
		return;
	if (fViewport != nullptr) {
		// The buffer's pixels are mapped onto the window's size in units;
		// the buffer's own scale stays 1.
		const int32 destinationWidth = std::max<int32>(1, width / scale);
		const int32 destinationHeight = std::max<int32>(1, height / scale);
		if (destinationWidth != fDestinationWidth || destinationHeight != fDestinationHeight) {
			wp_viewport_set_destination(fViewport, destinationWidth, destinationHeight);
			fDestinationWidth = destinationWidth;
			fDestinationHeight = destinationHeight;
		}
		return;
	}
	if (scale != fBufferScale) {
		wl_surface_set_buffer_scale(fSurface, scale);
		fBufferScale = scale;
	}
}

void SurfaceScale::_Enter(void* data, wl_surface* /*surface*/, wl_output* output)
{
	auto self = static_cast<SurfaceScale*>(data);
	if (output == nullptr ||
	    std::find(self->fOn.begin(), self->fOn.end(), output) != self->fOn.end())
		return;
	self->fOn.push_back(output);
	self->_Reconsider();
}

void SurfaceScale::_Leave(void* data, wl_surface* /*surface*/, wl_output* output)
{
	auto self = static_cast<SurfaceScale*>(data);
	self->fOn.erase(std::remove(self->fOn.begin(), self->fOn.end(), output), self->fOn.end());
	self->_Reconsider();
}

void SurfaceScale::_Preferred(void* data, wp_fractional_scale_v1* /*fractional*/, uint32 scale)
{
	auto self = static_cast<SurfaceScale*>(data);
	self->fPreferred = scale;
	self->_Reconsider();
}

void SurfaceScale::_OutputChanged(const Output& output, Outputs::Change change)
{
	if (std::find(fOn.begin(), fOn.end(), output.output) == fOn.end())
		return;
	// Dropped before reconsidering, so that the output that went no longer counts towards the
	// largest scale.
	if (change == Outputs::Change::kRemoved)
		fOn.erase(std::remove(fOn.begin(), fOn.end(), output.output), fOn.end());
	_Reconsider();
}

int32 SurfaceScale::_Wanted() const
{
	const int32 asked = ScaleAskedByEnvironment();
	if (asked != 0)
		return asked;
	// Until the first preferred scale arrives, the outputs decide here too.
	if (fFractional != nullptr && fPreferred > 0)
		return WholeScaleAtOrAbove(fPreferred);
	// The largest of the outputs it is on, so that it is sharp on each.
	int32 largest = 0;
	for (wl_output* on : fOn) {
		const Output* output = fOutputs.Find(on);
		if (output != nullptr)
			largest = std::max(largest, output->scale);
	}
	// Off every output (or only on ones not yet described) it keeps its scale.
	return largest > 0 ? largest : fAsked;
}

void SurfaceScale::_Reconsider()
{
	const int32 wanted = _Wanted();
	if (wanted == fAsked)
		return;
	// Stored before the callback runs, so Asked() already gives the new scale during it.
	fAsked = wanted;
	fAsk(wanted);
}

} // namespace platform::wayland
