// Fills, lines and bitmaps on the software canvas: the pixels they reach,
// the ones they must leave alone, and how each drawing mode mixes colours.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <Bitmap.h>
#include <platform/Palette.h>

#include <interface/Canvas.h>

namespace {

using platform::Canvas;
using platform::Painter;
using platform::PixelBuffer;

// Solid colours for the exact comparisons below. All have alpha 255, the alpha the tests also
// expect of canvas pixels after drawing, even where the source pixel was translucent.
const rgb_color kWhite = {255, 255, 255, 255};
const rgb_color kRed = {255, 0, 0, 255};
const rgb_color kBlue = {0, 0, 255, 255};
const rgb_color kGrey = {216, 216, 216, 255};

// Rect edges are inclusive, hence the minus one: a width of 10 fills columns 0 to 9. The ground is
// laid with the painter's own FillRect under its initial clip, so a fault in either shows up
// across these tests.
std::unique_ptr<Canvas> MakeCanvas(int32 width, int32 height, rgb_color fill)
{
	auto canvas = Canvas::Create(width, height);
	canvas->GetPainter().FillRect(BRect(0, 0, width - 1, height - 1), fill, B_OP_COPY);
	return canvas;
}

// Counting the ground colour after drawing shows that nothing beyond the expected pixels changed,
// without naming each one: the count must be the area less the pixels drawn.
int32 CountColor(const Canvas& canvas, rgb_color color)
{
	int32 count = 0;
	for (int32 y = 0; y < canvas.Height(); y++) {
		for (int32 x = 0; x < canvas.Width(); x++)
			count += canvas.PixelAt(x, y) == color ? 1 : 0;
	}
	return count;
}

// A B_RGB32 pixel as it lies in memory: blue, green, red, alpha.
uint32 Bgra(uint8 red, uint8 green, uint8 blue, uint8 alpha)
{
	// The casts come before the shifts because a uint8 is promoted to a signed int, which an alpha
	// of 128 or more shifted by 24 would overflow. Bgra(255, 0, 0, 128) gives 0x80ff0000, whose
	// lowest byte, blue, comes first in little-endian memory.
	return static_cast<uint32>(alpha) << 24 | static_cast<uint32>(red) << 16 |
	       static_cast<uint32>(green) << 8 | blue;
}

// The buffer only borrows the vector's storage, so the vector must outlive it and must not be
// resized meanwhile. Rows are taken as tightly packed; a caller with padded rows has to overwrite
// bytesPerRow.
PixelBuffer Buffer(const std::vector<uint32>& pixels, int32 width, int32 height)
{
	PixelBuffer buffer;
	buffer.bits = pixels.data();
	buffer.bytesPerRow = width * 4;
	buffer.width = width;
	buffer.height = height;
	buffer.space = B_RGB32;
	return buffer;
}

TEST(CanvasTest, FillRectCoversBothEdgesAndStopsAtTheClip)
{
	struct Case {
		BRect rect;
		BRect clip;
		BRect expected; // the pixels that turn red; invalid for none
	};
	// In the second case columns 2 to 5 meet clip columns 4 to 9 in 4 to 5, and rows 3 to 4 meet 0
	// to 3 in row 3 alone. A clip of 3, 3, 3, 3 is one pixel, not empty. The rect 6, 6, 5, 5 is
	// invalid and draws nothing. In the last case the edges go to the nearest pixel: 2.4 to 2, 2.6
	// to 3, 4.4 to 4 and 4.6 to 5.
	const Case cases[] = {
	    {BRect(2, 3, 5, 4), BRect(0, 0, 9, 9), BRect(2, 3, 5, 4)},
	    {BRect(2, 3, 5, 4), BRect(4, 0, 9, 3), BRect(4, 3, 5, 3)},
	    {BRect(-20, -20, 30, 30), BRect(0, 0, 9, 9), BRect(0, 0, 9, 9)},
	    {BRect(-20, -20, 30, 30), BRect(3, 3, 3, 3), BRect(3, 3, 3, 3)},
	    {BRect(6, 6, 5, 5), BRect(0, 0, 9, 9), BRect()},
	    {BRect(2, 2, 5, 5), BRect(7, 7, 9, 9), BRect()},
	    {BRect(2.4f, 2.6f, 4.4f, 4.6f), BRect(0, 0, 9, 9), BRect(2, 3, 4, 5)},
	};
	for (const Case& c : cases) {
		auto canvas = MakeCanvas(10, 10, kWhite);
		Painter& painter = canvas->GetPainter();
		painter.SetClip(c.clip);
		painter.FillRect(c.rect, kRed, B_OP_COPY);
		for (int32 y = 0; y < 10; y++) {
			for (int32 x = 0; x < 10; x++) {
				bool inside = c.expected.IsValid() && c.expected.Contains(BPoint(x, y));
				ASSERT_EQ(canvas->PixelAt(x, y), inside ? kRed : kWhite)
				    << "pixel " << x << "," << y << " of rect " << c.rect.left << "," << c.rect.top
				    << "," << c.rect.right << "," << c.rect.bottom;
			}
		}
	}
}

TEST(CanvasTest, ClipIsCutToTheCanvasAndAnEmptyClipDrawsNothing)
{
	auto canvas = MakeCanvas(8, 6, kWhite);
	Painter& painter = canvas->GetPainter();
	painter.SetClip(BRect(-5, -5, 100, 100));
	EXPECT_EQ(painter.Clip(), BRect(0, 0, 7, 5));
	// Left lies past right here, so the clip is invalid. It must stay so, not be swapped into
	// order or taken to mean no clip: all 8 x 6 = 48 pixels remain white after a fill and a line
	// that would cross the whole canvas.
	painter.SetClip(BRect(5, 5, 2, 2));
	EXPECT_FALSE(painter.Clip().IsValid());
	painter.FillRect(BRect(0, 0, 7, 5), kRed, B_OP_COPY);
	painter.StrokeLine(BPoint(0, 0), BPoint(7, 5), kRed, B_OP_COPY);
	EXPECT_EQ(CountColor(*canvas, kWhite), 48);
}

// Comparisons with NaN are false, so it can slip through ordinary range checks, and converting NaN
// or infinity to an integer is undefined in C++. An infinite edge is not cut to the canvas as a
// merely distant one is: the whole call draws nothing.
TEST(CanvasTest, NonFiniteCoordinatesDrawNothing)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	auto canvas = MakeCanvas(8, 8, kWhite);
	Painter& painter = canvas->GetPainter();
	painter.FillRect(BRect(nan, 0, 7, 7), kRed, B_OP_COPY);
	painter.FillRect(BRect(0, 0, inf, 7), kRed, B_OP_COPY);
	painter.StrokeLine(BPoint(nan, 1), BPoint(5, 1), kRed, B_OP_COPY);
	painter.DrawString("x", 1, BPoint(nan, 6), BFont(), kRed, B_OP_COPY);
	EXPECT_EQ(CountColor(*canvas, kWhite), 64);
}

