// Lullaway's icon in the trays of the two big desktops, each the real thing
// on Xvfb with a session bus of the test's own: GNOME Shell 43 with the
// AppIndicator extension (as Ubuntu ships it) shows the item in its top bar
// and keeps it through repeated restarts of the shell; KDE Plasma's watcher
// (kded5, with kwin_x11 and plasmashell) reads the program's name as the
// item's title and tooltip.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

constexpr const char* kExtension = "ubuntu-appindicators@ubuntu.com";
constexpr const char* kExtensionFolder =
    "/usr/share/gnome-shell/extensions/ubuntu-appindicators@ubuntu.com";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr int kTopBarHeight = 32;

class ShellTrayTest : public SessionBusTest {
protected:
	explicit ShellTrayTest(const char* prefix) : SessionBusTest(prefix) {}

	void SetUp() override
	{
		if (!Xvfb::Available())
			LW_MISSING_TOOL("Xvfb is not installed (scripts/install-deps installs it)");
		if (access(testsupport::PrivateBus::kDaemon, X_OK) != 0)
			LW_MISSING_TOOL("dbus-daemon is not installed (scripts/install-deps installs it)");
	}

	void TearDown() override
	{
		EndTheHost();
		if (HasFailure())
			PrintLogs();
		for (auto it = fDesktop.rbegin(); it != fDesktop.rend(); ++it)
			(*it)->Stop();
		// Then the bus, which starts services, and what the desktop started
		// on its own (plasmashell's helpers, the services), found by the
		// test's runtime folder, one that a part started as it left too.
		if (fBus.Pid() > 0)
			kill(fBus.Pid(), SIGTERM);
		int quiet = 0;
		bool ended = WaitUntil(
		    [&] {
			    std::vector<pid_t> left = FindProcesses("", "XDG_RUNTIME_DIR", RuntimeDir());
			    for (pid_t pid : left)
				    kill(pid, SIGTERM);
			    quiet = left.empty() ? quiet + 1 : 0;
			    return quiet >= 3;
		    },
		    10s, 250ms);
		if (!ended) {
			for (pid_t pid : FindProcesses("", "XDG_RUNTIME_DIR", RuntimeDir()))
				kill(pid, SIGKILL);
		}
		fWatch.reset();
		fX.reset();
		fXvfb.Stop();
	}

	virtual std::vector<std::string> Logs() const = 0;
	// What the desktop's programs run with, once the bus and display are.
	virtual std::map<std::string, std::string> DesktopEnvironment() const = 0;

	// The bus and the display, and the desktop's environment for the
	// services the bus starts (dconf's, KDE's shortcuts), as a session
	// has it: they write the test's folders and open its display.
	void StartSession()
	{
		ASSERT_NO_FATAL_FAILURE(StartBusAndDisplay(1024, 768));
		std::map<std::string, std::string> environment = DesktopEnvironment();
		sd_bus_message* call = nullptr;
		ASSERT_GE(
		    sd_bus_message_new_method_call(fWatch->Get(), &call, "org.freedesktop.DBus",
		        "/org/freedesktop/DBus", "org.freedesktop.DBus", "UpdateActivationEnvironment"),
		    0);
		sd_bus_message_open_container(call, 'a', "{ss}");
		for (const auto& [key, value] : environment) {
			if (!value.empty())
				sd_bus_message_append(call, "{ss}", key.c_str(), value.c_str());
		}
		sd_bus_message_close_container(call);
		sd_bus_error failure = SD_BUS_ERROR_NULL;
		int result = sd_bus_call(fWatch->Get(), call, 0, &failure, nullptr);
		sd_bus_message_unref(call);
		EXPECT_GE(result, 0) << (failure.message != nullptr ? failure.message : "");
		sd_bus_error_free(&failure);
	}

	void PrintLogs() const
	{
		for (const std::string& log : Logs()) {
			std::string said = Said(log);
			printf("%s (its end):\n%s\n", log.c_str(),
			    said.substr(said.size() > 4000 ? said.size() - 4000 : 0).c_str());
		}
	}

