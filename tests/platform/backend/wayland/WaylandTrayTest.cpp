// The tray host on a headless sway with no panel and no X server: the
// program's icon in a window of its own in the output's top right corner (a
// layer surface, no toplevel), and its menu a popup beside it that a person
// chooses from or closes with the pointer.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "E2ESupport.h"
#include "MenuOnScreen.h"
#include "MissingTool.h"
#include "SwaySession.h"

using namespace std::chrono_literals;
using e2e::Settings;
using e2e::WaitUntil;
using waylandtest::MenuBox;
using waylandtest::MenuOn;
using waylandtest::Shot;
using waylandtest::SwaySession;
using waylandtest::Toplevel;

namespace {

// The rows of the icon's menu: Settings..., a separator, About, Quit...
enum MenuRow { kSettingsRow = 0, kAboutRow = 1, kQuitRow = 2 };
constexpr int kSeparatorHeight = 9;
constexpr const char* kAboutTitle = "about";
constexpr const char* kSettingsTitle = "Lullaway Settings";

class WaylandTrayTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		std::string missing = SwaySession::Missing();
		if (!missing.empty())
			LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
		ASSERT_FALSE(fTemp.Path().empty());
		ASSERT_EQ(mkdir(RuntimeDir().c_str(), 0700), 0);
		ASSERT_EQ(mkdir(ConfigDir().c_str(), 0700), 0);
		// The pointer tool runs as sway's user and looks for the files the
		// test leaves for it here.
		ASSERT_EQ(chmod(fTemp.Path().c_str(), 0777), 0);
		mkdir(LW_SHOTS, 0755);
		ASSERT_TRUE(fSway.Start()) << fSway.Log();
	}

	void TearDown() override
	{
		if (HasFailure()) {
			Photograph("failure");
			printf("tray host log:\n%s\nsway log:\n%s\n", HostSaid().c_str(), fSway.Log().c_str());
			for (const char* log : {"waybar.log", "bus.log"}) {
				std::optional<std::vector<uint8_t>> said = e2e::ReadFile(fTemp / log);
				if (said)
					printf("%s:\n%.*s\n", log, static_cast<int>(said->size()),
					    reinterpret_cast<const char*>(said->data()));
			}
		}
		for (pid_t pid : Hosts())
			kill(pid, SIGTERM);
		EXPECT_TRUE(WaitUntil([this] { return Hosts().empty(); }, 10s))
		    << "the tray host did not end on SIGTERM";
		fSway.Stop();
	}

	std::string RuntimeDir() const { return fTemp / "runtime"; }
	std::string ConfigDir() const { return fTemp / "config"; }
	std::string SettingsPath() const { return ConfigDir() + "/Lullaway"; }
	std::string HostSaid() const
	{
		std::optional<std::vector<uint8_t>> log = e2e::ReadFile(fTemp / "host.log");
		return log ? std::string(log->begin(), log->end()) : std::string();
	}
	std::vector<pid_t> Hosts() const
	{
		return e2e::FindProcesses("bdeskbar-host", "XDG_RUNTIME_DIR", RuntimeDir());
	}

	// The program, which installs its item in a host it starts, and ends;
	// the host chooses the compositor by itself.
	void StartLullaway()
	{
		const std::map<std::string, std::string> environment = {{"DISPLAY", ""},
		    {"WAYLAND_DISPLAY", fSway.SocketPath()}, {"XDG_RUNTIME_DIR", RuntimeDir()},
		    {"XDG_CONFIG_HOME", ConfigDir()}, {"BDESKBAR_HOST_LOG", fTemp / "host.log"},
		    {"DBUS_SESSION_BUS_ADDRESS", fBusAddress}, {"BPLATFORM_BACKEND", ""},
		    {"BDESKBAR_HOST", ""}, {"BPLATFORM_SCALE", ""},
		    {"BPLATFORM_COMMANDS", "record:" + (fTemp / "commands")}};
		ASSERT_EQ(e2e::Run({LW_PROGRAM}, environment, fTemp / "lullaway.log", 30s), 0)
		    << "lullaway did not end well";
	}

	// The icon, once it shows; the output as it shows then is what a
	// menu's box shows again once the menu is gone.
	Toplevel WaitForIcon()
	{
		std::optional<Toplevel> icon;
		EXPECT_TRUE(WaitUntil([&] { return (icon = fSway.FindStatusIcon()).has_value(); }, 30s))
		    << "no icon in the output's top right corner\n"
		    << HostSaid();
		fBefore = fSway.Screenshot();
		if (fBefore)
			fBackground = fBefore->At(0, fBefore->height - 1);
		return icon.value_or(Toplevel());
	}

	std::optional<MenuBox> WaitForMenu()
	{
		std::optional<MenuBox> box;
		WaitUntil(
		    [&] {
			    std::optional<Shot> shot = fSway.Screenshot();
			    return shot && (box = MenuOn(*shot)).has_value();
		    },
		    20s);
		return box;
	}
	// The menu's box shows again what it showed before the menu opened.
	bool WaitForNoMenu(const MenuBox& menu)
	{
		return WaitUntil(
		    [&] {
			    std::optional<Shot> shot = fSway.Screenshot();
			    return shot && fBefore && waylandtest::AsBefore(*shot, *fBefore, menu);
		    },
		    20s);
	}

	int Pointer(const std::vector<std::string>& steps)
	{
		std::vector<std::string> argv = {LW_VIRTUAL_POINTER, fSway.SocketPath(),
		    std::to_string(fSway.LayoutWidth()), std::to_string(fSway.LayoutHeight())};
		argv.insert(argv.end(), steps.begin(), steps.end());
		return fSway.Tool(argv);
	}
	static std::string Move(int x, int y)
	{
		return "move:" + std::to_string(x) + "," + std::to_string(y);
	}
	int Click(int x, int y, int button = BTN_LEFT)
	{
		return Pointer({Move(x, y), std::to_string(button)});
	}
	static int IconX(const Toplevel& icon) { return icon.x + icon.width / 2; }
	static int IconY(const Toplevel& icon) { return icon.y + icon.height / 2; }

	// The middle of a row of the icon's menu.
	static int RowY(const MenuBox& menu, MenuRow row)
	{
		const int rowHeight = (menu.Height() - 2 - kSeparatorHeight) / 3;
		return menu.top + 1 + rowHeight / 2 + row * rowHeight +
		       (row > kSettingsRow ? kSeparatorHeight : 0);
	}

	// The whole output, for a person to look at.
	void Photograph(const std::string& what)
	{
		const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
		std::string path = std::string(LW_SHOTS) + "/" + test->test_suite_name() + "." +
		                   test->name() + "-" + what + ".png";
		std::string own = fTemp / "photo.png";
		unlink(own.c_str());
		if (fSway.Tool({"grim", own}) == 0) {
			std::optional<std::vector<uint8_t>> bytes = e2e::ReadFile(own);
			if (bytes)
				e2e::WriteFile(path, *bytes);
		}
	}

	// A session bus that the test's user and sway's both reach.
	void StartBus()
	{
		std::vector<std::string> users;
		for (uid_t uid : {getuid(), fSway.Uid()}) {
			const passwd* user = getpwuid(uid);
			ASSERT_NE(user, nullptr);
			if (std::find(users.begin(), users.end(), user->pw_name) == users.end())
				users.push_back(user->pw_name);
		}
		const std::string socket = fTemp / "bus";
		std::string config = "<busconfig>\n  <type>session</type>\n  <listen>unix:path=" + socket +
		                     "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n";
		for (const std::string& user : users)
			config += "    <allow user=\"" + user + "\"/>\n";
		config += "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
		          "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n"
		          "</busconfig>\n";
		ASSERT_TRUE(e2e::WriteFile(fTemp / "bus.conf", {config.begin(), config.end()}));
		ASSERT_TRUE(fBus.Start({"dbus-daemon", "--config-file=" + (fTemp / "bus.conf"), "--nofork"},
		    {}, fTemp / "bus.log"));
		ASSERT_TRUE(WaitUntil([&] { return access(socket.c_str(), F_OK) == 0; }, 10s))
		    << "the bus never listened";
		chmod(socket.c_str(), 0777);
		fBusAddress = "unix:path=" + socket;
	}

	// Waybar along the top with only its tray, in a colour of its own; its
	// tray is the session bus's StatusNotifierWatcher.
	void StartWaybar()
	{
		const std::string json = fTemp / "waybar.json";
		const std::string css = fTemp / "waybar.css";
		const std::string bar =
		    "{\"position\": \"top\", \"height\": " + std::to_string(kBarHeight) +
		    ", \"modules-right\": [\"tray\"], \"tray\": {\"icon-size\": 16}}\n";
		const std::string style = "* { border: none; border-radius: 0; min-height: 0; }\n"
		                          "window#waybar { background: #204080; }\n";
		ASSERT_TRUE(e2e::WriteFile(json, {bar.begin(), bar.end()}));
		ASSERT_TRUE(e2e::WriteFile(css, {style.begin(), style.end()}));
		ASSERT_TRUE(fSway.StartClient(fWaybar, {"waybar", "-c", json, "-s", css},
		    {{"DBUS_SESSION_BUS_ADDRESS", fBusAddress}, {"GDK_BACKEND", "wayland"},
		        {"NO_AT_BRIDGE", "1"}},
		    fTemp / "waybar.log"));
	}

	// The icon in Waybar's bar: what of the bar's right half is not its
	// colour, once the bar is drawn.
	std::optional<Toplevel> IconInBar()
	{
		std::optional<Shot> shot = fSway.Screenshot();
		if (!shot || shot->At(shot->width / 2, kBarHeight / 2) != kBarColour)
			return std::nullopt;
		Toplevel icon;
		int right = -1;
		int bottom = -1;
		icon.x = shot->width;
		icon.y = kBarHeight;
		for (int y = 0; y < kBarHeight && y < shot->height; y++) {
			for (int x = shot->width / 2; x < shot->width; x++) {
				if (shot->At(x, y) == kBarColour)
					continue;
				icon.x = std::min(icon.x, x);
				icon.y = std::min(icon.y, y);
				right = std::max(right, x);
				bottom = std::max(bottom, y);
			}
		}
		if (right < 0)
			return std::nullopt;
		icon.width = right - icon.x + 1;
		icon.height = bottom - icon.y + 1;
		return icon;
	}

	// What differs from `before` in the screen's right half, below the
	// icon: a menu that opened, once it is drawn.
	std::optional<MenuBox> ChangedInRightHalf(const Shot& before)
	{
		std::optional<Shot> now = fSway.Screenshot();
		if (!now || now->width != before.width || now->height != before.height)
			return std::nullopt;
		MenuBox box{now->width, now->height, -1, -1};
		for (int y = kBarHeight / 2 + 2; y < now->height; y++) {
			for (int x = now->width / 2; x < now->width; x++) {
				if (now->At(x, y) == before.At(x, y))
					continue;
				box.left = std::min(box.left, x);
				box.top = std::min(box.top, y);
				box.right = std::max(box.right, x);
				box.bottom = std::max(box.bottom, y);
			}
		}
		if (box.bottom < kBarHeight)
			return std::nullopt;
		return box;
	}

	static constexpr int kBarHeight = 24;
	static constexpr uint32_t kBarColour = 0x204080;

	testsupport::TempDir fTemp{"lw-wayland-tray"};
	SwaySession fSway;
	std::optional<Shot> fBefore;
	uint32_t fBackground = 0; // the desktop's colour
	e2e::Process fBus;
	e2e::Process fWaybar;
	std::string fBusAddress;
};

