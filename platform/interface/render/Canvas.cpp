// The software canvas: fills, lines, anti-aliased text and bitmaps, all
// clipped to one rectangle, into 32-bit pixels.
#include <interface/Canvas.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <Bitmap.h>
#include <platform/Palette.h>

#include "FontEngine.h"
#include "ScaledPainter.h"

namespace platform {

namespace {

// Draws into one vector of 32-bit pixels, in software. Float coordinates are checked for being
// finite and rounded to whole pixels, then cut to the clip, and only then are rows or single
// pixels written. The clip is also what keeps writes inside the buffer: SetClip cuts it to the
// canvas, and Resize resets it together with the pixels. Bitmaps go from DrawBitmap through
// DrawPixels, which hands unscaled 32-bit ones to _CopyRows; text arrives from the font engine as
// coverage images that are blended one by one. With a scale above one, GetPainter hands out a
// ScaledPainter built on the same canvas.
constexpr uint32 kOpaque = 0xff000000u;
constexpr uint32 kRgbMask = 0x00ffffffu;
// Coordinates beyond this are as good as infinitely far away; clamping
// first keeps the float-to-integer conversions defined.
constexpr float kFarAway = 1.0e8f;

// The inverse of PixelAt at the end of this file: opaque red 255, green 128, blue 0 becomes
// 0xffff8000.
uint32 Pack(rgb_color c)
{
	return static_cast<uint32>(c.alpha) << 24 | static_cast<uint32>(c.red) << 16 |
	       static_cast<uint32>(c.green) << 8 | c.blue;
}

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2. The clamp does not remove a NaN,
// so callers must test for finite values first.
int32 Round(float value)
{
	return static_cast<int32>(std::floor(std::clamp(value, -kFarAway, kFarAway) + 0.5f));
}

bool IsFinite(BRect r)
{
	return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) &&
	       std::isfinite(r.bottom);
}

// x / 255, rounded, for x in 0 ... 255 * 255.
inline uint32 Div255(uint32 x)
{
	// Gives the rounded quotient without a division: 20000 becomes 20128, then (20128 + 78) >> 8 =
	// 78, and 20000 / 255 is 78.4.
	x += 128;
	return (x + (x >> 8)) >> 8;
}

// `over` laid on `under` with coverage `a` (0 ... 255); the result keeps
// the alpha that the two make together. Red and blue are mixed side by side
// in one word, each lane divided by 255 with rounding.
inline uint32 Blend(uint32 under, uint32 over, uint32 a)
{
	// The alpha byte of `over` is not looked at; callers pass the opacity they want as `a`.
	uint32 na = 255 - a;
	// A lane reaches at most 255 * 255 + 128 = 65153, which fits its 16 bits, so blue never
	// carries into red and red never leaves the word.
	uint32 rb = (over & 0xff00ffu) * a + (under & 0xff00ffu) * na + 0x800080u;
	rb = ((rb + ((rb >> 8) & 0xff00ffu)) >> 8) & 0xff00ffu;
	uint32 g = (over & 0x00ff00u) * a + (under & 0x00ff00u) * na + 0x008000u;
	g = ((g + ((g >> 8) & 0x00ff00u)) >> 8) & 0x00ff00u;
	// An opaque pixel stays opaque: with `a` at 100, 100 + Div255(255 * 155) = 255.
	uint32 alpha = a + Div255((under >> 24) * na);
	return alpha << 24 | rb | g;
}

// `op` gets the value underneath first, which matters for subtraction. Neither alpha is used; the
// result is always opaque.
template <typename Op> inline uint32 PerChannel(uint32 under, uint32 over, Op op)
{
	uint32 r = op((under >> 16) & 0xff, (over >> 16) & 0xff);
	uint32 g = op((under >> 8) & 0xff, (over >> 8) & 0xff);
	uint32 b = op(under & 0xff, over & 0xff);
	return kOpaque | r << 16 | g << 8 | b;
}

// One pixel of colour `over` (0xAARRGGBB) put onto `under` in a mode.
inline uint32 Combine(uint32 under, uint32 over, drawing_mode mode)
{
	switch (mode) {
		case B_OP_ALPHA:
			return Blend(under, over, over >> 24);
		case B_OP_INVERT:
			// Ignores the colour and keeps the alpha underneath, so inverting the same pixel twice
			// restores it.
			return (under & kOpaque) | (~under & kRgbMask);
		case B_OP_ADD:
			return PerChannel(
			    under, over, [](uint32 u, uint32 o) { return std::min(u + o, 255u); });
		case B_OP_SUBTRACT:
			return PerChannel(under, over, [](uint32 u, uint32 o) { return u > o ? u - o : 0u; });
		case B_OP_MIN:
			return PerChannel(under, over, [](uint32 u, uint32 o) { return std::min(u, o); });
		case B_OP_MAX:
			return PerChannel(under, over, [](uint32 u, uint32 o) { return std::max(u, o); });
		case B_OP_BLEND:
			// The average, with halves rounded up: 10 and 13 give 12.
			return PerChannel(under, over, [](uint32 u, uint32 o) { return (u + o + 1) / 2; });
		// The modes without a case of their own, B_OP_COPY among them, replace the pixel and make
		// it opaque.
		default:
			return over | kOpaque;
	}
}

// The system palette as 0xAARRGGBB words, for B_CMAP8 pixels.
const uint32* PackedPalette()
{
	// Built on the first call and kept for the life of the program, so the returned pointer stays
	// valid.
	static const std::vector<uint32> sPalette = [] {
		std::vector<uint32> packed(kPaletteSize);
		const rgb_color* colors = Palette();
		for (int32 i = 0; i < kPaletteSize; i++)
			packed[static_cast<size_t>(i)] = Pack(colors[i]);
		return packed;
	}();
	return sPalette.data();
}

// A source pixel of a bitmap as 0xAARRGGBB.
inline uint32 SourcePixel(const uint8* row, int32 x, color_space space)
{
	switch (space) {
		case B_RGB32:
		case B_RGBA32: {
			uint32 value;
			// Copied rather than read through a uint32 pointer, because a row of bytes need not be
			// aligned for that.
			memcpy(&value, row + static_cast<size_t>(x) * 4, 4);
			return value;
		}
		case B_RGB24: {
			// The three bytes lie in memory as blue, green, red, and there is no alpha, so the
			// pixel counts as opaque.
			const uint8* p = row + static_cast<size_t>(x) * 3;
			return kOpaque | static_cast<uint32>(p[2]) << 16 | static_cast<uint32>(p[1]) << 8 |
			       p[0];
		}
		case B_GRAY8: {
			uint32 level = row[x];
			return kOpaque | level << 16 | level << 8 | level;
		}
		case B_CMAP8:
			return PackedPalette()[row[x]];
		// Not reached from DrawPixels, which turns other colour spaces away with IsDrawableSpace.
		default:
			return 0;
	}
}

// Must list the same spaces as SourcePixel; one that is named only here would be drawn as zero
// pixels.
bool IsDrawableSpace(color_space space)
{
	return space == B_RGB32 || space == B_RGBA32 || space == B_RGB24 || space == B_GRAY8 ||
	       space == B_CMAP8;
}

class SoftwareCanvas : public Canvas, public Painter {
public:
	SoftwareCanvas(int32 width, int32 height, int32 scale)
	{
		// The size is taken in device pixels; it is not multiplied by the scale.
		Resize(width, height);
		if (scale > 1)
			fScaled = std::make_unique<ScaledPainter>(*this, scale);
		// Zero and negative scales count as 1, the case in which no ScaledPainter is made.
		fScale = scale > 1 ? scale : 1;
	}

