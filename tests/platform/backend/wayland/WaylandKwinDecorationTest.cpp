// Title bars on KWin, which draws them for the windows that ask: a titled
// window shows under KWin's title bar, a borderless one bare, and neither
// in the platform's own frame.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>

#include <View.h>
#include <Window.h>
#include <platform/VirtualClock.h>
#include <platform/Wayland.h>

#include <interface/Backend.h>

#include "KwinSession.h"
#include "MissingTool.h"
#include "TestEnvironment.h"
#include "WaylandDecoration.h"
#include "WaylandTestKit.h"

using namespace std::chrono_literals;
using platform::wayland::DrawnFrame;
using waylandtest::ColourView;
using waylandtest::Find;
using waylandtest::kBlue;
using waylandtest::kRed;
using waylandtest::KwinSession;
using waylandtest::Rgb;
using waylandtest::Shot;

namespace {

// How many pixels of the rows above a window's top left, across its width,
// are other than the desktop showed there before.
int Covered(const Shot& shot, const Shot& desktop, BPoint topLeft, int width, int rows)
{
	int covered = 0;
	const int left = static_cast<int>(topLeft.x);
	const int top = static_cast<int>(topLeft.y);
	for (int y = std::max(0, top - rows); y < top; y++) {
		for (int x = left; x < left + width && x < shot.width; x++)
			covered += shot.At(x, y) != desktop.At(x, y) ? 1 : 0;
	}
	return covered;
}

TEST(WaylandKwinDecorationTest, ATitledWindowShowsUnderKwinsTitleBarAndABorderlessOneBare)
{
	std::string missing = KwinSession::Missing();
	if (!missing.empty())
		LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
	KwinSession kwin;
	ASSERT_TRUE(kwin.Start(800, 600, "1")) << kwin.Log();
	testsupport::ScopedEnv display("WAYLAND_DISPLAY", kwin.SocketPath());
	testsupport::ScopedEnv backend("BPLATFORM_BACKEND", "wayland");
	testsupport::ScopedEnv scale("BPLATFORM_SCALE", std::nullopt);
	platform::RegisterWaylandBackend();
	ASSERT_STREQ(platform::CurrentBackend().Name(), "wayland");
	std::optional<Shot> desktop;
	ASSERT_TRUE(e2e::WaitUntil([&] { return (desktop = kwin.Screenshot()).has_value(); }, 20s));

	struct Case {
		const char* title;
		window_look look;
		rgb_color colour;
		bool titleBar;
	};
	const Case cases[] = {
	    {"Titled", B_TITLED_WINDOW_LOOK, kRed, true},
	    {"Bare", B_NO_BORDER_WINDOW_LOOK, kBlue, false},
	};
	DrawnFrame frame;
	frame.SetContentSize(120, 60);
	for (const Case& c : cases) {
		SCOPED_TRACE(c.title);
		auto* window = new BWindow(
		    BRect(100, 100, 219, 159), c.title, c.look, B_NORMAL_WINDOW_FEEL, B_NOT_RESIZABLE);
		window->AddChild(new ColourView(window->Bounds(), c.colour, B_FOLLOW_ALL));
		BMessenger messenger(window);
		window->Show();
		// Whole once KWin's fade has brought it in.
		std::optional<Shot> shot;
		std::optional<BPoint> found;
		ASSERT_TRUE(e2e::WaitUntil(
		    [&] {
			    shot = kwin.Screenshot();
			    found = shot ? Find(*shot, Rgb(c.colour), 120) : std::nullopt;
			    return found && shot->At(static_cast<int>(found->x) + 119,
			                        static_cast<int>(found->y) + 59) == Rgb(c.colour);
		    },
		    20s))
		    << "the window never showed";
		mkdir(LW_WAYLAND_SHOTS, 0755);
		EXPECT_TRUE(kwin.SavePng(
		    std::string(LW_WAYLAND_SHOTS) + "/WaylandKwinDecorationTest." + c.title + ".png"));
		// KWin's title bar above the canvas, across its width, or the
		// desktop as it was; and beside it, where the platform's own frame
		// would have its border, the desktop (past KWin's outline of one
		// pixel).
		const int covered = Covered(*shot, *desktop, *found, 120, frame.Top());
		if (c.titleBar)
			EXPECT_GT(covered, 120 * frame.Top() / 2);
		else
			EXPECT_EQ(covered, 0);
		const int left = static_cast<int>(found->x) - 3;
		const int middle = static_cast<int>(found->y) + 30;
		EXPECT_EQ(shot->At(left, middle), desktop->At(left, middle));
		ASSERT_EQ(messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
		ASSERT_TRUE(e2e::WaitUntil([&] { return !messenger.IsValid(); }, 20s));
		ASSERT_TRUE(e2e::WaitUntil(
		    [&] {
			    shot = kwin.Screenshot();
			    return shot && !Find(*shot, Rgb(c.colour), 120);
		    },
		    20s));
	}
	EXPECT_TRUE(platform::WaitForIdle());
}

} // namespace