// With no panel, the icon shows in a window of its own in the top right
// corner, above the windows and not among them; a right click opens its menu
// below it, ending at the output's edge, and a row chosen acts.
TEST_F(WaylandTrayTest, TheIconsOwnWindowIsTopRightAndItsMenuAPopupBesideIt)
{
	ASSERT_NO_FATAL_FAILURE(StartLullaway());
	Toplevel icon = WaitForIcon();
	ASSERT_GT(icon.height, 0);
	EXPECT_GE(icon.x, fSway.LayoutWidth() - 24) << "the icon is " << icon.width << " units wide";
	EXPECT_LE(icon.height, 24);
	EXPECT_FALSE(fSway.Find("Deskbar tray").has_value()) << "the icon's window is a toplevel";
	Photograph("icon");

	ASSERT_EQ(Click(IconX(icon), IconY(icon), BTN_RIGHT), 0);
	std::optional<MenuBox> menu = WaitForMenu();
	ASSERT_TRUE(menu.has_value()) << "no menu showed";
	Photograph("menu");
	EXPECT_EQ(menu->right, fSway.LayoutWidth() - 1);
	EXPECT_EQ(menu->top, icon.y + icon.height);
	EXPECT_FALSE(fSway.Find("Pop").has_value()) << "the menu is a toplevel";

	ASSERT_EQ(Click(menu->left + 10, RowY(*menu, kAboutRow)), 0);
	EXPECT_TRUE(WaitUntil([&] { return fSway.Find(kAboutTitle).has_value(); }, 20s))
	    << "About did not open the About box";
	EXPECT_TRUE(WaitForNoMenu(*menu));
	Photograph("about");
}

