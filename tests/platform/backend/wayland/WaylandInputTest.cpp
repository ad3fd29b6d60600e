// The seat's pointer and the data devices on a real compositor: the cursor
// our windows show, on a headless sway with no X server.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include <View.h>
#include <Window.h>
#include <platform/VirtualClock.h>
#include <platform/Wayland.h>

#include <interface/Backend.h>

#include "MissingTool.h"
#include "SwaySession.h"
#include "TestEnvironment.h"

using namespace std::chrono_literals;
using e2e::WaitUntil;
using waylandtest::SwaySession;
using waylandtest::Toplevel;

namespace {

// An arrow twice the usual size, of a theme that has that size.
constexpr int kCursorSize = 48;
constexpr const char* kCursorTheme = "Adwaita";

// One compositor for the program: the process's backend connects once.
class CompositorEnvironment : public testing::Environment {
public:
	void SetUp() override
	{
		if (!SwaySession::Missing().empty())
			return;
		fSway = std::make_unique<SwaySession>();
		if (!fSway->Start()) {
			printf("sway did not start:\n%s\n", fSway->Log().c_str());
			fSway.reset();
			return;
		}
		fDisplay = std::make_unique<testsupport::ScopedEnv>("WAYLAND_DISPLAY", fSway->SocketPath());
		fX11 = std::make_unique<testsupport::ScopedEnv>("DISPLAY", std::nullopt);
		fBackend = std::make_unique<testsupport::ScopedEnv>("BPLATFORM_BACKEND", "wayland");
		fCursorSize =
		    std::make_unique<testsupport::ScopedEnv>("XCURSOR_SIZE", std::to_string(kCursorSize));
		fCursorTheme = std::make_unique<testsupport::ScopedEnv>("XCURSOR_THEME", kCursorTheme);
		platform::RegisterWaylandBackend();
	}

	static SwaySession* Sway() { return sEnvironment->fSway.get(); }

	static CompositorEnvironment* sEnvironment;

private:
	std::unique_ptr<SwaySession> fSway;
	std::unique_ptr<testsupport::ScopedEnv> fDisplay;
	std::unique_ptr<testsupport::ScopedEnv> fX11;
	std::unique_ptr<testsupport::ScopedEnv> fBackend;
	std::unique_ptr<testsupport::ScopedEnv> fCursorSize;
	std::unique_ptr<testsupport::ScopedEnv> fCursorTheme;
};

CompositorEnvironment* CompositorEnvironment::sEnvironment = static_cast<CompositorEnvironment*>(
    testing::AddGlobalTestEnvironment(new CompositorEnvironment));

// A view that writes down the presses that reach it.
class PressView : public BView {
public:
	struct Press {
		int32 buttons = 0;
		int32 clicks = 0;
	};
	explicit PressView(BRect frame) : BView(frame, "presses", B_FOLLOW_ALL, B_WILL_DRAW)
	{
		SetViewColor(216, 216, 216);
	}
	void MouseDown(BPoint) override
	{
		Press press;
		if (BMessage* message = Window()->CurrentMessage()) {
			message->FindInt32("buttons", &press.buttons);
			message->FindInt32("clicks", &press.clicks);
		}
		std::lock_guard<std::mutex> lock(fLock);
		fPresses.push_back(press);
	}
	std::vector<Press> Presses()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fPresses;
	}

private:
	std::mutex fLock;
	std::vector<Press> fPresses;
};

// Closes a window at the end of a test, if it is still there.
class Closer {
public:
	explicit Closer(BWindow* window) : fMessenger(window) {}
	~Closer()
	{
		BLooper* looper = nullptr;
		if (fMessenger.Target(&looper) != nullptr && looper != nullptr && fMessenger.LockTarget())
			looper->Quit();
	}

private:
	BMessenger fMessenger;
};

class WaylandInputTest : public testing::Test {
protected:
	void SetUp() override
	{
		std::string missing = SwaySession::Missing();
		if (!missing.empty())
			LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
		ASSERT_NE(CompositorEnvironment::Sway(), nullptr) << "sway did not start";
		ASSERT_STREQ(platform::CurrentBackend().Name(), "wayland");
	}

	void TearDown() override
	{
		if (HasFailure())
			printf("sway said:\n%s\n", Sway().Log().c_str());
		EXPECT_TRUE(platform::WaitForIdle());
	}

	SwaySession& Sway() { return *CompositorEnvironment::Sway(); }

	std::optional<Toplevel> WaitForToplevel(const std::string& title)
	{
		std::optional<Toplevel> found;
		WaitUntil([&] { return (found = Sway().Find(title)).has_value(); }, 20s);
		return found;
	}

	// The virtual pointer to a point of the output, with `arguments` after.
	int Pointer(int x, int y, std::vector<std::string> arguments = {})
	{
		std::vector<std::string> argv = {LW_VIRTUAL_POINTER, Sway().SocketPath(),
		    std::to_string(SwaySession::kWidth), std::to_string(SwaySession::kHeight),
		    std::to_string(x), std::to_string(y)};
		argv.insert(argv.end(), arguments.begin(), arguments.end());
		return Sway().Tool(argv);
	}
};

