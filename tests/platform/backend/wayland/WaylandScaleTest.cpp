// Windows on an output of scale 2: drawn at the device's density, in a
// buffer of twice the window's size that the compositor shows at the
// window's size, not enlarged.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <View.h>
#include <Window.h>
#include <platform/VirtualClock.h>
#include <platform/Wayland.h>

#include <interface/Backend.h>

#include "MissingTool.h"
#include "SwaySession.h"
#include "TestEnvironment.h"

using namespace std::chrono_literals;
using waylandtest::SwaySession;

namespace {

constexpr int kScale = 2;

class ColourView : public BView {
public:
	ColourView(BRect frame, rgb_color colour) : BView(frame, "colour", B_FOLLOW_NONE, B_WILL_DRAW)
	{
		SetViewColor(colour);
	}
};

TEST(WaylandScaleTest, AWindowOnAnOutputOfScaleTwoIsDrawnAtTheDevicesDensity)
{
	std::string missing = SwaySession::Missing();
	if (!missing.empty())
		LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
	SwaySession sway;
	ASSERT_TRUE(sway.Start(kScale)) << sway.Log();
	testsupport::ScopedEnv display("WAYLAND_DISPLAY", sway.SocketPath());
	testsupport::ScopedEnv backend("BPLATFORM_BACKEND", "wayland");
	testsupport::ScopedEnv scale("BPLATFORM_SCALE", std::nullopt);
	platform::RegisterWaylandBackend();
	ASSERT_STREQ(platform::CurrentBackend().Name(), "wayland");
	EXPECT_EQ(platform::CurrentBackend().ScaleFactor(), kScale);

	const rgb_color red = {200, 30, 40, 255};
	const rgb_color blue = {20, 60, 210, 255};
	auto* window =
	    new BWindow(BRect(100, 100, 199, 199), "Dense", B_TITLED_WINDOW, B_NOT_RESIZABLE);
	window->AddChild(new ColourView(BRect(0, 0, 49, 99), red));
	window->AddChild(new ColourView(BRect(50, 0, 99, 99), blue));
	window->Show();

	std::optional<waylandtest::Toplevel> toplevel;
	ASSERT_TRUE(e2e::WaitUntil([&] { return (toplevel = sway.Find("Dense")).has_value(); }, 20s));
	// The window's size in the compositor's units: its own.
	EXPECT_EQ(toplevel->width, 100);
	EXPECT_EQ(toplevel->height, 100);
	// On the screen's pixels the edge between the views lies at the
	// device's pixel 100 of 200.
	struct Point {
		int x;
		int y;
		uint32_t rgb;
	};
	const Point points[] = {
	    {0, 0, 0xc81e28}, {99, 199, 0xc81e28}, {100, 0, 0x143cd2}, {199, 199, 0x143cd2}};
	for (const Point& point : points) {
		uint32_t seen = 0;
		EXPECT_TRUE(e2e::WaitUntil(
		    [&] {
			    std::optional<waylandtest::Shot> shot = sway.Screenshot();
			    int x = toplevel->x * kScale + point.x;
			    int y = toplevel->y * kScale + point.y;
			    if (!shot || x >= shot->width || y >= shot->height)
				    return false;
			    seen = shot->At(x, y);
			    return seen == point.rgb;
		    },
		    20s))
		    << point.x << "," << point.y << " shows " << std::hex << seen;
	}
	BMessenger(window).SendMessage(B_QUIT_REQUESTED);
	EXPECT_TRUE(platform::WaitForIdle());
}

} // namespace