TEST(CanvasTest, LinesReachBothEndsAndStayInTheClip)
{
	auto canvas = MakeCanvas(20, 20, kWhite);
	Painter& painter = canvas->GetPainter();
	painter.StrokeLine(BPoint(2, 3), BPoint(12, 3), kRed, B_OP_COPY);
	// Drawn from the bottom up, to show that the order of the ends does not matter.
	painter.StrokeLine(BPoint(15, 18), BPoint(15, 8), kBlue, B_OP_COPY);
	// This diagonal passes row 3 at column 16 and column 15 at row 4, so it misses both earlier
	// lines and leaves their checked pixels alone.
	painter.StrokeLine(BPoint(0, 19), BPoint(19, 0), kRed, B_OP_COPY);
	EXPECT_EQ(canvas->PixelAt(2, 3), kRed);
	EXPECT_EQ(canvas->PixelAt(12, 3), kRed);
	EXPECT_EQ(canvas->PixelAt(13, 3), kWhite);
	EXPECT_EQ(canvas->PixelAt(1, 3), kWhite);
	EXPECT_EQ(canvas->PixelAt(15, 8), kBlue);
	EXPECT_EQ(canvas->PixelAt(15, 18), kBlue);
	EXPECT_EQ(canvas->PixelAt(15, 7), kWhite);
	for (int32 i = 0; i < 20; i++)
		EXPECT_EQ(canvas->PixelAt(i, 19 - i), kRed) << i;

	// A line from far outside: only the clipped part lands, and the loop
	// does not walk the billions of pixels outside.
	auto clipped = MakeCanvas(20, 20, kWhite);
	Painter& clippedPainter = clipped->GetPainter();
	clippedPainter.SetClip(BRect(5, 5, 14, 14));
	clippedPainter.StrokeLine(BPoint(-1e9f, -1e9f), BPoint(1e9f, 1e9f), kRed, B_OP_COPY);
	// The line climbs only 0.0001 over some 600 million pixels, so it stays on row 9 throughout
	// the clip.
	clippedPainter.StrokeLine(BPoint(-3e8f, 9), BPoint(3e8f, 9.0001f), kBlue, B_OP_COPY);
	for (int32 y = 0; y < 20; y++) {
		for (int32 x = 0; x < 20; x++) {
			rgb_color expected = kWhite;
			bool inClip = x >= 5 && x <= 14 && y >= 5 && y <= 14;
			// Row 9 is tested before the diagonal because the blue line was drawn second and
			// covers the red one where they cross, at 9,9.
			if (inClip && y == 9)
				expected = kBlue;
			else if (inClip && x == y)
				expected = kRed;
			ASSERT_EQ(clipped->PixelAt(x, y), expected) << x << "," << y;
		}
	}
}

