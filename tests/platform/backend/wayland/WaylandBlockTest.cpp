// Windows that stay in front of every window, on a real compositor with the
// layer shell (a headless sway with no X server): a break that does not
// block shows above the user's windows without taking their keyboard, one
// that blocks holds every key and click of every client until it goes, and
// an alert for the whole desktop stays above the program's own windows.
// The user's other program is foot, a native Wayland terminal, whose shell
// writes down every byte it is sent: the keys typed, and the clicks as the
// terminal's mouse reports.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Alert.h>
#include <AppDefs.h>
#include <Button.h>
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
using waylandtest::CompositorEnvironment;
using waylandtest::kBlue;
using waylandtest::kRed;
using waylandtest::Rgb;
using waylandtest::SwaySession;
using waylandtest::Toplevel;

namespace {

// One compositor for the program, beside which foot runs.
CompositorEnvironment<SwaySession>* const kCompositor =
    AddCompositorEnvironment<SwaySession>({.name = "sway",
        .prepare =
            [] { return SwaySession::Missing().empty() && !e2e::FindProgram("foot").empty(); },
        // A binding of the compositor's own, for the test of its shortcuts.
        .start =
            [](SwaySession& sway) { return sway.Start(1, "bindsym Mod4+k workspace two\n"); }});

// A view in one colour that writes down the keys and presses it gets.
class RecordingView : public BView {
public:
	RecordingView(BRect frame, rgb_color colour)
	    : BView(frame, "recording", B_FOLLOW_ALL, B_WILL_DRAW), fColour(colour)
	{
		SetViewColor(colour);
	}
	void Draw(BRect) override
	{
		SetHighColor(fColour);
		FillRect(Bounds());
	}
	void KeyDown(const char* bytes, int32) override
	{
		std::lock_guard<std::mutex> lock(fLock);
		fKeys += bytes;
	}
	void MouseDown(BPoint) override
	{
		std::lock_guard<std::mutex> lock(fLock);
		fPresses++;
	}
	std::string Keys()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fKeys;
	}
	int32 Presses()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fPresses;
	}

private:
	rgb_color fColour;
	std::mutex fLock;
	std::string fKeys;
	int32 fPresses = 0;
};

// A window of one recording view, closed when the test is done with it.
struct TestWindow {
	TestWindow(BRect frame, const char* title, window_feel feel, rgb_color colour)
	{
		window = new BWindow(frame, title, B_TITLED_WINDOW, B_NOT_RESIZABLE);
		window->SetFeel(feel);
		view = new RecordingView(window->Bounds(), colour);
		window->AddChild(view);
		view->MakeFocus(true);
		messenger = BMessenger(window);
	}
	~TestWindow() { Close(); }
	void Close()
	{
		BLooper* looper = nullptr;
		if (messenger.Target(&looper) != nullptr && looper != nullptr && messenger.LockTarget())
			looper->Quit();
		messenger = BMessenger();
	}

	BWindow* window = nullptr;
	RecordingView* view = nullptr;
	BMessenger messenger;
};

class WaylandBlockTest : public testing::Test {
protected:
	void SetUp() override
	{
		std::string missing = SwaySession::Missing();
		if (missing.empty() && e2e::FindProgram("foot").empty())
			missing = "foot";
		if (!missing.empty())
			LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
		ASSERT_NE(kCompositor->Get(), nullptr) << "sway did not start";
		ASSERT_STREQ(platform::CurrentBackend().Name(), "wayland");
	}

	void TearDown() override
	{
		fNative.Stop();
		if (HasFailure())
			printf("sway said:\n%s\nfoot said:\n%s\n", Sway().Log().c_str(),
			    Read(fFolder + "/foot.log").c_str());
		EXPECT_TRUE(platform::WaitForIdle());
	}

	SwaySession& Sway() { return *kCompositor->Get(); }

	static std::string Read(const std::string& path)
	{
		std::optional<std::vector<uint8_t>> bytes = e2e::ReadFile(path);
		return bytes ? std::string(bytes->begin(), bytes->end()) : "";
	}

