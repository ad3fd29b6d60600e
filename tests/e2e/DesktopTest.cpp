// Lullaway on a real X server, driven the way a person drives it: the
// program is started, its icon shows in the tray (trayer) or, without a
// tray, in the tray host's own small window; the mouse and keys come from
// xdotool; what shows is read from the server and written as screenshots.
//
// Every test has its own Xvfb, its own XDG_RUNTIME_DIR (so its own tray
// host) and XDG_CONFIG_HOME (so its own settings file). Waits are bounded.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "E2ESupport.h"
#include "MissingTool.h"
#include "ProgramTest.h"
#include "XClient.h"

using namespace e2e;

namespace {

const char* const kTrayTitle = "Deskbar tray";
const char* const kMenuTitle = "Pop";
const char* const kSettingsTitle = "Lullaway Settings";
const char* const kAlertTitle = "about";
const char* const kMicroPauseTitle = "MicroPause Status";

// Rows of the tray menu, top to bottom; the separator follows the first.
enum MenuRow { kSettingsRow, kAboutRow, kQuitRow };

// Where things are inside the settings window (window coordinates): the
// Micro Pause page's content starts below the tabs, and the "Pause Every"
// minutes field lies in the page's "Time" box.
constexpr int kPageLeft = 4;
constexpr int kPageTop = 25;
constexpr int kIntervalMinutesX = kPageLeft + 8 + 10 + (135 + 175) / 2;
constexpr int kIntervalMinutesY = kPageTop + 2 + 30 + 30;

class DesktopTest : public ProgramTest {
protected:
	DesktopTest() : ProgramTest("lw-e2e") {}

	void SetUp() override
	{
		if (!Xvfb::Available())
			LW_MISSING_TOOL("Xvfb is not installed (scripts/install-deps installs it)");
		ASSERT_FALSE(FindProgram("xdotool").empty())
		    << "xdotool is not installed (scripts/install-deps installs it)";
		ASSERT_FALSE(fTemp.Path().empty());
		ASSERT_EQ(mkdir(RuntimeDir().c_str(), 0700), 0);
		ASSERT_EQ(mkdir(ConfigDir().c_str(), 0700), 0);
		ASSERT_NO_FATAL_FAILURE(StartDisplay());
	}

	void TearDown() override
	{
		EndTheHost();
		fTray.Stop();
		fX.reset();
		fXvfb.Stop();
	}

	// Where the platform's command substitute writes the command lines the
	// program asks for: nothing here runs a real command.
	std::string CommandsLog() const { return fTemp / "commands"; }
	std::vector<std::string> Commands() const
	{
		std::vector<std::string> lines;
		std::optional<std::vector<uint8_t>> bytes = ReadFile(CommandsLog());
		std::string line;
		for (uint8_t byte : bytes.value_or(std::vector<uint8_t>())) {
			if (byte == '\n') {
				lines.push_back(line);
				line.clear();
			} else {
				line.push_back(static_cast<char>(byte));
			}
		}
		return lines;
	}

	std::map<std::string, std::string> Environment() const override
	{
		return {{"DISPLAY", fXvfb.Display()}, {"XDG_RUNTIME_DIR", RuntimeDir()},
		    {"XDG_CONFIG_HOME", ConfigDir()}, {"BDESKBAR_HOST_LOG", HostLog()},
		    {"BPLATFORM_COMMANDS", "record:" + CommandsLog()},
		    // The host and the program choose the backend themselves.
		    {"BPLATFORM_BACKEND", ""}, {"BDESKBAR_HOST", ""}};
	}

	// A tray at the right of a panel along the top (or the bottom) edge, as
	// wide as its icons ask or `width` pixels wide.
	void StartTray(const char* edge = "top", int width = 0, int height = 24)
	{
		ASSERT_FALSE(FindProgram("trayer").empty())
		    << "trayer is not installed (scripts/install-deps installs it)";
		std::vector<std::string> size = {"--widthtype", "request"};
		if (width > 0)
			size = {"--widthtype", "pixel", "--width", std::to_string(width)};
		std::vector<std::string> argv = {"trayer", "--edge", edge, "--align", "right", "--height",
		    std::to_string(height), "--SetDockType", "true"};
		argv.insert(argv.end(), size.begin(), size.end());
		ASSERT_TRUE(fTray.Start(argv, {{"DISPLAY", fXvfb.Display()}}));
		// A tray is there once it owns the system tray selection.
		ASSERT_TRUE(WaitUntil([this] { return fX->SelectionOwner("_NET_SYSTEM_TRAY_S0") != 0; }))
		    << "trayer never took _NET_SYSTEM_TRAY_S0";
	}

	WindowInfo WaitForWindow(const std::string& name, std::chrono::milliseconds timeout = 20s)
	{
		std::optional<WindowInfo> found;
		// Shown, and drawn: a window just mapped shows one colour.
		bool shown = WaitUntil(
		    [&] {
			    found = fX->FindViewable(name);
			    return found && fX->ShowsDrawing(*found);
		    },
		    timeout);
		EXPECT_TRUE(shown) << "no window \"" << name << "\" showed"
		                   << (found ? " its drawing" : "");
		return found.value_or(WindowInfo());
	}

	bool WaitUntilGone(const std::string& name, std::chrono::milliseconds timeout = 20s)
	{
		return WaitUntil([&] { return !fX->FindViewable(name).has_value(); }, timeout);
	}

