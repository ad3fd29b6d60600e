// Title bars and borders on a compositor that draws them: a headless sway
// whose windows have sway's own borders, asked for by titled windows and
// refused by borderless ones, and the platform's own frame where sway is
// told to leave the decorations to the window.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <View.h>
#include <Window.h>
#include <platform/VirtualClock.h>
#include <platform/Wayland.h>

#include <interface/Backend.h>

#include "MissingTool.h"
#include "SwaySession.h"
#include "TestEnvironment.h"
#include "FrameShots.h"
#include "WaylandDecoration.h"
#include "WaylandTestKit.h"

using namespace std::chrono_literals;
using e2e::WaitUntil;
using platform::wayland::DrawnFrame;
using waylandtest::AddCompositorEnvironment;
using waylandtest::Closer;
using waylandtest::CompositorEnvironment;
using waylandtest::SwaySession;
using waylandtest::Toplevel;

namespace {

// One compositor for the program, with sway's title bars on every window
// that asks for them.
CompositorEnvironment<SwaySession>* const kCompositor = AddCompositorEnvironment<SwaySession>(
    {.name = "sway", .start = [](SwaySession& sway) {
	     return sway.Start(1, "default_border normal\ndefault_floating_border normal\n");
     }});

// The presses that reached a view, kept by the test: the view goes with
// its window on the window's thread.
class Presses {
public:
	void Add(BPoint where)
	{
		std::lock_guard<std::mutex> lock(fLock);
		fPresses.push_back(where);
	}
	std::vector<BPoint> Seen()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fPresses;
	}

private:
	std::mutex fLock;
	std::vector<BPoint> fPresses;
};

// A view that writes down the presses that reach it.
class PressView : public BView {
public:
	PressView(BRect frame, Presses& presses)
	    : BView(frame, "presses", B_FOLLOW_ALL, B_WILL_DRAW), fPresses(presses)
	{
		SetViewColor(30, 170, 60);
	}
	void MouseDown(BPoint where) override { fPresses.Add(where); }

private:
	Presses& fPresses;
};

class WaylandDecorationTest : public testing::Test {
protected:
	void SetUp() override
	{
		std::string missing = SwaySession::Missing();
		if (!missing.empty())
			LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
		ASSERT_NE(kCompositor->Get(), nullptr) << "sway did not start";
		ASSERT_STREQ(platform::CurrentBackend().Name(), "wayland");
	}

	void TearDown() override
	{
		if (HasFailure())
			printf("sway said:\n%s\n", Sway().Log().c_str());
		EXPECT_TRUE(platform::WaitForIdle());
	}

	SwaySession& Sway() { return *kCompositor->Get(); }

	// The screen, for a person to look at.
	void SaveShot(const std::string& what)
	{
		mkdir(LW_WAYLAND_SHOTS, 0755);
		const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
		std::string name = std::string(test->test_suite_name()) + "." + test->name();
		std::replace(name.begin(), name.end(), '/', '-');
		EXPECT_TRUE(
		    Sway().SavePng(std::string(LW_WAYLAND_SHOTS) + "/" + name + "-" + what + ".png"));
	}

	// A click of the left button at a point of the output, in its units.
	int Click(int x, int y)
	{
		const int32 scale = platform::CurrentBackend().ScaleFactor();
		return Sway().Tool(
		    {LW_VIRTUAL_POINTER, Sway().SocketPath(), std::to_string(SwaySession::kWidth / scale),
		        std::to_string(SwaySession::kHeight / scale), std::to_string(x), std::to_string(y),
		        std::to_string(BTN_LEFT)});
	}

	// The toplevel titled `title` once `ready` holds for it.
	template <typename Ready>
	std::optional<Toplevel> WaitForToplevel(const std::string& title, Ready ready)
	{
		std::optional<Toplevel> found;
		WaitUntil([&] { return (found = Sway().Find(title)).has_value() && ready(*found); }, 20s);
		return found;
	}
};

TEST_F(WaylandDecorationTest, TitledWindowsAskForTheCompositorsBorderAndBorderlessOnesForNone)
{
	auto* titled =
	    new BWindow(BRect(100, 100, 299, 199), "Titled", B_TITLED_WINDOW, B_NOT_RESIZABLE);
	auto* borderless = new BWindow(BRect(100, 300, 199, 349), "Borderless", B_NO_BORDER_WINDOW_LOOK,
	    B_NORMAL_WINDOW_FEEL, B_NOT_RESIZABLE);
	Closer closeTitled(titled);
	Closer closeBorderless(borderless);
	titled->Show();
	borderless->Show();

	auto any = [](const Toplevel&) { return true; };
	std::optional<Toplevel> shown = WaitForToplevel("Titled", any);
	ASSERT_TRUE(shown.has_value());
	EXPECT_EQ(shown->border, "normal");
	// sway's border is around the window: the window keeps its own size.
	EXPECT_EQ(shown->width, 200);
	EXPECT_EQ(shown->height, 100);
	shown = WaitForToplevel("Borderless", any);
	ASSERT_TRUE(shown.has_value());
	EXPECT_EQ(shown->border, "csd");
	EXPECT_EQ(shown->width, 100);
	EXPECT_EQ(shown->height, 50);
}