	std::string Said(const std::string& log) const
	{
		std::optional<std::vector<uint8_t>> bytes = ReadFile(fTemp / log);
		return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
	}

	// A part of the desktop, ended with the test.
	Process* StartPart(const std::vector<std::string>& argv,
	    const std::map<std::string, std::string>& environment, const std::string& log)
	{
		fDesktop.push_back(std::make_unique<Process>());
		EXPECT_TRUE(fDesktop.back()->Start(argv, environment, fTemp / log))
		    << argv[0] << " did not start";
		return fDesktop.back().get();
	}

	// The unique name of the watcher's owner; "" while there is none.
	std::string WatcherOwner()
	{
		sd_bus_creds* creds = nullptr;
		if (sd_bus_get_name_creds(
		        fWatch->Get(), testsupport::kWatcherName, SD_BUS_CREDS_UNIQUE_NAME, &creds) < 0)
			return "";
		const char* unique = nullptr;
		std::string owner;
		if (sd_bus_creds_get_unique_name(creds, &unique) >= 0 && unique != nullptr)
			owner = unique;
		sd_bus_creds_unref(creds);
		return owner;
	}

	// What the watcher lists.
	std::vector<std::string> Listed()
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

	// The bus name of the one item the watcher lists, "" unless just one.
	std::string ListedItem()
	{
		std::vector<std::string> items = Listed();
		if (items.size() != 1)
			return "";
		return items[0].substr(0, items[0].find_first_of("/@"));
	}

	std::string ItemString(const std::string& item, const char* property)
	{
		char* value = nullptr;
		if (sd_bus_get_property_string(fWatch->Get(), item.c_str(), "/StatusNotifierItem",
		        kItemInterface, property, nullptr, &value) < 0)
			return "<error>";
		std::string text = value != nullptr ? value : "";
		free(value);
		return text;
	}

	// The colour that tells the item's icon from a panel's greys: its
	// commonest opaque colour of some saturation (else its commonest
	// opaque one); 0 when it has no image yet.
	uint32_t IconColour(const std::string& item)
	{
		std::vector<testsupport::IconImage> images =
		    testsupport::ReadIconPixmaps(fWatch->Get(), item);
		if (images.empty())
			return 0;
		std::map<uint32_t, int> counts;
		const testsupport::IconImage& image = images[0];
		for (int32_t y = 0; y < image.height; y++) {
			for (int32_t x = 0; x < image.width; x++) {
				std::vector<uint8_t> argb = image.At(x, y);
				if (argb[0] == 255)
					counts[0xff000000u | argb[1] << 16 | argb[2] << 8 | argb[3]]++;
			}
		}
		uint32_t colour = 0;
		int most = 0;
		for (bool grey : {false, true}) {
			for (const auto& [candidate, count] : counts) {
				int red = (candidate >> 16) & 0xff;
				int green = (candidate >> 8) & 0xff;
				int blue = candidate & 0xff;
				bool saturated = std::max({red, green, blue}) - std::min({red, green, blue}) >= 80;
				if ((saturated || grey) && count > most) {
					most = count;
					colour = candidate;
				}
			}
			if (colour != 0)
				break;
		}
		return colour;
	}

	// Colours a panel's scaling of the icon leaves close to the icon's.
	static bool Near(uint32_t a, uint32_t b)
	{
		for (int shift : {16, 8, 0}) {
			if (std::abs(static_cast<int>((a >> shift) & 0xff) -
			             static_cast<int>((b >> shift) & 0xff)) > 24)
				return false;
		}
		return true;
	}

	std::vector<std::unique_ptr<Process>> fDesktop;
};

// GNOME Shell on X11 with the extension, on dconf in the test's folders
// and with a second private bus as its system bus.
class GnomeShellTrayTest : public ShellTrayTest {
protected:
	GnomeShellTrayTest() : ShellTrayTest("lw-e2e-gnome") {}

