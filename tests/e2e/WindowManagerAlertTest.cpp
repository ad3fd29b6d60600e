// Lullaway's alerts under real window managers that composite (KWin, GNOME
// Shell, whose compositor says when a frame is on screen, and xfwm4 with
// its compositor) and one that does not: the Micro Pause asks,
// a person clicks "Ok" as the question comes up (before they could have
// read it), and that click starts nothing; a click once the question has
// been on screen for a while starts the Micro Pause.
//
// Each test has its own Xvfb, session bus and folders; waits are bounded.
#include <signal.h>
#include <sys/stat.h>

#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "E2ESupport.h"
#include "MissingTool.h"
#include "SessionBusTest.h"
#include "XClient.h"

using namespace e2e;

namespace {

const char* const kAlertTitle = "about";
const char* const kMicroPauseTitle = "MicroPause Status";

struct WindowManager {
	const char* name;
	std::vector<std::string> argv;
	// It composites: the screen shows a window once the manager has drawn it.
	bool composites;
	// GNOME Shell: it wants a system bus too, and opens its overview as it
	// starts, which the test closes as a person would.
	bool gnome = false;
};

void PrintTo(const WindowManager& manager, std::ostream* out)
{
	*out << manager.name;
}

class WindowManagerAlertTest : public SessionBusTest,
                               public ::testing::WithParamInterface<WindowManager> {
protected:
	WindowManagerAlertTest() : SessionBusTest("lw-wm") {}

	void SetUp() override
	{
		if (!Xvfb::Available())
			LW_MISSING_TOOL("Xvfb is not installed (scripts/install-deps installs it)");
		for (const char* tool : {"xdotool", GetParam().argv[0].c_str()}) {
			if (FindProgram(tool).empty())
				LW_MISSING_TOOL(std::string(tool) + " is not installed (scripts/install-deps "
				                                    "installs it)");
		}
		ASSERT_NO_FATAL_FAILURE(StartBusAndDisplay(1024, 768));
		ASSERT_NO_FATAL_FAILURE(MarkActivatedServices());
		std::map<std::string, std::string> environment = Environment();
		// What the manager starts itself is ended with the test too.
		environment[kServiceMark] = fTemp.Path();
		if (GetParam().gnome) {
			ASSERT_TRUE(fSystemBus.Start()) << "cannot start a second dbus-daemon";
			environment["DBUS_SYSTEM_BUS_ADDRESS"] = fSystemBus.Address();
			environment["XDG_CURRENT_DESKTOP"] = "GNOME";
			environment["XDG_SESSION_TYPE"] = "x11";
		}
		ASSERT_TRUE(fManager.Start(GetParam().argv, environment, fTemp / "wm.log"));
		ASSERT_TRUE(WaitUntil([this] { return fX->SelectionOwner("WM_S0") != XCB_NONE; }, 30s))
		    << GetParam().name << " never took the screen";
		if (GetParam().composites) {
			ASSERT_TRUE(
			    WaitUntil([this] { return fX->SelectionOwner("_NET_WM_CM_S0") != XCB_NONE; }, 30s))
			    << GetParam().name << " never started compositing";
		}
		if (GetParam().gnome) {
			ASSERT_TRUE(LeaveTheOverview()) << "GNOME Shell's overview stayed open";
		}
	}

	// Closes GNOME Shell's overview (its OverviewActive on the bus) until it
	// has stayed closed for a while: the shell opens it once it has started.
	bool LeaveTheOverview()
	{
		auto since = std::chrono::steady_clock::now();
		return WaitUntil(
		    [&] {
			    sd_bus_error error = SD_BUS_ERROR_NULL;
			    int active = 1;
			    int result = sd_bus_get_property_trivial(fWatch->Get(), "org.gnome.Shell",
			        "/org/gnome/Shell", "org.gnome.Shell", "OverviewActive", &error, 'b', &active);
			    sd_bus_error_free(&error);
			    if (result < 0 || active != 0) {
				    if (result >= 0)
					    sd_bus_set_property(fWatch->Get(), "org.gnome.Shell", "/org/gnome/Shell",
					        "org.gnome.Shell", "OverviewActive", nullptr, "b", 0);
				    since = std::chrono::steady_clock::now();
				    return false;
			    }
			    return std::chrono::steady_clock::now() - since >= 2s;
		    },
		    60s, 50ms);
	}

	void TearDown() override
	{
		EndTheHost();
		fManager.Stop();
		EndActivatedServices();
		fX.reset();
		fXvfb.Stop();
	}

	// What the bus starts on demand for the window manager (KWin asks for
	// its shortcut service and a splash screen's name) runs on the test's
	// display and carries a mark of the test's, by which it is ended: it
	// would outlive the bus.
	void MarkActivatedServices()
	{
		sd_bus_error error = SD_BUS_ERROR_NULL;
		int result =
		    sd_bus_call_method(fWatch->Get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
		        "org.freedesktop.DBus", "UpdateActivationEnvironment", &error, nullptr, "a{ss}", 2,
		        "DISPLAY", fXvfb.Display().c_str(), kServiceMark, fTemp.Path().c_str());
		EXPECT_GE(result, 0) << (error.message != nullptr ? error.message : "");
		sd_bus_error_free(&error);
	}

	void EndActivatedServices()
	{
		auto started = [this] { return FindProcesses("", kServiceMark, fTemp.Path()); };
		for (pid_t pid : started())
			kill(pid, SIGTERM);
		if (!WaitUntil([&] { return started().empty(); }, 5s)) {
			for (pid_t pid : started())
				kill(pid, SIGKILL);
		}
	}

	static constexpr const char* kServiceMark = "LW_TEST_SERVICES";

	std::map<std::string, std::string> Environment() const override
	{
		std::map<std::string, std::string> environment = SessionBusTest::Environment();
		environment["BPLATFORM_COMMANDS"] = "record:" + (fTemp / "commands");
		return environment;
	}

	// The first moment the screen shows the window drawn (not one colour).
	std::optional<WindowInfo> WaitUntilOnScreen(const char* name, std::chrono::milliseconds bound)
	{
		std::optional<WindowInfo> found;
		bool shown = WaitUntil(
		    [&] {
			    found = fX->FindViewable(name);
			    return found && fX->ShowsDrawing(*found);
		    },
		    bound, 2ms);
		return shown ? found : std::nullopt;
	}

	void Click(int x, int y)
	{
		ASSERT_EQ(
		    e2e::Run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"},
		        {{"DISPLAY", fXvfb.Display()}}, fTemp / "xdotool.log", 20s),
		    0);
	}