TEST(CanvasTest, ColourModesMixWithThePixelBelow)
{
	const rgb_color under = {200, 100, 50, 255};
	const rgb_color over = {100, 200, 30, 128};
	struct Case {
		drawing_mode mode;
		rgb_color expected;
	};
	// The source alpha of 128 counts only in B_OP_ALPHA: red is (100 * 128 + 200 * 127) / 255,
	// about 150. B_OP_BLEND averages and lands on the same values because 128 is nearly half.
	// B_OP_INVERT uses only the pixel below, 255 - 200 = 55. Sums and differences are held to the
	// range: red 200 + 100 stops at 255, green 100 - 200 at 0.
	const Case cases[] = {
	    {B_OP_COPY, {100, 200, 30, 255}},
	    {B_OP_OVER, {100, 200, 30, 255}},
	    {B_OP_ALPHA, {150, 150, 40, 255}},
	    {B_OP_INVERT, {55, 155, 205, 255}},
	    {B_OP_ADD, {255, 255, 80, 255}},
	    {B_OP_SUBTRACT, {100, 0, 20, 255}},
	    {B_OP_MIN, {100, 100, 30, 255}},
	    {B_OP_MAX, {200, 200, 50, 255}},
	    {B_OP_BLEND, {150, 150, 40, 255}},
	};
	for (const Case& c : cases) {
		auto canvas = MakeCanvas(4, 4, under);
		canvas->GetPainter().FillRect(BRect(1, 1, 2, 2), over, c.mode);
		rgb_color got = canvas->PixelAt(1, 1);
		// One step of tolerance leaves the mixing free to round or truncate. Alpha is compared
		// exactly, since the canvas must stay opaque in all the modes.
		EXPECT_NEAR(got.red, c.expected.red, 1) << "mode " << c.mode;
		EXPECT_NEAR(got.green, c.expected.green, 1) << "mode " << c.mode;
		EXPECT_NEAR(got.blue, c.expected.blue, 1) << "mode " << c.mode;
		EXPECT_EQ(got.alpha, 255) << "mode " << c.mode;
		EXPECT_EQ(canvas->PixelAt(0, 0), under) << "mode " << c.mode;
		EXPECT_EQ(canvas->PixelAt(3, 3), under) << "mode " << c.mode;
	}
}