	int32 Width() const override { return fWidth; }
	int32 Height() const override { return fHeight; }
	void Resize(int32 width, int32 height) override;
	const uint32* Pixels() const override { return fPixels.data(); }
	rgb_color PixelAt(int32 x, int32 y) const override;
	Painter& GetPainter() override
	{
		if (fScaled)
			return *fScaled;
		return *this;
	}
	// Passes by the ScaledPainter, so coordinates given here are device pixels whatever the scale.
	Painter& DevicePainter() override { return *this; }
	int32 Scale() const override { return fScale; }
	status_t WritePng(const char* path) const override
	{
		// The qualifier is needed: inside the class, the plain name would find this member instead
		// of the free function.
		return platform::WritePng(path, fPixels.data(), fWidth, fHeight, fWidth);
	}
	size_t MemoryUsage() const override
	{
		return sizeof(*this) + fPixels.capacity() * sizeof(uint32);
	}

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
	// Does no range check, so `y` must already be cut to the clip. The cast comes first so that
	// the product is computed in size_t.
	uint32* _Row(int32 y) { return fPixels.data() + static_cast<size_t>(y) * fWidth; }
	void _FillSpan(
	    int32 left, int32 top, int32 right, int32 bottom, uint32 color, drawing_mode mode);
	void _BlitGlyph(const GlyphImage& glyph, int32 x, int32 y, uint32 color, uint32 alpha);
	void _CopyRows(const uint8* bits, const PixelBuffer& pixels, int32 dx, int32 dy, int32 left,
	    int32 top, int32 right, int32 bottom, drawing_mode mode);
	bool _ClipLine(double* x0, double* y0, double* x1, double* y1) const;