	Process fManager;
	testsupport::PrivateBus fSystemBus;
};

// Clicks on "Ok" at 100 and 400 ms after the question shows on screen start
// nothing; one at 1.3 s starts the Micro Pause. Several rounds, since a
// click let through too early shows only now and then.
TEST_P(WindowManagerAlertTest, AClickAsTheQuestionComesUpStartsNothing)
{
	WriteSettings(Settings()
	                  .SetInt(Settings::kMPIntervalM, 0)
	                  .SetInt(Settings::kMPIntervalS, 2)
	                  .SetInt(Settings::kMPDurationM, 0)
	                  .SetInt(Settings::kMPDurationS, 1)
	                  .SetFlag(Settings::kRBEnabled, false)
	                  .SetFlag(Settings::kDLEnabled, false));
	StartLullaway();
	constexpr int kRounds = 4;
	int early = 0;
	for (int round = 0; round < kRounds; round++) {
		SCOPED_TRACE("round " + std::to_string(round + 1));
		std::optional<WindowInfo> alert = WaitUntilOnScreen(kAlertTitle, 30s);
		ASSERT_TRUE(alert) << "the Micro Pause never asked";
		const auto shown = std::chrono::steady_clock::now();
		if (GetParam().gnome) {
			// It hears from the compositor when its frames are on screen,
			// and from nothing else: without that word it would stay quiet
			// beyond the click that answers it below.
			std::vector<uint32_t> protocols = fX->Values32(alert->id, "WM_PROTOCOLS");
			EXPECT_NE(
			    std::find(protocols.begin(), protocols.end(), fX->Atom("_NET_WM_SYNC_REQUEST")),
			    protocols.end());
		}
		// "Ok" is the right one of the two buttons, at the alert's bottom right.
		const int x = alert->x + alert->width - 10 - 38;
		const int y = alert->y + alert->height - 10 - 12;
		for (auto after : {100ms, 400ms}) {
			std::this_thread::sleep_until(shown + after);
			Click(x, y);
			// A click the machine's load held up until the alert could have
			// been read proves nothing.
			if (std::chrono::steady_clock::now() - shown < 650ms)
				early++;
		}
		std::this_thread::sleep_until(shown + 1300ms);
		if (round == 0)
			Shot("asks");
		ASSERT_TRUE(fX->FindViewable(kAlertTitle).has_value())
		    << "a click as the question came up answered it";
		ASSERT_FALSE(fX->FindViewable(kMicroPauseTitle).has_value());
		Click(x, y);
		ASSERT_TRUE(WaitUntil([this] { return !fX->FindViewable(kAlertTitle); }, 10s))
		    << "a click after the alert's quiet time did not answer it";
		ASSERT_TRUE(WaitUntilOnScreen(kMicroPauseTitle, 10s)) << "the Micro Pause never came";
		ASSERT_TRUE(WaitUntil([this] { return !fX->FindViewable(kMicroPauseTitle); }, 15s))
		    << "the Micro Pause never ended";
	}
	EXPECT_GE(early, kRounds) << "too few clicks came early enough to show anything";
}

INSTANTIATE_TEST_SUITE_P(Desktop, WindowManagerAlertTest,
    ::testing::Values(WindowManager{"KWin", {"kwin_x11", "--replace"}, true},
        WindowManager{"GNOMEShell", {"gnome-shell", "--x11", "--replace"}, true, true},
        WindowManager{"xfwm4", {"xfwm4", "--compositor=on", "--vblank=off"}, true},
        WindowManager{"xfwm4NoCompositor", {"xfwm4", "--compositor=off"}, false}),
    [](const ::testing::TestParamInfo<WindowManager>& test) {
	    return std::string(test.param.name);
    });

} // namespace