// The output's scale for the window's frame.
class WaylandOwnFrameTest : public WaylandDecorationTest,
                            public testing::WithParamInterface<int> {};

TEST_P(WaylandOwnFrameTest, WhereTheCompositorLeavesTheBorderToTheWindowItDrawsItsOwnFrame)
{
	const int scale = GetParam();
	if (scale != 1) {
		ASSERT_EQ(
		    Sway().Tool({"swaymsg", "output", "HEADLESS-1", "scale", std::to_string(scale)}), 0);
		ASSERT_TRUE(
		    WaitUntil([&] { return platform::CurrentBackend().ScaleFactor() == scale; }, 20s));
	}
	Presses presses;
	auto* window =
	    new BWindow(BRect(100, 100, 299, 199), "Own Frame", B_TITLED_WINDOW, B_NOT_RESIZABLE);
	window->AddChild(new PressView(window->Bounds(), presses));
	BMessenger messenger(window);
	Closer closer(window);
	window->Show();
	ASSERT_TRUE(WaitForToplevel("Own Frame", [](const Toplevel& t) {
		return t.border == "normal";
	}).has_value());

	// Told to, sway leaves the decorations to the window, which then is
	// its frame and canvas together: sway knows its size from its geometry.
	ASSERT_EQ(Sway().Tool({"swaymsg", "[title=\"^Own Frame$\"]", "border", "csd"}), 0);
	DrawnFrame frame;
	frame.SetTitle("Own Frame");
	frame.SetScale(scale);
	frame.SetContentSize(200 * scale, 100 * scale);
	std::optional<Toplevel> shown = WaitForToplevel("Own Frame",
	    [&](const Toplevel& t) { return t.border == "csd" && t.width * scale == frame.Width(); });
	ASSERT_TRUE(shown.has_value()) << "the frame never came";
	EXPECT_EQ(shown->height * scale, frame.Height());
	// The screen shows it as drawn, yellow while the window has the focus.
	frame.SetActive(shown->focused);
	const std::vector<uint32> drawn = waylandtest::DrawFrame(frame, 0x1EAA3C);
	EXPECT_TRUE(WaitUntil(
	    [&] {
		    std::optional<waylandtest::Shot> shot = Sway().Screenshot();
		    return shot && waylandtest::FrameDifferences(
		                       *shot, shown->x * scale, shown->y * scale, frame, drawn, false) == 0;
	    },
	    20s))
	    << "the frame never showed as drawn";
	SaveShot("frame");

	// A click on the canvas reaches the view at its own point; one on the
	// tab or the border reaches no view, and one on the close box closes.
	// Points on the output are in units.
	const int left = shown->x + frame.Left() / scale;
	const int top = shown->y + frame.Top() / scale;
	const int tabX = shown->x + static_cast<int>(frame.Tab().right) / scale - 3;
	const int tabY = shown->y + static_cast<int>(frame.Tab().Height() / 2) / scale;
	ASSERT_EQ(Click(left + 30, top + 40), 0);
	ASSERT_TRUE(WaitUntil([&] { return !presses.Seen().empty(); }, 20s));
	ASSERT_EQ(Click(tabX, tabY), 0);
	ASSERT_EQ(Click(shown->x + 1, top + 40), 0);
	// Once a later click on the canvas has come, the earlier ones have.
	ASSERT_EQ(Click(left + 50, top + 60), 0);
	ASSERT_TRUE(WaitUntil([&] { return presses.Seen().size() >= 2; }, 20s));
	EXPECT_EQ(presses.Seen(), (std::vector<BPoint>{BPoint(30, 40), BPoint(50, 60)}));
	// A click on the tab only moved the window where it was.
	shown = WaitForToplevel("Own Frame", [](const Toplevel&) { return true; });
	ASSERT_TRUE(shown.has_value());
	float closeX = -1;
	for (float x = 0; x < frame.Tab().right && closeX < 0; x++) {
		if (frame.PartAt(BPoint(x, frame.Tab().Height() / 2)) == DrawnFrame::Part::kCloseBox)
			closeX = x + static_cast<float>(3 * scale);
	}
	ASSERT_GE(closeX, 0);
	ASSERT_EQ(Click(shown->x + static_cast<int>(closeX) / scale, tabY), 0);
	EXPECT_TRUE(WaitUntil([&] { return !messenger.IsValid(); }, 20s)) << "the window never closed";
}

INSTANTIATE_TEST_SUITE_P(Scale, WaylandOwnFrameTest, testing::Values(1, 2),
    [](const testing::TestParamInfo<int>& test) { return "Scale" + std::to_string(test.param); });

} // namespace
