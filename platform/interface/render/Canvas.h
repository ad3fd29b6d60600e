// A window's framebuffer and the painter that draws into it.
//
// Pixels are 32-bit, blue-green-red-alpha in memory (B_RGB32). Everything
// that views draw goes through a Painter, in window coordinates, clipped to
// the rectangle set last. The canvas can be written out as a PNG file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Font.h>
#include <GraphicsDefs.h>
#include <Rect.h>
#include <SupportDefs.h>

class BBitmap;

namespace platform {

class Painter {
public:
	virtual ~Painter() = default;

	// Limits all drawing to `clip` (window coordinates, edges included).
	virtual void SetClip(BRect clip) = 0;
	virtual BRect Clip() const = 0;

	virtual void FillRect(BRect rect, rgb_color color, drawing_mode mode) = 0;
	virtual void StrokeLine(BPoint from, BPoint to, rgb_color color, drawing_mode mode) = 0;
	// Draws text with its baseline starting at `origin`; returns the advance.
	virtual float DrawString(const char* text, int32 length, BPoint origin, const BFont& font,
		rgb_color color, drawing_mode mode) = 0;
	// Draws the part `source` of the bitmap scaled into `destination`.
	virtual void DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination,
		drawing_mode mode) = 0;
};

class Canvas {
public:
	static std::unique_ptr<Canvas> Create(int32 width, int32 height);
	virtual ~Canvas() = default;

	virtual int32 Width() const = 0;
	virtual int32 Height() const = 0;
	virtual void Resize(int32 width, int32 height) = 0;
	// Row after row, Width() pixels each, as 0xAARRGGBB in native order.
	virtual const uint32* Pixels() const = 0;
	virtual rgb_color PixelAt(int32 x, int32 y) const = 0;
	virtual Painter& GetPainter() = 0;
	// B_OK, or an error when the file cannot be written.
	virtual status_t WritePng(const char* path) const = 0;
};

} // namespace platform