	// foot, focused, its shell writing down every byte it gets: keys as
	// typed, clicks as its mouse reports (ESC [ M and three bytes).
	void StartNative()
	{
		fFolder = Sway().Folder();
		fReceived =
		    fFolder + "/received-" + testing::UnitTest::GetInstance()->current_test_info()->name();
		const std::string shell =
		    "stty raw -echo; printf '\\033[?1000h'; exec cat > '" + fReceived + "'";
		ASSERT_TRUE(Sway().Launch(fNative,
		    {"foot", "--app-id=native", "--title=Native", "--", "sh", "-c", shell},
		    fFolder + "/foot.log"));
		ASSERT_TRUE(WaitUntil(
		    [&] {
			    std::optional<Toplevel> found = Sway().Find("Native");
			    return found && found->focused && e2e::ReadFile(fReceived).has_value();
		    },
		    20s))
		    << "foot never had the focus";
	}
	std::string Received() { return Read(fReceived); }

	// wtype's keyboard is a new device each time, whose first key the
	// focused client may take as held from before: a shift that types
	// nothing goes first.
	int Type(const std::string& text)
	{
		return Sway().Tool({"wtype", "-k", "Shift_L", "-s", "300", text});
	}
	// A click at a point of the outputs, which lie side by side.
	int Click(int x, int y, int outputs = 1)
	{
		return Sway().Tool({LW_VIRTUAL_POINTER, Sway().SocketPath(),
		    std::to_string(outputs * SwaySession::kWidth), std::to_string(SwaySession::kHeight),
		    std::to_string(x), std::to_string(y), std::to_string(BTN_LEFT)});
	}

	// The name of the workspace that has the focus, as sway says.
	std::string FocusedWorkspace()
	{
		const std::string path = Sway().Folder() + "/workspace.txt";
		unlink(path.c_str());
		if (Sway().Tool(
		        {"sh", "-c",
		            "swaymsg -r -t get_workspaces | python3 -c \"import json,sys; "
		            "print([w['name'] for w in json.load(sys.stdin) if w['focused']][0])\""},
		        path) != 0)
			return "";
		std::string name = Read(path);
		while (!name.empty() && name.back() == '\n')
			name.pop_back();
		return name;
	}

	std::optional<uint32> PixelAt(int x, int y)
	{
		std::optional<waylandtest::Shot> shot = Sway().Screenshot();
		if (!shot || x >= shot->width || y >= shot->height)
			return std::nullopt;
		return shot->At(x, y);
	}
	bool WaitForPixel(int x, int y, uint32 rgb)
	{
		std::optional<uint32> seen;
		bool shown = WaitUntil([&] { return (seen = PixelAt(x, y)) == rgb; }, 20s);
		if (!shown)
			ADD_FAILURE() << "at " << x << "," << y << " the screen shows " << std::hex
			              << seen.value_or(0);
		return shown;
	}

	e2e::Process fNative;
	std::string fFolder;
	std::string fReceived;
};

TEST_F(WaylandBlockTest, ABreakThatDoesNotBlockShowsInFrontAndLeavesTheFocusWhereItWas)
{
	StartNative();
	ASSERT_EQ(Type("a"), 0);
	ASSERT_TRUE(WaitUntil([&] { return Received() == "a"; }, 20s)) << Received();

	// Where the program's arithmetic put it, over the tiled terminal that
	// fills the output, and not a window of the compositor's placing.
	TestWindow floating(BRect(200, 150, 399, 299), "Floating", B_FLOATING_ALL_WINDOW_FEEL, kRed);
	floating.window->Show();
	EXPECT_TRUE(WaitForPixel(200, 150, Rgb(kRed)));
	EXPECT_TRUE(WaitForPixel(399, 299, Rgb(kRed)));
	EXPECT_NE(PixelAt(199, 149), Rgb(kRed));
	EXPECT_NE(PixelAt(400, 300), Rgb(kRed));
	EXPECT_FALSE(Sway().Find("Floating").has_value());

	// The terminal keeps the keyboard.
	std::optional<Toplevel> native = Sway().Find("Native");
	ASSERT_TRUE(native.has_value());
	EXPECT_TRUE(native->focused);
	ASSERT_EQ(Type("b"), 0);
	EXPECT_TRUE(WaitUntil([&] { return Received() == "ab"; }, 20s)) << Received();
	EXPECT_EQ(floating.view->Keys(), "");

	// Still in front of the terminal made fullscreen.
	ASSERT_EQ(Sway().Tool({"swaymsg", "[app_id=\"native\"]", "fullscreen", "enable"}), 0);
	ASSERT_TRUE(WaitUntil(
	    [&] {
		    std::optional<Toplevel> found = Sway().Find("Native");
		    return found && found->width == SwaySession::kWidth;
	    },
	    20s));
	EXPECT_TRUE(WaitForPixel(300, 200, Rgb(kRed)));
	ASSERT_EQ(Sway().Tool({"swaymsg", "[app_id=\"native\"]", "fullscreen", "disable"}), 0);
}