// A click anywhere but on a row closes the menu and does nothing else: a
// second right click on the icon opens no menu again, a left click on it
// does not toggle what it toggles, and a click on the desktop reaches
// nothing. Quit... then saves the settings as they were.
TEST_F(WaylandTrayTest, AClickOnTheIconOrElsewhereClosesTheMenuWithoutActing)
{
	Settings settings;
	settings.SetFlag(Settings::kClickToggle, false);
	ASSERT_TRUE(e2e::WriteFile(SettingsPath(), settings.Bytes()));
	ASSERT_NO_FATAL_FAILURE(StartLullaway());
	Toplevel icon = WaitForIcon();
	ASSERT_GT(icon.height, 0);
	struct Case {
		const char* name;
		int x;
		int y;
		int button;
	};
	const Case cases[] = {
	    {"a second right click on the icon", IconX(icon), IconY(icon), BTN_RIGHT},
	    {"a left click on the icon", IconX(icon), IconY(icon), BTN_LEFT},
	    {"a click on the desktop", 20, fSway.LayoutHeight() - 20, BTN_LEFT},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		ASSERT_EQ(Click(IconX(icon), IconY(icon), BTN_RIGHT), 0);
		std::optional<MenuBox> menu = WaitForMenu();
		ASSERT_TRUE(menu.has_value()) << "no menu showed";
		ASSERT_EQ(Click(c.x, c.y, c.button), 0);
		EXPECT_TRUE(WaitForNoMenu(*menu)) << "the menu stayed open";
	}

	ASSERT_EQ(Click(IconX(icon), IconY(icon), BTN_RIGHT), 0);
	std::optional<MenuBox> menu = WaitForMenu();
	ASSERT_TRUE(menu.has_value()) << "no menu showed";
	ASSERT_EQ(Click(menu->left + 10, RowY(*menu, kQuitRow)), 0);
	EXPECT_TRUE(WaitUntil([this] { return Hosts().empty(); }, 20s)) << "Quit... did not quit";
	std::optional<std::vector<uint8_t>> saved = e2e::ReadFile(SettingsPath());
	ASSERT_TRUE(saved.has_value());
	EXPECT_EQ(*saved, settings.Bytes()) << "the settings changed";
	EXPECT_FALSE(fSway.Find(kAboutTitle).has_value());
	EXPECT_FALSE(fSway.Find(kSettingsTitle).has_value());
}

