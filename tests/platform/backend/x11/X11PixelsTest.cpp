// The X11 backend's pixel and key helpers, without a server.
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <vector>

#include <InterfaceDefs.h>

#include "X11Keyboard.h"
#include "X11Pixels.h"

using platform::x11::Area;
using platform::x11::Band;
using platform::x11::ConvertPixels;
using platform::x11::KeyCodeForKeysym;
using platform::x11::PixelFormat;
using platform::x11::SplitIntoBands;

TEST(X11Pixels, ConvertsToTheServersFormat)
{
	struct Case {
		uint32 in;
		PixelFormat format;
		uint32 out;
	};
	// For 0x80ff8000 alpha is 128: red 255 * 128 / 255 = 128 (0x80), green 128 * 128 / 255 =
	// 64.25, rounded to 0x40, giving 0x80804000. With the most significant byte first the same
	// bytes are reversed to 0x00408080.
	const Case cases[] = {
	    // 24-bit visuals: colour unchanged, alpha opaque.
	    {0x00123456, {false, false}, 0xff123456},
	    {0x80ff8000, {false, false}, 0xffff8000},
	    // With alpha: premultiplied, rounded; transparent is all zero.
	    {0xffabcdef, {true, false}, 0xffabcdef},
	    {0x00ffffff, {true, false}, 0x00000000},
	    {0x80ff8000, {true, false}, 0x80804000},
	    {0x01ffffff, {true, false}, 0x01010101},
	    // Most significant byte first.
	    {0xff102030, {false, true}, 0x302010ff},
	    {0x80ff8000, {true, true}, 0x00408080},
	};
	for (const Case& c : cases) {
		uint32 out = 0;
		ConvertPixels(&c.in, &out, 1, c.format);
		EXPECT_EQ(out, c.out) << std::hex << "in 0x" << c.in << " premultiplied "
		                      << c.format.premultiplied << " msb " << c.format.msbFirst;
	}
}

TEST(X11Pixels, PremultipliedNeverExceedsAlpha)
{
	for (uint32 alpha = 0; alpha < 256; alpha++) {
		// White is the extreme case: 255 * alpha / 255 is alpha itself, so a rounding error
		// upwards would show as a channel above alpha.
		uint32 in = (alpha << 24) | 0xffffff;
		uint32 out = 0;
		ConvertPixels(&in, &out, 1, {true, false});
		EXPECT_EQ(out >> 24, alpha);
		EXPECT_EQ((out >> 16) & 0xff, alpha);
		EXPECT_EQ(out & 0xff, alpha);
	}
}

// Every band within the limit, and together exactly the area, once.
void ExpectCover(const Area& area, size_t maxBytes, size_t header)
{
	std::vector<Band> bands = SplitIntoBands(area, maxBytes, header);
	// One counter per pixel, row by row from the area's corner: 0 at the end means a gap, 2 an
	// overlap.
	std::vector<int32> covered(static_cast<size_t>(area.Width() * area.Height()), 0);
	for (const Band& band : bands) {
		EXPECT_LE(header + static_cast<size_t>(band.width) * band.height * 4, maxBytes);
		// These four must be fatal, since a band outside the area would make the loop below write
		// outside `covered`. Right and bottom are exclusive.
		ASSERT_GE(band.left, area.left);
		ASSERT_GE(band.top, area.top);
		ASSERT_LE(band.left + band.width, area.right);
		ASSERT_LE(band.top + band.height, area.bottom);
		for (int32 y = band.top; y < band.top + band.height; y++) {
			for (int32 x = band.left; x < band.left + band.width; x++)
				covered[static_cast<size_t>((y - area.top) * area.Width() + x - area.left)]++;
		}
	}
	for (int32 count : covered)
		ASSERT_EQ(count, 1);
}

TEST(X11Pixels, SplitsImagesIntoRequestsTheServerTakes)
{
	struct Case {
		Area area;
		size_t maxBytes;
		size_t bands;
	};
	const size_t header = 24;
	// A row of 3000 pixels takes 12000 bytes, so (262140 - 24) / 12000 gives 21 whole rows a band
	// and 2000 rows need 96 bands. For the wide row, 100 pixels at 30 a request make 4 pieces,
	// times 2 rows is 8. The offset area fits 300 / 150 = 2 rows a band, so its 10 rows need 5.
	const Case cases[] = {
	    // A 3000x2000 canvas over the limits seen here: 256 kB without
	    // BIG-REQUESTS, 16 MB with it.
	    {{0, 0, 3000, 2000}, 262140, 96},
	    {{0, 0, 3000, 2000}, 16777212, 2},
	    // Fits in one.
	    {{0, 0, 16, 16}, 262140, 1},
	    // Exactly one row a request.
	    {{0, 0, 10, 3}, header + 40, 3},
	    // A row wider than a request goes in pieces.
	    {{5, 7, 105, 9}, header + 4 * 30, 8},
	    // An offset area.
	    {{100, 50, 250, 60}, header + 4 * 300, 5},
	};
	for (const Case& c : cases) {
		// Names the case in failures reported from inside ExpectCover, which would otherwise show
		// only the helper's own line.
		SCOPED_TRACE(testing::Message()
		             << c.area.Width() << "x" << c.area.Height() << " limit " << c.maxBytes);
		EXPECT_EQ(SplitIntoBands(c.area, c.maxBytes, header).size(), c.bands);
		ExpectCover(c.area, c.maxBytes, header);
	}
	EXPECT_TRUE(SplitIntoBands(Area{0, 0, 0, 10}, 262140, header).empty());
	// Three bytes after the header cannot hold one 4-byte pixel, so no band is possible and the
	// result is empty.
	EXPECT_TRUE(SplitIntoBands(Area{0, 0, 10, 10}, header + 3, header).empty());
}

TEST(X11Keys, EditingKeysBecomeKeyCodes)
{
	struct Case {
		uint32 keysym;
		char code;
	};
	// Keypad variants and the shifted Tab (ISO_Left_Tab) share the code of the plain key. 0 means
	// that the key has no such code, as for letters, space and modifiers.
	const Case cases[] = {
	    {XKB_KEY_BackSpace, B_BACKSPACE},
	    {XKB_KEY_Delete, B_DELETE},
	    {XKB_KEY_KP_Delete, B_DELETE},
	    {XKB_KEY_Left, B_LEFT_ARROW},
	    {XKB_KEY_Right, B_RIGHT_ARROW},
	    {XKB_KEY_Up, B_UP_ARROW},
	    {XKB_KEY_Down, B_DOWN_ARROW},
	    {XKB_KEY_Home, B_HOME},
	    {XKB_KEY_End, B_END},
	    {XKB_KEY_Return, B_ENTER},
	    {XKB_KEY_KP_Enter, B_ENTER},
	    {XKB_KEY_Tab, B_TAB},
	    {XKB_KEY_ISO_Left_Tab, B_TAB},
	    {XKB_KEY_Escape, B_ESCAPE},
	    {XKB_KEY_F5, B_FUNCTION_KEY},
	    {XKB_KEY_a, 0},
	    {XKB_KEY_space, 0},
	    {XKB_KEY_Shift_L, 0},
	};
	for (const Case& c : cases)
		EXPECT_EQ(KeyCodeForKeysym(c.keysym), c.code) << std::hex << c.keysym;
}