TEST_F(WaylandBlockTest, ABreakThatBlocksHoldsEveryKeyAndClickUntilItEnds)
{
	StartNative();
	ASSERT_EQ(Type("a"), 0);
	ASSERT_TRUE(WaitUntil([&] { return Received() == "a"; }, 20s)) << Received();

	TestWindow blocking(BRect(200, 150, 399, 299), "Blocking", B_MODAL_ALL_WINDOW_FEEL, kBlue);
	blocking.window->Show();
	ASSERT_TRUE(WaitForPixel(200, 150, Rgb(kBlue)));
	ASSERT_TRUE(WaitForPixel(399, 299, Rgb(kBlue)));

	// The break takes the keys, and its own clicks; the terminal under it
	// gets nothing, neither typed nor clicked, nor a click in the output's
	// corner, where a panel would be.
	ASSERT_EQ(Type("b"), 0);
	EXPECT_TRUE(WaitUntil([&] { return blocking.view->Keys() == "b"; }, 20s))
	    << blocking.view->Keys();
	ASSERT_EQ(Click(50, 50), 0);
	ASSERT_EQ(Click(SwaySession::kWidth - 1, 0), 0);
	ASSERT_EQ(Click(300, 200), 0);
	EXPECT_TRUE(WaitUntil([&] { return blocking.view->Presses() == 1; }, 20s));

	// Once it ends the terminal has the keyboard and the pointer back, and
	// what it got in between would have come before this.
	blocking.Close();
	ASSERT_TRUE(WaitUntil([&] { return PixelAt(300, 200) != Rgb(kBlue); }, 20s));
	ASSERT_EQ(Type("c"), 0);
	EXPECT_TRUE(WaitUntil([&] { return Received().size() >= 2; }, 20s));
	EXPECT_EQ(Received(), "ac");
	ASSERT_EQ(Click(50, 50), 0);
	EXPECT_TRUE(WaitUntil([&] { return Received().rfind("ac\033[M", 0) == 0; }, 20s)) << Received();
}

