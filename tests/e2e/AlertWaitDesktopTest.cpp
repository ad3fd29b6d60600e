// The tray while one of Lullaway's alerts waits for its answer, under a real
// window manager (xfwm4) with trayer and a stand-in StatusNotifierWatcher on
// the test's own session bus: the question is asked on the tray window's
// thread, which the icon's moves and drawing need too.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "E2ESupport.h"
#include "MissingTool.h"
#include "SessionBusTest.h"
#include "StandInWatcher.h"
#include "XClient.h"

using namespace e2e;

namespace {

const char* const kTrayTitle = "Deskbar tray";
const char* const kAlertTitle = "about";
const char* const kSettingsTitle = "Lullaway Settings";
constexpr int kTrayHeight = 24;

// The rows of the tray menu as the menu's object on the bus numbers them.
constexpr int32_t kSettingsItem = 1;
constexpr int32_t kAboutItem = 3;

class AlertWaitTest : public SessionBusTest {
protected:
	AlertWaitTest() : SessionBusTest("lw-e2e-alertwait") {}

	void SetUp() override
	{
		if (!Xvfb::Available())
			LW_MISSING_TOOL("Xvfb is not installed (scripts/install-deps installs it)");
		if (access(testsupport::PrivateBus::kDaemon, X_OK) != 0)
			LW_MISSING_TOOL("dbus-daemon is not installed (scripts/install-deps installs it)");
		for (const char* tool : {"xdotool", "xfwm4", "trayer"}) {
			if (FindProgram(tool).empty())
				LW_MISSING_TOOL(
				    std::string(tool) + " is not installed (scripts/install-deps installs it)");
		}
		ASSERT_NO_FATAL_FAILURE(StartBusAndDisplay(800, 600));
		// No accessibility bus: GTK would start one on the test's bus, for
		// nothing the test looks at.
		std::map<std::string, std::string> environment = Environment();
		environment["NO_AT_BRIDGE"] = "1";
		ASSERT_NO_FATAL_FAILURE(StartXfwm4(&fWindowManager, environment));
	}

	void TearDown() override
	{
		EndTheHost();
		fWatcher.reset();
		fTray.Stop();
		fWindowManager.Stop();
		fWatch.reset();
		fX.reset();
		fXvfb.Stop();
	}

	// trayer along the bottom edge, so that a docked icon and the icon's own
	// window (top right) are told apart by where they are.
	void StartTrayer()
	{
		ASSERT_TRUE(
		    fTray.Start({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
		                    "--height", std::to_string(kTrayHeight), "--SetDockType", "true"},
		        {{"DISPLAY", fXvfb.Display()}}));
		ASSERT_TRUE(WaitUntil([this] { return fX->SelectionOwner("_NET_SYSTEM_TRAY_S0") != 0; }))
		    << "trayer never took _NET_SYSTEM_TRAY_S0";
	}

	void StartWatcher()
	{
		fWatcher = std::make_unique<testsupport::StandInWatcher>(fBus.Address(), true);
		ASSERT_TRUE(fWatcher->Ok());
	}

	// The icon, shown and drawn, docked in trayer or in its own window; the
	// watcher (if any) is served meanwhile.
	std::optional<WindowInfo> WaitForIcon(bool docked)
	{
		std::optional<WindowInfo> icon;
		auto shown = [&] {
			icon = fX->FindViewable(kTrayTitle);
			return icon && (icon->y >= fX->ScreenHeight() - kTrayHeight) == docked &&
			       fX->ShowsDrawing(*icon, 2);
		};
		std::vector<testsupport::Connection*> served;
		if (fWatcher)
			served.push_back(fWatcher.get());
		if (!testsupport::Until(served, shown, 20s))
			return std::nullopt;
		return icon;
	}

	// A row of the tray menu clicked on the panel's side, as a panel does.
	void ClickMenuItem(const std::string& item, int32_t id)
	{
		sd_bus_error failure = SD_BUS_ERROR_NULL;
		int result = sd_bus_call_method(fWatch->Get(), item.c_str(), "/MenuBar",
		    "com.canonical.dbusmenu", "Event", &failure, nullptr, "isvu", id, "clicked", "i", 0, 0);
		EXPECT_GE(result, 0) << "Event(" << id << ") failed: " << failure.message;
		sd_bus_error_free(&failure);
	}

	// The client windows in the order the window manager first mapped them.
	std::vector<uint32_t> ClientList() { return fX->Values32(fX->Root(), "_NET_CLIENT_LIST"); }

