// The alerts' icons: each kind a picture of its own in the classic look,
// with an outline, shading, a shadow and its mark, on transparent ground.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <Alert.h>
#include <View.h>
#include <Window.h>
#include <platform/Headless.h>
#include <platform/VirtualClock.h>

#include <interface/Canvas.h>

#include "AlertIcons.h"
#include "ControlLook.h"

namespace {

struct Rgba {
	int r, g, b, a;
};

Rgba At(const std::vector<uint32>& pixels, int x, int y, int width = platform::kAlertIconSize)
{
	uint32 p = pixels[static_cast<size_t>(y) * width + x];
	return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
	    static_cast<int>(p & 0xff), static_cast<int>(p >> 24)};
}

TEST(AlertIcon, EveryKindHasItsOwnPictureOnTransparentGround)
{
	struct Case {
		int32 type;
		const char* name;
		// A point of the body and its main hue, a point of the mark and
		// whether the mark is light.
		int bodyX, bodyY;
		char hue; // 'b' blue, 'y' yellow, 'r' red
		int markX, markY;
		bool lightMark;
	};
	const Case cases[] = {
	    {B_INFO_ALERT, "info", 9, 14, 'b', 16, 15, true},
	    {B_IDEA_ALERT, "idea", 10, 13, 'y', 13, 16, false},
	    {B_WARNING_ALERT, "warning", 10, 24, 'y', 16, 14, false},
	    {B_STOP_ALERT, "stop", 8, 12, 'r', 15, 12, true},
	};
	std::filesystem::create_directories(LW_SCREENSHOT_DIR);
	std::vector<std::vector<uint32>> all;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<uint32> icon = platform::AlertIconPixels(c.type);
		ASSERT_EQ(icon.size(), 32u * 32u);
		const std::string path = std::string(LW_SCREENSHOT_DIR) + "/alert-icon-" + c.name + ".png";
		EXPECT_EQ(platform::WritePng(path.c_str(), icon.data(), 32, 32, 32), B_OK);
		// Transparent corners, an opaque body of the kind's colour.
		EXPECT_EQ(At(icon, 0, 0).a, 0);
		EXPECT_EQ(At(icon, 31, 0).a, 0);
		Rgba body = At(icon, c.bodyX, c.bodyY);
		EXPECT_EQ(body.a, 255);
		if (c.hue == 'b')
			EXPECT_GT(body.b, body.r + 60);
		else if (c.hue == 'y')
			EXPECT_TRUE(body.r > 200 && body.g > 150 && body.b < 180);
		else
			EXPECT_TRUE(body.r > 150 && body.g < 120 && body.b < 120);
		Rgba mark = At(icon, c.markX, c.markY);
		EXPECT_EQ(mark.a, 255);
		if (c.lightMark)
			EXPECT_GT(mark.r + mark.g + mark.b, 700);
		else
			EXPECT_LT(mark.g, body.g - 40);
		// A dark outline, and a soft shadow: pixels neither clear nor opaque.
		int outline = 0;
		int shadow = 0;
		for (int y = 0; y < 32; y++) {
			for (int x = 0; x < 32; x++) {
				Rgba p = At(icon, x, y);
				outline += p.a == 255 && p.r + p.g + p.b < 200;
				shadow += p.a > 20 && p.a < 120;
			}
		}
		EXPECT_GT(outline, 30);
		EXPECT_GT(shadow, 20);
		all.push_back(icon);
	}
	for (size_t i = 0; i < all.size(); i++) {
		for (size_t j = i + 1; j < all.size(); j++)
			EXPECT_NE(all[i], all[j]) << i << " " << j;
	}
	EXPECT_TRUE(platform::AlertIconPixels(B_EMPTY_ALERT).empty());
	EXPECT_TRUE(platform::AlertIconPixels(99).empty());
}

// For a dense display the shapes are drawn again at twice the pixels: the
// same picture, averaged back, with edges that fall within its old pixels.
TEST(AlertIcon, AtTwiceTheScaleIsDrawnAgainNotBlownUp)
{
	for (int32 type : {B_INFO_ALERT, B_IDEA_ALERT, B_WARNING_ALERT, B_STOP_ALERT}) {
		SCOPED_TRACE(type);
		std::vector<uint32> one = platform::AlertIconPixels(type);
		std::vector<uint32> two = platform::AlertIconPixels(type, 2);
		ASSERT_EQ(two.size(), 64u * 64u);
		int mixed = 0;
		int unlike = 0;
		for (int y = 0; y < 32; y++) {
			for (int x = 0; x < 32; x++) {
				Rgba block[4] = {At(two, 2 * x, 2 * y, 64), At(two, 2 * x + 1, 2 * y, 64),
				    At(two, 2 * x, 2 * y + 1, 64), At(two, 2 * x + 1, 2 * y + 1, 64)};
				mixed += block[0].a != block[1].a || block[0].a != block[2].a ||
				         block[0].a != block[3].a;
				int alpha = (block[0].a + block[1].a + block[2].a + block[3].a) / 4;
				unlike += std::abs(alpha - At(one, x, y).a) > 40;
			}
		}
		EXPECT_GT(mixed, 40);
		EXPECT_LT(unlike, 16);
	}
	EXPECT_TRUE(platform::AlertIconPixels(B_INFO_ALERT, 0).empty());
	EXPECT_TRUE(platform::AlertIconPixels(B_INFO_ALERT, 5).empty());
}

// Drawn by the look into a view, the icon keeps its colours: the info
// bubble is blue on the window, not red, and its corners show the view.
TEST(AlertIcon, TheLookDrawsItWithItsColoursOverTheView)
{
	class IconView : public BView {
	public:
		IconView() : BView(BRect(0, 0, 39, 39), "icon", B_FOLLOW_NONE, B_WILL_DRAW)
		{
			SetViewColor(make_color(216, 216, 216));
		}
		void Draw(BRect) override
		{
			platform::ControlLook::Current().DrawAlertIcon(this, BRect(4, 4, 35, 35), B_INFO_ALERT);
		}
	};
	platform::ScopedVirtualClock clock;
	auto* window = new BWindow(BRect(100, 100, 139, 139), "icon", B_TITLED_WINDOW, 0);
	window->AddChild(new IconView);
	window->Show();
	ASSERT_TRUE(platform::WaitForIdle());
	platform::headless::WindowRef ref = platform::headless::FindWindow(window);
	platform::headless::Image image = ref.Pixels();
	std::vector<uint32> icon = platform::AlertIconPixels(B_INFO_ALERT);
	Rgba body = At(icon, 9, 14);
	rgb_color shown = image.PixelAt(4 + 9, 4 + 14);
	EXPECT_EQ(shown.red, body.r);
	EXPECT_EQ(shown.green, body.g);
	EXPECT_EQ(shown.blue, body.b);
	EXPECT_GT(shown.blue, shown.red + 60);
	EXPECT_EQ(image.PixelAt(4, 4), make_color(216, 216, 216));
	ref.Messenger().SendMessage(B_QUIT_REQUESTED);
	EXPECT_TRUE(platform::headless::WaitUntilClosed(ref));
	EXPECT_TRUE(platform::WaitForIdle());
}

} // namespace