TEST(CanvasTest, AlphaModeCompositesEachBitmapPixelByItsOwnAlpha)
{
	// One row of the bitmap: transparent, opaque, half, nearly opaque.
	const std::vector<uint32> bits = {
	    Bgra(255, 0, 0, 0), Bgra(255, 0, 0, 255), Bgra(255, 0, 0, 128), Bgra(0, 0, 0, 250)};
	// The canvas is one pixel larger than the drawn row on all sides, so that a spill in any
	// direction can be seen.
	auto canvas = MakeCanvas(6, 3, kGrey);
	canvas->GetPainter().DrawPixels(
	    Buffer(bits, 4, 1), BRect(0, 0, 3, 0), BRect(1, 1, 4, 1), B_OP_ALPHA);
	EXPECT_EQ(canvas->PixelAt(1, 1), kGrey);
	EXPECT_EQ(canvas->PixelAt(2, 1), kRed);
	rgb_color half = canvas->PixelAt(3, 1);
	// By the formula red is (32640 + 27432) / 255 = 235, and green and blue, absent from the
	// source, keep 216 * 127 / 255 = 107 of the grey.
	EXPECT_NEAR(half.red, (255 * 128 + 216 * 127) / 255, 1);
	EXPECT_NEAR(half.green, 216 * 127 / 255, 1);
	EXPECT_NEAR(half.blue, 216 * 127 / 255, 1);
	EXPECT_EQ(half.alpha, 255);
	rgb_color dark = canvas->PixelAt(4, 1);
	// An alpha of 250 must not be taken for opaque: 5 / 255 of the grey still comes through,
	// leaving about 4.
	EXPECT_NEAR(dark.red, 216 * 5 / 255, 1);
	EXPECT_EQ(canvas->PixelAt(0, 1), kGrey);
	EXPECT_EQ(canvas->PixelAt(5, 1), kGrey);
	EXPECT_EQ(canvas->PixelAt(2, 0), kGrey);
	EXPECT_EQ(canvas->PixelAt(2, 2), kGrey);
}

TEST(CanvasTest, OverSkipsTransparentPixelsAndCopyTakesEveryOne)
{
	const rgb_color t = B_TRANSPARENT_COLOR;
	// The first pixel is skipped by its colour although its alpha is 255, the second by its alpha
	// of 0 although its colour is plain blue. The last shows that B_OP_OVER does not mix: alpha 40
	// is enough to write the colour in full.
	const std::vector<uint32> bits = {Bgra(t.red, t.green, t.blue, 255), Bgra(0, 0, 255, 0),
	    Bgra(0, 0, 255, 255), Bgra(10, 20, 30, 40)};
	auto over = MakeCanvas(4, 1, kGrey);
	over->GetPainter().DrawPixels(
	    Buffer(bits, 4, 1), BRect(0, 0, 3, 0), BRect(0, 0, 3, 0), B_OP_OVER);
	EXPECT_EQ(over->PixelAt(0, 0), kGrey);
	EXPECT_EQ(over->PixelAt(1, 0), kGrey);
	EXPECT_EQ(over->PixelAt(2, 0), kBlue);
	EXPECT_EQ(over->PixelAt(3, 0), make_color(10, 20, 30));

	auto copy = MakeCanvas(4, 1, kGrey);
	copy->GetPainter().DrawPixels(
	    Buffer(bits, 4, 1), BRect(0, 0, 3, 0), BRect(0, 0, 3, 0), B_OP_COPY);
	EXPECT_EQ(copy->PixelAt(0, 0), make_color(t.red, t.green, t.blue));
	// B_OP_COPY ignores the source alpha of 0 and stores an opaque blue.
	EXPECT_EQ(copy->PixelAt(1, 0), kBlue);
	EXPECT_EQ(copy->PixelAt(3, 0), make_color(10, 20, 30));
}

