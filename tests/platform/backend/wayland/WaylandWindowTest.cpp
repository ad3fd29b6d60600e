// Windows of the interface kit on a real Wayland compositor: a headless
// sway with no X server, started by the test program, its tree read with
// swaymsg, its pixels with grim and its keys typed with wtype.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <AppDefs.h>
#include <TextControl.h>
#include <View.h>
#include <Window.h>
#include <platform/VirtualClock.h>
#include <platform/Wayland.h>

#include <interface/Backend.h>

#include "MissingTool.h"
#include "SwaySession.h"
#include "TestEnvironment.h"
#include "WaylandTestKit.h"

using namespace std::chrono_literals;
using e2e::WaitUntil;
using waylandtest::AddCompositorEnvironment;
using waylandtest::Closer;
using waylandtest::ColourView;
using waylandtest::CompositorEnvironment;
using waylandtest::kBlue;
using waylandtest::kGreen;
using waylandtest::kRed;
using waylandtest::PressView;
using waylandtest::Rgb;
using waylandtest::SwaySession;
using waylandtest::Toplevel;

namespace {

CompositorEnvironment<SwaySession>* const kCompositor =
    AddCompositorEnvironment<SwaySession>({.name = "sway"});

class WaylandWindowTest : public testing::Test {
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

	std::optional<Toplevel> WaitForToplevel(const std::string& title)
	{
		std::optional<Toplevel> found;
		WaitUntil([&] { return (found = Sway().Find(title)).has_value(); }, 20s);
		return found;
	}