	void SetUp() override
	{
		ASSERT_NO_FATAL_FAILURE(ShellTrayTest::SetUp());
		if (FindProgram("gnome-shell").empty() || access(kExtensionFolder, R_OK) != 0)
			LW_MISSING_TOOL("gnome-shell or its AppIndicator extension is not installed "
			                "(scripts/install-deps installs them)");
		for (const char* program : {"gsettings", "dbus-monitor"}) {
			if (FindProgram(program).empty())
				LW_MISSING_TOOL(
				    std::string(program) + " is not installed (scripts/install-deps installs it)");
		}
		ASSERT_TRUE(fSystemBus.Start()) << "cannot start a second private dbus-daemon";
		ASSERT_NO_FATAL_FAILURE(StartSession());
		// What the shell asks of the item's menu: it asks once it has set
		// the item up, and not when it gave up on it.
		StartPart({"dbus-monitor", "--address", fBus.Address(), "--monitor",
		              "type='method_call',interface='com.canonical.dbusmenu',member='GetLayout'"},
		    {}, "monitor.log");
		ASSERT_TRUE(WaitUntil(
		    [&] { return Said("monitor.log").find("NameLost") != std::string::npos; }, 20s))
		    << "dbus-monitor did not start";
		for (const std::vector<std::string>& setting :
		    {std::vector<std::string>{"disable-user-extensions", "false"},
		        {"enabled-extensions", std::string("['") + kExtension + "']"}}) {
			ASSERT_EQ(e2e::Run({"gsettings", "set", "org.gnome.shell", setting[0], setting[1]},
			              Environment(), fTemp / "gsettings.log", 30s),
			    0)
			    << Said("gsettings.log");
		}
	}

	std::vector<std::string> Logs() const override
	{
		std::vector<std::string> logs = {"host.log"};
		for (int shell = 1; shell <= fShells; shell++)
			logs.push_back(ShellLog(shell));
		return logs;
	}

	static std::string ShellLog(int shell) { return "shell-" + std::to_string(shell) + ".log"; }

	std::map<std::string, std::string> DesktopEnvironment() const override
	{
		std::map<std::string, std::string> environment = Environment();
		environment["DBUS_SYSTEM_BUS_ADDRESS"] = fSystemBus.Address();
		environment["XDG_CURRENT_DESKTOP"] = "GNOME";
		environment["XDG_SESSION_TYPE"] = "x11";
		environment["NO_AT_BRIDGE"] = "1";
		return environment;
	}

	// A shell that takes over from the one before, as Alt+F2 "r" or an
	// update does, once its extension's watcher is on the bus.
	void StartShell()
	{
		std::string before = WatcherOwner();
		Process* previous = fShell;
		// The shell keeps a file while it starts, and starts without
		// extensions when it finds one left by a shell that ended early;
		// each of these shells has had its time.
		unlink((RuntimeDir() + "/gnome-shell-disable-extensions").c_str());
		fShells++;
		fShell = StartPart(
		    {"gnome-shell", "--x11", "--replace"}, DesktopEnvironment(), ShellLog(fShells));
		ASSERT_TRUE(WaitUntil(
		    [&] {
			    std::string owner = WatcherOwner();
			    return !owner.empty() && owner != before;
		    },
		    60s))
		    << "the shell's extension never took the watcher's name";
		// The shell it replaced leaves (by a crash, which is how it leaves).
		if (previous != nullptr) {
			EXPECT_TRUE(previous->Wait(30s).has_value() || !previous->Running());
		}
	}

	// Whether the top bar shows the item's icon: pixels of its colour
	// where the top bar had none before the item came.
	bool TopBarShowsTheIcon(const std::string& item)
	{
		uint32_t colour = IconColour(item);
		std::optional<Image> bar = fX->Capture(0, 0, fX->ScreenWidth(), kTopBarHeight);
		if (!bar || !fBar || colour == 0)
			return false;
		int shown = 0;
		for (int y = 0; y < bar->height; y++) {
			for (int x = 0; x < bar->width; x++) {
				if (Near(bar->At(x, y), colour) && !Near(fBar->At(x, y), colour))
					shown++;
			}
		}
		return shown >= 8;
	}