TEST_F(WaylandBlockTest, AnAlertForTheWholeDesktopStaysAboveTheWindowClickedBeneathIt)
{
	TestWindow settings(BRect(150, 100, 649, 499), "Settings", B_NORMAL_WINDOW_FEEL, kRed);
	settings.window->Show();
	std::optional<Toplevel> toplevel;
	ASSERT_TRUE(WaitUntil([&] { return (toplevel = Sway().Find("Settings")).has_value(); }, 20s));
	ASSERT_TRUE(WaitForPixel(toplevel->x + 10, toplevel->y + 10, Rgb(kRed)));

	auto* alert = new BAlert(
	    "Question", "Take the break now?", "Later", "Now", nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
	alert->SetFeel(B_MODAL_ALL_WINDOW_FEEL);
	BMessenger answered(alert);
	ASSERT_TRUE(alert->Lock());
	const BRect frame = alert->Frame();
	const BRect button = alert->ButtonAt(1)->Frame();
	alert->Unlock();
	ASSERT_EQ(alert->Go(nullptr), B_OK);
	// Where the alert lies over the settings window, it shows.
	const int x = static_cast<int>(frame.left) + 4;
	const int y = static_cast<int>(frame.top) + 4;
	ASSERT_TRUE(toplevel->x <= x && toplevel->y <= y) << "the alert is not over the window";
	ASSERT_TRUE(WaitUntil([&] { return PixelAt(x, y).value_or(Rgb(kRed)) != Rgb(kRed); }, 20s));
	const std::optional<uint32> shown = PixelAt(x, y);

	// A click on the settings window beside the alert raises nothing above
	// it and reaches no view.
	ASSERT_EQ(Click(toplevel->x + 5, toplevel->y + 5), 0);
	ASSERT_EQ(Click(toplevel->x + 5, toplevel->y + 5), 0);
	EXPECT_EQ(PixelAt(x, y), shown);
	EXPECT_EQ(settings.view->Presses(), 0);

	// Its own button answers it, and the window beneath shows again.
	ASSERT_EQ(Click(static_cast<int>(frame.left + (button.left + button.right) / 2),
	              static_cast<int>(frame.top + (button.top + button.bottom) / 2)),
	    0);
	EXPECT_TRUE(WaitUntil([&] { return !answered.IsValid(); }, 20s)) << "the alert never went";
	EXPECT_TRUE(WaitForPixel(x, y, Rgb(kRed)));
}

// After the tests that want one output: the compositor keeps its second
// output for the tests after it in the same process.
TEST_F(WaylandBlockTest, ABreakThatBlocksHoldsTheClicksOnEveryOutput)
{
	ASSERT_EQ(Sway().Tool({"swaymsg", "create_output"}), 0);
	ASSERT_TRUE(WaitUntil(
	    [&] {
		    std::optional<waylandtest::Shot> shot = Sway().Screenshot();
		    return shot && shot->width == 2 * SwaySession::kWidth;
	    },
	    20s))
	    << "no second output";
	StartNative();
	ASSERT_EQ(Sway().Tool({"swaymsg", "[app_id=\"native\"]", "move", "container", "to", "output",
	              "right", ",", "focus", "output", "right"}),
	    0);
	std::optional<Toplevel> native;
	ASSERT_TRUE(WaitUntil(
	    [&] {
		    native = Sway().Find("Native");
		    return native && native->x >= SwaySession::kWidth && native->focused;
	    },
	    20s))
	    << "the terminal never went to the second output";
	const int x = native->x + native->width / 2;
	const int y = native->y + native->height / 2;
	ASSERT_EQ(Type("a"), 0);
	ASSERT_TRUE(WaitUntil([&] { return Received() == "a"; }, 20s)) << Received();

	// The break on the main output; a click on the terminal on the other.
	TestWindow blocking(BRect(200, 150, 399, 299), "Blocking", B_MODAL_ALL_WINDOW_FEEL, kBlue);
	blocking.window->Show();
	ASSERT_TRUE(WaitForPixel(300, 200, Rgb(kBlue)));
	ASSERT_EQ(Click(x, y, 2), 0);
	ASSERT_EQ(Type("b"), 0);
	EXPECT_TRUE(WaitUntil([&] { return blocking.view->Keys() == "b"; }, 20s))
	    << blocking.view->Keys();

	// What the terminal got in between would have come before this.
	blocking.Close();
	ASSERT_TRUE(WaitUntil([&] { return PixelAt(300, 200) != Rgb(kBlue); }, 20s));
	ASSERT_EQ(Type("c"), 0);
	EXPECT_TRUE(WaitUntil([&] { return Received().size() >= 2; }, 20s));
	EXPECT_EQ(Received(), "ac");
	ASSERT_EQ(Click(x, y, 2), 0);
	EXPECT_TRUE(WaitUntil([&] { return Received().rfind("ac\033[M", 0) == 0; }, 20s)) << Received();
}

TEST_F(WaylandBlockTest, ABreakThatBlocksHoldsTheCompositorsOwnShortcutsUntilItEnds)
{
	ASSERT_EQ(Sway().Tool({"swaymsg", "workspace", "one"}), 0);
	ASSERT_EQ(FocusedWorkspace(), "one");
	auto pressBinding = [&] {
		return Sway().Tool(
		    {"wtype", "-k", "Shift_L", "-s", "300", "-M", "logo", "k", "-m", "logo"});
	};

	// The key goes to the break, not to the compositor's binding.
	TestWindow blocking(BRect(200, 150, 399, 299), "Blocking", B_MODAL_ALL_WINDOW_FEEL, kBlue);
	blocking.window->Show();
	ASSERT_TRUE(WaitForPixel(300, 200, Rgb(kBlue)));
	ASSERT_EQ(pressBinding(), 0);
	EXPECT_TRUE(WaitUntil([&] { return blocking.view->Keys() == "k"; }, 20s))
	    << blocking.view->Keys();
	EXPECT_EQ(FocusedWorkspace(), "one");

	// Once it ends the binding works again.
	blocking.Close();
	ASSERT_TRUE(WaitUntil([&] { return PixelAt(300, 200) != Rgb(kBlue); }, 20s));
	ASSERT_EQ(pressBinding(), 0);
	EXPECT_TRUE(WaitUntil([&] { return FocusedWorkspace() == "two"; }, 20s));
	ASSERT_EQ(Sway().Tool({"swaymsg", "workspace", "one"}), 0);
}

} // namespace
