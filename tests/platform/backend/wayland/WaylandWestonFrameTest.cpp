// The platform's own frame on a compositor that draws none: a headless
// weston, whose screenshots show a titled window inside its tab and
// border, and a borderless window bare.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <set>
#include <string>

#include <View.h>
#include <Window.h>
#include <platform/Png.h>
#include <platform/VirtualClock.h>
#include <platform/Wayland.h>

#include <interface/Backend.h>

#include "MissingTool.h"
#include "TestEnvironment.h"
#include "FrameShots.h"
#include "WaylandDecoration.h"
#include "WaylandTestKit.h"
#include "WestonSession.h"

using namespace std::chrono_literals;
using e2e::WaitUntil;
using platform::wayland::DrawnFrame;
using waylandtest::AddCompositorEnvironment;
using waylandtest::Closer;
using waylandtest::ColourView;
using waylandtest::CompositorEnvironment;
using waylandtest::Find;
using waylandtest::kBlue;
using waylandtest::kRed;
using waylandtest::Rgb;
using waylandtest::Shot;
using waylandtest::WestonSession;

namespace {

// Checks the frame the platform paints around its windows by comparing weston's screenshots, pixel
// by pixel, with the same frame drawn in memory. The compositor is registered during static
// initialisation, before the tests run, and the fixture reaches it through this pointer. The test
// finds a window by its canvas colour, works out the frame's origin from that, and reuses this
// origin and the latest screenshot in later steps. A step that changes the screen is followed by
// polling for up to 20 seconds, since windows appear and repaint asynchronously.
CompositorEnvironment<WestonSession>* const kCompositor =
    AddCompositorEnvironment<WestonSession>({.name = "weston"});

class WaylandWestonFrameTest : public testing::Test {
protected:
	void SetUp() override
	{
		// Looked at before the compositor, so that an absent tool is reported as such and not as a
		// weston that failed to start.
		std::string missing = WestonSession::Missing();
		if (!missing.empty())
			LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
		ASSERT_NE(kCompositor->Get(), nullptr) << "weston did not start";
		ASSERT_STREQ(platform::CurrentBackend().Name(), "wayland");
	}

	void TearDown() override
	{
		if (HasFailure())
			printf("weston said:\n%s\n", Weston().Log().c_str());
		EXPECT_TRUE(platform::WaitForIdle());
	}

	WestonSession& Weston() { return *kCompositor->Get(); }

