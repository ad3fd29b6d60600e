// The icon where a desktop takes it by XEmbed and looks at it as it does:
// LXQt's panel, whose tray plugin embeds each icon, passes over one that
// shows nothing the moment it is embedded ("Skip transparent xembed icon")
// and shows the others through its statusnotifier plugin; and the icon's own
// window under a compositing window manager (xfwm4's compositor), where the
// desktop shows through the window's alpha.
//
// The panel and the window manager run on a session bus of the test's own;
// the program and its tray host see no bus, so that the host docks the icon
// into the XEmbed tray instead of offering it on the bus itself.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "E2ESupport.h"
#include "MissingTool.h"
#include "SessionBusTest.h"
#include "XClient.h"

using namespace e2e;

namespace {

const char* const kTrayTitle = "Deskbar tray";
const uint32_t kViewGrey = 0xb8b8b8;

// A panel at the top with the tray plugin and the plugin that shows what
// the tray hands it.
const char* const kLxqtPanelConfig = R"(panels=panel1

[panel1]
plugins=statusnotifier,tray
position=Top
desktop=0

[statusnotifier]
type=statusnotifier
alignment=Right

[tray]
type=tray
)";

class XEmbedDesktopTest : public SessionBusTest {
protected:
	XEmbedDesktopTest() : SessionBusTest("lw-e2e-xembed") {}

	void SetUp() override
	{
		if (!Xvfb::Available())
			LW_MISSING_TOOL("Xvfb is not installed (scripts/install-deps installs it)");
		if (access(testsupport::PrivateBus::kDaemon, X_OK) != 0)
			LW_MISSING_TOOL("dbus-daemon is not installed (scripts/install-deps installs it)");
		ASSERT_NO_FATAL_FAILURE(StartBusAndDisplay(1024, 768));
	}

	void TearDown() override
	{
		EndTheHost();
		fPanel.Stop();
		fManager.Stop();
		fX.reset();
		fXvfb.Stop();
	}

	// The program and its host: no bus (the runtime folder holds none).
	std::map<std::string, std::string> Environment() const override
	{
		std::map<std::string, std::string> environment = SessionBusTest::Environment();
		environment["DBUS_SESSION_BUS_ADDRESS"] = "";
		environment["BPLATFORM_COMMANDS"] = "record:" + (fTemp / "commands");
		return environment;
	}

	// The desktop's programs: on the test's bus.
	std::map<std::string, std::string> DesktopEnvironment() const
	{
		std::map<std::string, std::string> environment = SessionBusTest::Environment();
		environment["XDG_CONFIG_DIRS"] = "/etc/xdg:/usr/share";
		environment["NO_AT_BRIDGE"] = "1";
		return environment;
	}

	std::string Said(const std::string& log) const
	{
		std::optional<std::vector<uint8_t>> bytes = ReadFile(fTemp / log);
		return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
	}

	Process fPanel;
	Process fManager;
};

