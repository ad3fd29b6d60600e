// The settings window on a dense display (BPLATFORM_SCALE): the same window
// in the program's units, `factor` times the pixels on the display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "SettingsWindowHarness.h"
#include "TestEnvironment.h"

using namespace settingswindow_test;
using testsupport::ScopedEnv;

namespace {

class SettingsWindowScale : public testing::TestWithParam<int32> {
protected:
	int32 Factor() const { return GetParam(); }

	ScopedEnv fScale{"BPLATFORM_SCALE", std::to_string(GetParam())};
	headless::ScopedScreenFrame fScreen{BRect(0, 0, 1280 * GetParam() - 1, 1024 * GetParam() - 1)};
};

TEST_P(SettingsWindowScale, WindowAndControlsAreTheirUnitsTimesTheFactor)
{
	const int32 f = Factor();
	SettingsHarness h;
	SettingsWindow w = h.Open();
	BRect frame = w.Read([&] { return w.Window()->Frame(); });
	EXPECT_EQ(frame.Width(), 400);
	EXPECT_EQ(frame.Height(), 300);
	EXPECT_EQ(w.Ref().Frame().Width() + 1, 401 * f);
	EXPECT_EQ(w.Ref().Frame().Height() + 1, 301 * f);
	headless::Image image = w.Ref().Pixels();
	EXPECT_EQ(image.Width(), 401 * f);
	EXPECT_EQ(image.Height(), 301 * f);

	TabViews v = w.Views(kMPTab);
	// A field's device rectangle is its frame times the factor: a click in
	// its last row of device pixels focuses it, one pixel lower does not.
	auto clickField = [&](BTextControl* control, float y) {
		BRect field = w.InWindow(control);
		float divider = w.Read([&] { return control->Divider(); });
		float x = ((field.left + divider + field.right) / 2) * f;
		ASSERT_EQ(w.Ref().Click(BPoint(x, y)), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
	};
	auto focused = [&](BTextControl* control) {
		return w.Read([&] { return control->IsFocus(); });
	};
	BRect field = w.InWindow(v.fields[1]);
	clickField(v.fields[0], w.InWindow(v.fields[0]).top * f);
	ASSERT_TRUE(focused(v.fields[0]));
	clickField(v.fields[1], field.bottom * f + f - 1);
	EXPECT_TRUE(focused(v.fields[1]));
	clickField(v.fields[0], w.InWindow(v.fields[0]).top * f);
	clickField(v.fields[1], (field.bottom + 1) * f);
	EXPECT_FALSE(focused(v.fields[1]));

	// A click at the device pixels of a check box's mark reaches it.
	BRect box = w.InWindow(v.enable);
	bool before = w.IsChecked(v.enable);
	BPoint device((box.left + 7) * f + f - 1, ((box.top + box.bottom) / 2) * f);
	ASSERT_EQ(w.Ref().Click(device), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_NE(w.IsChecked(v.enable), before);
}

INSTANTIATE_TEST_SUITE_P(Factors, SettingsWindowScale, testing::Values(1, 2, 3));

headless::Image SettingsAt(int32 factor)
{
	ScopedEnv scale("BPLATFORM_SCALE", std::to_string(factor));
	headless::ScopedScreenFrame screen(BRect(0, 0, 1280 * factor - 1, 1024 * factor - 1));
	SettingsHarness h;
	SettingsWindow w = h.Open();
	return w.Ref().Pixels();
}

int32 Channel(uint32 pixel, int32 shift)
{
	return static_cast<int32>((pixel >> shift) & 0xff);
}

TEST(SettingsWindowScaleLook, TwiceAsLargeIsDrawnAgainNotBlownUpWithTheSameLayout)
{
	headless::Image one = SettingsAt(1);
	headless::Image two = SettingsAt(2);
	ASSERT_EQ(two.Width(), 2 * one.Width());
	ASSERT_EQ(two.Height(), 2 * one.Height());
	std::filesystem::create_directories(LW_SCREENSHOT_DIR);
	EXPECT_EQ(two.WritePng(LW_SCREENSHOT_DIR "/settings-scale-2.png"), B_OK);

	// Each unit against its block of four pixels: a blown-up picture has
	// every block of one colour; text drawn again at the larger size does
	// not. Averaged, the blocks give the picture at one pixel a unit back,
	// but for the edges of letters.
	const int32 width = one.Width();
	int32 mixed = 0;
	int32 unlike = 0;
	for (int32 y = 0; y < one.Height(); y++) {
		for (int32 x = 0; x < width; x++) {
			uint32 block[4];
			for (int32 i = 0; i < 4; i++) {
				block[i] = two.Pixels()[static_cast<size_t>(2 * y + i / 2) * (2 * width) +
				                        static_cast<size_t>(2 * x + i % 2)];
			}
			mixed += block[0] != block[1] || block[0] != block[2] || block[0] != block[3];
			uint32 unit = one.Pixels()[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
			for (int32 shift : {0, 8, 16}) {
				int32 mean = (Channel(block[0], shift) + Channel(block[1], shift) +
				                 Channel(block[2], shift) + Channel(block[3], shift)) /
				             4;
				if (std::abs(mean - Channel(unit, shift)) > 96) {
					unlike++;
					break;
				}
			}
		}
	}
	const int32 units = width * one.Height();
	EXPECT_GT(mixed, units / 100);
	EXPECT_LT(unlike, units / 50);
}

} // namespace
