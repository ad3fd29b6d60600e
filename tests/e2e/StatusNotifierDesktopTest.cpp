// Lullaway on desktops whose panel shows StatusNotifierItems: a real panel
// (xfce4-panel with its tray plugin, on Xvfb with a session bus of the
// test's own) shows the icon and its menu, and the menu's items do what
// they do; with trayer and a stand-in watcher, the icon moves between the
// bus and the XEmbed tray as the watcher goes and comes back.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "E2ESupport.h"
#include "SessionBusTest.h"
#include "StandInWatcher.h"
#include "XClient.h"

using namespace e2e;

namespace {

const char* const kTrayTitle = "Deskbar tray";
const char* const kAlertTitle = "about";
const char* const kMenuTitle = "Pop";
const char* const kSettingsTitle = "Lullaway Settings";
const char* const kXfconfd = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";
constexpr int kPanelHeight = 27; // its size and a border

// One panel along the top of the screen with nothing but the tray plugin.
const char* const kPanelConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";

struct Box {
	int left = 0;
	int top = 0;
	int right = -1;
	int bottom = -1;
	bool Empty() const { return right < left; }
	int CenterX() const { return (left + right) / 2; }
	int CenterY() const { return (top + bottom) / 2; }
};

bool Dark(uint32_t pixel)
{
	int red = (pixel >> 16) & 0xff;
	int green = (pixel >> 8) & 0xff;
	int blue = pixel & 0xff;
	return red * 3 + green * 6 + blue < 100 * 10;
}

class StatusNotifierDesktopTest : public SessionBusTest {
protected:
	StatusNotifierDesktopTest() : SessionBusTest("lw-e2e-sni") {}

	void SetUp() override
	{
		if (!Xvfb::Available())
			GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
		if (access(testsupport::PrivateBus::kDaemon, X_OK) != 0)
			GTEST_SKIP() << "dbus-daemon is not installed (scripts/install-deps installs it)";
		ASSERT_FALSE(FindProgram("xdotool").empty())
		    << "xdotool is not installed (scripts/install-deps installs it)";
		ASSERT_NO_FATAL_FAILURE(StartBusAndDisplay(800, 600));
	}

	void TearDown() override
	{
		EndTheHost();
		fWatcher.reset();
		fPanel.Stop();
		fWindowManager.Stop();
		fXfconf.Stop();
		fTray.Stop();
		fWatch.reset();
		fX.reset();
		fXvfb.Stop();
	}

	// The items the panel's watcher holds.
	std::vector<std::string> Registered()
	{
		std::vector<std::string> items;
		char** strv = nullptr;
		if (sd_bus_get_property_strv(fWatch->Get(), testsupport::kWatcherName,
		        "/StatusNotifierWatcher", testsupport::kWatcherName,
		        "RegisteredStatusNotifierItems", nullptr, &strv) < 0)
			return items;
		for (char** at = strv; at != nullptr && *at != nullptr; at++) {
			items.push_back(*at);
			free(*at);
		}
		free(strv);
		return items;
	}

	void StartXfcePanel()
	{
		if (FindProgram("xfce4-panel").empty() || access(kXfconfd, X_OK) != 0)
			GTEST_SKIP() << "xfce4-panel is not installed (scripts/install-deps installs it)";
		std::string folder = ConfigDir() + "/xfce4/xfconf/xfce-perchannel-xml";
		ASSERT_EQ(e2e::Run({"mkdir", "-p", folder}), 0);
		std::ofstream(folder + "/xfce4-panel.xml") << kPanelConfig;
		// No accessibility bus: GTK would start one on the test's bus, for
		// nothing the test looks at.
		std::map<std::string, std::string> environment = Environment();
		environment["NO_AT_BRIDGE"] = "1";
		ASSERT_TRUE(fXfconf.Start({kXfconfd}, environment, fTemp / "xfconfd.log"));
		// Its window manager too, which decides who gets the focus.
		if (!FindProgram("xfwm4").empty()) {
			ASSERT_TRUE(fWindowManager.Start(
			    {"xfwm4", "--compositor=off"}, environment, fTemp / "xfwm4.log"));
		}
		ASSERT_TRUE(fPanel.Start({"xfce4-panel"}, environment, fTemp / "panel.log"));
		// The tray plugin runs as a process of its own and owns the watcher.
		ASSERT_TRUE(WaitUntil([this] { return HasOwner(testsupport::kWatcherName); }, 30s))
		    << "the panel's tray never took the watcher's name";
	}

