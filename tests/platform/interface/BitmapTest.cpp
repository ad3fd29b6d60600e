// Bitmaps: memory layout and the conversion of imported pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include <Bitmap.h>

#include "Seed.h"

namespace {

// A 16 x 14 picture of three-byte red-green-blue pixels, rows unpadded,
// with a white frame and a pattern inside.
std::vector<uint8> Picture(uint32 seed)
{
	// 16 times 14 pixels of three bytes make 672 bytes.
	std::vector<uint8> data(16 * 14 * 3);
	std::mt19937 random(seed);
	for (size_t i = 0; i < data.size(); i++)
		data[i] = static_cast<uint8>(random());
	// Sets the first 48 bytes to 255, which is the top row of 16 pixels. The rows below keep their
	// random values, and the same seed gives the same picture again.
	for (int x = 0; x < 16; x++) {
		for (int c = 0; c < 3; c++)
			data[static_cast<size_t>(x * 3 + c)] = 255;
	}
	return data;
}

} // namespace

TEST(Bitmap, Rgb32Layout)
{
	// A BRect includes its right and bottom edges, so 0 to 15 by 0 to 13 is 16 by 14 pixels. Four
	// bytes each give 64 bytes a row and 896 in all.
	BBitmap bitmap(BRect(0, 0, 15, 13), B_RGB32, false, false);
	ASSERT_EQ(bitmap.InitCheck(), B_OK);
	EXPECT_EQ(bitmap.Bounds(), BRect(0, 0, 15, 13));
	EXPECT_EQ(bitmap.ColorSpace(), B_RGB32);
	EXPECT_EQ(bitmap.BytesPerRow(), 64);
	EXPECT_EQ(bitmap.BitsLength(), 896);
	ASSERT_NE(bitmap.Bits(), nullptr);
	const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
	for (int32 i = 0; i < bitmap.BitsLength(); i++)
		ASSERT_EQ(bits[i], 0) << i;
}

TEST(Bitmap, SetBitsConvertsEveryRgbPixelToBlueGreenRedAlpha)
{
	// The trace prints the seed with a failure, so that the failing picture can be made again.
	const uint64 seed = testsupport::RandomSeed();
	SCOPED_TRACE(testsupport::SeedNote(seed));
	std::vector<uint8> picture = Picture(static_cast<uint32>(seed));
	// Data declared as B_RGB32 is still read as three bytes a pixel, just like B_RGB24, so both
	// must give the same result.
	for (color_space declared : {B_RGB32, B_RGB24}) {
		BBitmap bitmap(BRect(0, 0, 15, 13), B_RGB32);
		bitmap.SetBits(picture.data(), static_cast<int32>(picture.size()), 0, declared);
		const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
		// There are 224 pixels, and neither side pads its rows, so one index serves both. Pixel 17
		// is read from byte 51 and written to byte 68, with red and blue swapped and the alpha set
		// to 255.
		for (int32 pixel = 0; pixel < 224; pixel++) {
			const uint8* source = picture.data() + pixel * 3;
			const uint8* target = bits + pixel * 4;
			ASSERT_EQ(target[0], source[2]) << pixel;
			ASSERT_EQ(target[1], source[1]) << pixel;
			ASSERT_EQ(target[2], source[0]) << pixel;
			ASSERT_EQ(target[3], 255) << pixel;
		}
	}
}