	// Whether the shell that owns the watcher now has asked for the
	// item's menu, as it does once it has set the item up.
	bool ShellAskedForTheMenu()
	{
		std::string owner = WatcherOwner();
		std::string log = Said("monitor.log");
		for (size_t at = log.find("member=GetLayout"); !owner.empty() && at != std::string::npos;
		     at = log.find("member=GetLayout", at + 1)) {
			size_t line = log.rfind('\n', at);
			line = line == std::string::npos ? 0 : line;
			if (log.substr(line, at - line).find(" sender=" + owner + " ") != std::string::npos)
				return true;
		}
		return false;
	}

	// Listed by the shell's watcher, set up by this shell (not one before
	// it, whose drawing may still be on the screen), its icon in the top
	// bar, and the extension did not give up on it.
	void ExpectShown(const char* when)
	{
		std::string item;
		EXPECT_TRUE(WaitUntil(
		    [&] {
			    item = ListedItem();
			    return !item.empty() && ShellAskedForTheMenu() && TopBarShowsTheIcon(item);
		    },
		    60s))
		    << "the icon is not in the top bar " << when << "; the watcher lists "
		    << Listed().size() << " items; the shell " << (ShellAskedForTheMenu() ? "" : "never ")
		    << "asked for the menu";
		Shot(std::string("top-bar-") + when);
		EXPECT_EQ(Said(ShellLog(fShells)).find("While initalizing proxy"), std::string::npos)
		    << "the extension gave up on the item " << when;
	}

	testsupport::PrivateBus fSystemBus;
	Process* fShell = nullptr;
	int fShells = 0;
	std::optional<Image> fBar;
};

TEST_F(GnomeShellTrayTest, TheTopBarShowsTheIconAndKeepsItThroughShellRestarts)
{
	ASSERT_NO_FATAL_FAILURE(StartShell());
	// The top bar once the shell has drawn it (its clock's light text on
	// the dark bar), without the icon.
	ASSERT_TRUE(WaitUntil(
	    [&] {
		    fBar = fX->Capture(0, 0, fX->ScreenWidth(), kTopBarHeight);
		    int light = 0;
		    for (int y = 0; fBar && y < fBar->height; y++) {
			    for (int x = 0; x < fBar->width; x++)
				    light += (fBar->At(x, y) & 0xff) > 200 ? 1 : 0;
		    }
		    return light >= 20;
	    },
	    60s))
	    << "the shell never drew its top bar";
	StartLullaway();
	ASSERT_NO_FATAL_FAILURE(ExpectShown("at-start"));
	std::string item = ListedItem();
	EXPECT_EQ(ItemString(item, "Title"), "Lullaway");

	constexpr int kRestarts = 5;
	for (int restart = 1; restart <= kRestarts; restart++) {
		ASSERT_NO_FATAL_FAILURE(StartShell());
		ASSERT_NO_FATAL_FAILURE(ExpectShown(("after-restart-" + std::to_string(restart)).c_str()));
		EXPECT_EQ(ListedItem(), item) << "the item came back as another";
	}
	// Between restarts the icon showed another way, and is on the bus now.
	EXPECT_TRUE(WaitUntil(
	    [&] {
		    std::string said = HostSaid();
		    size_t bus = said.rfind("as StatusNotifierItems");
		    size_t other = said.rfind("or its own window");
		    return bus != std::string::npos && other != std::string::npos && bus > other;
	    },
	    20s))
	    << HostSaid();
}

// KDE Plasma 5 on X11: its window manager, kded5 with the watcher, and
// plasmashell, whose panel's tray is the watcher's host.
class PlasmaTrayTest : public ShellTrayTest {
protected:
	PlasmaTrayTest() : ShellTrayTest("lw-e2e-plasma") {}