	void StartTrayer()
	{
		ASSERT_FALSE(FindProgram("trayer").empty())
		    << "trayer is not installed (scripts/install-deps installs it)";
		ASSERT_TRUE(fTray.Start({"trayer", "--edge", "top", "--align", "right", "--widthtype",
		                            "request", "--height", "24", "--SetDockType", "true"},
		    {{"DISPLAY", fXvfb.Display()}}));
		ASSERT_TRUE(WaitUntil([this] { return fX->SelectionOwner("_NET_SYSTEM_TRAY_S0") != 0; }))
		    << "trayer never took _NET_SYSTEM_TRAY_S0";
	}

	// A click as a person makes it: the button held for a moment.
	void Click(int x, int y, int button)
	{
		Xdotool({"mousemove", std::to_string(x), std::to_string(y), "mousedown",
		    std::to_string(button), "sleep", "0.1", "mouseup", std::to_string(button)});
	}

	// The panel strip as it is now, for IconsInPanel() to compare with.
	void RememberPanel() { fEmptyPanel = fX->Capture(0, 0, fX->ScreenWidth(), kPanelHeight); }

	// What of the panel strip differs from when it was remembered: the
	// icons that came since.
	Box IconsInPanel()
	{
		Box box;
		std::optional<Image> strip = fX->Capture(0, 0, fX->ScreenWidth(), kPanelHeight);
		if (!strip || !fEmptyPanel)
			return box;
		box.left = strip->width;
		box.top = kPanelHeight;
		for (int y = 0; y < kPanelHeight; y++) {
			// The panel's own colour on this row, far right where no icon is.
			uint32_t panel = strip->At(strip->width - 1, y) & 0xffffff;
			for (int x = 0; x < strip->width; x++) {
				uint32_t pixel = strip->At(x, y) & 0xffffff;
				if (pixel == (fEmptyPanel->At(x, y) & 0xffffff) || pixel == panel)
					continue;
				box.left = std::min(box.left, x);
				box.right = std::max(box.right, x);
				box.top = std::min(box.top, y);
				box.bottom = std::max(box.bottom, y);
			}
		}
		return box;
	}

	// The menu that opened below the panel: what is not the black screen.
	Box MenuBelowPanel()
	{
		Box box;
		std::optional<Image> area = fX->Capture(0, kPanelHeight + 1, 400, 300);
		if (!area)
			return box;
		box.left = area->width;
		box.top = area->height;
		for (int y = 0; y < area->height; y++) {
			for (int x = 0; x < area->width; x++) {
				if ((area->At(x, y) & 0xffffff) == 0)
					continue;
				box.left = std::min(box.left, x);
				box.right = std::max(box.right, x);
				box.top = std::min(box.top, kPanelHeight + 1 + y);
				box.bottom = std::max(box.bottom, kPanelHeight + 1 + y);
			}
		}
		return box;
	}

	// The items of the menu below the panel: the centres of the bands of
	// rows inside it that hold dark pixels (the labels).
	std::vector<int> MenuItems()
	{
		std::vector<int> centres;
		Box menu = MenuBelowPanel();
		if (menu.Empty() || menu.right - menu.left < 20 || menu.bottom - menu.top < 20)
			return centres;
		TextLines(menu.left + 3, menu.top + 3, menu.right - menu.left - 5,
		    menu.bottom - menu.top - 5, &centres);
		return centres;
	}

	// A right-click on the icon: the rows of the menu it opens, three of
	// them once it has shown.
	std::vector<int> OpenMenu(const Box& icon)
	{
		Click(icon.CenterX(), icon.CenterY(), 3);
		std::vector<int> rows;
		EXPECT_TRUE(WaitUntil(
		    [&] {
			    rows = MenuItems();
			    return rows.size() == 3;
		    },
		    10s))
		    << "the menu did not show three items but " << rows.size();
		return rows;
	}

	// The window of that name once it shows and is drawn, or nothing.
	std::optional<WindowInfo> WaitForDrawn(const char* name)
	{
		std::optional<WindowInfo> window;
		if (!WaitUntil(
		        [&] {
			        window = fX->FindViewable(name);
			        return window && fX->ShowsDrawing(*window);
		        },
		        10s))
			return std::nullopt;
		return window;
	}

	// The lines of text in a rectangle of the screen: bands of rows that
	// hold dark pixels, as the items of a menu are.
	int TextLines(int x, int y, int width, int height, std::vector<int>* centres)
	{
		std::optional<Image> area = fX->Capture(x, y, width, height);
		if (!area)
			return 0;
		int lines = 0;
		int start = -1;
		for (int row = 0; row <= area->height; row++) {
			bool dark = false;
			for (int column = 0; row < area->height && column < area->width && !dark; column++)
				dark = Dark(area->At(column, row));
			if (dark && start < 0)
				start = row;
			if (!dark && start >= 0) {
				lines++;
				centres->push_back(y + (start + row - 1) / 2);
				start = -1;
			}
		}
		return lines;
	}