	// Also the distance between rows in fPixels, which have no padding.
	int32 fWidth = 0;
	int32 fHeight = 0;
	int32 fScale = 1;
	// Null when the scale is 1; GetPainter then returns the canvas itself.
	std::unique_ptr<ScaledPainter> fScaled;
	std::vector<uint32> fPixels;
	// The clip in whole pixels, edges included; empty when left > right.
	int32 fClipLeft = 0;
	int32 fClipTop = 0;
	// Right and bottom start at -1, so the clip is empty until Resize sets it.
	int32 fClipRight = -1;
	int32 fClipBottom = -1;
};

// Throws away the picture and the clip: all pixels become opaque black. Pointers taken from
// Pixels() earlier must not be used afterwards.
void SoftwareCanvas::Resize(int32 width, int32 height)
{
	// A negative size becomes 0; the clip's right edge is then -1, so nothing is drawn into the
	// empty buffer.
	fWidth = std::clamp<int32>(width, 0, kMaxDimension);
	fHeight = std::clamp<int32>(height, 0, kMaxDimension);
	fPixels.assign(static_cast<size_t>(fWidth) * static_cast<size_t>(fHeight), kOpaque);
	// Asks for the spare memory back after a large canvas has become small.
	fPixels.shrink_to_fit();
	// The old clip could reach past the new buffer, and the drawing code relies on the clip alone
	// to stay inside it.
	fClipLeft = 0;
	fClipTop = 0;
	fClipRight = fWidth - 1;
	fClipBottom = fHeight - 1;
}

rgb_color SoftwareCanvas::PixelAt(int32 x, int32 y) const
{
	return platform::PixelAt(fPixels.data(), fWidth, fHeight, x, y);
}

// Replaces the previous clip and does not intersect with it. On a canvas 100 wide, edges 10.4 and
// 250 become 10 and 99; a clip starting at 120 ends up with left 120 > right 99, which is empty.
void SoftwareCanvas::SetClip(BRect clip)
{
	if (!IsFinite(clip) || !clip.IsValid()) {
		// An unusable rectangle hides everything rather than lifting the clip.
		fClipLeft = fClipTop = 0;
		fClipRight = fClipBottom = -1;
		return;
	}
	fClipLeft = std::max<int32>(Round(clip.left), 0);
	fClipTop = std::max<int32>(Round(clip.top), 0);
	fClipRight = std::min<int32>(Round(clip.right), fWidth - 1);
	fClipBottom = std::min<int32>(Round(clip.bottom), fHeight - 1);
}

BRect SoftwareCanvas::Clip() const
{
	// Either direction alone can make the clip empty, so both are tested.
	if (fClipLeft > fClipRight || fClipTop > fClipBottom)
		return BRect();
	return BRect(fClipLeft, fClipTop, fClipRight, fClipBottom);
}

void SoftwareCanvas::_FillSpan(
    int32 left, int32 top, int32 right, int32 bottom, uint32 color, drawing_mode mode)
{
	// All four edges are inclusive. Callers may pass any rounded coordinates, since this cut comes
	// before the first pixel is touched.
	left = std::max(left, fClipLeft);
	top = std::max(top, fClipTop);
	right = std::min(right, fClipRight);
	bottom = std::min(bottom, fClipBottom);
	if (left > right || top > bottom)
		return;
	size_t count = static_cast<size_t>(right - left + 1);
	// These cases do not depend on the pixels underneath, so whole rows can be filled with one
	// value.
	bool plain = mode == B_OP_COPY || mode == B_OP_OVER || mode == B_OP_ERASE ||
	             mode == B_OP_SELECT || (mode == B_OP_ALPHA && (color >> 24) == 255);
	if (plain) {
		uint32 value = color | kOpaque;
		for (int32 y = top; y <= bottom; y++)
			std::fill_n(_Row(y) + left, count, value);
		return;
	}
	// Blending at alpha 0 would leave each pixel as it is, so this only saves the work.
	if (mode == B_OP_ALPHA && (color >> 24) == 0)
		return;
	for (int32 y = top; y <= bottom; y++) {
		uint32* p = _Row(y) + left;
		for (size_t i = 0; i < count; i++)
			p[i] = Combine(p[i], color, mode);
	}
}

// Stores the colour with its own alpha and no blending, so it can make pixels transparent, where
// FillRect in B_OP_COPY forces them opaque.
void SoftwareCanvas::FillBackdrop(BRect rect, rgb_color color)
{
	if (!IsFinite(rect) || !rect.IsValid())
		return;
	int32 left = std::max(Round(rect.left), fClipLeft);
	int32 top = std::max(Round(rect.top), fClipTop);
	int32 right = std::min(Round(rect.right), fClipRight);
	int32 bottom = std::min(Round(rect.bottom), fClipBottom);
	if (left > right || top > bottom)
		return;
	size_t count = static_cast<size_t>(right - left + 1);
	for (int32 y = top; y <= bottom; y++)
		std::fill_n(_Row(y) + left, count, Pack(color));
}

void SoftwareCanvas::FillRect(BRect rect, rgb_color color, drawing_mode mode)
{
	if (!IsFinite(rect) || !rect.IsValid())
		return;
	// Edges are rounded one by one and both are included, so a rectangle from 0 to 9 covers 10
	// pixels.
	_FillSpan(Round(rect.left), Round(rect.top), Round(rect.right), Round(rect.bottom), Pack(color),
	    mode);
}

// Cuts the line to the clip (Liang-Barsky), widened by half a pixel so
// that the rounded end points stay on the pixels the whole line covers.
bool SoftwareCanvas::_ClipLine(double* x0, double* y0, double* x1, double* y1) const
{
	double dx = *x1 - *x0;
	double dy = *y1 - *y0;
	double t0 = 0;
	double t1 = 1;
	// Each pair is p and q, and the point at t lies inside that edge while p * t <= q. For x
	// running from 0 to 10 with the clip's left at 3, p = -10 and q = -2.5, so t = 0.25 and the
	// line starts at x = 2.5, which rounds to 3.
	const double edges[4][2] = {{-dx, *x0 - (fClipLeft - 0.5)}, {dx, (fClipRight + 0.5) - *x0},
	    {-dy, *y0 - (fClipTop - 0.5)}, {dy, (fClipBottom + 0.5) - *y0}};
	for (const auto& edge : edges) {
		double p = edge[0];
		double q = edge[1];
		// Parallel to this edge: the line is wholly on one side, and dividing by p must be
		// avoided.
		if (p == 0) {
			if (q < 0)
				return false;
			continue;
		}
		// A negative p means the line enters across this edge and moves the start; a positive one
		// means it leaves and moves the end.
		double t = q / p;
		if (p < 0)
			t0 = std::max(t0, t);
		else
			t1 = std::min(t1, t);
		if (t0 > t1)
			return false;
	}
	// The start is kept aside because *x0 and *y0 are overwritten before the new end is worked out
	// from them.
	double startX = *x0;
	double startY = *y0;
	*x0 = startX + t0 * dx;
	*y0 = startY + t0 * dy;
	*x1 = startX + t1 * dx;
	*y1 = startY + t1 * dy;
	return true;
}

void SoftwareCanvas::StrokeLine(BPoint from, BPoint to, rgb_color color, drawing_mode mode)
{
	if (!std::isfinite(from.x) || !std::isfinite(from.y) || !std::isfinite(to.x) ||
	    !std::isfinite(to.y))
		return;
	uint32 packed = Pack(color);
	int32 x0 = Round(from.x);
	int32 y0 = Round(from.y);
	int32 x1 = Round(to.x);
	int32 y1 = Round(to.y);
	// Lines along an axis, which is nearly every line a control draws.
	if (y0 == y1 || x0 == x1) {
		// The ends may come in either order, while _FillSpan needs the smaller one first. Two
		// equal ends give one pixel.
		_FillSpan(
		    std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1), packed, mode);
		return;
	}
	double fx0 = from.x;
	double fy0 = from.y;
	double fx1 = to.x;
	double fy1 = to.y;
	// An empty clip is turned away first: widened by half a pixel, 0 to -1 would become the single
	// position -0.5, which a line can still cross.
	if (fClipLeft > fClipRight || fClipTop > fClipBottom || !_ClipLine(&fx0, &fy0, &fx1, &fy1))
		return;
	x0 = Round(static_cast<float>(fx0));
	y0 = Round(static_cast<float>(fy0));
	x1 = Round(static_cast<float>(fx1));
	y1 = Round(static_cast<float>(fy1));
	int32 dx = std::abs(x1 - x0);
	int32 dy = -std::abs(y1 - y0);
	int32 sx = x0 < x1 ? 1 : -1;
	int32 sy = y0 < y1 ? 1 : -1;
	// Bresenham's method with dy kept negative. For dx = 4 and dy = -2 the error starts at 2, and
	// the line from (0, 0) visits (1, 1), (2, 1), (3, 2) and (4, 2).
	int32 error = dx + dy;
	// The clipped line is at most as long as the canvas is wide and high.
	for (int32 steps = dx - dy + 1; steps > 0; steps--) {
		// Still needed after clipping, because a cut end can round outward: with the right edge at
		// 99 the line may end at 99.5, which becomes 100.
		if (x0 >= fClipLeft && x0 <= fClipRight && y0 >= fClipTop && y0 <= fClipBottom) {
			uint32& p = _Row(y0)[x0];
			p = Combine(p, packed, mode);
		}
		if (x0 == x1 && y0 == y1)
			break;
		// Taken once, before either update, so that both tests judge the same position and a
		// diagonal step can move x and y together.
		int32 twice = 2 * error;
		if (twice >= dy) {
			error += dy;
			x0 += sx;
		}
		if (twice <= dx) {
			error += dx;
			y0 += sy;
		}
	}
}