	void SetUp() override
	{
		ASSERT_NO_FATAL_FAILURE(ShellTrayTest::SetUp());
		for (const char* program : {"kwin_x11", "kded5", "plasmashell"}) {
			if (FindProgram(program).empty())
				LW_MISSING_TOOL(
				    std::string(program) + " is not installed (scripts/install-deps installs it)");
		}
		ASSERT_NO_FATAL_FAILURE(StartSession());
		std::map<std::string, std::string> environment = DesktopEnvironment();
		// Without its compositor, so that what shows is what a screenshot
		// of the screen reads.
		std::map<std::string, std::string> manager = environment;
		manager["KWIN_COMPOSE"] = "N";
		StartPart({"kwin_x11", "--replace"}, manager, "kwin.log");
		StartPart({"kded5"}, environment, "kded.log");
		ASSERT_TRUE(WaitUntil([&] { return HasOwner("org.kde.kded5"); }, 60s))
		    << "kded5 never came on the bus";
		// The tray asks kded5 for its watcher as it starts; asked here, the
		// watcher is there before the panel. kded5 answers once it has
		// started its other modules, which takes a while on a busy machine.
		sd_bus_message* call = nullptr;
		ASSERT_GE(sd_bus_message_new_method_call(fWatch->Get(), &call, "org.kde.kded5", "/kded",
		              "org.kde.kded5", "loadModule"),
		    0);
		sd_bus_message_append(call, "s", "statusnotifierwatcher");
		sd_bus_error failure = SD_BUS_ERROR_NULL;
		int result = sd_bus_call(fWatch->Get(), call, 120000000, &failure, nullptr);
		sd_bus_message_unref(call);
		ASSERT_GE(result, 0) << (failure.message != nullptr ? failure.message : "");
		sd_bus_error_free(&failure);
		ASSERT_TRUE(WaitUntil([&] { return !WatcherOwner().empty(); }, 30s))
		    << "kded5's watcher never took its name";
		StartPart({"plasmashell"}, environment, "plasma.log");
		ASSERT_TRUE(WaitUntil([&] { return HostRegistered(); }, 90s))
		    << "plasmashell's tray never registered as the watcher's host";
	}

	std::vector<std::string> Logs() const override
	{
		return {"kded.log", "plasma.log", "host.log"};
	}

	std::map<std::string, std::string> DesktopEnvironment() const override
	{
		std::map<std::string, std::string> environment = Environment();
		environment["XDG_CURRENT_DESKTOP"] = "KDE";
		environment["KDE_FULL_SESSION"] = "true";
		environment["QT_QPA_PLATFORM"] = "xcb";
		return environment;
	}

	bool HostRegistered()
	{
		int registered = 0;
		return sd_bus_get_property_trivial(fWatch->Get(), testsupport::kWatcherName,
		           "/StatusNotifierWatcher", testsupport::kWatcherName,
		           "IsStatusNotifierHostRegistered", nullptr, 'b', &registered) >= 0 &&
		       registered != 0;
	}

	// plasmashell's panel: its window along the bottom of the screen.
	std::optional<WindowInfo> Panel()
	{
		for (const WindowInfo& window : fX->FindByName("Plasma")) {
			if (window.viewable && window.width == fX->ScreenWidth() && window.height < 100 &&
			    window.y + window.height == fX->ScreenHeight())
				return window;
		}
		return std::nullopt;
	}

	// Where in the panel's tray (its right half, where the tasks' icons
	// are not) the icon shows: the middle of its colour's pixels.
	bool FindIcon(const std::string& item, const WindowInfo& panel, int* x, int* y)
	{
		uint32_t colour = IconColour(item);
		std::optional<Image> strip = fX->Capture(panel.x, panel.y, panel.width, panel.height);
		if (!strip || colour == 0)
			return false;
		long sumX = 0;
		long sumY = 0;
		int count = 0;
		for (int row = 0; row < strip->height; row++) {
			for (int column = strip->width / 2; column < strip->width; column++) {
				if (!Near(strip->At(column, row), colour))
					continue;
				sumX += column;
				sumY += row;
				count++;
			}
		}
		if (count < 8)
			return false;
		*x = panel.x + static_cast<int>(sumX / count);
		*y = panel.y + static_cast<int>(sumY / count);
		return true;
	}