	// The icon: docked in the tray, or in the host's own window.
	WindowInfo WaitForIcon(bool docked)
	{
		std::optional<WindowInfo> icon;
		bool shown = WaitUntil(
		    [&] {
			    icon = fX->FindViewable(kTrayTitle);
			    return icon && (icon->parent != fX->Root()) == docked;
		    },
		    20s);
		EXPECT_TRUE(shown) << (docked ? "the icon never docked into the tray"
		                              : "the icon never showed in a window of its own");
		if (!shown)
			return WindowInfo();
		// A tray moves and resizes an icon it has just docked (and itself
		// with it): clicks go where the icon has stayed for a while.
		WindowInfo settled = *icon;
		auto since = std::chrono::steady_clock::now();
		bool still = WaitUntil(
		    [&] {
			    std::optional<WindowInfo> now = fX->FindViewable(kTrayTitle);
			    if (!now)
				    return false;
			    if (now->x != settled.x || now->y != settled.y || now->width != settled.width ||
			        now->height != settled.height) {
				    settled = *now;
				    since = std::chrono::steady_clock::now();
			    }
			    return std::chrono::steady_clock::now() - since >= 300ms;
		    },
		    20s);
		EXPECT_TRUE(still) << "the icon never came to rest";
		return settled;
	}

	void Click(int x, int y, int button = 1, int count = 1)
	{
		Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "--repeat",
		    std::to_string(count), std::to_string(button)});
	}

	// An alert takes no input in its first 750 ms on screen, as from a
	// person who reads it first: its button is clicked until the alert
	// answers, a click that came too soon being dropped by the alert. What
	// is waited for is the alert going, not a guess at how long its quiet
	// time lasts.
	bool ClickAlertButton(int x, int y)
	{
		for (int click = 0; click < 20; click++) {
			Click(x, y);
			if (WaitUntilGone(kAlertTitle, 1s))
				return true;
		}
		return false;
	}

	// Right-click on the icon, then a click on the row of the menu (whose
	// place goes to `opened`).
	void ChooseFromTrayMenu(const WindowInfo& icon, MenuRow row, WindowInfo* opened = nullptr)
	{
		Click(icon.CenterX(), icon.CenterY(), 3);
		WindowInfo menu = WaitForWindow(kMenuTitle, 10s);
		ASSERT_NE(menu.id, 0u);
		if (opened != nullptr)
			*opened = menu;
		// Three rows of one height, a separator of 9 units, a unit above and
		// below.
		int rowHeight = (menu.height - 11 * fScale) / 3;
		ASSERT_GT(rowHeight, 10) << "a menu of " << menu.height << " pixels";
		int y = menu.y + fScale + rowHeight / 2 + row * rowHeight +
		        (row > kSettingsRow ? 9 * fScale : 0);
		if (fShotMenu) {
			Shot("menu");
			fShotMenu = false;
		}
		Click(menu.x + menu.width / 2, y);
		EXPECT_TRUE(WaitUntilGone(kMenuTitle, 10s)) << "the menu stayed open";
	}

	// "Quit..." takes the icon away, and the host leaves with its last item.
	void QuitFromTheMenu(const WindowInfo& icon)
	{
		ChooseFromTrayMenu(icon, kQuitRow);
		EXPECT_TRUE(WaitUntilGone(kTrayTitle)) << "the icon is still there after Quit...";
		EXPECT_TRUE(WaitUntil([this] { return Hosts().empty(); }, 20s))
		    << "the tray host still runs after Quit...";
		struct stat info;
		EXPECT_NE(stat((RuntimeDir() + "/bplatform/deskbar").c_str(), &info), 0)
		    << "the host's socket stayed";
	}

	Process fTray;
	bool fShotMenu = true;
	// Device pixels per unit on the test's display.
	int fScale = 1;
};

struct Tray {
	bool present;
	const char* name;
};

// How CTest lists the case.
void PrintTo(const Tray& tray, std::ostream* out)
{
	*out << tray.name;
}

class PersonTest : public DesktopTest, public ::testing::WithParamInterface<Tray> {};

// The whole way through, with a tray and without: start, see the icon,
// start again (still one icon), open the settings from the menu, change the
// Micro Pause interval with mouse and keys, close the window, find the value
// in the file, quit.
TEST_P(PersonTest, SeesTheIconChangesASettingAndQuits)
{
	bool tray = GetParam().present;
	if (tray) {
		StartTray();
	} else {
		ASSERT_EQ(fX->SelectionOwner("_NET_SYSTEM_TRAY_S0"), 0u);
	}
	StartLullaway();
	WindowInfo icon = WaitForIcon(tray);
	ASSERT_NE(icon.id, 0u);
	// The tray window holds Lullaway's item alone: it is Lullaway's.
	EXPECT_EQ(fX->ClassOf(icon.id), "lullaway/Lullaway");
	std::vector<pid_t> hosts = Hosts();
	ASSERT_EQ(hosts.size(), 1u);
	EXPECT_EQ(fX->PidOf(icon.id), static_cast<uint32_t>(hosts[0]));
	if (!tray) {
		// Its own window: 16 by 16 in the top right corner of the screen.
		EXPECT_EQ(icon.width, 16);
		EXPECT_EQ(icon.height, 16);
		EXPECT_EQ(icon.x + icon.width, fX->ScreenWidth());
		EXPECT_EQ(icon.y, 0);
	}
	Shot("icon");

	// Started again, it finds its item in the tray and leaves it alone.
	StartLullaway();
	EXPECT_EQ(fX->FindByName(kTrayTitle).size(), 1u);
	EXPECT_EQ(Hosts(), hosts);

	WindowInfo menu;
	ChooseFromTrayMenu(icon, kSettingsRow, &menu);
	if (!tray) {
		// The menu opens below the icon's own window, back from its right
		// end, the pointer over none of it.
		EXPECT_EQ(menu.y, icon.y + icon.height);
		EXPECT_EQ(menu.x + menu.width, icon.x + icon.width);
	}
	WindowInfo settings = WaitForWindow(kSettingsTitle);
	ASSERT_NE(settings.id, 0u);
	EXPECT_EQ(settings.x, 50);
	EXPECT_EQ(settings.y, 50);
	EXPECT_EQ(settings.width, 401);
	EXPECT_EQ(settings.height, 301);
	Shot("settings");
	EXPECT_FALSE(ReadSettings().has_value()) << "nothing is saved before the window closes";

	// "Pause Every" 0 h 10 m 0 s becomes 0 h 7 m 0 s.
	std::optional<Image> before =
	    fX->Capture(settings.x, settings.y, settings.width, settings.height);
	Click(settings.x + kIntervalMinutesX, settings.y + kIntervalMinutesY);
	Xdotool({"key", "End", "BackSpace", "BackSpace"});
	Xdotool({"type", "7"});
	// The window shows the edit (the field and its summary) and then rests.
	std::optional<Image> last;
	EXPECT_TRUE(WaitUntil([&] {
		std::optional<Image> now =
		    fX->Capture(settings.x, settings.y, settings.width, settings.height);
		bool settled =
		    now && last && now->pixels == last->pixels && before && now->pixels != before->pixels;
		last = now;
		return settled;
	})) << "the settings window never showed the edit";
	Shot("settings-edited");
	ASSERT_TRUE(fX->SendDeleteWindow(settings.id));
	EXPECT_TRUE(WaitUntilGone(kSettingsTitle)) << "the settings window did not close";
	std::optional<Settings> saved;
	EXPECT_TRUE(WaitUntil([&] {
		saved = ReadSettings();
		return saved && saved->Int(Settings::kMPIntervalM) == 7;
	})) << "the new interval never reached the settings file";
	ASSERT_TRUE(saved);
	Settings expected;
	expected.SetInt(Settings::kMPIntervalM, 7);
	EXPECT_EQ(saved->Bytes(), expected.Bytes()) << "the file holds more than the one change";

	QuitFromTheMenu(icon);
	if (tray) {
		EXPECT_NE(fX->SelectionOwner("_NET_SYSTEM_TRAY_S0"), 0u) << "the tray went too";
	}
}