	std::unique_ptr<testsupport::StandInWatcher> fWatcher;
	Process fWindowManager;
	Process fTray;
};

// A Micro Pause asks while Lullaway's icon is on the bus. While the question
// waits, two rows of the tray menu are clicked on the panel, the watcher
// goes (the icon docks into trayer), trayer goes (the icon shows in its own
// window) and comes back (it docks again): each time the icon is there and
// drawn. The clicked rows wait for the answer, and then open what they
// open, in the order they were clicked.
TEST_F(AlertWaitTest, TheIconMovesAndIsDrawnWhileAnAlertWaitsAndQueuedCommandsRunAfter)
{
	ASSERT_NO_FATAL_FAILURE(StartTrayer());
	ASSERT_NO_FATAL_FAILURE(StartWatcher());
	WriteSettings(Settings()
	                  .SetInt(Settings::kMPIntervalM, 0)
	                  .SetInt(Settings::kMPIntervalS, 3)
	                  .SetInt(Settings::kMPDurationM, 0)
	                  .SetInt(Settings::kMPDurationS, 2)
	                  .SetFlag(Settings::kRBEnabled, false)
	                  .SetFlag(Settings::kDLEnabled, false));
	StartLullaway();
	testsupport::StandInWatcher* watcher = fWatcher.get();
	ASSERT_TRUE(testsupport::Until({watcher}, [&] { return watcher->Registered().size() == 1; }))
	    << "never registered: " << HostSaid();
	std::string item = watcher->Registered()[0];

	std::optional<WindowInfo> alert;
	ASSERT_TRUE(testsupport::Until(
	    {watcher},
	    [&] {
		    alert = fX->FindViewable(kAlertTitle);
		    return alert && fX->ShowsDrawing(*alert);
	    },
	    20s))
	    << "the Micro Pause never asked";
	EXPECT_FALSE(fX->FindViewable(kTrayTitle)) << "the icon shows twice";
	ClickMenuItem(item, kSettingsItem);
	ClickMenuItem(item, kAboutItem);

	// The watcher goes: the icon docks into trayer.
	fWatcher.reset();
	std::optional<WindowInfo> icon = WaitForIcon(true);
	EXPECT_TRUE(icon) << "the icon did not dock when the watcher went";
	Shot("docked");
	// trayer goes: the icon shows in its own window, top right.
	fTray.Stop();
	icon = WaitForIcon(false);
	ASSERT_TRUE(icon) << "the icon did not show in its own window when trayer went";
	EXPECT_EQ(icon->x + icon->width, fX->ScreenWidth());
	EXPECT_EQ(icon->y, 0);
	Shot("own-window");
	// And back: docked again.
	ASSERT_NO_FATAL_FAILURE(StartTrayer());
	EXPECT_TRUE(WaitForIcon(true)) << "the icon did not dock again when trayer came back";
	Shot("docked-again");

	// All the while the question waited, and so did the rows clicked.
	std::optional<WindowInfo> asking = fX->FindViewable(kAlertTitle);
	ASSERT_TRUE(asking) << "the question went unanswered";
	EXPECT_EQ(asking->id, alert->id);
	EXPECT_FALSE(fX->FindViewable(kSettingsTitle)) << "a menu command ran before the answer";

	// "Ok", at the alert's bottom right, once its quiet time is over.
	bool answered = false;
	for (int click = 0; click < 20 && !answered; click++) {
		Xdotool({"mousemove", std::to_string(alert->x + alert->width - 10 - 38),
		    std::to_string(alert->y + alert->height - 10 - 12), "click", "1"});
		answered = WaitUntil(
		    [&] {
			    std::vector<WindowInfo> same = fX->FindByName(kAlertTitle);
			    return std::none_of(same.begin(), same.end(),
			        [&](const WindowInfo& one) { return one.id == alert->id && one.viewable; });
		    },
		    1s);
	}
	ASSERT_TRUE(answered) << "Ok did not answer the question";

	// Then the rows clicked: the settings window, then the About box (an
	// "about" alert taller than the question).
	std::optional<WindowInfo> settings;
	std::optional<WindowInfo> about;
	EXPECT_TRUE(WaitUntil(
	    [&] {
		    settings = fX->FindViewable(kSettingsTitle);
		    about.reset();
		    for (const WindowInfo& one : fX->FindByName(kAlertTitle)) {
			    if (one.viewable && one.height > alert->height + 20)
				    about = one;
		    }
		    return settings && about;
	    },
	    20s))
	    << "the rows clicked while the question waited did not run after it";
	Shot("after-the-answer");
	ASSERT_TRUE(settings && about);
	std::vector<uint32_t> clients = ClientList();
	auto settingsAt = std::find(clients.begin(), clients.end(), settings->id);
	auto aboutAt = std::find(clients.begin(), clients.end(), about->id);
	ASSERT_NE(settingsAt, clients.end());
	ASSERT_NE(aboutAt, clients.end());
	EXPECT_LT(settingsAt, aboutAt) << "the About box opened before the settings window";
	EXPECT_EQ(Hosts().size(), 1u);
}

} // namespace