	bool WaitForPixel(const Toplevel& where, int x, int y, uint32 rgb)
	{
		uint32 seen = 0;
		bool shown = WaitUntil(
		    [&] {
			    std::optional<waylandtest::Shot> shot = Sway().Screenshot();
			    if (!shot || where.x + x >= shot->width || where.y + y >= shot->height)
				    return false;
			    seen = shot->At(where.x + x, where.y + y);
			    return seen == rgb;
		    },
		    20s);
		if (!shown)
			ADD_FAILURE() << "at " << x << "," << y << " the screen shows " << std::hex << seen;
		return shown;
	}
};

TEST_F(WaylandWindowTest, AWindowIsAToplevelWithItsTitleAppIdAndPixels)
{
	auto* window =
	    new BWindow(BRect(100, 100, 299, 299), "Quadrants", B_TITLED_WINDOW, B_NOT_RESIZABLE);
	Closer closer(window);
	auto* left = new ColourView(BRect(0, 0, 99, 199), kRed);
	auto* right = new ColourView(BRect(100, 0, 199, 99), kBlue);
	auto* corner = new ColourView(BRect(100, 100, 199, 199), kGreen);
	window->AddChild(left);
	window->AddChild(right);
	window->AddChild(corner);
	window->Show();

	std::optional<Toplevel> toplevel = WaitForToplevel("Quadrants");
	ASSERT_TRUE(toplevel.has_value()) << "no toplevel named Quadrants";
	EXPECT_EQ(toplevel->appId, "lullaway");
	// A window the user may not resize keeps its size, also on a tiling
	// compositor.
	EXPECT_EQ(toplevel->width, 200);
	EXPECT_EQ(toplevel->height, 200);

	struct Point {
		int x;
		int y;
		rgb_color colour;
	};
	const Point points[] = {{0, 0, kRed}, {99, 199, kRed}, {100, 0, kBlue}, {199, 99, kBlue},
	    {100, 100, kGreen}, {199, 199, kGreen}};
	for (const Point& point : points)
		EXPECT_TRUE(WaitForPixel(*toplevel, point.x, point.y, Rgb(point.colour)));

	// A redraw shows, and so does a new title.
	ASSERT_TRUE(window->Lock());
	right->SetColour(kGreen);
	window->SetTitle("Renamed");
	window->Unlock();
	EXPECT_TRUE(WaitForPixel(*toplevel, 150, 50, Rgb(kGreen)));
	EXPECT_TRUE(WaitForPixel(*toplevel, 50, 50, Rgb(kRed)));
	EXPECT_TRUE(WaitForToplevel("Renamed").has_value());
}

TEST_F(WaylandWindowTest, KeysTypedReachTheFocusedTextField)
{
	auto* window = new BWindow(BRect(100, 100, 299, 149), "Typing", B_TITLED_WINDOW, 0);
	auto* field = new BTextControl(BRect(10, 10, 189, 30), "field", nullptr, "", nullptr);
	window->AddChild(field);
	field->MakeFocus(true);
	Closer closer(window);
	window->Show();
	ASSERT_TRUE(WaitUntil(
	    [&] {
		    std::optional<Toplevel> found = Sway().Find("Typing");
		    return found && found->focused;
	    },
	    20s))
	    << "the window never had the focus";
	auto text = [&] {
		window->Lock();
		std::string now = field->Text();
		window->Unlock();
		return now;
	};

	// wtype's keyboard is a new device each time: the compositor hands it
	// to the window with its keymap only after its first key, which the
	// window rightly takes as held from before it had the focus. A shift
	// that types nothing goes first, and the text after it once the
	// window has the keyboard.
	ASSERT_EQ(Sway().Tool({"wtype", "-k", "Shift_L", "-s", "500", "ab1", "-k", "Left", "-k",
	              "BackSpace", "-k", "End", "é"}),
	    0);
	EXPECT_TRUE(WaitUntil([&] { return text() == "a1é"; }, 20s)) << text();
}

TEST_F(WaylandWindowTest, ClicksReachTheViewAtTheirPointWithTheirButtons)
{
	auto* window =
	    new BWindow(BRect(100, 100, 299, 299), "Clicks", B_TITLED_WINDOW, B_NOT_RESIZABLE);
	auto* view = new PressView(window->Bounds());
	window->AddChild(view);
	Closer closer(window);
	window->Show();
	std::optional<Toplevel> toplevel = WaitForToplevel("Clicks");
	ASSERT_TRUE(toplevel.has_value());
	auto click = [&](int x, int y, int button) {
		return Sway().Tool(
		    {LW_VIRTUAL_POINTER, Sway().SocketPath(), std::to_string(SwaySession::kWidth),
		        std::to_string(SwaySession::kHeight), std::to_string(toplevel->x + x),
		        std::to_string(toplevel->y + y), std::to_string(button)});
	};
	ASSERT_EQ(click(30, 40, BTN_LEFT), 0);
	ASSERT_TRUE(WaitUntil([&] { return !view->Presses().empty(); }, 20s));
	ASSERT_EQ(click(150, 120, BTN_RIGHT), 0);
	ASSERT_TRUE(WaitUntil([&] { return view->Presses().size() >= 2; }, 20s));
	std::vector<PressView::Press> presses = view->Presses();
	EXPECT_EQ(presses[0].where, BPoint(30, 40));
	EXPECT_EQ(presses[0].buttons, static_cast<int32>(B_PRIMARY_MOUSE_BUTTON));
	EXPECT_EQ(presses[0].clicks, 1);
	EXPECT_EQ(presses[1].where, BPoint(150, 120));
	EXPECT_EQ(presses[1].buttons, static_cast<int32>(B_SECONDARY_MOUSE_BUTTON));
	EXPECT_EQ(presses[1].clicks, 1);
}

TEST_F(WaylandWindowTest, TheCompositorsCloseQuitsOnlyWindowsThatMayClose)
{
	auto* fixed =
	    new BWindow(BRect(100, 100, 199, 199), "Not Closable", B_TITLED_WINDOW, B_NOT_CLOSABLE);
	auto* closable = new BWindow(BRect(300, 100, 399, 199), "Closable", B_TITLED_WINDOW, 0);
	Closer closeFixed(fixed);
	Closer closeClosable(closable);
	fixed->Show();
	closable->Show();
	ASSERT_TRUE(WaitForToplevel("Not Closable").has_value());
	ASSERT_TRUE(WaitForToplevel("Closable").has_value());

	// Asked in this order, the answers come in this order: once the closable
	// window has gone, the other has refused.
	ASSERT_EQ(Sway().Tool({"swaymsg", "[title=\"^Not Closable$\"]", "kill"}), 0);
	ASSERT_EQ(Sway().Tool({"swaymsg", "[title=\"^Closable$\"]", "kill"}), 0);
	EXPECT_TRUE(WaitUntil([&] { return !Sway().Find("Closable").has_value(); }, 20s));
	EXPECT_TRUE(Sway().Find("Not Closable").has_value());
}

} // namespace