// A right press held on the icon opens the menu; its release there chooses
// nothing and leaves the menu open to be chosen from.
TEST_F(WaylandTrayTest, TheReleaseOfAHeldPressOnTheIconChoosesNothing)
{
	ASSERT_NO_FATAL_FAILURE(StartLullaway());
	Toplevel icon = WaitForIcon();
	ASSERT_GT(icon.height, 0);
	const std::string shown = fTemp / "shown";
	std::future<int> held = std::async(std::launch::async, [&] {
		return Pointer({Move(IconX(icon), IconY(icon)), "press:" + std::to_string(BTN_RIGHT),
		    "await:" + shown, "release:" + std::to_string(BTN_RIGHT)});
	});
	std::optional<MenuBox> menu = WaitForMenu();
	ASSERT_TRUE(e2e::WriteFile(shown, {}));
	ASSERT_EQ(held.wait_for(30s), std::future_status::ready);
	EXPECT_EQ(held.get(), 0);
	ASSERT_TRUE(menu.has_value()) << "no menu showed while the press was held";

	EXPECT_TRUE(WaitForMenu().has_value()) << "the release closed the menu";
	EXPECT_FALSE(fSway.Find(kSettingsTitle).has_value()) << "the release chose a row";
	ASSERT_EQ(Click(menu->left + 10, RowY(*menu, kSettingsRow)), 0);
	EXPECT_TRUE(WaitUntil([&] { return fSway.Find(kSettingsTitle).has_value(); }, 20s))
	    << "Settings... did not open the settings window";
}