TEST(Bitmap, SetBitsNeverWritesPastThePixelMemory)
{
	// The value 7 differs from the zeroes of a new bitmap, so a stray write shows. The buffer is
	// as long as the largest length passed below, which keeps reads inside it.
	std::vector<uint8> tooMuch(4096, 7);
	struct Case {
		const char* name;
		BRect bounds;
		color_space space;
		int32 length;
		int32 offset;
	};
	// With ASan these would show any write outside the bitmap; the padding
	// check below shows writes that stay inside the allocation but leave
	// the pixels.
	const Case cases[] = {
	    {"more data than pixels", BRect(0, 0, 15, 13), B_RGB32, 4096, 0},
	    {"offset near the end", BRect(0, 0, 15, 13), B_RGB32, 4096, 892},
	    {"offset past the end", BRect(0, 0, 15, 13), B_RGB32, 4096, 896},
	    {"negative offset", BRect(0, 0, 15, 13), B_RGB32, 4096, -4},
	    {"negative length", BRect(0, 0, 15, 13), B_RGB32, -1, 0},
	    {"padded rows", BRect(0, 0, 2, 3), B_RGB24, 4096, 0},
	    {"one byte a pixel", BRect(0, 0, 4, 4), B_GRAY8, 4096, 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		BBitmap bitmap(c.bounds, c.space);
		ASSERT_EQ(bitmap.InitCheck(), B_OK);
		bitmap.SetBits(tooMuch.data(), c.length, c.offset, B_RGB32);
		const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
		int32 width = bitmap.Bounds().IntegerWidth() + 1;
		// Bytes of a row that hold pixels; the rest up to BytesPerRow() is padding and must stay
		// 0. Three B_RGB24 pixels use 9 bytes. Rows of 16 B_RGB32 pixels use all 64, so the inner
		// loop has nothing to check there.
		int32 used = width * BBitmap::BytesPerPixel(c.space);
		for (int32 row = 0; row < bitmap.BitsLength() / bitmap.BytesPerRow(); row++) {
			for (int32 i = used; i < bitmap.BytesPerRow(); i++)
				ASSERT_EQ(bits[row * bitmap.BytesPerRow() + i], 0) << "padding of row " << row;
		}
	}
	// The last pixel alone, from an offset inside it.
	BBitmap bitmap(BRect(0, 0, 15, 13), B_RGB32);
	const uint8 red[3] = {200, 100, 50};
	// Offset 892 is where the last of the 224 pixels starts, as 896 less 4. Three source bytes
	// fill its four, and the pixel before it, at 888, stays untouched.
	bitmap.SetBits(red, 3, 892, B_RGB32);
	const uint8* last = static_cast<const uint8*>(bitmap.Bits()) + 892;
	EXPECT_EQ(last[0], 50);
	EXPECT_EQ(last[2], 200);
	EXPECT_EQ(last[3], 255);
	EXPECT_EQ(static_cast<const uint8*>(bitmap.Bits())[888], 0);
}

TEST(Bitmap, OtherSourcesAndTargets)
{
	BBitmap rgb(BRect(0, 0, 1, 0), B_RGB32);
	const uint8 grey[2] = {0, 128};
	rgb.SetBits(grey, 2, 0, B_GRAY8);
	const uint8* bits = static_cast<const uint8*>(rgb.Bits());
	EXPECT_EQ(bits[4], 128);
	EXPECT_EQ(bits[6], 128);
	const uint8 index[1] = {215};
	// The offset counts bytes in the bitmap, so 4 is the second pixel. It held grey 128 and
	// becomes white.
	rgb.SetBits(index, 1, 4, B_CMAP8);
	EXPECT_EQ(system_palette_color(215), make_color(255, 255, 255));
	EXPECT_EQ(bits[4], 255);
	EXPECT_EQ(system_palette_color(216), make_color(6, 6, 6)); // the first of the greys

	const uint8 memory[8] = {1, 2, 3, 4, 5, 6, 7, 8};
	// Unlike SetBits() with three-byte sources, B_RGBA32 data is taken over byte for byte, alpha
	// included.
	EXPECT_EQ(rgb.ImportBits(memory, 8, B_ANY_BYTES_PER_ROW, 0, B_RGBA32), B_OK);
	EXPECT_EQ(std::memcmp(rgb.Bits(), memory, 8), 0);

	BBitmap cmap(BRect(0, 0, 0, 0), B_CMAP8);
	const uint8 white[3] = {255, 255, 255};
	cmap.SetBits(white, 3, 0, B_RGB24);
	// The way back from colour to index: white finds the same entry, 215, that gave white above.
	EXPECT_EQ(static_cast<const uint8*>(cmap.Bits())[0], 215);
}

TEST(Bitmap, BoundsThatCannotBeMade)
{
	BBitmap invalid(BRect(), B_RGB32);
	EXPECT_EQ(invalid.InitCheck(), B_BAD_VALUE);
	EXPECT_EQ(invalid.Bits(), nullptr);
	EXPECT_EQ(invalid.BitsLength(), 0);
	// Without pixel memory this call has to do nothing; it must not write through the null Bits().
	invalid.SetBits("abc", 3, 0, B_RGB32);
	BBitmap huge(BRect(0, 0, 100000, 10), B_RGB32);
	EXPECT_EQ(huge.InitCheck(), B_BAD_VALUE);
	// Each side is accepted, but 16384 by 16384 pixels of four bytes is 1 GiB, so the error is
	// about memory and not about the bounds.
	BBitmap tooMuch(BRect(0, 0, 16383, 16383), B_RGB32);
	EXPECT_EQ(tooMuch.InitCheck(), B_NO_MEMORY);
	BBitmap unknown(BRect(0, 0, 1, 1), B_NO_COLOR_SPACE);
	EXPECT_EQ(unknown.InitCheck(), B_BAD_VALUE);
	// Ten pixels of four bytes need 40 bytes, so a row length of 8 cannot hold them.
	BBitmap narrow(BRect(0, 0, 9, 0), 0, B_RGB32, 8);
	EXPECT_EQ(narrow.InitCheck(), B_BAD_VALUE);
}