TEST(CanvasTest, BitmapsAreScaledCutAndClipped)
{
	// 2 x 2: red, blue / white, black, rows padded to 12 bytes.
	std::vector<uint32> bits = {Bgra(255, 0, 0, 255), Bgra(0, 0, 255, 255), 0xdeadbeef,
	    Bgra(255, 255, 255, 255), Bgra(0, 0, 0, 255), 0xdeadbeef};
	PixelBuffer buffer = Buffer(bits, 2, 2);
	// Buffer() set 8 bytes a row. With that stride the second row would begin at the padding word
	// instead of the white pixel.
	buffer.bytesPerRow = 12;

	auto scaled = MakeCanvas(6, 6, kGrey);
	// Doubling repeats pixels without smoothing: source column 0 fills columns 1 and 2, source
	// column 1 fills 3 and 4, and rows go likewise. The grey count then leaves exactly the 4 x 4
	// target changed.
	scaled->GetPainter().DrawPixels(buffer, BRect(0, 0, 1, 1), BRect(1, 1, 4, 4), B_OP_COPY);
	EXPECT_EQ(scaled->PixelAt(1, 1), kRed);
	EXPECT_EQ(scaled->PixelAt(2, 2), kRed);
	EXPECT_EQ(scaled->PixelAt(3, 1), kBlue);
	EXPECT_EQ(scaled->PixelAt(4, 2), kBlue);
	EXPECT_EQ(scaled->PixelAt(1, 4), kWhite);
	EXPECT_EQ(scaled->PixelAt(4, 4), make_color(0, 0, 0));
	EXPECT_EQ(scaled->PixelAt(0, 0), kGrey);
	EXPECT_EQ(scaled->PixelAt(5, 5), kGrey);
	EXPECT_EQ(CountColor(*scaled, kGrey), 36 - 16);

	auto cut = MakeCanvas(4, 4, kGrey);
	Painter& painter = cut->GetPainter();
	painter.SetClip(BRect(0, 0, 1, 3));
	// The source is the right column only, blue over black, stretched to two columns. The clip
	// ends at column 1, so the second copy must not appear.
	painter.DrawPixels(buffer, BRect(1, 0, 1, 1), BRect(1, 1, 2, 2), B_OP_COPY);
	EXPECT_EQ(cut->PixelAt(1, 1), kBlue);
	EXPECT_EQ(cut->PixelAt(1, 2), make_color(0, 0, 0));
	EXPECT_EQ(cut->PixelAt(2, 1), kGrey);
	EXPECT_EQ(cut->PixelAt(2, 2), kGrey);

	// A source reaching past the buffer reads nothing beyond it.
	auto beyond = MakeCanvas(4, 4, kGrey);
	// Source and target are both 3 x 3, so the scale stays 1 and source pixel 1,1, the black one,
	// lands at 0,0. The rest of the source lies outside the 2 x 2 buffer, and its target pixels
	// keep the ground rather than being filled by repeated edge pixels.
	beyond->GetPainter().DrawPixels(buffer, BRect(1, 1, 3, 3), BRect(0, 0, 2, 2), B_OP_COPY);
	EXPECT_EQ(beyond->PixelAt(0, 0), make_color(0, 0, 0));
	EXPECT_EQ(beyond->PixelAt(1, 0), kGrey);
	EXPECT_EQ(beyond->PixelAt(0, 1), kGrey);
}