	// The name of the window that has the input focus, as xdotool says.
	std::string FocusedName()
	{
		std::string log = fTemp / "focus.log";
		unlink(log.c_str());
		if (e2e::Run({"xdotool", "getwindowfocus", "getwindowname"}, {{"DISPLAY", fXvfb.Display()}},
		        log, 10s) != 0)
			return "";
		std::optional<std::vector<uint8_t>> said = ReadFile(log);
		std::string name = said ? std::string(said->begin(), said->end()) : "";
		while (!name.empty() && name.back() == '\n')
			name.pop_back();
		return name;
	}

	bool IconDockedInTrayer()
	{
		std::optional<WindowInfo> icon = fX->FindViewable(kTrayTitle);
		return icon && icon->parent != fX->Root();
	}

	std::unique_ptr<testsupport::StandInWatcher> fWatcher;
	Process fXfconf;
	Process fPanel;
	Process fWindowManager;
	Process fTray;
	std::optional<Image> fEmptyPanel;
};

TEST_F(StatusNotifierDesktopTest, XfcePanelShowsTheIconAndItsMenuWhoseItemsWork)
{
	ASSERT_NO_FATAL_FAILURE(StartXfcePanel());
	// The panel has drawn itself once its window shows more than a colour.
	ASSERT_TRUE(WaitUntil(
	    [&] {
		    std::optional<Image> strip = fX->Capture(0, 0, fX->ScreenWidth(), kPanelHeight);
		    return strip && strip->At(strip->width / 2, kPanelHeight / 2) != 0xff000000;
	    },
	    20s))
	    << "the panel never showed";
	RememberPanel();
	StartLullaway();
	ASSERT_TRUE(WaitUntil([this] { return Registered().size() == 1; }, 20s))
	    << "the icon was never registered with the panel's watcher";

	// The icon shows in the panel, drawn from its pixmap; the host's own
	// tray window is not docked (the panel takes XEmbed icons too).
	Box icon;
	ASSERT_TRUE(WaitUntil(
	    [&] {
		    icon = IconsInPanel();
		    return icon.right - icon.left >= 11;
	    },
	    10s))
	    << "no icon in the panel";
	int width = icon.right - icon.left + 1;
	int height = icon.bottom - icon.top + 1;
	EXPECT_GE(width, 12);
	EXPECT_LE(width, 24);
	EXPECT_GE(height, 10);
	EXPECT_LE(height, 24);
	EXPECT_FALSE(fX->FindViewable(kTrayTitle).has_value());
	Shot("icon");

	// What the panel reads: the view's three items and the separator.
	std::string item = Registered()[0].substr(0, Registered()[0].find('/'));
	sd_bus_message* reply = nullptr;
	ASSERT_GE(sd_bus_call_method(fWatch->Get(), item.c_str(), "/MenuBar", "com.canonical.dbusmenu",
	              "GetLayout", nullptr, &reply, "iias", 0, -1, 0),
	    0);
	uint32_t revision = 0;
	testsupport::MenuNode root;
	ASSERT_GE(sd_bus_message_read(reply, "u", &revision), 0);
	ASSERT_TRUE(testsupport::ReadMenuNode(reply, &root));
	sd_bus_message_unref(reply);
	std::vector<std::string> labels;
	for (const testsupport::MenuNode& node : root.children)
		labels.push_back(node.type == "separator" ? "-" : node.label);
	EXPECT_EQ(labels, (std::vector<std::string>{"Settings...", "-", "About", "Quit..."}));

	// A right-click opens the menu under the panel: its three items.
	std::vector<int> rows = OpenMenu(icon);
	ASSERT_EQ(rows.size(), 3u);
	Shot("menu");
	// About: the About box opens.
	Click(icon.left + 40, rows[1], 1);
	std::optional<WindowInfo> about = WaitForDrawn(kAlertTitle);
	ASSERT_TRUE(about) << "no About box";
	EXPECT_EQ(about->width, 310);
	if (fWindowManager.Pid() > 0) {
		EXPECT_TRUE(WaitUntil([&] { return FocusedName() == kAlertTitle; }, 10s))
		    << "the About box does not have the focus";
	}
	Shot("about");
	// Its button, at its bottom right, closes it, once a person has read
	// it (an alert takes no input in its first 750 ms on screen).
	std::this_thread::sleep_for(1s);
	Click(about->x + about->width - 10 - 40, about->y + about->height - 10 - 12, 1);
	EXPECT_TRUE(WaitUntil([&] { return !fX->FindViewable(kAlertTitle).has_value(); }, 10s));

	// Settings...: the settings window opens.
	rows = OpenMenu(icon);
	ASSERT_EQ(rows.size(), 3u);
	Click(icon.left + 40, rows[0], 1);
	std::optional<WindowInfo> settings = WaitForDrawn(kSettingsTitle);
	ASSERT_TRUE(settings) << "no settings window";
	if (fWindowManager.Pid() > 0) {
		EXPECT_TRUE(WaitUntil([&] { return FocusedName() == kSettingsTitle; }, 10s))
		    << "the settings window does not have the focus";
	}
	Shot("settings");
	EXPECT_TRUE(fX->SendDeleteWindow(settings->id));
	EXPECT_TRUE(WaitUntil([&] { return !fX->FindViewable(kSettingsTitle).has_value(); }, 10s));

	// Quit...: the icon goes from the panel, its name from the bus, and no
	// process is left.
	rows = OpenMenu(icon);
	ASSERT_EQ(rows.size(), 3u);
	Click(icon.left + 40, rows[2], 1);
	EXPECT_TRUE(WaitUntil([this] { return Hosts().empty(); }, 20s))
	    << "the tray host still runs after Quit...";
	EXPECT_TRUE(WaitUntil([this] { return Registered().empty(); }, 10s));
	EXPECT_TRUE(WaitUntil([this] { return IconsInPanel().Empty(); }, 10s))
	    << "the icon is still in the panel";
}

TEST_F(StatusNotifierDesktopTest, TheIconMovesToTheXEmbedTrayWhenTheWatcherGoesAndBack)
{
	ASSERT_NO_FATAL_FAILURE(StartTrayer());
	fWatcher = std::make_unique<testsupport::StandInWatcher>(fBus.Address(), true);
	ASSERT_TRUE(fWatcher->Ok());
	StartLullaway();
	testsupport::StandInWatcher* watcher = fWatcher.get();
	ASSERT_TRUE(testsupport::Until({watcher}, [&] { return watcher->Registered().size() == 1; }))
	    << "never registered";
	// On the bus: nothing docked into trayer.
	EXPECT_FALSE(IconDockedInTrayer());

	// The watcher goes: the icon docks into trayer.
	fWatcher.reset();
	EXPECT_TRUE(WaitUntil([this] { return IconDockedInTrayer(); }, 10s))
	    << "the icon did not dock when the watcher went";
	Shot("docked");

	// It comes back: registered with again, and out of trayer.
	fWatcher = std::make_unique<testsupport::StandInWatcher>(fBus.Address(), true);
	ASSERT_TRUE(fWatcher->Ok());
	watcher = fWatcher.get();
	ASSERT_TRUE(testsupport::Until({watcher}, [&] { return watcher->Registered().size() == 1; }))
	    << "not registered with the new watcher";
	EXPECT_TRUE(testsupport::Until({watcher}, [&] { return !IconDockedInTrayer(); }))
	    << "the icon stayed in trayer";
}

// A panel that asks for the menu itself (ContextMenu) gets the view's own
// pop-up menu where it says, or at the pointer when it says (0, 0).
TEST_F(StatusNotifierDesktopTest, ContextMenuOpensTheViewsMenuWhereThePanelSays)
{
	fWatcher = std::make_unique<testsupport::StandInWatcher>(fBus.Address(), true);
	ASSERT_TRUE(fWatcher->Ok());
	StartLullaway();
	testsupport::StandInWatcher* watcher = fWatcher.get();
	ASSERT_TRUE(testsupport::Until({watcher}, [&] { return watcher->Registered().size() == 1; }))
	    << "never registered";
	std::string item = watcher->Registered()[0];

	struct Case {
		int x;
		int y;
		int pointerX;
		int pointerY;
		int expectedX;
		int expectedY;
	};
	const Case cases[] = {{300, 200, 10, 10, 300, 200}, {0, 0, 420, 330, 420, 330}};
	for (const Case& c : cases) {
		Xdotool({"mousemove", std::to_string(c.pointerX), std::to_string(c.pointerY)});
		sd_bus_error failure = SD_BUS_ERROR_NULL;
		ASSERT_GE(
		    sd_bus_call_method(fWatch->Get(), item.c_str(), "/StatusNotifierItem",
		        "org.kde.StatusNotifierItem", "ContextMenu", &failure, nullptr, "ii", c.x, c.y),
		    0)
		    << failure.message;
		sd_bus_error_free(&failure);
		std::optional<WindowInfo> menu = WaitForDrawn(kMenuTitle);
		ASSERT_TRUE(menu) << "no menu for ContextMenu(" << c.x << ", " << c.y << ")";
		EXPECT_EQ(menu->x, c.expectedX);
		EXPECT_EQ(menu->y, c.expectedY);
		Shot("context-menu-" + std::to_string(c.x));
		Xdotool({"key", "Escape"});
		ASSERT_TRUE(WaitUntil([&] { return !fX->FindViewable(kMenuTitle).has_value(); }, 10s))
		    << "the menu stayed open";
	}
}

} // namespace