float SoftwareCanvas::DrawString(const char* text, int32 length, BPoint origin, const BFont& font,
    rgb_color color, drawing_mode mode)
{
	if (text == nullptr || length <= 0 || !std::isfinite(origin.x) || !std::isfinite(origin.y))
		return 0;
	// The colour is made opaque and its alpha is carried separately, to be multiplied into each
	// glyph's coverage.
	uint32 packed = Pack(color) | kOpaque;
	// The mode decides only whether the colour's alpha counts; glyphs are blended by coverage in
	// all modes.
	uint32 alpha = mode == B_OP_ALPHA ? color.alpha : 255;
	int32 baseline = Round(origin.y);
	float x = std::clamp(origin.x, -kFarAway, kFarAway);
	// Layout runs even when nothing can show, because the caller still needs the advance.
	bool visible = fClipLeft <= fClipRight && fClipTop <= fClipBottom && alpha > 0;
	return FontEngine::Default().LayOut(FaceKindOf(font), font.Size(), text, length, x, baseline,
	    [&](const GlyphImage& glyph, int32 left, int32 top) {
		    if (visible)
			    _BlitGlyph(glyph, left, top, packed, alpha);
	    });
}

void SoftwareCanvas::_BlitGlyph(
    const GlyphImage& glyph, int32 x, int32 y, uint32 color, uint32 alpha)
{
	int32 left = std::max(x, fClipLeft);
	int32 top = std::max(y, fClipTop);
	int32 right = std::min(x + glyph.width - 1, fClipRight);
	int32 bottom = std::min(y + glyph.rows - 1, fClipBottom);
	// A glyph outside the clip leaves top > bottom or left > right, and the loops then do nothing.
	for (int32 row = top; row <= bottom; row++) {
		const uint8* coverage =
		    glyph.coverage.data() + static_cast<size_t>(row - y) * glyph.width - x;
		uint32* p = _Row(row);
		for (int32 column = left; column <= right; column++) {
			uint32 c = coverage[column];
			if (c == 0)
				continue;
			// Half coverage at half opacity gives a quarter: Div255(128 * 128) = 64.
			if (alpha != 255)
				c = Div255(c * alpha);
			// Full coverage writes the colour directly, which works because DrawString has made it
			// opaque.
			p[column] = c == 255 ? color : Blend(p[column], color, c);
		}
	}
}