INSTANTIATE_TEST_SUITE_P(Desktop, PersonTest,
    ::testing::Values(Tray{true, "WithATray"}, Tray{false, "WithoutATray"}),
    [](const ::testing::TestParamInfo<Tray>& test) { return std::string(test.param.name); });

// A press of the primary button flips clickToggle; "Quit..." saves it, and
// the next start reads it back. Run after run on one display: one press,
// two presses, one press.
TEST_F(DesktopTest, LeftClicksFlipClickToggleWhichQuitSaves)
{
	StartTray();
	// Something else to survive the round trips through the file.
	WriteSettings(Settings().SetInt(Settings::kRBIntervalM, 45));
	struct Case {
		int clicks;
		bool expected;
	};
	const Case cases[] = {{1, false}, {2, false}, {1, true}};
	for (const Case& run : cases) {
		SCOPED_TRACE(::testing::Message() << run.clicks << " click(s), then Quit...");
		StartLullaway();
		WindowInfo icon = WaitForIcon(true);
		ASSERT_NE(icon.id, 0u);
		Click(icon.CenterX(), icon.CenterY(), 1, run.clicks);
		QuitFromTheMenu(icon);
		std::optional<Settings> saved = ReadSettings();
		ASSERT_TRUE(saved) << "no 76-byte settings file";
		EXPECT_EQ(saved->Flag(Settings::kClickToggle), run.expected);
		EXPECT_EQ(saved->Int(Settings::kRBIntervalM), 45);
	}
}

// A Micro Pause every 2 seconds for 2 seconds, asking first: the alert
// comes, "Ok" opens the countdown window, which closes by itself, and the
// next interval ends in the next alert.
// Every kind of window the tray host shows for Lullaway is Lullaway's to a
// window manager and a dock: its class, its icons, its process and machine.
TEST_F(DesktopTest, AnIconWindowClosedByAnotherProgramDocksAgainUntilItGoesTooOften)
{
	ASSERT_NO_FATAL_FAILURE(StartTray());
	ASSERT_NO_FATAL_FAILURE(StartLullaway());
	WindowInfo icon = WaitForIcon(true);
	ASSERT_NE(icon.id, 0u);
	// Three times within a minute: a new window each time, docked again.
	for (int round = 0; round < 3; round++) {
		ASSERT_NO_FATAL_FAILURE(Xdotool({"windowclose", std::to_string(icon.id)}));
		std::optional<WindowInfo> again;
		EXPECT_TRUE(WaitUntil([&] {
			again = fX->FindViewable(kTrayTitle);
			return again && again->id != icon.id && again->parent != fX->Root();
		})) << "the icon did not come back after it was closed "
		    << round + 1 << " times";
		ASSERT_TRUE(again) << round;
		icon = *again;
	}
	icon = WaitForIcon(true);
	Shot("docked-again");
	EXPECT_EQ(Hosts().size(), 1u);
	// Once more: the host gives up, as when the item quits, and leaves.
	ASSERT_NO_FATAL_FAILURE(Xdotool({"windowclose", std::to_string(icon.id)}));
	EXPECT_TRUE(WaitUntil([this] { return Hosts().empty(); }, 20s))
	    << "the tray host stays with nothing to show its icon";
	struct stat info;
	EXPECT_NE(stat((RuntimeDir() + "/bplatform/deskbar").c_str(), &info), 0)
	    << "the host's socket stayed";
	std::string said = HostSaid();
	EXPECT_NE(said.find("destroyed by another program"), std::string::npos) << said;
}

