// Windows on a dense display: the program keeps its units, the display gets
// `factor` times as many pixels, drawn at that size rather than blown up.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include <Font.h>
#include <Screen.h>
#include <View.h>
#include <Window.h>

#include <interface/Backend.h>
#include <interface/DisplayScale.h>

#include "TestEnvironment.h"
#include "InterfaceTestSupport.h"

using platform::headless::Image;
using platform::headless::WindowRef;
using testsupport::ScopedEnv;

namespace {

const rgb_color kRed = make_color(255, 0, 0);
const rgb_color kBlue = make_color(0, 0, 255);
const rgb_color kGreen = make_color(0, 200, 0);
const rgb_color kWhite = make_color(255, 255, 255);
const rgb_color kBlack = make_color(0, 0, 0);

TEST(DisplayScale, FactorComesFromTheFirstSettingThatSaysOne)
{
	const char* const kDpi192 = "Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n";
	struct Case {
		const char* platformScale;
		const char* gdkScale;
		const char* resources;
		int32 factor;
	} const cases[] = {
	    {nullptr, nullptr, nullptr, 1},
	    {"2", nullptr, nullptr, 2},
	    {"3", "1", kDpi192, 3},
	    {"1", "2", kDpi192, 1},
	    // Out of range or not a number: the next setting decides.
	    {"4", nullptr, kDpi192, 2},
	    {"0", "2", nullptr, 2},
	    {"2x", nullptr, nullptr, 1},
	    {"", "3", nullptr, 3},
	    {nullptr, "7", nullptr, 3},
	    {nullptr, "-1", "Xft.dpi: 240", 3},
	    {nullptr, nullptr, "Xft.dpi:\t96\n", 1},
	    {nullptr, nullptr, "Xft.dpi:\t143.9\n", 1},
	    {nullptr, nullptr, "Xft.dpi:\t144\n", 2},
	    {nullptr, nullptr, "Xft.dpi:\t239\n", 2},
	    {nullptr, nullptr, "Xft.dpi:\t240\n", 3},
	    {nullptr, nullptr, "Xft.dpi:\t480\n", 3},
	    {nullptr, nullptr, "Xft.dpi:\tlarge\n", 1},
	    {nullptr, nullptr, "Xft.dpix:\t192\nfoo.Xft.dpi:\t192\n", 1},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::string(c.platformScale ? c.platformScale : "-") + " " +
		             (c.gdkScale ? c.gdkScale : "-") + " " + (c.resources ? c.resources : "-"));
		EXPECT_EQ(platform::ScaleFromSettings(c.platformScale, c.gdkScale, c.resources), c.factor);
	}
}

TEST(DisplayScale, UnitsAndDevicePixelsConvertBothWays)
{
	// A unit covers `factor` pixels; both edges of a rectangle are included.
	EXPECT_EQ(platform::ToDevice(BRect(10, 20, 29, 49), 2), BRect(20, 40, 59, 99));
	EXPECT_EQ(platform::ToDevice(BRect(10, 20, 29, 49), 3), BRect(30, 60, 89, 149));
	EXPECT_EQ(platform::FromDevice(BRect(20, 40, 59, 99), 2), BRect(10, 20, 29, 49));
	EXPECT_EQ(platform::FromDevice(BRect(0, 0, 2559, 1599), 2), BRect(0, 0, 1279, 799));
	EXPECT_EQ(platform::FromDevice(BPoint(41, 61), 2), BPoint(20, 30));
	EXPECT_EQ(platform::FromDevice(BPoint(89, 0), 3), BPoint(29, 0));
	EXPECT_EQ(platform::ToDevice(BPoint(20, 30), 3), BPoint(60, 90));
	EXPECT_EQ(platform::ExtentToDevice(399, 2), 799);
	EXPECT_EQ(platform::ExtentFromDevice(799, 2), 399);
	EXPECT_EQ(platform::ExtentFromDevice(1199, 3), 399);
	EXPECT_EQ(platform::ToDevice(BRect(1, 2, 3, 4), 1), BRect(1, 2, 3, 4));
}

