// Windows on an output of fractional scale (KWin at 1.5, which offers
// fractional scale and viewports): drawn at the whole scale above it, 2,
// and shown through a viewport at their size in units, so a window of 200
// by 50 units covers 300 by 75 of the screen's pixels.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include <Font.h>
#include <View.h>
#include <Window.h>
#include <platform/VirtualClock.h>
#include <platform/Wayland.h>

#include <interface/Backend.h>
#include <interface/WindowPrivate.h>

#include "KwinSession.h"
#include "MissingTool.h"
#include "TestEnvironment.h"

using namespace std::chrono_literals;
using waylandtest::KwinSession;

namespace {

constexpr int kUnitsWide = 800;
constexpr int kUnitsHigh = 600;

// A white window with a red frame one unit wide and a line of black text.
class TextView : public BView {
public:
	explicit TextView(BRect frame) : BView(frame, "text", B_FOLLOW_ALL, B_WILL_DRAW)
	{
		SetViewColor(255, 255, 255);
		BFont font(be_plain_font);
		font.SetSize(14);
		SetFont(&font);
	}
	void Draw(BRect /*updateRect*/) override
	{
		SetHighColor(200, 30, 40);
		StrokeRect(Bounds());
		SetHighColor(0, 0, 0);
		DrawString("Sharp at one and a half", BPoint(10, 30));
	}
};

// The box around the pixels that show the window's red frame.
struct Box {
	int left = 1 << 30;
	int top = 1 << 30;
	int right = -1;
	int bottom = -1;
	int Width() const { return right - left + 1; }
	int Height() const { return bottom - top + 1; }
};

Box RedBox(const waylandtest::Shot& shot)
{
	Box box;
	for (int y = 0; y < shot.height; y++) {
		for (int x = 0; x < shot.width; x++) {
			const uint32_t rgb = shot.At(x, y);
			const int red = static_cast<int>(rgb >> 16);
			const int green = static_cast<int>((rgb >> 8) & 0xff);
			const int blue = static_cast<int>(rgb & 0xff);
			if (red < 160 || green > 90 || blue > 100)
				continue;
			box.left = std::min(box.left, x);
			box.top = std::min(box.top, y);
			box.right = std::max(box.right, x);
			box.bottom = std::max(box.bottom, y);
		}
	}
	return box;
}

int32 ScaleOf(BWindow* window)
{
	if (!window->Lock())
		return 0;
	const int32 scale = platform::WindowPrivate::ScaleOf(window);
	window->Unlock();
	return scale;
}

TEST(WaylandFractionalScaleTest, AWindowAtOneAndAHalfIsDrawnAtTwoAndShownAtItsSize)
{
	std::string missing = KwinSession::Missing();
	if (!missing.empty())
		LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
	KwinSession kwin;
	ASSERT_TRUE(kwin.Start(kUnitsWide, kUnitsHigh, "1.5")) << kwin.Log();
	testsupport::ScopedEnv display("WAYLAND_DISPLAY", kwin.SocketPath());
	testsupport::ScopedEnv backend("BPLATFORM_BACKEND", "wayland");
	testsupport::ScopedEnv scale("BPLATFORM_SCALE", std::nullopt);
	platform::RegisterWaylandBackend();
	ASSERT_STREQ(platform::CurrentBackend().Name(), "wayland");
	// The screen is as many units as the compositor's space: 800 by 600,
	// drawn at 2.
	EXPECT_EQ(platform::CurrentBackend().ScaleFactor(), 2);
	EXPECT_EQ(platform::CurrentBackend().ScreenFrame(),
	    BRect(0, 0, kUnitsWide * 2 - 1, kUnitsHigh * 2 - 1));

	constexpr int kWidth = 200;
	constexpr int kHeight = 50;
	auto* window = new BWindow(BRect(100, 100, 100 + kWidth - 1, 100 + kHeight - 1), "Half",
	    B_TITLED_WINDOW, B_NOT_RESIZABLE);
	window->AddChild(new TextView(BRect(0, 0, kWidth - 1, kHeight - 1)));
	window->Show();
	EXPECT_TRUE(e2e::WaitUntil([&] { return ScaleOf(window) == 2; }, 20s));

	// On the screen's pixels it is one and a half times its units, not
	// twice (a buffer of twice its size shown as it is) nor its units.
	Box box;
	EXPECT_TRUE(e2e::WaitUntil(
	    [&] {
		    std::optional<waylandtest::Shot> shot = kwin.Screenshot();
		    if (!shot)
			    return false;
		    box = RedBox(*shot);
		    return std::abs(box.Width() - kWidth * 3 / 2) <= 1 &&
		           std::abs(box.Height() - kHeight * 3 / 2) <= 1;
	    },
	    20s))
	    << "the window shows " << box.Width() << " by " << box.Height() << " pixels";
	mkdir(LW_WAYLAND_SHOTS, 0755);
	EXPECT_TRUE(kwin.SavePng(
	    std::string(LW_WAYLAND_SHOTS) + "/WaylandFractionalScaleTest.AWindowAtOneAndAHalf.png"));
	// Its units are what the program gave it.
	ASSERT_TRUE(window->Lock());
	EXPECT_EQ(window->Bounds(), BRect(0, 0, kWidth - 1, kHeight - 1));
	window->Unlock();
	BMessenger(window).SendMessage(B_QUIT_REQUESTED);
	EXPECT_TRUE(platform::WaitForIdle());
}

} // namespace