TEST(CanvasTest, BitmapsAreDrawnFromTheirOwnMemory)
{
	// The tray icon's way: 16 x 14, B_RGB32 from red-green-blue bytes, then
	// white made transparent, composited onto a 16 x 16 view.
	BBitmap icon(BRect(0, 0, 15, 13), B_RGB32);
	ASSERT_TRUE(icon.IsValid());
	std::vector<uint8> rgb(16 * 14 * 3, 255);
	for (size_t i = 0; i < 16 * 3; i += 3) {
		rgb[i] = 0; // the first row dark blue
		rgb[i + 1] = 0;
		rgb[i + 2] = 128;
	}
	// For B_RGB32, SetBits takes three bytes a pixel in red, green, blue order and stores four,
	// which is why the loop below steps by 4 and not by 3.
	icon.SetBits(rgb.data(), static_cast<int32>(rgb.size()), 0, B_RGB32);
	auto* bits = static_cast<uint8*>(icon.Bits());
	for (int32 i = 0; i < 16 * 14; i++) {
		uint8* p = bits + i * 4;
		// White gets alpha 0 and anything else 255. Testing all three channels keeps the dark blue
		// row, of which only one channel differs from 0, opaque.
		p[3] = p[0] == 255 && p[1] == 255 && p[2] == 255 ? 0 : 255;
	}
	auto canvas = MakeCanvas(16, 16, kGrey);
	canvas->GetPainter().DrawBitmap(&icon, icon.Bounds(), icon.Bounds(), B_OP_ALPHA);
	EXPECT_EQ(canvas->PixelAt(0, 0), make_color(0, 0, 128));
	EXPECT_EQ(canvas->PixelAt(15, 0), make_color(0, 0, 128));
	EXPECT_EQ(canvas->PixelAt(7, 1), kGrey);
	EXPECT_EQ(canvas->PixelAt(7, 13), kGrey);
	EXPECT_EQ(canvas->PixelAt(7, 14), kGrey);
	// Only the 16 pixels of the blue row may differ from the ground. The other 15 rows are grey,
	// 13 under transparent white and 2 below the bitmap's end.
	EXPECT_EQ(CountColor(*canvas, kGrey), 16 * 15);

	// Bounds that do not start at the origin: the source is in the bitmap's
	// own coordinates.
	BBitmap offset(BRect(10, 20, 11, 21), B_RGB32);
	ASSERT_TRUE(offset.IsValid());
	const uint8 four[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
	offset.SetBits(four, sizeof(four), 0, B_RGB32);
	auto placed = MakeCanvas(4, 4, kGrey);
	// With bounds starting at 10,20, point 11,21 is the second pixel of the second row, the fourth
	// triple. The four colours differ, so a wrong offset would show as another colour or as no
	// drawing.
	placed->GetPainter().DrawBitmap(&offset, BRect(11, 21, 11, 21), BRect(2, 2, 2, 2), B_OP_COPY);
	EXPECT_EQ(placed->PixelAt(2, 2), make_color(9, 9, 9));
	EXPECT_EQ(CountColor(*placed, kGrey), 15);

	// Palette pixels: the transparent index shows what lies below.
	BBitmap indexed(BRect(0, 0, 2, 0), B_CMAP8);
	ASSERT_TRUE(indexed.IsValid());
	auto* index = static_cast<uint8*>(indexed.Bits());
	index[0] = 180;
	index[1] = platform::kTransparentIndex;
	index[2] = 0;
	auto over = MakeCanvas(3, 1, kGrey);
	over->GetPainter().DrawBitmap(&indexed, indexed.Bounds(), indexed.Bounds(), B_OP_OVER);
	EXPECT_EQ(over->PixelAt(0, 0), platform::PaletteColor(180));
	EXPECT_EQ(over->PixelAt(1, 0), kGrey);
	EXPECT_EQ(over->PixelAt(2, 0), make_color(0, 0, 0));
}

TEST(CanvasTest, StrokeRectDrawsOnlyTheOutline)
{
	auto canvas = MakeCanvas(8, 8, kWhite);
	// Both edges count, so the outline is 5 wide and 4 high: 14 pixels, around 6 that must stay
	// white.
	canvas->GetPainter().StrokeRect(BRect(1, 1, 5, 4), kRed, B_OP_COPY);
	for (int32 y = 0; y < 8; y++) {
		for (int32 x = 0; x < 8; x++) {
			bool edge = (x >= 1 && x <= 5 && (y == 1 || y == 4)) ||
			            (y >= 1 && y <= 4 && (x == 1 || x == 5));
			ASSERT_EQ(canvas->PixelAt(x, y), edge ? kRed : kWhite) << x << "," << y;
		}
	}
}

TEST(CanvasTest, ResizeKeepsSizesInBoundsAndMemoryFollowsTheSize)
{
	auto canvas = Canvas::Create(400, 300);
	// The usage must cover four bytes a pixel, 480000 here, with less than 4096 bytes on top,
	// which rules out a second copy of the pixels.
	EXPECT_GE(canvas->MemoryUsage(), 400u * 300u * 4u);
	EXPECT_LT(canvas->MemoryUsage(), 400u * 300u * 4u + 4096u);
	// A negative width becomes 0 while the valid height is kept. Filling such a canvas must be
	// harmless, and reading a pixel outside it gives black with alpha 0.
	canvas->Resize(-5, 20);
	EXPECT_EQ(canvas->Width(), 0);
	EXPECT_EQ(canvas->Height(), 20);
	canvas->GetPainter().FillRect(BRect(0, 0, 10, 10), kRed, B_OP_COPY);
	EXPECT_EQ(canvas->PixelAt(0, 0), make_color(0, 0, 0, 0));
	canvas->Resize(3, 2);
	// Alpha 255 tells a fresh pixel inside the canvas from the alpha 0 reported outside it.
	EXPECT_EQ(canvas->PixelAt(2, 1), make_color(0, 0, 0, 255));
	// The clip grows with the canvas again without a call to SetClip; had it stayed as empty as at
	// width 0, later drawing would vanish.
	EXPECT_EQ(canvas->GetPainter().Clip(), BRect(0, 0, 2, 1));
}

} // namespace