void SoftwareCanvas::DrawBitmap(
    const BBitmap* bitmap, BRect source, BRect destination, drawing_mode mode)
{
	if (bitmap == nullptr || !bitmap->IsValid() || bitmap->Bits() == nullptr)
		return;
	BRect bounds = bitmap->Bounds();
	PixelBuffer pixels;
	pixels.bits = bitmap->Bits();
	pixels.bytesPerRow = bitmap->BytesPerRow();
	// Bounds include both edges, so 0 to 15 means 16 pixels.
	pixels.width = bounds.IntegerWidth() + 1;
	pixels.height = bounds.IntegerHeight() + 1;
	pixels.space = bitmap->ColorSpace();
	// Never read past the bitmap's own memory, whatever it claims.
	int64 needed = static_cast<int64>(pixels.bytesPerRow) * (pixels.height - 1) +
	               static_cast<int64>(pixels.width) * BBitmap::BytesPerPixel(pixels.space);
	// The last row counts only its pixels, not its padding: 16 by 16 pixels of 4 bytes with
	// 64-byte rows need 64 * 15 + 64 = 1024 bytes.
	if (needed > bitmap->BitsLength())
		return;
	// `source` is in the bitmap's own coordinates, which need not start at 0. With bounds starting
	// at 5, a source left of 7 becomes column 2.
	DrawPixels(pixels, source.OffsetByCopy(-bounds.left, -bounds.top), destination, mode);
}

