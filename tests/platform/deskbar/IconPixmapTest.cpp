// A view's pixels as a StatusNotifierItem's icon, and menu labels as
// dbusmenu shows them.
#include <gtest/gtest.h>

#include "IconPixmap.h"
#include "DbusMenu.h"

namespace {

using platform::sni::IconImage;
using platform::sni::MakeIconPixmaps;
using platform::sni::ViewPixels;

ViewPixels View(int32 width, int32 height, uint32 fill)
{
	ViewPixels view;
	view.width = width;
	view.height = height;
	view.pixels.assign(static_cast<size_t>(width) * height, fill);
	view.background = make_color(216, 216, 216);
	return view;
}

std::vector<uint8> At(const IconImage& image, int32 x, int32 y)
{
	size_t at = (static_cast<size_t>(y) * image.width + x) * 4;
	return {image.bytes[at], image.bytes[at + 1], image.bytes[at + 2], image.bytes[at + 3]};
}

TEST(IconPixmapTest, SizesAreWholeMultiplesUpToTheFirstThatReaches48)
{
	struct Case {
		int32 width;
		int32 height;
		std::vector<int32> widths;
	};
	const Case cases[] = {
	    {16, 16, {16, 32, 48}},
	    {22, 22, {22, 44, 66}},
	    {24, 16, {24, 48}},
	    {48, 48, {48}},
	    {64, 64, {64}},
	    {1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
	};
	for (const Case& c : cases) {
		std::vector<IconImage> images = MakeIconPixmaps(View(c.width, c.height, 0xff000000));
		std::vector<int32> widths;
		for (const IconImage& image : images) {
			widths.push_back(image.width);
			EXPECT_EQ(image.height * c.width, image.width * c.height);
			EXPECT_EQ(image.bytes.size(), static_cast<size_t>(image.width * image.height * 4));
		}
		EXPECT_EQ(widths, c.widths) << c.width << "x" << c.height;
	}
}

TEST(IconPixmapTest, TheBackgroundIsTransparentEverythingElseOpaqueInNetworkOrder)
{
	ViewPixels view = View(3, 2, 0xffd8d8d8);
	view.pixels[1] = 0xff0066cc; // blue
	view.pixels[2] = 0x00123456; // see-through: nothing drawn there
	view.pixels[3] = 0x80d8d8d9; // next to the background: opaque
	view.pixels[4] = 0x00d8d8d8; // the background whatever its alpha
	std::vector<IconImage> images = MakeIconPixmaps(view);
	ASSERT_FALSE(images.empty());
	const IconImage& one = images[0];
	EXPECT_EQ(At(one, 0, 0), (std::vector<uint8>{0, 0, 0, 0}));
	EXPECT_EQ(At(one, 1, 0), (std::vector<uint8>{255, 0, 0x66, 0xcc}));
	EXPECT_EQ(At(one, 2, 0), (std::vector<uint8>{0, 0, 0, 0}));
	EXPECT_EQ(At(one, 0, 1), (std::vector<uint8>{255, 0xd8, 0xd8, 0xd9}));
	EXPECT_EQ(At(one, 1, 1), (std::vector<uint8>{0, 0, 0, 0}));
	// Nearest neighbour: each pixel becomes a block.
	const IconImage& three = images[2];
	for (int32 y = 0; y < 3; y++) {
		for (int32 x = 3; x < 6; x++)
			EXPECT_EQ(At(three, x, y), (std::vector<uint8>{255, 0, 0x66, 0xcc}));
	}
	EXPECT_EQ(At(three, 2, 2), (std::vector<uint8>{0, 0, 0, 0}));
}

TEST(IconPixmapTest, EmptyOversizedOrInconsistentViewsGiveNoIcon)
{
	EXPECT_TRUE(MakeIconPixmaps(View(0, 16, 0)).empty());
	ViewPixels negative = View(16, 16, 0);
	negative.height = -16;
	EXPECT_TRUE(MakeIconPixmaps(negative).empty());
	EXPECT_TRUE(MakeIconPixmaps(View(600, 16, 0)).empty());
	ViewPixels shortRows = View(16, 16, 0);
	shortRows.pixels.pop_back();
	EXPECT_TRUE(MakeIconPixmaps(shortRows).empty());
}

TEST(IconPixmapTest, ViewsCompareByPixelsSizeAndBackground)
{
	ViewPixels a = View(4, 4, 0xff112233);
	ViewPixels b = a;
	EXPECT_TRUE(a == b);
	b.pixels[5] = 0xff112234;
	EXPECT_FALSE(a == b);
	b = a;
	b.background = make_color(1, 2, 3);
	EXPECT_FALSE(a == b);
}

TEST(MenuLabelTest, UnderscoresAreDoubledSoThatTheyShowAsTheyStand)
{
	const std::pair<const char*, const char*> cases[] = {
	    {"Settings...", "Settings..."},
	    {"snake_case", "snake__case"},
	    {"__", "____"},
	    {"", ""},
	};
	for (const auto& [label, shown] : cases)
		EXPECT_STREQ(platform::sni::EscapeMenuLabel(label).String(), shown) << label;
}

} // namespace