// The X server goes away under the tray host: the host hears of it through
// its application, which quits, and leaves as when its last item goes, its
// socket with it.
TEST_F(DesktopTest, TheHostLeavesWithItsSocketWhenItsDisplayGoes)
{
	ASSERT_NO_FATAL_FAILURE(StartTray());
	ASSERT_NO_FATAL_FAILURE(StartLullaway());
	WindowInfo icon = WaitForIcon(true);
	ASSERT_NE(icon.id, 0u);
	ASSERT_EQ(Hosts().size(), 1u);
	fTray.Stop();
	fX.reset();
	fXvfb.Stop();
	EXPECT_TRUE(WaitUntil([this] { return Hosts().empty(); }, 20s))
	    << "the tray host stays without its display";
	struct stat info;
	EXPECT_NE(stat((RuntimeDir() + "/bplatform/deskbar").c_str(), &info), 0)
	    << "the host's socket stayed";
	std::string said = HostSaid();
	EXPECT_NE(said.find("the X display went away"), std::string::npos) << said;
}

TEST_F(DesktopTest, EveryKindOfWindowCarriesLullawaysIdentity)
{
	StartTray();
	WriteSettings(Settings()
	                  .SetInt(Settings::kMPIntervalM, 0)
	                  .SetInt(Settings::kMPIntervalS, 6)
	                  .SetInt(Settings::kMPDurationM, 0)
	                  .SetInt(Settings::kMPDurationS, 2));
	StartLullaway();
	WindowInfo icon = WaitForIcon(true);
	std::vector<pid_t> hosts = Hosts();
	ASSERT_EQ(hosts.size(), 1u);
	char host[256] = {};
	ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
	auto expectLullaway = [&](const WindowInfo& window, const char* what) {
		SCOPED_TRACE(what);
		ASSERT_NE(window.id, 0u);
		EXPECT_EQ(fX->ClassOf(window.id), "lullaway/Lullaway");
		EXPECT_EQ(fX->PidOf(window.id), static_cast<uint32_t>(hosts[0]));
		EXPECT_EQ(fX->Bytes(window.id, XCB_ATOM_WM_CLIENT_MACHINE), host);
		// _NET_WM_ICON: the program's hand-drawn 16-pixel icon and the icon
		// drawn at each larger size up to 128.
		std::vector<uint32_t> icons = fX->Values32(window.id, "_NET_WM_ICON");
		std::vector<uint32_t> sides;
		for (size_t at = 0; at + 2 <= icons.size();) {
			uint32_t width = icons[at];
			uint32_t height = icons[at + 1];
			ASSERT_EQ(width, height);
			ASSERT_LE(at + 2 + size_t{width} * height, icons.size());
			sides.push_back(width);
			at += 2 + size_t{width} * height;
		}
		EXPECT_EQ(sides, (std::vector<uint32_t>{16, 22, 24, 32, 48, 64, 128}));
	};
	expectLullaway(icon, "tray icon");
	ChooseFromTrayMenu(icon, kSettingsRow);
	WindowInfo settings = WaitForWindow(kSettingsTitle);
	expectLullaway(settings, "settings window");
	ASSERT_TRUE(fX->SendDeleteWindow(settings.id));
	EXPECT_TRUE(WaitUntilGone(kSettingsTitle));
	// The Micro Pause's alert is due six seconds after the start.
	WindowInfo alert = WaitForWindow(kAlertTitle);
	expectLullaway(alert, "alert");
	EXPECT_TRUE(
	    ClickAlertButton(alert.x + alert.width - 10 - 38, alert.y + alert.height - 10 - 12));
	WindowInfo pause = WaitForWindow(kMicroPauseTitle, 10s);
	expectLullaway(pause, "micro pause");
	EXPECT_TRUE(WaitUntilGone(kMicroPauseTitle, 15s));
	QuitFromTheMenu(icon);
}

// Docked in trayer, whose panel offers no visual with alpha, the icon shows
// the panel through its transparent pixels and around it in its slot: the
// panel's own colour, read from the screen beside the slot, and none of the
// grey the icon's view is painted with where it stands alone.
TEST_F(DesktopTest, TheDockedIconStandsOnThePanelsOwnColour)
{
	// A panel wider than the icon, with room of its own beside the slot.
	StartTray("top", 80);
	StartLullaway();
	WindowInfo icon = WaitForIcon(true);
	ASSERT_NE(icon.id, 0u);
	std::optional<WindowInfo> slot = fX->Info(icon.parent);
	ASSERT_TRUE(slot.has_value());
	std::optional<WindowInfo> panelWindow = slot;
	for (int depth = 0; depth < 16 && panelWindow && panelWindow->parent != fX->Root(); depth++)
		panelWindow = fX->Info(panelWindow->parent);
	ASSERT_TRUE(panelWindow.has_value());
	ASSERT_GE(panelWindow->width, slot->width + 20);
	Shot("docked-icon");
	// The panel's colour: at the end of the panel away from the slot.
	bool slotOnTheRight = slot->CenterX() > panelWindow->CenterX();
	int sampleX = slotOnTheRight ? panelWindow->x + 3 : panelWindow->x + panelWindow->width - 4;
	std::optional<Image> sample = fX->Capture(sampleX, panelWindow->CenterY(), 1, 1);
	ASSERT_TRUE(sample.has_value());
	const uint32_t panel = sample->At(0, 0) & 0xffffff;
	std::optional<Image> shot = fX->Capture(slot->x, slot->y, slot->width, slot->height);
	ASSERT_TRUE(shot.has_value());
	const uint32_t viewGrey = 0xb8b8b8;
	ASSERT_NE(panel, viewGrey);
	int panelPixels = 0;
	int greyPixels = 0;
	for (int y = 0; y < shot->height; y++) {
		for (int x = 0; x < slot->width; x++) {
			uint32_t pixel = shot->At(x, y) & 0xffffff;
			panelPixels += pixel == panel;
			greyPixels += pixel == viewGrey;
		}
	}
	// The icon covers less than half of its 16 x 16; the slot is larger.
	EXPECT_GT(panelPixels, slot->width * slot->height / 2) << "panel " << std::hex << panel;
	EXPECT_EQ(greyPixels, 0);
	// The icon is centred in its slot.
	EXPECT_EQ(icon.x - slot->x, (slot->width - icon.width) / 2);
	EXPECT_EQ(icon.y - slot->y, (slot->height - icon.height) / 2);
	QuitFromTheMenu(icon);
}