// The length of the pixel memory is not tested here; DrawBitmap does that before it calls, and
// other callers must see to it themselves.
void SoftwareCanvas::DrawPixels(
    const PixelBuffer& pixels, BRect source, BRect destination, drawing_mode mode)
{
	if (pixels.bits == nullptr || pixels.width <= 0 || pixels.height <= 0 ||
	    !IsDrawableSpace(pixels.space) || !IsFinite(source) || !IsFinite(destination) ||
	    !source.IsValid() || !destination.IsValid())
		return;
	int32 bytesPerPixel = BBitmap::BytesPerPixel(pixels.space);
	if (pixels.bytesPerRow < pixels.width * bytesPerPixel)
		return;
	int32 sx0 = Round(source.left);
	int32 sy0 = Round(source.top);
	int32 sw = Round(source.right) - sx0 + 1;
	int32 sh = Round(source.bottom) - sy0 + 1;
	int32 dx0 = Round(destination.left);
	int32 dy0 = Round(destination.top);
	int32 dw = Round(destination.right) - dx0 + 1;
	int32 dh = Round(destination.bottom) - dy0 + 1;
	int32 left = std::max(dx0, fClipLeft);
	int32 top = std::max(dy0, fClipTop);
	int32 right = std::min(dx0 + dw - 1, fClipRight);
	int32 bottom = std::min(dy0 + dh - 1, fClipBottom);
	if (sw <= 0 || sh <= 0 || left > right || top > bottom)
		return;

	const auto* bits = static_cast<const uint8*>(pixels.bits);
	// Compared without alpha, so a pixel of this colour is skipped at any opacity, in the modes
	// that test for it.
	uint32 transparent = Pack(B_TRANSPARENT_COLOR) & kRgbMask;
	bool wide = pixels.space == B_RGB32 || pixels.space == B_RGBA32;
	// Other modes must skip transparent pixels, and other sizes or formats need a lookup per
	// pixel, so they take the loop below.
	if (wide && sw == dw && sh == dh && (mode == B_OP_COPY || mode == B_OP_ALPHA)) {
		_CopyRows(bits, pixels, sx0 - dx0, sy0 - dy0, left, top, right, bottom, mode);
		return;
	}
	for (int32 y = top; y <= bottom; y++) {
		// Nearest source pixel to the centre of each destination pixel.
		int64 sy = sy0 + (static_cast<int64>(y - dy0) * sh) / dh;
		// The source rectangle may reach past the pixels; destination rows that fall there keep
		// what they had.
		if (sy < 0 || sy >= pixels.height)
			continue;
		const uint8* row = bits + static_cast<size_t>(sy) * pixels.bytesPerRow;
		uint32* p = _Row(y);
		for (int32 x = left; x <= right; x++) {
			int64 sx = sw == dw ? sx0 + (x - dx0) : sx0 + (static_cast<int64>(x - dx0) * sw) / dw;
			if (sx < 0 || sx >= pixels.width)
				continue;
			uint32 value = SourcePixel(row, static_cast<int32>(sx), pixels.space);
			if (mode == B_OP_COPY) {
				p[x] = value | kOpaque;
				continue;
			}
			// Only the pixel's own alpha decides here; the transparent colour has no special
			// meaning in this mode or in B_OP_COPY.
			if (mode == B_OP_ALPHA) {
				uint32 a = value >> 24;
				if (a == 255)
					p[x] = value;
				else if (a != 0)
					p[x] = Blend(p[x], value, a);
				continue;
			}
			if ((value >> 24) == 0 || (value & kRgbMask) == transparent)
				continue;
			// What passes the test counts as fully opaque, even at a low alpha.
			p[x] = Combine(p[x], value | kOpaque, mode);
		}
	}
}

