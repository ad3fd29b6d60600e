// Lullaway on desktops whose panel shows StatusNotifierItems: a real panel
// (xfce4-panel with its tray plugin, on Xvfb with a session bus of the
// test's own) shows the icon and its menu, and the menu's items do what
// they do; Waybar's tray under a headless sway shows it too, and loses it
// on Quit...; with trayer and a stand-in watcher, the icon moves between
// the bus and the XEmbed tray as the watcher goes and comes back, answers
// late or never lists it.
#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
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

	// Grows the box to hold a point.
	void Take(int x, int y)
	{
		if (Empty()) {
			left = right = x;
			top = bottom = y;
			return;
		}
		left = std::min(left, x);
		right = std::max(right, x);
		top = std::min(top, y);
		bottom = std::max(bottom, y);
	}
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
			LW_MISSING_TOOL("Xvfb is not installed (scripts/install-deps installs it)");
		if (access(testsupport::PrivateBus::kDaemon, X_OK) != 0)
			LW_MISSING_TOOL("dbus-daemon is not installed (scripts/install-deps installs it)");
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
			LW_MISSING_TOOL("xfce4-panel is not installed (scripts/install-deps installs it)");
		std::string folder = ConfigDir() + "/xfce4/xfconf/xfce-perchannel-xml";
		ASSERT_EQ(e2e::Run({"mkdir", "-p", folder}), 0);
		std::ofstream(folder + "/xfce4-panel.xml") << kPanelConfig;
		// No accessibility bus: GTK would start one on the test's bus, for
		// nothing the test looks at.
		std::map<std::string, std::string> environment = Environment();
		environment["NO_AT_BRIDGE"] = "1";
		ASSERT_TRUE(fXfconf.Start({kXfconfd}, environment, fTemp / "xfconfd.log"));
		// Its window manager too, which decides who gets the focus; without
		// one the focus goes untested, which under CI is a broken set-up.
		bool managed = !FindProgram("xfwm4").empty();
		ASSERT_TRUE(managed || !testsupport::MissingToolsFail())
		    << "xfwm4 is not installed (scripts/install-deps installs it)";
		if (managed) {
			ASSERT_NO_FATAL_FAILURE(StartXfwm4(&fWindowManager, environment));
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
		for (int y = 0; y < kPanelHeight; y++) {
			// The panel's own colour on this row, far right where no icon is.
			uint32_t panel = strip->At(strip->width - 1, y) & 0xffffff;
			for (int x = 0; x < strip->width; x++) {
				uint32_t pixel = strip->At(x, y) & 0xffffff;
				if (pixel == (fEmptyPanel->At(x, y) & 0xffffff) || pixel == panel)
					continue;
				box.Take(x, y);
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
		for (int y = 0; y < area->height; y++) {
			for (int x = 0; x < area->width; x++) {
				if ((area->At(x, y) & 0xffffff) == 0)
					continue;
				box.Take(x, kPanelHeight + 1 + y);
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

	// A stand-in watcher with a host, in fWatcher.
	void StartWatcher()
	{
		fWatcher = std::make_unique<testsupport::StandInWatcher>(fBus.Address(), true);
		ASSERT_TRUE(fWatcher->Ok());
	}

	// Whether the item comes to be registered, once, with fWatcher.
	bool RegisteredOnce()
	{
		testsupport::StandInWatcher* watcher = fWatcher.get();
		return testsupport::Until({watcher}, [&] { return watcher->Registered().size() == 1; });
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
	uint32_t revision = 0;
	testsupport::MenuNode root;
	ASSERT_TRUE(testsupport::ReadMenuLayout(fWatch->Get(), item, "/MenuBar", &revision, &root));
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
	// Its button, at its bottom right, closes it once a person has read it:
	// an alert takes no input in its first 750 ms on screen, so the button
	// is clicked until the alert goes, a click that came too soon dropped.
	bool closed = false;
	for (int click = 0; click < 20 && !closed; click++) {
		Click(about->x + about->width - 10 - 40, about->y + about->height - 10 - 12, 1);
		closed = WaitUntil([&] { return !fX->FindViewable(kAlertTitle).has_value(); }, 1s);
	}
	EXPECT_TRUE(closed) << "the About box's button did not close it";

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
	ASSERT_NO_FATAL_FAILURE(StartWatcher());
	StartLullaway();
	testsupport::StandInWatcher* watcher = fWatcher.get();
	ASSERT_TRUE(RegisteredOnce()) << "never registered";
	// On the bus: nothing docked into trayer.
	EXPECT_FALSE(IconDockedInTrayer());

	// The watcher goes: the icon docks into trayer.
	fWatcher.reset();
	EXPECT_TRUE(WaitUntil([this] { return IconDockedInTrayer(); }, 10s))
	    << "the icon did not dock when the watcher went";
	Shot("docked");

	// It comes back: registered with again, and out of trayer.
	ASSERT_NO_FATAL_FAILURE(StartWatcher());
	watcher = fWatcher.get();
	ASSERT_TRUE(RegisteredOnce()) << "not registered with the new watcher";
	EXPECT_TRUE(testsupport::Until({watcher}, [&] { return !IconDockedInTrayer(); }))
	    << "the icon stayed in trayer";
}

// A watcher that answers after the host's second: the icon docks into
// trayer meanwhile, and leaves it as soon as the watcher lists the item, so
// that it never stays in both; one that takes the item and never lists it
// gets it registered once more, then leaves it in trayer, and the host's
// log says why.
TEST_F(StatusNotifierDesktopTest, AWatcherThatAnswersLateTakesTheIconOutOfTrayer)
{
	ASSERT_NO_FATAL_FAILURE(StartTrayer());
	fWatcher = std::make_unique<testsupport::StandInWatcher>(fBus.Address(), true, true);
	ASSERT_TRUE(fWatcher->Ok());
	StartLullaway();
	testsupport::StandInWatcher* watcher = fWatcher.get();
	ASSERT_TRUE(testsupport::Until({watcher}, [&] { return IconDockedInTrayer(); }))
	    << "the icon did not dock while the watcher kept silent";
	Shot("docked");
	watcher->AnswerLate();
	EXPECT_TRUE(testsupport::Until({watcher}, [&] { return !IconDockedInTrayer(); }))
	    << "the icon stays in trayer while the watcher lists it";
	EXPECT_EQ(watcher->Listed().size(), 1u);
}

TEST_F(StatusNotifierDesktopTest, AWatcherThatNeverListsTheIconLeavesItInTrayer)
{
	ASSERT_NO_FATAL_FAILURE(StartTrayer());
	fWatcher = std::make_unique<testsupport::StandInWatcher>(
	    fBus.Address(), true, false, testsupport::StandInWatcher::Listing::kNever);
	ASSERT_TRUE(fWatcher->Ok());
	StartLullaway();
	testsupport::StandInWatcher* watcher = fWatcher.get();
	EXPECT_TRUE(testsupport::Until(
	    {watcher}, [&] { return IconDockedInTrayer(); }, 20s))
	    << "the icon did not dock though the watcher never listed it";
	EXPECT_EQ(watcher->Registered().size(), 2u);
	EXPECT_NE(HostSaid().find("the watcher does not list \"Lullaway\" after 2 registrations"),
	    std::string::npos)
	    << HostSaid();
	Shot("docked");
}

// The desktop's dpi changes while the icon is on the bus: when the watcher
// goes, the icon's own window shows it at the new scale.
TEST_F(StatusNotifierDesktopTest, TheIconBackFromTheBusShowsAtTheDesktopsNewDpi)
{
	ASSERT_FALSE(FindProgram("xrdb").empty())
	    << "xrdb is not installed (scripts/install-deps installs it)";
	StartLullaway();
	std::optional<WindowInfo> own;
	ASSERT_TRUE(WaitUntil([&] {
		own = fX->FindViewable(kTrayTitle);
		return own && own->width == 16;
	})) << "the icon never showed in a window of its own";
	ASSERT_NO_FATAL_FAILURE(StartWatcher());
	testsupport::StandInWatcher* watcher = fWatcher.get();
	ASSERT_TRUE(RegisteredOnce()) << "never registered";
	ASSERT_TRUE(testsupport::Until({watcher}, [&] { return !fX->FindViewable(kTrayTitle); }));

	std::string resources = "Xft.dpi: 192\n";
	ASSERT_TRUE(WriteFile(fTemp / "Xresources", {resources.begin(), resources.end()}));
	ASSERT_EQ(e2e::Run({"xrdb", "-merge", fTemp / "Xresources"}, {{"DISPLAY", fXvfb.Display()}},
	              fTemp / "xrdb.log", 20s),
	    0);
	fWatcher.reset();
	EXPECT_TRUE(WaitUntil([&] {
		own = fX->FindViewable(kTrayTitle);
		return own && own->width == 32 && own->height == 32 &&
		       own->x + own->width == fX->ScreenWidth() && fX->ShowsDrawing(*own);
	})) << "the icon came back "
	    << (own ? own->width : 0) << " pixels wide";
	Shot("icon");
}

// A panel that asks for the menu itself (ContextMenu) gets the view's own
// pop-up menu where it says, or at the pointer when it says (0, 0).
TEST_F(StatusNotifierDesktopTest, ContextMenuOpensTheViewsMenuWhereThePanelSays)
{
	ASSERT_NO_FATAL_FAILURE(StartWatcher());
	StartLullaway();
	testsupport::StandInWatcher* watcher = fWatcher.get();
	ASSERT_TRUE(RegisteredOnce()) << "never registered";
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

namespace {

// Waybar's tray under a headless sway, where a new user first met no icon at
// all. sway will not run as root, so when the test is root the compositor,
// the bar and the screenshots run as "nobody"; the session bus, of the test's
// own, lets in both users.
constexpr int kSwayWidth = 640;
constexpr int kBarHeight = 24;
constexpr int kBarIconSize = 16;
constexpr uint32_t kBarColour = 0x204080;

// A PPM file (as grim writes it) as an image, or nothing.
std::optional<Image> ReadPpm(const std::vector<uint8_t>& bytes)
{
	std::string text(bytes.begin(), bytes.end());
	int width = 0;
	int height = 0;
	int maximum = 0;
	int consumed = 0;
	if (sscanf(text.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &consumed) != 3 ||
	    maximum != 255 || width <= 0 || height <= 0)
		return std::nullopt;
	size_t start = static_cast<size_t>(consumed) + 1; // one white space after the header
	size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
	if (bytes.size() < start + count * 3)
		return std::nullopt;
	Image image;
	image.width = width;
	image.height = height;
	for (size_t i = 0; i < count; i++) {
		const uint8_t* rgb = &bytes[start + i * 3];
		image.pixels.push_back(0xff000000u | rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
	}
	return image;
}

// Whether someone other than `except` called GetLayout and had its answer,
// in dbus-monitor's words.
bool LayoutFetched(const std::string& log, const std::string& except)
{
	auto field = [](const std::string& line, const std::string& name) {
		size_t at = line.find(" " + name + "=");
		if (at == std::string::npos)
			return std::string();
		at += name.size() + 2;
		return line.substr(at, line.find_first_of(" ;", at) - at);
	};
	std::vector<std::string> lines;
	for (size_t at = 0; at < log.size();) {
		size_t end = std::min(log.find('\n', at), log.size());
		lines.push_back(log.substr(at, end - at));
		at = end + 1;
	}
	for (const std::string& call : lines) {
		std::string sender = field(call, "sender");
		if (call.rfind("method call ", 0) != 0 ||
		    call.find("member=GetLayout") == std::string::npos || sender == except)
			continue;
		for (const std::string& answer : lines) {
			if (answer.rfind("method return ", 0) == 0 && field(answer, "destination") == sender &&
			    field(answer, "reply_serial") == field(call, "serial"))
				return true;
		}
	}
	return false;
}

using Pixmap = testsupport::IconImage;

// What in the bar is not the bar's colour.
Box IconsIn(const Image& bar)
{
	Box box;
	for (int y = 0; y < bar.height; y++) {
		for (int x = 0; x < bar.width; x++) {
			if ((bar.At(x, y) & 0xffffff) == kBarColour)
				continue;
			box.Take(x, y);
		}
	}
	return box;
}

// How many pixels of the icon in the bar differ from the image laid over
// the bar's colour, aligned by what of each is not the bar or transparent;
// -1 when there is no icon or its extent is not the image's.
int Differing(const Image& bar, const Pixmap& image)
{
	if (image.height != kBarIconSize ||
	    image.bytes.size() != static_cast<size_t>(kBarIconSize * kBarIconSize * 4))
		return -1;
	auto pixel = [&](int x, int y) {
		return &image.bytes[static_cast<size_t>(y * kBarIconSize + x) * 4];
	};
	Box drawn;
	for (int y = 0; y < kBarIconSize; y++) {
		for (int x = 0; x < kBarIconSize; x++) {
			if (pixel(x, y)[0] == 0)
				continue;
			drawn.Take(x, y);
		}
	}
	Box icon = IconsIn(bar);
	if (icon.Empty() || drawn.Empty() || icon.right - icon.left != drawn.right - drawn.left ||
	    icon.bottom - icon.top != drawn.bottom - drawn.top)
		return -1;
	int differing = 0;
	for (int y = drawn.top; y <= drawn.bottom; y++) {
		for (int x = drawn.left; x <= drawn.right; x++) {
			const uint8_t* argb = pixel(x, y);
			uint32_t expected = argb[0] == 0 ? kBarColour : argb[1] << 16 | argb[2] << 8 | argb[3];
			uint32_t shown = bar.At(icon.left + x - drawn.left, icon.top + y - drawn.top);
			for (int shift : {16, 8, 0}) {
				if (std::abs(static_cast<int>((expected >> shift) & 0xff) -
				             static_cast<int>((shown >> shift) & 0xff)) > 8) {
					differing++;
					break;
				}
			}
		}
	}
	return differing;
}

class WaybarTrayTest : public StatusNotifierDesktopTest {
protected:
	void SetUp() override
	{
		for (const char* program : {"sway", "waybar", "grim", "dbus-monitor"}) {
			if (FindProgram(program).empty())
				LW_MISSING_TOOL(
				    std::string(program) + " is not installed (scripts/install-deps installs it)");
		}
		if (!Xvfb::Available() || access(testsupport::PrivateBus::kDaemon, X_OK) != 0)
			LW_MISSING_TOOL("Xvfb or dbus-daemon is not installed");
		ASSERT_NO_FATAL_FAILURE(ChooseUser());
		if (IsSkipped())
			return;
		ASSERT_FALSE(fWayland.Path().empty());
		for (const char* folder : {"runtime", "config", "home"})
			ASSERT_EQ(mkdir((fTemp / folder).c_str(), 0700), 0);
		for (const char* folder : {"runtime", "home"})
			ASSERT_EQ(mkdir((fWayland / folder).c_str(), 0700), 0);
		for (const char* path : {"", "/runtime", "/home"})
			ASSERT_EQ(chown((fWayland.Path() + path).c_str(), fUid, fGid), 0);
		ASSERT_NO_FATAL_FAILURE(StartBus());
		ASSERT_NO_FATAL_FAILURE(StartDisplay(320, 240));
		ASSERT_NO_FATAL_FAILURE(StartSwayAndWaybar());
	}

	void TearDown() override
	{
		if (HasFailure())
			BarShot("failure");
		StatusNotifierDesktopTest::TearDown();
		fWaybar.Stop();
		fSway.Stop();
		fMonitor.Stop();
		fDaemon.Stop();
		if (HasFailure()) {
			for (const char* log : {"sway.log", "waybar.log"}) {
				std::optional<std::vector<uint8_t>> said = ReadFile(fTemp / log);
				if (said)
					printf("%s:\n%.*s\n", log, static_cast<int>(said->size()),
					    reinterpret_cast<const char*>(said->data()));
			}
		}
	}

	// The program and its host on the test's display, and on the test's bus.
	std::map<std::string, std::string> Environment() const override
	{
		std::map<std::string, std::string> environment = SessionBusTest::Environment();
		environment["DBUS_SESSION_BUS_ADDRESS"] = fAddress;
		return environment;
	}

	// sway does not run as root: then its user is "nobody".
	void ChooseUser()
	{
		fUid = getuid();
		fGid = getgid();
		const passwd* self = getpwuid(fUid);
		fUserNames = {self != nullptr ? self->pw_name : std::to_string(fUid)};
		if (fUid != 0)
			return;
		const passwd* nobody = getpwnam("nobody");
		if (nobody == nullptr || FindProgram("setpriv").empty())
			LW_MISSING_TOOL("sway refuses to run as root, and there is no user \"nobody\" or no "
			                "setpriv to run it as another user");
		fUid = nobody->pw_uid;
		fGid = nobody->pw_gid;
		fUserNames.push_back(nobody->pw_name);
	}

	// A command run as sway's user, and told to end when the test ends.
	std::vector<std::string> AsUser(const std::vector<std::string>& command) const
	{
		if (fUid == getuid())
			return command;
		std::vector<std::string> argv = {"setpriv", "--reuid=" + std::to_string(fUid),
		    "--regid=" + std::to_string(fGid), "--clear-groups", "--pdeathsig", "TERM", "--"};
		argv.insert(argv.end(), command.begin(), command.end());
		return argv;
	}

	// A bus both users may reach, and a monitor that sees the menu's calls.
	void StartBus()
	{
		std::string config = fWayland / "bus.conf";
		std::string socket = fWayland / "bus";
		std::ofstream file(config);
		file << "<busconfig>\n  <type>session</type>\n  <listen>unix:path=" << socket
		     << "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n";
		for (const std::string& name : fUserNames)
			file << "    <allow user=\"" << name << "\"/>\n";
		file << "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
		     << "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n"
		     << "</busconfig>\n";
		file.close();
		ASSERT_TRUE(file);
		ASSERT_TRUE(
		    fDaemon.Start({testsupport::PrivateBus::kDaemon, "--config-file=" + config, "--nofork"},
		        {}, fTemp / "dbus.log"));
		fAddress = "unix:path=" + socket;
		ASSERT_TRUE(WaitUntil([&] { return access(socket.c_str(), F_OK) == 0; }, 10s))
		    << "the bus never listened";
		fWatch = std::make_unique<testsupport::Connection>(fAddress);
		ASSERT_TRUE(fWatch->Started());
		ASSERT_TRUE(fMonitor.Start({"dbus-monitor", "--address", fAddress, "--monitor",
		                               "type='method_call',interface='com.canonical.dbusmenu'",
		                               "type='method_return'", "type='error'"},
		    {}, MonitorLog()));
		// The monitor lets go of its name once it monitors.
		ASSERT_TRUE(
		    WaitUntil([&] { return MonitorSaid().find("NameLost") != std::string::npos; }, 10s))
		    << "dbus-monitor did not start";
	}

	std::map<std::string, std::string> WaylandEnvironment() const
	{
		return {{"XDG_RUNTIME_DIR", fWayland / "runtime"}, {"HOME", fWayland / "home"},
		    {"XDG_CONFIG_HOME", fWayland / "home"}, {"DBUS_SESSION_BUS_ADDRESS", fAddress},
		    {"WAYLAND_DISPLAY", fWaylandDisplay}, {"DISPLAY", ""}, {"NO_AT_BRIDGE", "1"},
		    {"WLR_BACKENDS", "headless"}, {"WLR_LIBINPUT_NO_DEVICES", "1"},
		    {"WLR_RENDERER", "pixman"}, {"GDK_BACKEND", "wayland"}};
	}

	// A file in sway's folder that its user reads, whatever the umask.
	void WriteForUser(const std::string& name, const std::string& text)
	{
		std::string path = fWayland / name;
		ASSERT_TRUE(WriteFile(path, std::vector<uint8_t>(text.begin(), text.end())));
		ASSERT_EQ(chown(path.c_str(), fUid, fGid), 0);
	}

	// The socket sway made in its runtime folder, or "".
	std::string WaylandSocket() const
	{
		std::string found;
		DIR* folder = opendir((fWayland / "runtime").c_str());
		if (folder == nullptr)
			return found;
		while (dirent* entry = readdir(folder)) {
			std::string name = entry->d_name;
			if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos)
				found = name;
		}
		closedir(folder);
		return found;
	}

	void StartSwayAndWaybar()
	{
		// One output, no X server; one bar along its top with only the
		// tray, in a colour of its own.
		char colour[8];
		snprintf(colour, sizeof(colour), "#%06x", kBarColour);
		ASSERT_NO_FATAL_FAILURE(WriteForUser("sway.config",
		    "xwayland disable\noutput * mode " + std::to_string(kSwayWidth) + "x480\n"));
		ASSERT_NO_FATAL_FAILURE(WriteForUser(
		    "waybar.json", "{\"position\": \"top\", \"height\": " + std::to_string(kBarHeight) +
		                       ", \"modules-right\": [\"tray\"], \"tray\": {\"icon-size\": " +
		                       std::to_string(kBarIconSize) + "}}\n"));
		ASSERT_NO_FATAL_FAILURE(
		    WriteForUser("waybar.css", "* { border: none; border-radius: 0; min-height: 0; }\n"
		                               "window#waybar { background: " +
		                                   std::string(colour) + "; }\n"));
		ASSERT_TRUE(fSway.Start(AsUser({"sway", "-c", fWayland / "sway.config"}),
		    WaylandEnvironment(), fTemp / "sway.log"));
		ASSERT_TRUE(WaitUntil(
		    [&] {
			    fWaylandDisplay = WaylandSocket();
			    return !fWaylandDisplay.empty() || !fSway.Running();
		    },
		    20s));
		ASSERT_FALSE(fWaylandDisplay.empty()) << "sway did not start";
		ASSERT_TRUE(fWaybar.Start(
		    AsUser({"waybar", "-c", fWayland / "waybar.json", "-s", fWayland / "waybar.css"}),
		    WaylandEnvironment(), fTemp / "waybar.log"));
		// The bar's tray takes the watcher's name and registers as its host;
		// the bar is drawn.
		ASSERT_TRUE(WaitUntil([this] { return HostRegistered(); }, 20s))
		    << "Waybar's tray never took the watcher's name with a host";
		ASSERT_TRUE(WaitUntil(
		    [&] {
			    std::optional<Image> bar = Bar();
			    return bar && (bar->At(kSwayWidth / 2, kBarHeight / 2) & 0xffffff) == kBarColour;
		    },
		    20s))
		    << "the bar never showed";
	}

	bool HostRegistered()
	{
		int registered = 0;
		return HasOwner(testsupport::kWatcherName) &&
		       sd_bus_get_property_trivial(fWatch->Get(), testsupport::kWatcherName,
		           "/StatusNotifierWatcher", testsupport::kWatcherName,
		           "IsStatusNotifierHostRegistered", nullptr, 'b', &registered) >= 0 &&
		       registered != 0;
	}

	// The bar as grim sees it.
	std::optional<Image> Bar()
	{
		std::string path = fWayland / "bar.ppm";
		unlink(path.c_str());
		std::string geometry =
		    "0,0 " + std::to_string(kSwayWidth) + "x" + std::to_string(kBarHeight);
		if (e2e::Run(AsUser({"grim", "-t", "ppm", "-g", geometry, path}), WaylandEnvironment(),
		        fTemp / "grim.log", 20s) != 0)
			return std::nullopt;
		std::optional<std::vector<uint8_t>> bytes = ReadFile(path);
		return bytes ? ReadPpm(*bytes) : std::nullopt;
	}

	// The whole screen, for a person to look at, next to the X screenshots.
	void BarShot(const std::string& what)
	{
		if (fWaylandDisplay.empty())
			return;
		const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
		std::string name = std::string(test->test_suite_name()) + "." + test->name() + "-" + what;
		std::string path = fWayland / "shot.png";
		std::optional<std::vector<uint8_t>> png;
		if (e2e::Run(AsUser({"grim", path}), WaylandEnvironment(), fTemp / "grim.log", 20s) == 0)
			png = ReadFile(path);
		EXPECT_TRUE(png && WriteFile(std::string(LW_E2E_SHOTS) + "/" + name + ".png", *png))
		    << "no screenshot of sway";
	}

	std::string MonitorLog() const { return fTemp / "monitor.log"; }
	std::string MonitorSaid() const
	{
		std::optional<std::vector<uint8_t>> log = ReadFile(MonitorLog());
		return log ? std::string(log->begin(), log->end()) : std::string();
	}

	testsupport::TempDir fWayland{"lw-e2e-sway"};
	uid_t fUid = 0;
	gid_t fGid = 0;
	std::vector<std::string> fUserNames;
	std::string fAddress;
	std::string fWaylandDisplay;
	Process fDaemon;
	Process fMonitor;
	Process fSway;
	Process fWaybar;
};

TEST_F(WaybarTrayTest, TheIconShowsInWaybarsTrayWithItsMenuAndQuitTakesItAway)
{
	StartLullaway();
	ASSERT_TRUE(WaitUntil([this] { return Registered().size() == 1; }, 20s))
	    << "the icon was never registered with Waybar's watcher";
	std::string item = Registered()[0].substr(0, Registered()[0].find('/'));

	// The icon shows in the bar: the item's image at the tray's size over
	// the bar, its colours as drawn and the view's background see-through.
	// (The view may draw again after its first drawing, so the image is
	// read again with each look.)
	int differing = -1;
	ASSERT_TRUE(WaitUntil(
	    [&] {
		    std::optional<Image> bar = Bar();
		    std::vector<Pixmap> images = testsupport::ReadIconPixmaps(fWatch->Get(), item);
		    auto image = std::find_if(images.begin(), images.end(),
		        [](const Pixmap& candidate) { return candidate.width == kBarIconSize; });
		    differing = bar && image != images.end() ? Differing(*bar, *image) : -1;
		    return differing == 0;
	    },
	    20s))
	    << "the icon is not in Waybar's tray as the item draws it (" << differing
	    << " pixels differ; -1: none there, or not of the item's extent)";
	BarShot("icon");

	// Waybar built its menu from the item's layout, without a click.
	sd_bus_message* reply = nullptr;
	ASSERT_GE(sd_bus_get_property(fWatch->Get(), item.c_str(), "/StatusNotifierItem",
	              "org.kde.StatusNotifierItem", "Menu", nullptr, &reply, "o"),
	    0);
	const char* path = nullptr;
	ASSERT_GE(sd_bus_message_read(reply, "o", &path), 0);
	std::string menu = path;
	sd_bus_message_unref(reply);
	const char* self = nullptr;
	ASSERT_GE(sd_bus_get_unique_name(fWatch->Get(), &self), 0);
	EXPECT_TRUE(WaitUntil([&] { return LayoutFetched(MonitorSaid(), self); }, 10s))
	    << "Waybar never had the menu's layout";

	// Quit..., chosen from the exported menu as a panel does: the icon goes
	// from the bar, its name from the bus, and no process is left.
	uint32_t revision = 0;
	testsupport::MenuNode root;
	ASSERT_TRUE(testsupport::ReadMenuLayout(fWatch->Get(), item, menu, &revision, &root));
	auto quit = std::find_if(root.children.begin(), root.children.end(),
	    [](const testsupport::MenuNode& node) { return node.label == "Quit..."; });
	ASSERT_NE(quit, root.children.end()) << "no Quit... in the menu";
	sd_bus_error failure = SD_BUS_ERROR_NULL;
	ASSERT_GE(
	    sd_bus_call_method(fWatch->Get(), item.c_str(), menu.c_str(), "com.canonical.dbusmenu",
	        "Event", &failure, nullptr, "isvu", quit->id, "clicked", "i", 0, 0u),
	    0)
	    << failure.message;
	sd_bus_error_free(&failure);
	EXPECT_TRUE(WaitUntil([this] { return Hosts().empty(); }, 20s))
	    << "the tray host still runs after Quit...";
	EXPECT_TRUE(WaitUntil([this] { return Registered().empty(); }, 10s));
	EXPECT_FALSE(HasOwner(item.c_str()));
	EXPECT_TRUE(WaitUntil(
	    [&] {
		    std::optional<Image> bar = Bar();
		    return bar && IconsIn(*bar).Empty();
	    },
	    10s))
	    << "the icon is still in Waybar's tray";
	BarShot("quit");
	EXPECT_TRUE(FindProcesses("lullaway", "XDG_RUNTIME_DIR", RuntimeDir()).empty());
}

} // namespace