// Without a tray, the icon's own window shows the desktop around the icon,
// never a box of the grey its view is painted with: here the root window's
// own colour, where no compositing manager runs.
TEST_F(DesktopTest, TheIconsOwnWindowShowsTheRootWindowAroundTheIcon)
{
	const uint32_t desktop = 0x2f6e3a;
	fX->SetBackground(desktop);
	StartLullaway();
	WindowInfo icon = WaitForIcon(false);
	ASSERT_NE(icon.id, 0u);
	Shot("own-window");
	std::optional<Image> shot = fX->Capture(icon.x, icon.y, icon.width, icon.height);
	ASSERT_TRUE(shot.has_value());
	const uint32_t viewGrey = 0xb8b8b8;
	int desktopPixels = 0;
	int greyPixels = 0;
	for (int y = 0; y < shot->height; y++) {
		for (int x = 0; x < shot->width; x++) {
			uint32_t pixel = shot->At(x, y) & 0xffffff;
			desktopPixels += pixel == desktop;
			greyPixels += pixel == viewGrey;
		}
	}
	// The icon leaves about a third of its 16 x 16 to what it stands on.
	EXPECT_GT(desktopPixels, icon.width * icon.height / 4);
	EXPECT_EQ(greyPixels, 0);
	QuitFromTheMenu(icon);
}

// A dense screen, as its desktop says through the resource database.
class DenseScreenTest : public DesktopTest {
protected:
	void SetUp() override
	{
		DesktopTest::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		ASSERT_FALSE(FindProgram("xrdb").empty())
		    << "xrdb is not installed (scripts/install-deps installs it)";
		ASSERT_TRUE(WriteFile(fTemp / "Xresources",
		    {'X', 'f', 't', '.', 'd', 'p', 'i', ':', ' ', '1', '9', '2', '\n'}));
		ASSERT_EQ(e2e::Run({"xrdb", "-merge", fTemp / "Xresources"}, {{"DISPLAY", fXvfb.Display()}},
		              fTemp / "xrdb.log", 20s),
		    0);
		fScale = 2;
	}

	// Where the icon's window shows anything but what stands around the
	// icon (the colour of its corner): left, top, right, bottom.
	std::array<int, 4> IconInk(const WindowInfo& icon)
	{
		std::optional<Image> shot = fX->Capture(icon.x, icon.y, icon.width, icon.height);
		EXPECT_TRUE(shot.has_value());
		std::array<int, 4> ink = {icon.width, icon.height, -1, -1};
		if (!shot)
			return ink;
		const uint32_t around = shot->At(0, 0) & 0xffffff;
		for (int y = 0; y < shot->height; y++) {
			for (int x = 0; x < shot->width; x++) {
				if ((shot->At(x, y) & 0xffffff) == around)
					continue;
				ink = {std::min(ink[0], x), std::min(ink[1], y), std::max(ink[2], x),
				    std::max(ink[3], y)};
			}
		}
		return ink;
	}

	// The icon's drawing lies in the centred square of `side` pixels and
	// fills more than `more` of it each way. The icon's window may show
	// before its first drawing at the slot's size has landed (a slow
	// machine, a sanitizer), so the drawing is given a while to settle.
	void ExpectIconDrawn(const WindowInfo& icon, int side, int more)
	{
		const int left = (icon.width - side) / 2;
		const int top = (icon.height - side) / 2;
		std::array<int, 4> ink{};
		WaitUntil([&] {
			ink = IconInk(icon);
			return ink[0] >= left && ink[1] >= top && ink[2] <= left + side - 1 &&
			       ink[3] <= top + side - 1 && ink[2] - ink[0] + 1 > more &&
			       ink[3] - ink[1] + 1 > more;
		});
		EXPECT_GE(ink[0], left);
		EXPECT_GE(ink[1], top);
		EXPECT_LE(ink[2], left + side - 1);
		EXPECT_LE(ink[3], top + side - 1);
		EXPECT_GT(ink[2] - ink[0] + 1, more);
		EXPECT_GT(ink[3] - ink[1] + 1, more);
	}
};

// At 192 dpi the settings window is twice as many pixels across, and the
// icon is drawn 32 pixels across in a 48-pixel panel.
TEST_F(DenseScreenTest, WindowsAndTheIconAreTwiceAsLarge)
{
	StartTray("top", 0, 48);
	StartLullaway();
	WindowInfo icon = WaitForIcon(true);
	ASSERT_NE(icon.id, 0u);
	std::optional<WindowInfo> slot = fX->Info(icon.parent);
	ASSERT_TRUE(slot.has_value());
	Shot("icon");
	// trayer gives the icon's window the panel's height.
	EXPECT_GE(slot->height, 40) << "trayer's slot is " << slot->width << "x" << slot->height;
	ASSERT_GE(icon.height, 32);
	ASSERT_GE(icon.width, 32);
	// Drawn at twice its 16 units: far more than 16 pixels of it.
	ExpectIconDrawn(icon, 32, 24);

	ChooseFromTrayMenu(icon, kSettingsRow);
	WindowInfo settings = WaitForWindow(kSettingsTitle);
	ASSERT_NE(settings.id, 0u);
	EXPECT_EQ(settings.x, 100);
	EXPECT_EQ(settings.y, 100);
	EXPECT_EQ(settings.width, 802);
	EXPECT_EQ(settings.height, 602);
	Shot("settings");
	ASSERT_TRUE(fX->SendDeleteWindow(settings.id));
	EXPECT_TRUE(WaitUntilGone(kSettingsTitle)) << "the settings window did not close";
	QuitFromTheMenu(icon);
}