// Unscaled 32-bit pixels, the common case (icons): row by row, in the two
// modes that need no transparency test. Source pixel (x + dx, y + dy) goes
// to (x, y).
void SoftwareCanvas::_CopyRows(const uint8* bits, const PixelBuffer& pixels, int32 dx, int32 dy,
    int32 left, int32 top, int32 right, int32 bottom, drawing_mode mode)
{
	// Keep to the source's own pixels.
	left = std::max(left, -dx);
	// Source row y + dy must lie in 0 ... height - 1. With dy = -20 and a height of 16, that
	// leaves rows 20 to 35.
	top = std::max(top, -dy);
	right = std::min(right, pixels.width - 1 - dx);
	bottom = std::min(bottom, pixels.height - 1 - dy);
	for (int32 y = top; y <= bottom; y++) {
		const uint8* row = bits + static_cast<size_t>(y + dy) * pixels.bytesPerRow +
		                   static_cast<size_t>(left + dx) * 4;
		uint32* p = _Row(y) + left;
		// Zero or negative when the trimming left no columns; the loop is then skipped.
		int32 count = right - left + 1;
		for (int32 i = 0; i < count; i++) {
			uint32 value;
			memcpy(&value, row + static_cast<size_t>(i) * 4, 4);
			if (mode == B_OP_COPY) {
				p[i] = value | kOpaque;
				continue;
			}
			uint32 a = value >> 24;
			if (a == 255)
				p[i] = value;
			else if (a != 0)
				p[i] = Blend(p[i], value, a);
		}
	}
}

} // namespace

// Draws each pixel of the frame once, corners included, so that inverting or blending modes do not
// act twice. For 0 to 9 both ways, rows 0 and 9 are filled whole and the sides run from 1 to 8.
void Painter::StrokeRect(BRect rect, rgb_color color, drawing_mode mode)
{
	if (!rect.IsValid())
		return;
	FillRect(BRect(rect.left, rect.top, rect.right, rect.top), color, mode);
	if (rect.bottom > rect.top)
		FillRect(BRect(rect.left, rect.bottom, rect.right, rect.bottom), color, mode);
	// The sides need a row between top and bottom; a frame one or two rows high is already
	// complete.
	if (rect.bottom - rect.top >= 2) {
		FillRect(BRect(rect.left, rect.top + 1, rect.left, rect.bottom - 1), color, mode);
		if (rect.right > rect.left)
			FillRect(BRect(rect.right, rect.top + 1, rect.right, rect.bottom - 1), color, mode);
	}
}

rgb_color PixelAt(const uint32* pixels, int32 width, int32 height, int32 x, int32 y)
{
	// Outside the picture the answer is a colour with all parts 0, alpha included, which tells it
	// from opaque black.
	if (x < 0 || y < 0 || x >= width || y >= height)
		return rgb_color{0, 0, 0, 0};
	uint32 p = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
	return rgb_color{static_cast<uint8>(p >> 16), static_cast<uint8>(p >> 8), static_cast<uint8>(p),
	    static_cast<uint8>(p >> 24)};
}

// SoftwareCanvas is local to this file, so other code obtains one here and sees only the Canvas
// interface.
std::unique_ptr<Canvas> Canvas::Create(int32 width, int32 height, int32 scale)
{
	return std::make_unique<SoftwareCanvas>(width, height, scale);
}

// Uses only the public interface, so it works for any Canvas.
status_t WritePng(const Canvas& canvas, const char* path)
{
	return WritePng(path, canvas.Pixels(), canvas.Width(), canvas.Height(), canvas.Width());
}

} // namespace platform