	// A window of plasmashell's just above the panel over the icon.
	std::optional<WindowInfo> ToolTipOver(const WindowInfo& panel, int iconX)
	{
		for (const WindowInfo& window : fX->FindByName("Plasma")) {
			if (window.viewable && window.id != panel.id && window.y + window.height <= panel.y &&
			    window.y + window.height >= panel.y - 16 && window.x <= iconX &&
			    iconX < window.x + window.width)
				return window;
		}
		return std::nullopt;
	}

	// The item's tooltip's title, as the panel reads it.
	std::string ToolTipTitle(const std::string& item)
	{
		sd_bus_message* reply = nullptr;
		if (sd_bus_get_property(fWatch->Get(), item.c_str(), "/StatusNotifierItem", kItemInterface,
		        "ToolTip", nullptr, &reply, "(sa(iiay)ss)") < 0)
			return "<error>";
		const char* icon = nullptr;
		const char* title = nullptr;
		const char* text = nullptr;
		std::string found = "<unreadable>";
		if (sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss") > 0 &&
		    sd_bus_message_read(reply, "s", &icon) > 0 &&
		    sd_bus_message_skip(reply, "a(iiay)") >= 0 &&
		    sd_bus_message_read(reply, "ss", &title, &text) > 0)
			found = title;
		sd_bus_message_unref(reply);
		return found;
	}
};

TEST_F(PlasmaTrayTest, ThePanelReadsTheProgramsNameAsTheItemsTitleAndTooltip)
{
	StartLullaway();
	std::string item;
	ASSERT_TRUE(WaitUntil(
	    [&] {
		    item = ListedItem();
		    return !item.empty();
	    },
	    30s))
	    << "kded5's watcher never listed the item";
	EXPECT_EQ(item[0], ':') << "listed by a name other than its connection's: " << item;
	EXPECT_EQ(ItemString(item, "Title"), "Lullaway");
	EXPECT_EQ(ToolTipTitle(item), "Lullaway");
	// The Id stays the view's, as panels have always known the item.
	EXPECT_EQ(ItemString(item, "Id"), "LWReplicant");
	EXPECT_TRUE(WaitUntil(
	    [&] { return HostSaid().find("as StatusNotifierItems") != std::string::npos; }, 20s))
	    << HostSaid();

	// What plasmashell shows: the icon in the panel's tray, and over it,
	// when the pointer rests there, the tooltip with the title.
	std::optional<WindowInfo> panel;
	ASSERT_TRUE(WaitUntil(
	    [&] {
		    panel = Panel();
		    return panel && fX->ShowsDrawing(*panel);
	    },
	    90s))
	    << "plasmashell never drew its panel";
	int iconX = -1;
	int iconY = -1;
	ASSERT_TRUE(WaitUntil([&] { return FindIcon(item, *panel, &iconX, &iconY); }, 30s))
	    << "the icon is not in the panel";
	Shot("panel");
	std::optional<WindowInfo> tip;
	ASSERT_TRUE(WaitUntil(
	    [&] {
		    // A pointer that comes to rest over the icon, as a person's does.
		    Xdotool({"mousemove", std::to_string(iconX - 1), std::to_string(iconY), "mousemove",
		        std::to_string(iconX), std::to_string(iconY)});
		    // It grows into place: it has shown once it stays as it was.
		    std::optional<WindowInfo> before;
		    return WaitUntil(
		        [&] {
			        tip = ToolTipOver(*panel, iconX);
			        bool settled = tip && before && tip->y == before->y &&
			                       tip->height == before->height && fX->ShowsDrawing(*tip);
			        before = tip;
			        return settled;
		        },
		        5s, 250ms);
	    },
	    60s))
	    << "no tooltip over the icon, seen at " << iconX << ", " << iconY;
	Shot("tooltip");
}

} // namespace