// A panel too low for the icon at twice its size: it is drawn at the
// largest factor that fits, here its own 16 pixels.
TEST_F(DenseScreenTest, AnIconInALowPanelTakesTheFactorThatFits)
{
	StartTray("top", 0, 24);
	StartLullaway();
	WindowInfo icon = WaitForIcon(true);
	ASSERT_NE(icon.id, 0u);
	Shot("icon");
	ASSERT_GE(icon.height, 16);
	ASSERT_GE(icon.width, 16);
	ExpectIconDrawn(icon, 16, 8);
	QuitFromTheMenu(icon);
}

// The desktop's dpi changes while the settings window is open: it grows to
// the new scale, its layout the same; opened again, it shows at that scale.
TEST_F(DesktopTest, AnOpenWindowFollowsAChangeOfTheDesktopsDpi)
{
	ASSERT_FALSE(FindProgram("xrdb").empty())
	    << "xrdb is not installed (scripts/install-deps installs it)";
	StartTray();
	StartLullaway();
	WindowInfo icon = WaitForIcon(true);
	ASSERT_NE(icon.id, 0u);
	ChooseFromTrayMenu(icon, kSettingsRow);
	WindowInfo settings = WaitForWindow(kSettingsTitle);
	ASSERT_NE(settings.id, 0u);
	EXPECT_EQ(settings.width, 401);
	ASSERT_TRUE(WriteFile(
	    fTemp / "Xresources", {'X', 'f', 't', '.', 'd', 'p', 'i', ':', ' ', '1', '9', '2', '\n'}));
	ASSERT_EQ(e2e::Run({"xrdb", "-merge", fTemp / "Xresources"}, {{"DISPLAY", fXvfb.Display()}},
	              fTemp / "xrdb.log", 20s),
	    0);
	std::optional<WindowInfo> grown;
	EXPECT_TRUE(WaitUntil([&] {
		grown = fX->FindViewable(kSettingsTitle);
		return grown && grown->width == 802 && grown->height == 602 && fX->ShowsDrawing(*grown);
	})) << "the settings window stayed "
	    << (grown ? grown->width : 0) << " pixels wide";
	Shot("settings");
	ASSERT_TRUE(fX->SendDeleteWindow(settings.id));
	EXPECT_TRUE(WaitUntilGone(kSettingsTitle)) << "the settings window did not close";
	fScale = 2;
	ChooseFromTrayMenu(icon, kSettingsRow);
	WindowInfo again = WaitForWindow(kSettingsTitle);
	ASSERT_NE(again.id, 0u);
	EXPECT_EQ(again.width, 802);
	EXPECT_EQ(again.height, 602);
	Shot("settings-again");
	ASSERT_TRUE(fX->SendDeleteWindow(again.id));
	EXPECT_TRUE(WaitUntilGone(kSettingsTitle)) << "the settings window did not close";
	fScale = 1;
	// The icon in its 24-pixel panel stays as it was: twice would not fit.
	std::optional<WindowInfo> now = fX->FindViewable(kTrayTitle);
	ASSERT_TRUE(now.has_value());
	QuitFromTheMenu(*now);
}

TEST_F(DesktopTest, AMicroPauseAsksThenCountsDownAndClosesByItself)
{
	StartTray();
	WriteSettings(Settings()
	                  .SetInt(Settings::kMPIntervalM, 0)
	                  .SetInt(Settings::kMPIntervalS, 2)
	                  .SetInt(Settings::kMPDurationM, 0)
	                  .SetInt(Settings::kMPDurationS, 2));
	StartLullaway();
	WaitForIcon(true);

	WindowInfo alert = WaitForWindow(kAlertTitle);
	ASSERT_NE(alert.id, 0u);
	EXPECT_EQ(alert.width, 310);
	Shot("alert");
	// "Ok" is the right one of the two buttons, at the alert's bottom right.
	EXPECT_TRUE(
	    ClickAlertButton(alert.x + alert.width - 10 - 38, alert.y + alert.height - 10 - 12));

	WindowInfo pause = WaitForWindow(kMicroPauseTitle, 10s);
	ASSERT_NE(pause.id, 0u);
	EXPECT_EQ(pause.width, 251);
	EXPECT_EQ(pause.height, 201);
	EXPECT_NEAR(pause.CenterX(), fX->ScreenWidth() / 2, 2);
	EXPECT_NEAR(pause.CenterY(), fX->ScreenHeight() / 2, 2);
	Shot("micro-pause");
	EXPECT_TRUE(WaitUntilGone(kMicroPauseTitle, 15s)) << "the countdown window stayed";
	// The countdown started again: two seconds later it asks again.
	EXPECT_NE(WaitForWindow(kAlertTitle, 15s).id, 0u);
}

