// A window's framebuffer and the painter that draws into it.
//
// Pixels are 32-bit, blue-green-red-alpha in memory (B_RGB32). Everything
// that views draw goes through a Painter, in window coordinates, clipped to
// the rectangle set last. The canvas can be written out as a PNG file.
//
// Coordinates are pixel centres: a rectangle (l, t, r, b) covers the pixels
// from l to r and t to b, both included, each edge rounded to the nearest
// pixel. Drawing modes act on the colour given:
//   B_OP_COPY, B_OP_OVER  the colour replaces the pixel (text blends its
//                         anti-aliased edges with what lies below);
//   B_OP_ALPHA            the colour is blended by its alpha;
//   B_OP_INVERT           the pixel is inverted;
//   B_OP_ADD, B_OP_SUBTRACT, B_OP_MIN, B_OP_MAX, B_OP_BLEND
//                         each channel is combined with the pixel's;
//   B_OP_ERASE, B_OP_SELECT as B_OP_COPY (the view passes the low colour).
// Bitmaps: B_OP_COPY copies every pixel; B_OP_OVER skips pixels that are
// B_TRANSPARENT_COLOR or fully transparent (alpha 0, and the palette's
// transparent index); B_OP_ALPHA blends each pixel by its own alpha (B_RGB32
// and B_RGBA32 bitmaps).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Font.h>
#include <GraphicsDefs.h>
#include <Rect.h>
#include <SupportDefs.h>
#include <platform/Png.h>

class BBitmap;

namespace platform {

// Pixels in memory to draw from, when they are not in a BBitmap. B_RGB32
// and B_RGBA32: blue, green, red, alpha; B_RGB24: blue, green, red; B_GRAY8:
// one grey level; B_CMAP8: an index of the system palette, 255 being
// transparent. Rows are `bytesPerRow` apart.
struct PixelBuffer {
	const void* bits = nullptr;
	int32 bytesPerRow = 0;
	int32 width = 0;
	int32 height = 0;
	color_space space = B_RGB32;
};

class Painter {
public:
	virtual ~Painter() = default;

	// Limits all drawing to `clip` (window coordinates, edges included).
	virtual void SetClip(BRect clip) = 0;
	virtual BRect Clip() const = 0;

	virtual void FillRect(BRect rect, rgb_color color, drawing_mode mode) = 0;
	// Sets the pixels of `rect` to the colour with its own alpha, which may
	// be below opaque: a backdrop that a display may show its own
	// background through (every other call draws opaque pixels there).
	virtual void FillBackdrop(BRect rect, rgb_color color) = 0;
	virtual void StrokeLine(BPoint from, BPoint to, rgb_color color, drawing_mode mode) = 0;
	// Draws text with its baseline starting at `origin`; returns the advance.
	virtual float DrawString(const char* text, int32 length, BPoint origin, const BFont& font,
	    rgb_color color, drawing_mode mode) = 0;
	// Draws the part `source` of the bitmap scaled into `destination`.
	virtual void DrawBitmap(
	    const BBitmap* bitmap, BRect source, BRect destination, drawing_mode mode) = 0;
	// The same for pixels that are not in a BBitmap; `source` is in the
	// buffer's coordinates, (0, 0) being its first pixel.
	virtual void DrawPixels(
	    const PixelBuffer& pixels, BRect source, BRect destination, drawing_mode mode) = 0;

	// The one-pixel outline of a rectangle.
	void StrokeRect(BRect rect, rgb_color color, drawing_mode mode);
};

// The pixel at (x, y) of `width` by `height` pixels, rows of 0xAARRGGBB one
// after the other; (0, 0, 0, 0) outside them.
rgb_color PixelAt(const uint32* pixels, int32 width, int32 height, int32 x, int32 y);

// A canvas has `Width()` by `Height()` device pixels. Its painter takes
// program units, `Scale()` device pixels across each (see ScaledPainter.h);
// at scale 1 the two are the same.
class Canvas {
public:
	static std::unique_ptr<Canvas> Create(int32 width, int32 height, int32 scale = 1);
	virtual ~Canvas() = default;

	// Sizes are clamped to 0 ... kMaxDimension.
	static constexpr int32 kMaxDimension = 16384;

	virtual int32 Width() const = 0;
	virtual int32 Height() const = 0;
	// Resizes to opaque black; the clip becomes the whole canvas.
	virtual void Resize(int32 width, int32 height) = 0;
	// Row after row, Width() pixels each, as 0xAARRGGBB in native order.
	virtual const uint32* Pixels() const = 0;
	virtual rgb_color PixelAt(int32 x, int32 y) const = 0;
	// Draws in program units.
	virtual Painter& GetPainter() = 0;
	// Draws in device pixels.
	virtual Painter& DevicePainter() = 0;
	virtual int32 Scale() const = 0;
	// B_OK, or an error when the file cannot be written.
	virtual status_t WritePng(const char* path) const = 0;
	// The bytes the canvas holds for its pixels.
	virtual size_t MemoryUsage() const = 0;
};

// The canvas's pixels as a PNG file, as WritePng() of <platform/Png.h>.
status_t WritePng(const Canvas& canvas, const char* path);

} // namespace platform