// With Waybar's tray on the session bus the icon is its item there, and the
// host's own window stays hidden; the menu Waybar makes of the item's
// exported menu works: About, clicked there, opens the About box.
TEST_F(WaylandTrayTest, InWaybarsTrayTheIconIsAnItemWhoseMenuWorks)
{
	for (const char* tool : {"waybar", "dbus-daemon"}) {
		if (e2e::FindProgram(tool).empty())
			LW_MISSING_TOOL(
			    std::string(tool) + " is not installed (scripts/install-deps installs it)");
	}
	ASSERT_NO_FATAL_FAILURE(StartBus());
	ASSERT_NO_FATAL_FAILURE(StartWaybar());
	ASSERT_TRUE(WaitUntil(
	    [&] {
		    std::optional<Shot> shot = fSway.Screenshot();
		    return shot && shot->At(shot->width / 2, kBarHeight / 2) == kBarColour;
	    },
	    20s))
	    << "the bar never showed";
	ASSERT_NO_FATAL_FAILURE(StartLullaway());
	std::optional<Toplevel> icon;
	ASSERT_TRUE(WaitUntil([&] { return (icon = IconInBar()).has_value(); }, 20s))
	    << "no icon in Waybar's tray\n"
	    << HostSaid();
	EXPECT_TRUE(WaitUntil(
	    [&] {
		    return HostSaid().find("the tray shows as StatusNotifierItems") != std::string::npos;
	    },
	    10s))
	    << HostSaid();
	Photograph("bar");

	// Waybar's own menu, made from the item's layout: Settings..., a
	// separator, About and Quit..., About the row a little below its middle.
	std::optional<Shot> before = fSway.Screenshot();
	ASSERT_TRUE(before.has_value());
	ASSERT_EQ(Click(icon->x + icon->width / 2, icon->y + icon->height / 2, BTN_RIGHT), 0);
	std::optional<MenuBox> menu;
	ASSERT_TRUE(WaitUntil([&] { return (menu = ChangedInRightHalf(*before)).has_value(); }, 10s))
	    << "Waybar showed no menu";
	Photograph("menu");
	ASSERT_GT(menu->Height(), 40) << "a menu " << menu->Height() << " pixels high";
	ASSERT_EQ(Click((menu->left + menu->right) / 2, menu->top + menu->Height() * 55 / 100), 0);
	EXPECT_TRUE(WaitUntil([&] { return fSway.Find(kAboutTitle).has_value(); }, 20s))
	    << "About in Waybar's menu did not open the About box";
	Photograph("about");

	// A middle click there is the view's own click, which opens its menu
	// from the hidden window of the icon: as a window of its own, which the
	// compositor places, and which works.
	ASSERT_EQ(Click(icon->x + icon->width / 2, icon->y + icon->height / 2, BTN_MIDDLE), 0);
	std::optional<Toplevel> own;
	ASSERT_TRUE(WaitUntil([&] { return (own = fSway.Find("Pop")).has_value(); }, 20s))
	    << "a middle click opened no menu";
	Photograph("middle");
	const MenuBox box{own->x, own->y, own->x + own->width - 1, own->y + own->height - 1};
	ASSERT_EQ(Click(box.left + 10, RowY(box, kSettingsRow)), 0);
	EXPECT_TRUE(WaitUntil([&] { return fSway.Find(kSettingsTitle).has_value(); }, 20s))
	    << "Settings... did not open the settings window";
	EXPECT_TRUE(WaitUntil([&] { return !fSway.Find("Pop").has_value(); }, 20s));
}

// The host follows the panel live: its own window shows the icon until
// Waybar's tray comes, hides while the bar shows the item, and shows it again
// once the bar has gone.
TEST_F(WaylandTrayTest, TheIconMovesIntoWaybarsTrayAndBackToItsOwnWindow)
{
	for (const char* tool : {"waybar", "dbus-daemon"}) {
		if (e2e::FindProgram(tool).empty())
			LW_MISSING_TOOL(
			    std::string(tool) + " is not installed (scripts/install-deps installs it)");
	}
	ASSERT_NO_FATAL_FAILURE(StartBus());
	ASSERT_NO_FATAL_FAILURE(StartLullaway());
	ASSERT_GT(WaitForIcon().height, 0);
	// The own window's corner pixel, which the bar's colour shows once the
	// window is hidden.
	auto corner = [&]() -> std::optional<uint32_t> {
		std::optional<Shot> shot = fSway.Screenshot();
		return shot ? std::optional<uint32_t>(shot->At(shot->width - 8, 1)) : std::nullopt;
	};

	ASSERT_NO_FATAL_FAILURE(StartWaybar());
	EXPECT_TRUE(WaitUntil([&] { return IconInBar().has_value() && corner() == kBarColour; }, 20s))
	    << "the icon did not move into Waybar's tray\n"
	    << HostSaid();
	Photograph("in-the-bar");

	fWaybar.Stop();
	EXPECT_TRUE(WaitUntil(
	    [&] {
		    std::optional<Toplevel> icon = fSway.FindStatusIcon();
		    std::optional<uint32_t> pixel = corner();
		    return icon && pixel && *pixel != kBarColour && *pixel != fBackground;
	    },
	    20s))
	    << "the icon's own window did not come back\n"
	    << HostSaid();
	Photograph("own-window-again");
}

} // namespace