// The Daily Limit asks whether to shut down while the user is typing: a
// Return typed right as the question appears, or one held down since
// before it, answers nothing, so no "shutdown" is asked for; Lullaway runs
// on. Escape, once the question has been read, cancels it; and "Ok" then
// does ask for "shutdown" (of the command substitute), which shows that the
// substitute would have seen the command.
TEST_F(DesktopTest, ReturnTypedAsTheDailyLimitAsksShutsNothingDown)
{
	StartTray();
	WriteSettings(Settings()
	                  .SetFlag(Settings::kMPEnabled, false)
	                  .SetFlag(Settings::kRBEnabled, false)
	                  .SetFlag(Settings::kDLEnabled, true)
	                  .SetInt(Settings::kDLMaxH, 0)
	                  .SetInt(Settings::kDLMaxM, 0)
	                  .SetInt(Settings::kDLMaxS, 3)
	                  .SetFlag(Settings::kDLShowAlert, true));
	StartLullaway();
	WindowInfo icon = WaitForIcon(true);
	ASSERT_NE(icon.id, 0u);
	auto stillAsking = [this] { return fX->FindViewable(kAlertTitle).has_value(); };

	// Typing Return over and over until the question shows, and once more
	// as it does.
	auto typedUntil = std::chrono::steady_clock::now() + 20s;
	while (!stillAsking() && std::chrono::steady_clock::now() < typedUntil)
		Xdotool({"key", "Return"});
	Xdotool({"key", "Return"});
	ASSERT_TRUE(stillAsking()) << "the question never came, or Return answered it";
	std::this_thread::sleep_for(1500ms);
	EXPECT_TRUE(stillAsking()) << "Return typed as it appeared answered the question";
	EXPECT_EQ(Commands(), std::vector<std::string>{});
	Shot("daily-limit");
	Xdotool({"key", "Escape"});
	EXPECT_TRUE(WaitUntilGone(kAlertTitle, 10s)) << "Escape did not cancel the question";

	// Cancelled, the limit starts again: three seconds to the next question,
	// with Return held down from now on.
	Xdotool({"keydown", "Return"});
	WindowInfo again = WaitForWindow(kAlertTitle, 15s);
	ASSERT_NE(again.id, 0u);
	std::this_thread::sleep_for(2s);
	Xdotool({"keyup", "Return"});
	EXPECT_TRUE(stillAsking()) << "a Return held from before answered the question";
	EXPECT_EQ(Commands(), std::vector<std::string>{});

	// A deliberate "Ok".
	Click(again.x + again.width - 10 - 38, again.y + again.height - 10 - 12);
	EXPECT_TRUE(WaitUntilGone(kAlertTitle, 10s));
	EXPECT_TRUE(WaitUntil([this] { return !Commands().empty(); }, 10s));
	EXPECT_EQ(Commands(), std::vector<std::string>{"shutdown"});
	EXPECT_EQ(Hosts().size(), 1u) << "Lullaway's tray host went away";
	EXPECT_TRUE(fX->FindViewable(kTrayTitle).has_value()) << "the icon went away";
}

// The tray's menu opens beside the panel, as the desktop's own tray menus
// do: below a panel along the top edge, above one along the bottom, next to
// the icon and within the screen, so that nothing of it lies under the
// pointer. A right-click held on the icon for a moment, short or long,
// chooses nothing on its release: Lullaway runs on and the menu stays open.
class TrayMenuTest : public DesktopTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TrayMenuTest, OpensBesideThePanelAndARightClickHeldThereChoosesNothing)
{
	const std::string edge = GetParam();
	StartTray(edge.c_str());
	StartLullaway();
	WindowInfo icon = WaitForIcon(true);
	ASSERT_NE(icon.id, 0u);
	std::optional<WindowInfo> panel = fX->Info(icon.parent);
	for (int depth = 0; depth < 16 && panel && panel->parent != fX->Root(); depth++)
		panel = fX->Info(panel->parent);
	ASSERT_TRUE(panel.has_value());
	const int x = icon.CenterX();
	const int y = icon.CenterY();
	ASSERT_GT(x, fX->ScreenWidth() - 40) << "the icon is not at the right";
	for (const char* held : {"0.1", "0.25", "0.7"}) {
		SCOPED_TRACE(std::string("held for ") + held + " s");
		Xdotool({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "3", "sleep", held,
		    "mouseup", "3"});
		WindowInfo menu = WaitForWindow(kMenuTitle, 10s);
		ASSERT_NE(menu.id, 0u);
		if (std::string(held) == "0.7")
			Shot("menu");
		// Outside the panel's edge, on the screen's side of it.
		if (edge == "top")
			EXPECT_EQ(menu.y, panel->y + panel->height);
		else
			EXPECT_EQ(menu.y + menu.height, panel->y);
		// Next to the icon: its right edge where the icon's is, as the
		// screen ends to the icon's right.
		EXPECT_EQ(menu.x + menu.width, icon.x + icon.width);
		EXPECT_GE(menu.x, 0);
		EXPECT_LE(menu.x + menu.width, fX->ScreenWidth());
		EXPECT_GE(menu.y, 0);
		EXPECT_LE(menu.y + menu.height, fX->ScreenHeight());
		EXPECT_FALSE(
		    x >= menu.x && x < menu.x + menu.width && y >= menu.y && y < menu.y + menu.height)
		    << "the pointer is over the menu";
		std::this_thread::sleep_for(300ms);
		EXPECT_TRUE(fX->FindViewable(kMenuTitle).has_value()) << "the release closed the menu";
		EXPECT_EQ(Hosts().size(), 1u) << "Lullaway's tray host went away";
		EXPECT_TRUE(fX->FindViewable(kTrayTitle).has_value()) << "the icon went away";
		EXPECT_FALSE(fX->FindViewable(kSettingsTitle).has_value()) << "Settings... was chosen";
		EXPECT_FALSE(fX->FindViewable(kAlertTitle).has_value()) << "About was chosen";
		// A click elsewhere closes it without a choice.
		Click(200, 300);
		EXPECT_TRUE(WaitUntilGone(kMenuTitle, 10s)) << "the menu stayed after a click outside";
	}
	// And "Quit..." still quits when it is chosen.
	QuitFromTheMenu(icon);
}

INSTANTIATE_TEST_SUITE_P(Desktop, TrayMenuTest, ::testing::Values("top", "bottom"),
    [](const ::testing::TestParamInfo<const char*>& test) {
	    return std::string(test.param) == "top" ? std::string("TopPanel")
	                                            : std::string("BottomPanel");
    });

