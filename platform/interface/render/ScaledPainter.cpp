#include "ScaledPainter.h"

#include <cmath>
#include <cstdlib>

#include <interface/DisplayScale.h>

namespace platform {

void ScaledPainter::SetClip(BRect clip)
{
	if (!clip.IsValid() || !std::isfinite(clip.left) || !std::isfinite(clip.top) ||
	    !std::isfinite(clip.right) || !std::isfinite(clip.bottom)) {
		fDevice.SetClip(clip);
		return;
	}
	fDevice.SetClip(ToDevice(clip, fFactor));
}

BRect ScaledPainter::Clip() const
{
	BRect clip = fDevice.Clip();
	return clip.IsValid() ? FromDevice(clip, fFactor) : clip;
}

void ScaledPainter::FillRect(BRect rect, rgb_color color, drawing_mode mode)
{
	if (rect.IsValid())
		fDevice.FillRect(ToDevice(rect, fFactor), color, mode);
}

void ScaledPainter::FillBackdrop(BRect rect, rgb_color color)
{
	if (rect.IsValid())
		fDevice.FillBackdrop(ToDevice(rect, fFactor), color);
}

void ScaledPainter::StrokeLine(BPoint from, BPoint to, rgb_color color, drawing_mode mode)
{
	if (!std::isfinite(from.x) || !std::isfinite(from.y) || !std::isfinite(to.x) ||
	    !std::isfinite(to.y))
		return;
	BPoint a = ToDevice(from, fFactor);
	BPoint b = ToDevice(to, fFactor);
	if (a.x == b.x || a.y == b.y) {
		// Along an axis: the block of pixels the units cover.
		fDevice.FillRect(ToDevice(BRect(std::min(from.x, to.x), std::min(from.y, to.y),
		                              std::max(from.x, to.x), std::max(from.y, to.y)),
		                     fFactor),
		    color, mode);
		return;
	}
	// Slanted: `factor` lines side by side across the run, so the line is
	// as thick as a unit, with its end points in their units' pixels.
	bool flat = std::abs(b.x - a.x) >= std::abs(b.y - a.y);
	float f = static_cast<float>(fFactor);
	for (int32 i = 0; i < fFactor; i++) {
		float along = static_cast<float>(i);
		BPoint shift = flat ? BPoint(0, along) : BPoint(along, 0);
		BPoint centre = flat ? BPoint((f - 1) / 2, 0) : BPoint(0, (f - 1) / 2);
		fDevice.StrokeLine(a + shift + centre, b + shift + centre, color, mode);
	}
}

float ScaledPainter::DrawString(const char* text, int32 length, BPoint origin, const BFont& font,
    rgb_color color, drawing_mode mode)
{
	if (!std::isfinite(origin.x) || !std::isfinite(origin.y))
		return 0;
	float f = static_cast<float>(fFactor);
	BFont scaled(font);
	scaled.SetSize(font.Size() * f);
	// The baseline lies on the top edge of its unit, as at one pixel a unit.
	BPoint device(origin.x * f, std::floor(origin.y + 0.5f) * f);
	return fDevice.DrawString(text, length, device, scaled, color, mode) / f;
}

void ScaledPainter::DrawBitmap(
    const BBitmap* bitmap, BRect source, BRect destination, drawing_mode mode)
{
	if (destination.IsValid())
		fDevice.DrawBitmap(bitmap, source, ToDevice(destination, fFactor), mode);
}

void ScaledPainter::DrawPixels(
    const PixelBuffer& pixels, BRect source, BRect destination, drawing_mode mode)
{
	if (destination.IsValid())
		fDevice.DrawPixels(pixels, source, ToDevice(destination, fFactor), mode);
}

} // namespace platform
