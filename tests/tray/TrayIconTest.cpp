/*
 * Checks the pass that gives the tray picture its transparency: pure white gets alpha 0, other
 * colours alpha 255. Two tests load three-byte RGB into a B_RGB32 bitmap with SetBits(), run
 * MakeWhiteTransparent() and read the raw bytes back, where byte 3 of a pixel is its alpha. The
 * last one compares the bytes before and after, to show which ones the pass must leave alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include <Bitmap.h>

#include "TwirlyIcon.h"

namespace {

int32 CountWhite()
{
	int32 white = 0;
	for (int32 i = 0; i < kTwirlyBytes; i += 3) {
		if (twirly_normal[i] == 255 && twirly_normal[i + 1] == 255 && twirly_normal[i + 2] == 255)
			white++;
	}
	return white;
}

} // namespace

TEST(TwirlyIcon, AlphaPassClearsExactlyThePureWhitePixels)
{
	ASSERT_EQ(CountWhite(), 60);
	BBitmap icon(BRect(0, 0, 15, 13), B_RGB32);
	ASSERT_NE(icon.Bits(), nullptr);
	// 16 by 14 pixels of 4 bytes are 896, so the rows have no padding and pixel i starts at byte i
	// * 4.
	ASSERT_EQ(icon.BitsLength(), 896);
	icon.SetBits(twirly_normal.data(), kTwirlyBytes, 0, B_RGB32);
	MakeWhiteTransparent(&icon);

	const uint8* bits = static_cast<const uint8*>(icon.Bits());
	int32 transparent = 0;
	for (int32 i = 0; i < 224; i++) {
		const uint8* pixel = bits + i * 4;
		const uint8* rgb = twirly_normal.data() + i * 3;
		// Colour bytes keep the picture, blue-green-red in memory.
		ASSERT_EQ(pixel[0], rgb[2]) << i;
		ASSERT_EQ(pixel[1], rgb[1]) << i;
		ASSERT_EQ(pixel[2], rgb[0]) << i;
		bool white = rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255;
		EXPECT_EQ(pixel[3], white ? 0 : 255) << i;
		transparent += pixel[3] == 0;
	}
	EXPECT_EQ(transparent, 60);
}

TEST(TwirlyIcon, NearWhiteAndYellowStayOpaque)
{
	struct Case {
		uint8 red, green, blue;
		uint8 alpha;
	};
	// Each channel in turn is one short of 255, which catches a pass that looks at only one or two
	// of them.
	const Case cases[] = {
	    {255, 255, 255, 0},
	    {255, 255, 0, 255},
	    {254, 255, 255, 255},
	    {255, 254, 255, 255},
	    {255, 255, 254, 255},
	    {0, 0, 0, 255},
	};
	BBitmap bitmap(BRect(0, 0, 5, 0), B_RGB32);
	std::vector<uint8> rgb;
	for (const Case& c : cases) {
		rgb.push_back(c.red);
		rgb.push_back(c.green);
		rgb.push_back(c.blue);
	}
	bitmap.SetBits(rgb.data(), static_cast<int32>(rgb.size()), 0, B_RGB32);
	MakeWhiteTransparent(&bitmap);
	const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
	for (size_t i = 0; i < std::size(cases); i++)
		EXPECT_EQ(bits[i * 4 + 3], cases[i].alpha) << i;
}

TEST(TwirlyIcon, AlphaPassWritesNothingBeyondTheBitmap)
{
	// A bitmap whose rows are wider than its pixels: the padding is left alone.
	BBitmap bitmap(BRect(0, 0, 2, 1), B_RGB32);
	std::vector<uint8> before(static_cast<const uint8*>(bitmap.Bits()),
	    static_cast<const uint8*>(bitmap.Bits()) + bitmap.BitsLength());
	MakeWhiteTransparent(&bitmap);
	const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
	for (int32 row = 0; row < 2; row++) {
		for (int32 byte = 0; byte < bitmap.BytesPerRow(); byte++) {
			int32 at = row * bitmap.BytesPerRow() + byte;
			// Three pixels take 12 bytes, with alpha at 3, 7 and 11; whatever a row holds from
			// byte 12 on is padding.
			bool alphaByte = byte < 12 && byte % 4 == 3;
			if (!alphaByte) {
				EXPECT_EQ(bits[at], before[static_cast<size_t>(at)]) << at;
			}
		}
	}
	// Null has to be accepted; the test passes if the call returns.
	MakeWhiteTransparent(nullptr);
}