// A Micro Pause that blocks input: while its window is up, a click on
// another program's window does not reach it, nor does its own disabled
// Cancel end it; once it has closed by itself, clicks reach that window
// again.
TEST_F(DesktopTest, ABreakThatBlocksInputKeepsClicksFromOtherWindows)
{
	StartTray();
	std::unique_ptr<CountingWindow> other =
	    CountingWindow::Open(fXvfb.Display(), 40, 500, 200, 120);
	ASSERT_TRUE(other);
	ASSERT_TRUE(WaitUntil([&] { return other->Shown(); }));
	const int x = 140;
	const int y = 560;
	Click(x, y);
	ASSERT_EQ(other->Presses(), 1) << "the other window does not count clicks";

	WriteSettings(Settings()
	                  .SetInt(Settings::kMPIntervalM, 0)
	                  .SetInt(Settings::kMPIntervalS, 3)
	                  .SetInt(Settings::kMPDurationM, 0)
	                  .SetInt(Settings::kMPDurationS, 8)
	                  .SetFlag(Settings::kMPShowAlert, false)
	                  .SetFlag(Settings::kMPBlockInput, true));
	StartLullaway();
	WaitForIcon(true);
	WindowInfo pause = WaitForWindow(kMicroPauseTitle);
	auto shown = std::chrono::steady_clock::now();
	ASSERT_NE(pause.id, 0u);
	// The window holds the pointer and the keyboard as soon as it shows.
	ASSERT_TRUE(WaitUntil([this] { return fX->PointerGrabbedByOther(); }, 5s))
	    << "the blocking window never took the pointer";
	EXPECT_TRUE(fX->KeyboardGrabbedByOther());
	Shot("blocking-pause");
	Click(x, y);
	Click(x, y, 3);
	EXPECT_TRUE(fX->FindViewable(kMicroPauseTitle).has_value()) << "the break ended too soon";
	EXPECT_EQ(other->Presses(), 1) << "a click reached another window during the break";
	// Its Cancel button is disabled: a click on it ends nothing, the break
	// runs its eight seconds (a cancelled one would end at once).
	Click(pause.x + 200, pause.y + 175);
	EXPECT_TRUE(WaitUntilGone(kMicroPauseTitle, 20s)) << "the break window stayed";
	EXPECT_GE(std::chrono::steady_clock::now() - shown, 5s) << "the break ended early";

	// The next break is three seconds away.
	EXPECT_TRUE(WaitUntil([this] { return !fX->PointerGrabbedByOther(); }, 5s));
	Click(x, y);
	EXPECT_EQ(other->Presses(), 2) << "clicks stay blocked after the break";
}

} // namespace

// The icon comes back at the next login until it is quit: the host
// remembers the item, and its autostart entry's command (run here as a
// session would) brings it back into the tray; "Quit..." forgets it, the
// entry goes, and the next login starts nothing.
TEST_F(DesktopTest, TheIconComesBackAtTheNextLoginUntilItIsQuit)
{
	StartTray();
	StartLullaway();
	ASSERT_NE(WaitForIcon(true).id, 0u);
	char program[PATH_MAX];
	ASSERT_NE(realpath(LW_E2E_PROGRAM, program), nullptr);
	std::string listPath = ConfigDir() + "/bdeskbar-host/items";
	std::optional<std::vector<uint8_t>> list = ReadFile(listPath);
	ASSERT_TRUE(list) << "the host remembers nothing";
	EXPECT_EQ(std::string(list->begin(), list->end()),
	    "bdeskbar-host items 1\nLWReplicant\t" + std::string(program) + "\nend\n");
	std::string entryPath = ConfigDir() + "/autostart/bdeskbar-host.desktop";
	std::optional<std::vector<uint8_t>> entry = ReadFile(entryPath);
	ASSERT_TRUE(entry) << "no autostart entry";
	std::string text(entry->begin(), entry->end());
	size_t exec = text.find("\nExec=");
	ASSERT_NE(exec, std::string::npos) << text;
	std::string command = text.substr(exec + 6, text.find('\n', exec + 1) - exec - 6);
	// The build's path needs no quotes: the command is its words.
	ASSERT_EQ(command.find_first_of("\"'\\"), std::string::npos) << command;
	std::vector<std::string> argv;
	for (size_t at = 0; at < command.size();) {
		size_t space = command.find(' ', at);
		argv.push_back(command.substr(at, space - at));
		at = space == std::string::npos ? command.size() : space + 1;
	}
	ASSERT_EQ(argv.size(), 2u) << command;
	EXPECT_EQ(argv[1], "--login");

	// Logout: the host ends and the icon goes with it.
	for (pid_t pid : Hosts())
		kill(pid, SIGTERM);
	ASSERT_TRUE(WaitUntil([this] { return Hosts().empty(); }, 10s));
	ASSERT_TRUE(WaitUntilGone(kTrayTitle));

	// Login: the entry's command brings the icon back into the tray.
	auto environment = Environment();
	ASSERT_EQ(e2e::Run(argv, environment, fTemp / "login.log", 20s), 0);
	WindowInfo icon = WaitForIcon(true);
	ASSERT_NE(icon.id, 0u);
	EXPECT_EQ(Hosts().size(), 1u);
	Shot("restored");

	// Quit... forgets it: no list, no entry, and a later login starts nothing.
	QuitFromTheMenu(icon);
	EXPECT_FALSE(ReadFile(listPath).has_value());
	EXPECT_FALSE(ReadFile(entryPath).has_value());
	ASSERT_EQ(e2e::Run(argv, environment, fTemp / "login.log", 20s), 0);
	EXPECT_TRUE(Hosts().empty());
	EXPECT_FALSE(fX->FindViewable(kTrayTitle).has_value());
}
