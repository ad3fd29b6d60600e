// A painter in program units in front of one in device pixels, for a
// display where one unit is `factor` pixels across. Nothing is drawn at
// the small size and blown up: rectangles cover the device pixels of their
// units, lines are `factor` pixels thick, text is laid out at the font's
// size times the factor, and bitmaps go to their scaled rectangles (whole
// factors, nearest pixel).
#pragma once

#include <interface/Canvas.h>

namespace platform {

class ScaledPainter : public Painter {
public:
	ScaledPainter(Painter& device, int32 factor) : fDevice(device), fFactor(factor) {}

	void SetClip(BRect clip) override;
	BRect Clip() const override;
	void FillRect(BRect rect, rgb_color color, drawing_mode mode) override;
	void FillBackdrop(BRect rect, rgb_color color) override;
	void StrokeLine(BPoint from, BPoint to, rgb_color color, drawing_mode mode) override;
	float DrawString(const char* text, int32 length, BPoint origin, const BFont& font,
	    rgb_color color, drawing_mode mode) override;
	void DrawBitmap(
	    const BBitmap* bitmap, BRect source, BRect destination, drawing_mode mode) override;
	void DrawPixels(
	    const PixelBuffer& pixels, BRect source, BRect destination, drawing_mode mode) override;

private:
	Painter& fDevice;
	int32 fFactor;
};

} // namespace platform