// What the protocol log says of the pointer's cursor: every set_cursor sent
// after an enter with that enter's serial, and the size of the image.
struct CursorSeen {
	bool entered = false;
	bool setWithEntersSerial = false;
	int width = 0;
	int height = 0;
	int scale = 1;
};

CursorSeen ReadCursorLog(const std::string& log)
{
	CursorSeen seen;
	std::map<std::string, std::pair<int, int>> bufferSizes;
	std::map<std::string, std::string> attached;
	std::map<std::string, int> scales;
	std::string serial;
	const std::regex enter(R"(\] wl_pointer@\d+\.enter\((\d+), wl_surface@)");
	const std::regex created(
	    R"(-> wl_shm_pool@\d+\.create_buffer\(new id wl_buffer@(\d+), \d+, (\d+), (\d+),)");
	const std::regex attach(R"(-> wl_surface@(\d+)\.attach\(wl_buffer@(\d+),)");
	const std::regex scale(R"(-> wl_surface@(\d+)\.set_buffer_scale\((\d+)\))");
	const std::regex set(R"(-> wl_pointer@\d+\.set_cursor\((\d+), wl_surface@(\d+), )");
	std::istringstream lines(log);
	std::string line;
	std::smatch match;
	while (std::getline(lines, line)) {
		if (std::regex_search(line, match, enter)) {
			seen.entered = true;
			serial = match[1];
		} else if (std::regex_search(line, match, created)) {
			bufferSizes[match[1]] = {std::stoi(match[2]), std::stoi(match[3])};
		} else if (std::regex_search(line, match, attach)) {
			attached[match[1]] = match[2];
		} else if (std::regex_search(line, match, scale)) {
			scales[match[1]] = std::stoi(match[2]);
		} else if (std::regex_search(line, match, set) && match[1] == serial &&
		           attached.count(match[2]) != 0) {
			seen.setWithEntersSerial = true;
			std::tie(seen.width, seen.height) = bufferSizes[attached[match[2]]];
			seen.scale = scales.count(match[2]) != 0 ? scales[match[2]] : 1;
		}
	}
	return seen;
}

TEST_F(WaylandInputTest, ThePointerOverAWindowGetsTheThemesArrow)
{
	// grim leaves the pointer out of the pictures of a headless output:
	// what the window asks of the compositor is read from the protocol log
	// of a process of its own.
	testsupport::TempDir folder("lw-cursor");
	const std::string log = folder / "protocol.log";
	e2e::Process window;
	// With the compositor's socket, the cursor's theme and size and the
	// backend in its environment.
	ASSERT_TRUE(window.Start({LW_CURSOR_WINDOW, "Arrow"}, {{"WAYLAND_DEBUG", "client"}}, log));
	std::optional<Toplevel> toplevel = WaitForToplevel("Arrow");
	ASSERT_TRUE(toplevel.has_value());
	// A pointer that stays, so that the compositor keeps it on the seat.
	e2e::Process pointer;
	ASSERT_TRUE(pointer.Start({LW_VIRTUAL_POINTER, Sway().SocketPath(),
	    std::to_string(SwaySession::kWidth), std::to_string(SwaySession::kHeight),
	    std::to_string(toplevel->x + 40), std::to_string(toplevel->y + 40), "stay"}));

	CursorSeen seen;
	EXPECT_TRUE(WaitUntil(
	    [&] {
		    std::optional<std::vector<uint8_t>> bytes = e2e::ReadFile(log);
		    seen = ReadCursorLog(bytes ? std::string(bytes->begin(), bytes->end()) : "");
		    return seen.setWithEntersSerial;
	    },
	    20s))
	    << "the pointer entered: " << seen.entered;
	// XCURSOR_THEME's arrow at XCURSOR_SIZE, at the output's scale of 1.
	EXPECT_EQ(seen.width, kCursorSize);
	EXPECT_EQ(seen.height, kCursorSize);
	EXPECT_EQ(seen.scale, 1);
	pointer.Stop();
	window.Stop();
}

TEST_F(WaylandInputTest, AWheelTurnedOverAViewPressesNothing)
{
	auto* window =
	    new BWindow(BRect(100, 100, 299, 299), "Wheel", B_TITLED_WINDOW, B_NOT_RESIZABLE);
	auto* view = new PressView(window->Bounds());
	window->AddChild(view);
	Closer closer(window);
	window->Show();
	std::optional<Toplevel> toplevel = WaitForToplevel("Wheel");
	ASSERT_TRUE(toplevel.has_value());

	// Notches down and up, then a click: the click is the only press, and
	// the first of its kind.
	ASSERT_EQ(Pointer(toplevel->x + 50, toplevel->y + 60,
	              {"wheel:3", "wheel:-2", std::to_string(BTN_LEFT)}),
	    0);
	ASSERT_TRUE(WaitUntil([&] { return !view->Presses().empty(); }, 20s));
	std::vector<PressView::Press> presses = view->Presses();
	ASSERT_EQ(presses.size(), 1u);
	EXPECT_EQ(presses[0].buttons, static_cast<int32>(B_PRIMARY_MOUSE_BUTTON));
	EXPECT_EQ(presses[0].clicks, 1);
}

} // namespace