// Draws a line, a rectangle outline and a word, and records its clicks in
// its own coordinates.
class Sketch : public BView {
public:
	Sketch(BRect frame) : BView(frame, "sketch", B_FOLLOW_NONE, B_WILL_DRAW)
	{
		BFont font(be_plain_font);
		font.SetSize(12);
		SetFont(&font);
	}

	void Draw(BRect) override
	{
		SetHighColor(kBlue);
		StrokeLine(BPoint(0, 30), BPoint(39, 30));
		StrokeRect(BRect(2, 2, 11, 11));
		SetHighColor(kBlack);
		if (fText)
			DrawString("Break", BPoint(14, 24));
	}
	void MouseDown(BPoint where) override { fDown = where; }

	bool fText = false;
	BPoint fDown{-1, -1};
};

class Scaled : public testing::TestWithParam<int32> {
protected:
	int32 Factor() const { return GetParam(); }

	ScopedEnv fScale{"BPLATFORM_SCALE", std::to_string(GetParam())};
	platform::headless::ScopedScreenFrame fScreen{BRect(0, 0, 1280 * GetParam() - 1, 959)};
};

TEST_P(Scaled, TheProgramKeepsItsUnitsTheDisplayGetsPixels)
{
	const int32 f = Factor();
	BWindow* window = new BWindow(BRect(100, 100, 199, 179), "Scaled", B_TITLED_WINDOW, 0);
	BView* back = new BView(window->Bounds(), "back", B_FOLLOW_NONE, 0);
	back->SetViewColor(kWhite);
	BView* square = new BView(BRect(10, 20, 29, 49), "square", B_FOLLOW_NONE, 0);
	square->SetViewColor(kRed);
	Sketch* sketch = new Sketch(BRect(50, 10, 89, 49));
	sketch->SetViewColor(kGreen);
	back->AddChild(square);
	back->AddChild(sketch);
	window->AddChild(back);
	WindowRef ref = test::ShowAndSettle(window);

	// The program sees its own frame; the display has it times the factor.
	ASSERT_TRUE(window->Lock());
	EXPECT_EQ(window->Frame(), BRect(100, 100, 199, 179));
	EXPECT_EQ(window->Bounds(), BRect(0, 0, 99, 79));
	EXPECT_EQ(BScreen().Frame(), BRect(0, 0, 1279, 959 / f));
	window->Unlock();
	EXPECT_EQ(ref.Frame(), BRect(100 * f, 100 * f, 200 * f - 1, 180 * f - 1));
	Image image = ref.Pixels();
	ASSERT_EQ(image.Width(), 100 * f);
	ASSERT_EQ(image.Height(), 80 * f);

	// A view's device rectangle is its frame times the factor, exactly.
	EXPECT_EQ(image.CountColor(kRed), 20 * 30 * f * f);
	EXPECT_EQ(
	    image.CountColor(kRed, BRect(10 * f, 20 * f, 30 * f - 1, 50 * f - 1)), 20 * 30 * f * f);
	EXPECT_EQ(image.PixelAt(10 * f - 1, 20 * f), kWhite);
	EXPECT_EQ(image.PixelAt(30 * f, 50 * f - 1), kWhite);
	// Lines and outlines are a unit thick: `factor` pixels.
	int32 lineTop = (10 + 30) * f;
	EXPECT_EQ(
	    image.CountColor(kBlue, BRect(50 * f, lineTop, 90 * f - 1, lineTop + f - 1)), 40 * f * f);
	EXPECT_EQ(image.PixelAt(50 * f, lineTop - 1), kGreen);
	EXPECT_EQ(image.PixelAt(50 * f, lineTop + f), kGreen);
	EXPECT_EQ(image.CountColor(kBlue), 40 * f * f + 36 * f * f);

	// A click at a device point reaches the view under it, in its units.
	ASSERT_EQ(ref.Click(BPoint((50 + 7) * f + f - 1, (10 + 5) * f)), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	ASSERT_TRUE(window->Lock());
	EXPECT_EQ(sketch->fDown, BPoint(7, 5));
	window->Unlock();
	// One device pixel left of the view is still the unit beside it.
	ASSERT_EQ(ref.Click(BPoint(50 * f - 1, 15 * f)), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	ASSERT_TRUE(window->Lock());
	EXPECT_EQ(sketch->fDown, BPoint(7, 5));
	// The program moves and resizes in units; the display sees pixels.
	window->MoveTo(BPoint(30, 40));
	window->ResizeTo(149, 99);
	window->Unlock();
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(ref.Frame(), BRect(30 * f, 40 * f, 180 * f - 1, 140 * f - 1));
	EXPECT_EQ(ref.Pixels().Width(), 150 * f);
	// And a move or resize from the display comes back in units.
	BMessage moved(B_WINDOW_MOVED);
	moved.AddPoint("where", BPoint(60 * f, 80 * f));
	BMessage resized(B_WINDOW_RESIZED);
	resized.AddFloat("width", 120.0f * f - 1);
	resized.AddFloat("height", 90.0f * f - 1);
	ASSERT_EQ(platform::DeliverInput(ref.Messenger(), moved), B_OK);
	ASSERT_EQ(platform::DeliverInput(ref.Messenger(), resized), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	ASSERT_TRUE(window->Lock());
	EXPECT_EQ(window->Frame(), BRect(60, 80, 179, 169));
	window->Unlock();
	EXPECT_TRUE(test::CloseWindow(ref));
}

INSTANTIATE_TEST_SUITE_P(Factors, Scaled, testing::Values(1, 2, 3));

// The sketch with its word at a factor, as presented.
Image SketchAt(int32 factor)
{
	ScopedEnv scale("BPLATFORM_SCALE", std::to_string(factor));
	BWindow* window = new BWindow(BRect(0, 0, 59, 39), "Sketch", B_TITLED_WINDOW, 0);
	Sketch* sketch = new Sketch(BRect(0, 0, 59, 39));
	sketch->fText = true;
	sketch->SetViewColor(kWhite);
	window->AddChild(sketch);
	WindowRef ref = test::ShowAndSettle(window);
	Image image = ref.Pixels();
	EXPECT_TRUE(test::CloseWindow(ref));
	return image;
}

// The smallest rectangle holding every pixel that is neither white nor blue.
BRect InkBounds(const Image& image)
{
	BRect ink;
	for (int32 y = 0; y < image.Height(); y++) {
		for (int32 x = 0; x < image.Width(); x++) {
			rgb_color c = image.PixelAt(x, y);
			if (c == kWhite || c == kBlue)
				continue;
			BRect pixel(x, y, x, y);
			ink = ink.IsValid() ? ink | pixel : pixel;
		}
	}
	return ink;
}

TEST(ScaledText, IsDrawnAtTheLargerSizeNotBlownUp)
{
	Image one = SketchAt(1);
	Image two = SketchAt(2);
	ASSERT_EQ(two.Width(), 2 * one.Width());
	// Blown up, every unit would be a block of four equal pixels; laid out
	// again at twice the size, the text's edges fall within units.
	int32 mixedBlocks = 0;
	for (int32 y = 0; y < one.Height(); y++) {
		for (int32 x = 0; x < one.Width(); x++) {
			rgb_color c = two.PixelAt(2 * x, 2 * y);
			mixedBlocks += c != two.PixelAt(2 * x + 1, 2 * y) ||
			               c != two.PixelAt(2 * x, 2 * y + 1) ||
			               c != two.PixelAt(2 * x + 1, 2 * y + 1);
		}
	}
	EXPECT_GT(mixedBlocks, 20);
	// The word stands where it stood, twice as large.
	BRect small = InkBounds(one);
	BRect large = InkBounds(two);
	ASSERT_TRUE(small.IsValid());
	ASSERT_TRUE(large.IsValid());
	EXPECT_NEAR(large.left, 2 * small.left, 2);
	EXPECT_NEAR(large.top, 2 * small.top, 2);
	EXPECT_NEAR(large.right, 2 * small.right + 1, 3);
	EXPECT_NEAR(large.bottom, 2 * small.bottom + 1, 2);
}

} // namespace
