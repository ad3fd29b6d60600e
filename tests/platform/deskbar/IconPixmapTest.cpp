// A view's pixels as a StatusNotifierItem's icon, and menu labels as
// dbusmenu shows them.
#include <gtest/gtest.h>

#include "IconPixmap.h"
#include "DbusMenu.h"

namespace {

using platform::sni::IconImage;
using platform::sni::MakeIconPixmaps;
using platform::sni::ViewPixels;

// Makes a view filled with one colour over a background of 216, 216, 216, which is 0xd8 in each
// channel, so a pixel of 0xffd8d8d8 counts as background. Tests change single pixels or fields
// afterwards.
ViewPixels View(int32 width, int32 height, uint32 fill)
{
	ViewPixels view;
	view.width = width;
	view.height = height;
	view.pixels.assign(static_cast<size_t>(width) * height, fill);
	view.background = make_color(216, 216, 216);
	return view;
}

// Reads the four bytes of one pixel in the order alpha, red, green, blue, from rows that follow
// each other without padding. Nothing checks the range, so x and y must lie inside the image.
std::vector<uint8> At(const IconImage& image, int32 x, int32 y)
{
	size_t at = (static_cast<size_t>(y) * image.width + x) * 4;
	return {image.bytes[at], image.bytes[at + 1], image.bytes[at + 2], image.bytes[at + 3]};
}

TEST(IconPixmapTest, TheViewsOwnSizeAndEveryLargerPanelSize)
{
	struct Case {
		int32 width;
		int32 height;
		std::vector<int32> widths;
	};
	const Case cases[] = {
	    {16, 16, {16, 22, 24, 32, 48}},
	    {22, 22, {22, 24, 32, 48}},
	    {24, 16, {24, 32, 48}},
	    {32, 32, {32, 48}},
	    {48, 48, {48}},
	    {64, 64, {64}},
	    {1, 1, {1, 16, 22, 24, 32, 48}},
	};
	for (const Case& c : cases) {
		std::vector<IconImage> images = MakeIconPixmaps(View(c.width, c.height, 0xff000000));
		std::vector<int32> widths;
		for (size_t i = 0; i < images.size(); i++) {
			const IconImage& image = images[i];
			widths.push_back(image.width);
			// The first the view's own shape, the others square.
			EXPECT_EQ(image.height, i == 0 ? c.height : image.width);
			EXPECT_EQ(image.bytes.size(), static_cast<size_t>(image.width * image.height * 4));
		}
		EXPECT_EQ(widths, c.widths) << c.width << "x" << c.height;
	}
}

// A panel size that is no whole multiple of the view's gets the view at the
// largest whole factor that fits, centred, every pixel of it a square of
// whole pixels: nothing is resampled.
TEST(IconPixmapTest, OtherSizesAreTheViewByAWholeFactorCentredOnTransparency)
{
	ViewPixels view = View(16, 16, 0xff0066cc);
	view.pixels[0] = 0xffff8000;           // the top left pixel orange
	view.pixels[16 * 16 - 1] = 0xffd8d8d8; // the bottom right the background
	const std::vector<uint8> blue{0xff, 0x00, 0x66, 0xcc};
	const std::vector<uint8> orange{0xff, 0xff, 0x80, 0x00};
	const std::vector<uint8> clear{0, 0, 0, 0};
	struct Case {
		int32 side;
		int32 factor;
		int32 margin;
	};
	const Case cases[] = {{22, 1, 3}, {24, 1, 4}, {32, 2, 0}, {48, 3, 0}};
	std::vector<IconImage> images = MakeIconPixmaps(view);
	ASSERT_EQ(images.size(), 5u);
	for (size_t i = 0; i < 4; i++) {
		const Case& c = cases[i];
		const IconImage& image = images[i + 1];
		SCOPED_TRACE(c.side);
		ASSERT_EQ(image.width, c.side);
		int32 m = c.margin;
		int32 end = m + 16 * c.factor; // one past the view's last pixel
		if (m > 0) {
			EXPECT_EQ(At(image, m - 1, m), clear);
			EXPECT_EQ(At(image, m, m - 1), clear);
			EXPECT_EQ(At(image, end, end - 1 - c.factor), clear);
		}
		EXPECT_EQ(At(image, m, m), orange);
		EXPECT_EQ(At(image, m + c.factor - 1, m + c.factor - 1), orange);
		EXPECT_EQ(At(image, m + c.factor, m), blue);
		EXPECT_EQ(At(image, end - c.factor - 1, end - 1), blue);
		EXPECT_EQ(At(image, end - c.factor, end - c.factor), clear);
		EXPECT_EQ(At(image, end - 1, end - 1), clear);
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
	// Nearest neighbour: at 16 each pixel becomes a block of 5 x 5, the 15 x
	// 10 of them 3 rows down.
	const IconImage& sixteen = images[1];
	ASSERT_EQ(sixteen.width, 16);
	for (int32 y = 3; y < 8; y++) {
		for (int32 x = 5; x < 10; x++)
			EXPECT_EQ(At(sixteen, x, y), (std::vector<uint8>{255, 0, 0x66, 0xcc}));
	}
	EXPECT_EQ(At(sixteen, 4, 7), (std::vector<uint8>{0, 0, 0, 0}));
	EXPECT_EQ(At(sixteen, 5, 2), (std::vector<uint8>{0, 0, 0, 0}));
}

TEST(IconPixmapTest, EmptyOversizedOrInconsistentViewsGiveNoIcon)
{
	EXPECT_TRUE(MakeIconPixmaps(View(0, 16, 0)).empty());
	// The height turns negative only after the pixels exist, since View would convert it to a huge
	// size_t count.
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
	// Starting again from a copy leaves the background as the only difference.
	b = a;
	b.background = make_color(1, 2, 3);
	EXPECT_FALSE(a == b);
}

// In dbusmenu labels a single underscore marks the access key, and a doubled one shows as one
// underscore.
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