	// A screenshot, for a person to look at.
	static void SaveShot(Shot shot, const std::string& what)
	{
		// The result is ignored because the folder may be left from an earlier run; if it can't be
		// made, writing the PNG fails the test.
		mkdir(LW_WAYLAND_SHOTS, 0755);
		const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
		const std::string path = std::string(LW_WAYLAND_SHOTS) + "/" + test->test_suite_name() +
		                         "." + test->name() + "-" + what + ".png";
		// Screenshot pixels hold only red, green and blue with a zero top byte, which would make
		// the PNG transparent. The shot is a copy, so the caller's pixels stay as they were.
		for (uint32& pixel : shot.pixels)
			pixel |= 0xFF000000u;
		EXPECT_EQ(platform::WritePng(
		              path.c_str(), shot.pixels.data(), shot.width, shot.height, shot.width),
		    B_OK);
	}
};

TEST_F(WaylandWestonFrameTest, ATitledWindowShowsInItsOwnFrameAndABorderlessOneBare)
{
	auto* titled =
	    new BWindow(BRect(100, 100, 299, 199), "Framed", B_TITLED_WINDOW, B_NOT_RESIZABLE);
	titled->AddChild(new ColourView(titled->Bounds(), kRed, B_FOLLOW_ALL));
	BMessenger titledWindow(titled);
	Closer closeTitled(titled);
	titled->Show();
	// What shows around the canvas is the frame as the platform draws it:
	// grey, since weston without a seat makes no window active, with the
	// close box and the title on the tab.
	DrawnFrame frame;
	frame.SetTitle("Framed");
	// The size of the window's canvas: BRect edges are inclusive, so 100 to 299 is 200 pixels and
	// 100 to 199 is 100.
	frame.SetContentSize(200, 100);
	const std::vector<uint32> drawn = waylandtest::DrawFrame(frame, Rgb(kRed));
	std::optional<Shot> shot;
	std::optional<BPoint> red;
	int left = 0;
	int top = 0;
	// Works on the last shot and sets left and top as a side effect: the canvas position less the
	// frame's own margins gives the frame's corner on the screen. The later checks rely on these
	// values.
	auto framed = [&](bool tell) {
		if (!shot || !red)
			return false;
		left = static_cast<int>(red->x) - frame.Left();
		top = static_cast<int>(red->y) - frame.Top();
		return waylandtest::FrameDifferences(*shot, left, top, frame, drawn, tell) == 0;
	};
	EXPECT_TRUE(WaitUntil(
	    [&] {
		    shot = Weston().Screenshot();
		    red = shot ? Find(*shot, Rgb(kRed), 200) : std::nullopt;
		    return framed(false);
	    },
	    20s))
	    << "the titled window never showed in its frame";
	// A red point is only ever taken from a shot, so this also guards the uses of *shot below.
	ASSERT_TRUE(red.has_value()) << "the titled window never showed";
	EXPECT_TRUE(framed(true));
	SaveShot(*shot, "frame");
	// In the frame's own coordinates, two pixels inside the tab's right edge at half its height;
	// left and top move it onto the screen.
	const BPoint tab(frame.Tab().right - 2, frame.Tab().Height() / 2);
	EXPECT_EQ(shot->At(left + static_cast<int>(tab.x), top + static_cast<int>(tab.y)),
	    Rgb(ui_color(B_WINDOW_INACTIVE_TAB_COLOR)));
	// Beside the tab the desktop shows through: none of the frame's colours,
	// nor the black of a buffer that would not be see-through.
	std::set<uint32> colours;
	for (int y = 0; y < frame.Height(); y++) {
		for (int x = 0; x < frame.Width(); x++) {
			const DrawnFrame::Part part =
			    frame.PartAt(BPoint(static_cast<float>(x), static_cast<float>(y)));
			// The canvas is left out, and the top byte is masked off because the shot's pixels
			// have none.
			if (part == DrawnFrame::Part::kBorder || part == DrawnFrame::Part::kTab)
				colours.insert(drawn[static_cast<size_t>(y * frame.Width() + x)] & 0xFFFFFF);
		}
	}
	colours.insert(0);
	// Reads whichever shot is current, so it serves for the borderless window at the end as well.
	auto desktop = [&](int x, int y) { return colours.count(shot->At(x, y)) == 0; };
	const int besideX = left + static_cast<int>(frame.Tab().right) + 3;
	EXPECT_TRUE(desktop(besideX, top + 2)) << std::hex << shot->At(besideX, top + 2);

	// A new title shows on the tab, which grows with it.
	ASSERT_TRUE(titledWindow.LockTarget());
	titled->SetTitle("Framed and renamed");
	titled->Unlock();
	DrawnFrame renamed;
	renamed.SetTitle("Framed and renamed");
	renamed.SetContentSize(200, 100);
	// Unless the tab widens, the wait below could not tell the new title's frame from the old one.
	// That wait keeps left and top, so the window must also stay where it is.
	ASSERT_GT(renamed.Tab().Width(), frame.Tab().Width());
	const std::vector<uint32> drawnRenamed = waylandtest::DrawFrame(renamed, Rgb(kRed));
	EXPECT_TRUE(WaitUntil(
	    [&] {
		    shot = Weston().Screenshot();
		    return shot && waylandtest::FrameDifferences(
		                       *shot, left, top, renamed, drawnRenamed, false) == 0;
	    },
	    20s))
	    << "the tab never showed the new title";

	// Quit() needs the window locked and destroys it, so no Unlock() follows and titled must not
	// be used again.
	ASSERT_TRUE(titledWindow.LockTarget());
	titled->Quit();
	ASSERT_TRUE(WaitUntil(
	    [&] {
		    shot = Weston().Screenshot();
		    return shot && !Find(*shot, Rgb(kRed), 200);
	    },
	    20s));

	auto* borderless = new BWindow(BRect(100, 300, 179, 339), "Bare", B_NO_BORDER_WINDOW_LOOK,
	    B_NORMAL_WINDOW_FEEL, B_NOT_RESIZABLE);
	borderless->AddChild(new ColourView(borderless->Bounds(), kBlue, B_FOLLOW_ALL));
	Closer closeBorderless(borderless);
	borderless->Show();
	std::optional<BPoint> blue;
	ASSERT_TRUE(WaitUntil(
	    [&] {
		    shot = Weston().Screenshot();
		    blue = shot ? Find(*shot, Rgb(kBlue), 80) : std::nullopt;
		    return blue.has_value();
	    },
	    20s))
	    << "the borderless window never showed";
	// Around it the desktop: no tab, no border.
	const int bx = static_cast<int>(blue->x);
	const int by = static_cast<int>(blue->y);
	EXPECT_EQ(shot->At(bx, by + 39), Rgb(kBlue));
	EXPECT_EQ(shot->At(bx + 79, by), Rgb(kBlue));
	// The canvas is 80 by 40, so its last pixels are at +79 and +39, and +80 and +40 are the first
	// outside. The last point lies above the canvas, where a tab would be.
	for (const auto& [x, y] : {std::pair{bx - 1, by}, {bx, by - 1}, {bx + 80, by + 39},
	         {bx + 79, by + 40}, {bx + 10, by - frame.Top() / 2}}) {
		EXPECT_TRUE(desktop(x, y)) << x << "," << y << ": " << std::hex << shot->At(x, y);
	}
}

} // namespace