// LXQt's tray plugin alone (with the plugin it shows its icons through):
// the icon shows its drawing the moment it is embedded, so the tray takes
// it and the panel shows it.
TEST_F(XEmbedDesktopTest, LxqtsTrayTakesTheIconAndThePanelShowsIt)
{
	if (FindProgram("lxqt-panel").empty())
		LW_MISSING_TOOL("lxqt-panel is not installed (scripts/install-deps installs it)");
	ASSERT_EQ(mkdir((ConfigDir() + "/lxqt").c_str(), 0700), 0);
	std::ofstream(ConfigDir() + "/lxqt/panel.conf") << kLxqtPanelConfig;
	ASSERT_TRUE(fPanel.Start({"lxqt-panel"}, DesktopEnvironment(), fTemp / "panel.log"));
	ASSERT_TRUE(WaitUntil(
	    [this] {
		    return fX->SelectionOwner("_NET_SYSTEM_TRAY_S0") != XCB_NONE &&
		           HasOwner(testsupport::kWatcherName);
	    },
	    30s))
	    << "lxqt-panel's tray never took _NET_SYSTEM_TRAY_S0 and the watcher's name";
	std::optional<WindowInfo> panel;
	ASSERT_TRUE(WaitUntil([&] {
		panel = fX->FindViewable("LXQt Panel");
		return panel.has_value();
	})) << "no panel showed";
	std::optional<Image> before = fX->Capture(panel->x, panel->y, panel->width, panel->height);
	ASSERT_TRUE(before.has_value());

	StartLullaway();
	ASSERT_TRUE(WaitUntil([&] {
		std::optional<WindowInfo> icon = fX->FindViewable(kTrayTitle);
		return icon && icon->parent != fX->Root();
	})) << "the icon was never embedded";
	// The panel shows the icon: pixels of several colours where it showed
	// only its own before.
	size_t changed = 0;
	std::set<uint32_t> colours;
	bool shown = WaitUntil(
	    [&] {
		    std::optional<Image> now = fX->Capture(panel->x, panel->y, panel->width, panel->height);
		    if (!now || now->pixels.size() != before->pixels.size())
			    return false;
		    changed = 0;
		    colours.clear();
		    for (size_t at = 0; at < now->pixels.size(); at++) {
			    if ((now->pixels[at] & 0xffffff) != (before->pixels[at] & 0xffffff)) {
				    changed++;
				    colours.insert(now->pixels[at] & 0xffffff);
			    }
		    }
		    return changed >= 40 && colours.size() >= 3;
	    },
	    20s);
	Shot("lxqt-panel");
	std::string said = Said("panel.log");
	EXPECT_EQ(said.find("Skip transparent xembed icon"), std::string::npos) << said;
	EXPECT_TRUE(shown) << "the panel shows " << changed << " new pixels in " << colours.size()
	                   << " colours\n"
	                   << said;
}

// Under a compositing window manager the icon's own window has alpha: the
// desktop shows around the icon, and none of its view's grey.
TEST_F(XEmbedDesktopTest, TheIconsOwnWindowShowsTheDesktopThroughTheCompositor)
{
	if (FindProgram("xfwm4").empty())
		LW_MISSING_TOOL("xfwm4 is not installed (scripts/install-deps installs it)");
	fX->SetBackground(0x2f6e3a);
	// On Xvfb the compositor starts only without vertical blank sync.
	ASSERT_TRUE(fManager.Start(
	    {"xfwm4", "--compositor=on", "--vblank=off"}, DesktopEnvironment(), fTemp / "xfwm4.log"));
	ASSERT_TRUE(WaitUntil([this] { return fX->SelectionOwner("_NET_WM_CM_S0") != XCB_NONE; }, 30s))
	    << "xfwm4's compositor never started:\n"
	    << Said("xfwm4.log");
	StartLullaway();
	std::optional<WindowInfo> icon;
	ASSERT_TRUE(WaitUntil([&] {
		icon = fX->FindViewable(kTrayTitle);
		return icon && fX->ShowsDrawing(*icon);
	})) << "the icon never showed in a window of its own";
	int desktopPixels = 0;
	int greyPixels = 0;
	uint32_t desktop = 0;
	// The compositor paints the window a little after it maps. It paints
	// the desktop itself (not from the root window's colour): what it is is
	// read from the screen beside the window.
	bool clear = WaitUntil(
	    [&] {
		    std::optional<Image> beside = fX->Capture(icon->x - 4, icon->CenterY(), 1, 1);
		    std::optional<Image> shot = fX->Capture(icon->x, icon->y, icon->width, icon->height);
		    if (!shot || !beside)
			    return false;
		    desktop = beside->At(0, 0) & 0xffffff;
		    desktopPixels = 0;
		    greyPixels = 0;
		    for (uint32_t pixel : shot->pixels) {
			    desktopPixels += (pixel & 0xffffff) == desktop;
			    greyPixels += (pixel & 0xffffff) == kViewGrey;
		    }
		    return greyPixels == 0 && desktopPixels > icon->width * icon->height / 4;
	    },
	    10s);
	Shot("own-window");
	EXPECT_NE(desktop, kViewGrey);
	EXPECT_TRUE(clear) << desktopPixels << " pixels of the desktop (" << std::hex << desktop
	                   << std::dec << "), " << greyPixels << " grey";
}

} // namespace
