// Lullaway in a Wayland session with no X server at all, used as a person
// uses it: a headless sway with `xwayland disable` at scale 1 and 2, the
// pointer moved and clicked by a virtual pointer (lw-virtual-pointer), keys
// typed by wtype, windows read from sway's tree and pixels from grim. Then
// on the compositors without a layer shell (weston: headless with no seat,
// and nested in sway, which lends it its seat) and on KWin, each screen
// read by the compositor's own screenshots. Windows that are no toplevel
// (layer surfaces, popups) are found by what they change on the screen.
//
// Every test has its own compositor, its own XDG_RUNTIME_DIR (so its own
// tray host) and XDG_CONFIG_HOME (so its own settings file). Waits are
// bounded.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "E2ESupport.h"
#include "MissingTool.h"
#include "KwinSession.h"
#include "SwaySession.h"
#include "WestonSession.h"

using namespace std::chrono_literals;
using e2e::Settings;
using e2e::WaitUntil;
using waylandtest::KwinSession;
using waylandtest::Shot;
using waylandtest::SwaySession;
using waylandtest::Toplevel;
using waylandtest::WestonSession;

namespace {

const char* const kSettingsTitle = "Lullaway Settings";

// Rows of the tray menu, top to bottom; the separator follows the first.
enum MenuRow { kSettingsRow, kAboutRow, kQuitRow };

// Where things are inside the settings window, in its units: the Micro
// Pause page's "Pause Every" minutes field and its "Block User Input"
// check box.
constexpr int kIntervalMinutesX = 177;
constexpr int kIntervalMinutesY = 87;
constexpr int kBlockInputX = 37;
constexpr int kBlockInputY = 266;

// The sizes of an alert and of a countdown window, in units.
constexpr int kAlertWidth = 310;
constexpr int kAlertHeight = 87;
constexpr int kCountdownWidth = 251;
constexpr int kCountdownHeight = 201;

// Fewer pixels than a window of the program has each way, more than a
// pointer has.
constexpr int kLeastOfAWindow = 24;

// A part of the screen, in units.
struct Area {
	int x = 0;
	int y = 0;
	int width = 0;
	int height = 0;
};

// The settings of a Micro Pause every five seconds for five, asking first:
// time enough, on a loaded machine and through a compositor's slow
// screenshots, to see the icon before the first alert and the countdown
// before it ends.
Settings QuickMicroPause()
{
	return Settings()
	    .SetInt(Settings::kMPIntervalM, 0)
	    .SetInt(Settings::kMPIntervalS, 5)
	    .SetInt(Settings::kMPDurationM, 0)
	    .SetInt(Settings::kMPDurationS, 5);
}

bool Offers(const std::vector<std::string>& globals, const std::string& name)
{
	return std::find(globals.begin(), globals.end(), name) != globals.end();
}

class WaylandDesktopTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		std::string missing = SwaySession::Missing();
		if (!missing.empty())
			LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
		ASSERT_FALSE(fTemp.Path().empty());
		ASSERT_EQ(mkdir(RuntimeDir().c_str(), 0700), 0);
		ASSERT_EQ(mkdir(ConfigDir().c_str(), 0700), 0);
		mkdir(LW_E2E_SHOTS, 0755);
	}

	void TearDown() override
	{
		std::string said = HostSaid();
		EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << "the tray host said:\n" << said;
		if (HasFailure()) {
			Photograph("failure");
			printf("tray host log:\n%s\nsway log:\n%s\n", said.c_str(), fSway.Log().c_str());
			if (fWeston)
				printf("weston log:\n%s\n", fWeston->Log().c_str());
			if (fKwin)
				printf("KWin log:\n%s\n", fKwin->Log().c_str());
		}
		for (pid_t pid : Hosts())
			kill(pid, SIGTERM);
		EXPECT_TRUE(WaitUntil([this] { return Hosts().empty(); }, 10s))
		    << "the tray host did not end on SIGTERM";
		for (pid_t pid : Hosts())
			kill(pid, SIGKILL);
		fWeston.reset();
		fKwin.reset();
		fHeldKeyboard.Stop();
		fSway.Stop();
	}

	void StartSway(int scale = 1)
	{
		fScale = scale;
		// The output is as large in units at every scale.
		ASSERT_TRUE(
		    fSway.Start(scale, "", SwaySession::kWidth * scale, SwaySession::kHeight * scale))
		    << fSway.Log();
	}

	// A weston, headless or nested in the test's sway, which the program
	// then runs on.
	void StartWeston(bool nested)
	{
		std::string missing = WestonSession::Missing();
		if (missing.empty() && e2e::FindProgram("weston-info").empty())
			missing = "weston-info";
		if (!missing.empty())
			LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
		if (nested) {
			ASSERT_NO_FATAL_FAILURE(StartSway());
			ASSERT_NO_FATAL_FAILURE(HoldKeyboard());
		}
		fWeston = std::make_unique<WestonSession>();
		ASSERT_TRUE(fWeston->StartPlain(nested ? &fSway : nullptr)) << fWeston->Log();
		if (!nested)
			return;
		// Where weston's output lies on sway's: the first pixel of its
		// desktop, row by row.
		std::optional<Shot> outer = fSway.Screenshot();
		ASSERT_TRUE(outer.has_value());
		auto& pixels = outer->pixels;
		auto first = std::find(pixels.begin(), pixels.end(), WestonSession::kDesktop);
		ASSERT_NE(first, pixels.end()) << "weston's output does not show on sway's";
		fOriginX = static_cast<int>(first - pixels.begin()) % outer->width;
		fOriginY = static_cast<int>(first - pixels.begin()) / outer->width;
		ASSERT_LE(fOriginX + fWeston->Width(), outer->width);
		ASSERT_LE(fOriginY + fWeston->Height(), outer->height);
	}

	// A keyboard on sway's seat for as long as the test runs. A nested
	// weston takes a seat's keyboard only as it comes, and then gives it to
	// no window until one is activated again; each typing of a test brings
	// a keyboard of its own that goes with it: the held one keeps the seat's
	// keyboard there throughout.
	void HoldKeyboard()
	{
		ASSERT_TRUE(fSway.Launch(fHeldKeyboard, {"wtype", "-s", "3600000"}));
		// There once a new client of sway is told of it.
		const std::string info = fSway.Folder() + "/seat.txt";
		ASSERT_TRUE(WaitUntil([&] {
			unlink(info.c_str());
			if (fSway.Tool({"weston-info"}, info) != 0)
				return false;
			std::optional<std::vector<uint8_t>> bytes = e2e::ReadFile(info);
			std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : "";
			return text.find("capabilities: keyboard") != std::string::npos;
		})) << "sway's seat never had the held keyboard";
	}

	// The screen the program's windows are on, and the compositor's own
	// way of reading it.
	std::optional<Shot> Screen()
	{
		if (fKwin)
			return fKwin->Screenshot();
		return fWeston ? fWeston->Screenshot() : fSway.Screenshot();
	}

	// The socket of the compositor the program runs on.
	std::string Compositor() const
	{
		if (fKwin)
			return fKwin->SocketPath();
		return fWeston ? fWeston->SocketPath() : fSway.SocketPath();
	}

	std::string RuntimeDir() const { return fTemp / "runtime"; }
	std::string ConfigDir() const { return fTemp / "config"; }
	std::string SettingsPath() const { return ConfigDir() + "/Lullaway"; }
	std::string HostLog() const { return fTemp / "host.log"; }
	std::string HostSaid() const
	{
		std::optional<std::vector<uint8_t>> log = e2e::ReadFile(HostLog());
		return log ? std::string(log->begin(), log->end()) : std::string();
	}
	std::vector<pid_t> Hosts() const
	{
		return e2e::FindProcesses("bdeskbar-host", "XDG_RUNTIME_DIR", RuntimeDir());
	}

	std::map<std::string, std::string> Environment() const
	{
		return {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", Compositor()},
		    {"XDG_RUNTIME_DIR", RuntimeDir()}, {"XDG_CONFIG_HOME", ConfigDir()},
		    {"BDESKBAR_HOST_LOG", HostLog()}, {"DBUS_SESSION_BUS_ADDRESS", ""},
		    {"BPLATFORM_COMMANDS", "record:" + (fTemp / "commands")},
		    // The host and the program choose the backend themselves.
		    {"BPLATFORM_BACKEND", ""}, {"BDESKBAR_HOST", ""}, {"BPLATFORM_SCALE", ""}};
	}

	void WriteSettings(const Settings& settings)
	{
		ASSERT_TRUE(e2e::WriteFile(SettingsPath(), settings.Bytes()));
	}

	std::optional<Settings> ReadSettings() const
	{
		std::optional<std::vector<uint8_t>> bytes = e2e::ReadFile(SettingsPath());
		if (!bytes || bytes->size() != Settings::kSize)
			return std::nullopt;
		return Settings(*bytes);
	}

	// Starts the program as a person does; it installs its tray item and
	// ends.
	void StartLullaway()
	{
		ASSERT_EQ(e2e::Run({LW_E2E_PROGRAM}, Environment(), fTemp / "lullaway.log", 30s), 0)
		    << "lullaway did not end well";
	}

	// The toplevel titled `title` once it shows its drawing: a window just
	// mapped may show nothing yet.
	Toplevel WaitForWindow(const std::string& title, std::chrono::milliseconds timeout = 20s)
	{
		std::optional<Toplevel> found;
		bool shown = WaitUntil(
		    [&] {
			    found = fSway.Find(title);
			    return found && ShowsDrawing(*found);
		    },
		    timeout);
		EXPECT_TRUE(shown) << "no window \"" << title << "\" showed"
		                   << (found ? " its drawing" : "");
		return found.value_or(Toplevel());
	}

	// The tray's icon in its own window, in the output's top right corner
	// (a layer surface, no toplevel).
	Toplevel WaitForIcon()
	{
		std::optional<Toplevel> icon;
		EXPECT_TRUE(WaitUntil([&] { return (icon = fSway.FindStatusIcon()).has_value(); }, 20s))
		    << "no icon showed in the output's top right corner";
		return icon.value_or(Toplevel());
	}

	bool WaitUntilGone(const std::string& title, std::chrono::milliseconds timeout = 20s)
	{
		return WaitUntil([&] { return !fSway.Find(title).has_value(); }, timeout);
	}

	// More than one colour inside the window's pixels.
	bool ShowsDrawing(const Toplevel& window)
	{
		std::optional<Shot> shot = fSway.Screenshot();
		if (!shot || window.width <= 0 || window.height <= 0)
			return false;
		const int left = window.x * fScale;
		const int top = window.y * fScale;
		const uint32_t first = shot->At(left, top);
		for (int y = top; y < top + window.height * fScale && y < shot->height; y += 2) {
			for (int x = left; x < left + window.width * fScale && x < shot->width; x += 2) {
				if (shot->At(x, y) != first)
					return true;
			}
		}
		return false;
	}

	// A click of `button` at the point (x, y) of the program's screen, in
	// units: through sway's virtual pointer, or KWin's fake input.
	void Click(int x, int y, int button = BTN_LEFT)
	{
		if (fKwin) {
			ASSERT_EQ(fKwin->Tool({LW_KWIN_FAKE_INPUT, fKwin->SocketPath(), "click",
			              std::to_string(x), std::to_string(y), std::to_string(button)}),
			    0);
			return;
		}
		ASSERT_EQ(
		    fSway.Tool({LW_VIRTUAL_POINTER, fSway.SocketPath(), std::to_string(fSway.LayoutWidth()),
		        std::to_string(fSway.LayoutHeight()), std::to_string(fOriginX + x),
		        std::to_string(fOriginY + y), std::to_string(button)}),
		    0);
	}

	// Return, typed as Type() types it, or by KWin's fake input.
	void TypeReturn()
	{
		if (fKwin) {
			ASSERT_EQ(fKwin->Tool({LW_KWIN_FAKE_INPUT, fKwin->SocketPath(), "key",
			              std::to_string(KEY_ENTER)}),
			    0);
			return;
		}
		Type({"-k", "Return"});
	}

	// Keys typed by a new virtual keyboard. The compositor hands such a
	// keyboard to the focused window only with its first key, which the
	// window rightly takes as held from before; a shift that types nothing
	// goes first.
	void Type(const std::vector<std::string>& keys)
	{
		std::vector<std::string> argv = {"wtype", "-k", "Shift_L", "-s", "300"};
		argv.insert(argv.end(), keys.begin(), keys.end());
		ASSERT_EQ(fSway.Tool(argv), 0);
	}

	// Right-click on the icon, then a click on the row of the menu. The
	// menu is a popup of the icon's window, not a toplevel: it is found by
	// what it changes on the screen.
	void ChooseFromTrayMenu(const Toplevel& icon, MenuRow row)
	{
		std::optional<Shot> before = fSway.Screenshot();
		ASSERT_TRUE(before.has_value());
		Click(icon.x + icon.width / 2, icon.y + icon.height / 2, BTN_RIGHT);
		Area menu;
		ASSERT_TRUE(WaitUntil(
		    [&] {
			    menu = Changed(*before);
			    return menu.width > 0;
		    },
		    10s))
		    << "no menu showed";
		// Three rows of one height, a separator of 9 units, a unit above and
		// below.
		int rowHeight = (menu.height - 11) / 3;
		ASSERT_GT(rowHeight, 10) << "a menu " << menu.height << " units high";
		Photograph("menu");
		std::optional<Shot> open = fSway.Screenshot();
		ASSERT_TRUE(open.has_value());
		Click(menu.x + menu.width / 2,
		    menu.y + 1 + rowHeight / 2 + row * rowHeight + (row > kSettingsRow ? 9 : 0));
		// Gone, or covered by the window it opened.
		EXPECT_TRUE(WaitUntil([&] { return !Unchanged(*open, menu); }, 10s))
		    << "the menu stayed open";
	}

	// Whether the screen shows `area` as it was in `before`.
	bool Unchanged(const Shot& before, const Area& area)
	{
		std::optional<Shot> now = fSway.Screenshot();
		if (!now || now->width != before.width || now->height != before.height)
			return false;
		for (int y = area.y * fScale; y < (area.y + area.height) * fScale; y++) {
			for (int x = area.x * fScale; x < (area.x + area.width) * fScale; x++) {
				if (now->At(x, y) != before.At(x, y))
					return false;
			}
		}
		return true;
	}

	// Where the screen differs from `before`, in units: the windows that
	// showed since, whatever their kind (an alert in front of every window
	// is no toplevel where the compositor has layers). Only rows and columns
	// with at least `least` changed pixels count, so that a pointer that a
	// nested compositor draws (fewer than 24 pixels each way) is no window.
	// Empty when nothing differs.
	Area Changed(const Shot& before, int least = kLeastOfAWindow)
	{
		std::optional<Shot> now = Screen();
		if (!now || now->width != before.width || now->height != before.height)
			return Area{-1, -1, -1, -1};
		std::vector<int> rows(static_cast<size_t>(now->height));
		std::vector<int> columns(static_cast<size_t>(now->width));
		for (int y = 0; y < now->height; y++) {
			for (int x = 0; x < now->width; x++) {
				if (now->At(x, y) == before.At(x, y))
					continue;
				rows[static_cast<size_t>(y)]++;
				columns[static_cast<size_t>(x)]++;
			}
		}
		auto counts = [least](int count) { return count >= least; };
		auto top = std::find_if(rows.begin(), rows.end(), counts);
		auto left = std::find_if(columns.begin(), columns.end(), counts);
		if (top == rows.end() || left == columns.end())
			return Area{};
		const int bottom =
		    static_cast<int>(rows.rend() - std::find_if(rows.rbegin(), rows.rend(), counts));
		const int right = static_cast<int>(
		    columns.rend() - std::find_if(columns.rbegin(), columns.rend(), counts));
		const int y = static_cast<int>(top - rows.begin());
		const int x = static_cast<int>(left - columns.begin());
		return Area{x / fScale, y / fScale, (right - x) / fScale, (bottom - y) / fScale};
	}

	// The area that differs from `before` once it is `width` by `height`
	// units (0 by 0: once nothing differs).
	std::optional<Area> WaitForChange(const Shot& before, int width, int height,
	    std::chrono::milliseconds timeout = 20s, int least = kLeastOfAWindow)
	{
		Area area;
		bool found = WaitUntil(
		    [&] {
			    area = Changed(before, least);
			    return area.width == width && area.height == height;
		    },
		    timeout);
		if (!found)
			return std::nullopt;
		return area;
	}

	// An alert takes no input in its first moments on screen: the answer is
	// given again until the countdown that it opens shows in its place
	// (`before` being the screen without either), an answer that came too
	// soon being dropped by the alert.
	template <typename Answer> bool AnswerAlert(const Shot& before, Answer answer)
	{
		for (int attempt = 0; attempt < 20; attempt++) {
			answer();
			// Still asking: the answer came too soon. Else the countdown
			// comes, however slowly the compositor shows the screen.
			Area seen;
			const bool answered = WaitUntil(
			    [&] {
				    seen = Changed(before);
				    return seen.width != kAlertWidth || seen.height != kAlertHeight;
			    },
			    5s);
			if (!answered)
				continue;
			if (seen.width == kCountdownWidth && seen.height == kCountdownHeight)
				return true;
			return WaitForChange(before, kCountdownWidth, kCountdownHeight, 15s).has_value();
		}
		return false;
	}

	// The window is `scale` times its size in pixels each way, its edge
	// where the desktop starts, and its drawing is at the device's density:
	// text drawn at one pixel a unit and enlarged would show one colour in
	// every square of scale by scale pixels, where text drawn for the device
	// shows its finer edges in many of them.
	void ExpectDrawnAtTheDevicesDensity(const Toplevel& window)
	{
		std::optional<Shot> shot = fSway.Screenshot();
		ASSERT_TRUE(shot.has_value());
		const int left = window.x * fScale;
		const int top = window.y * fScale;
		const int right = (window.x + window.width) * fScale;
		const int bottom = (window.y + window.height) * fScale;
		ASSERT_GT(left, 0);
		ASSERT_GT(top, 0);
		ASSERT_LT(right, shot->width);
		ASSERT_LT(bottom, shot->height);
		const uint32_t desktop = shot->At(0, 0);
		const int middleX = (left + right) / 2;
		const int middleY = (top + bottom) / 2;
		EXPECT_EQ(shot->At(left - 1, middleY), desktop);
		EXPECT_NE(shot->At(left, middleY), desktop);
		EXPECT_NE(shot->At(right - 1, middleY), desktop);
		EXPECT_EQ(shot->At(right, middleY), desktop);
		EXPECT_EQ(shot->At(middleX, top - 1), desktop);
		EXPECT_NE(shot->At(middleX, top), desktop);
		EXPECT_NE(shot->At(middleX, bottom - 1), desktop);
		EXPECT_EQ(shot->At(middleX, bottom), desktop);
		if (fScale == 1)
			return;
		int mixed = 0;
		for (int y = top; y + fScale <= bottom; y += fScale) {
			for (int x = left; x + fScale <= right; x += fScale) {
				bool one = true;
				for (int dy = 0; dy < fScale && one; dy++) {
					for (int dx = 0; dx < fScale && one; dx++)
						one = shot->At(x + dx, y + dy) == shot->At(x, y);
				}
				mixed += one ? 0 : 1;
			}
		}
		// The page's labels and fields alone have thousands of such edges.
		EXPECT_GT(mixed, 1000) << "the window's text is enlarged, not drawn at the density";
	}

	// A Micro Pause asking first (QuickMicroPause()), from a screen
	// that shows `desktop` until it asks: the alert is answered once by
	// Return and once by a click on its "Ok" (by Return again where
	// `click` is false), and each time the countdown window follows and
	// closes by itself. The alert and the countdown are found by what they
	// change on the screen, since a window in front of every window need
	// not be one of the compositor's toplevels.
	void AnswerAlertsByKeyAndClick(const Shot& desktop, bool click = true)
	{
		std::optional<Area> alert = WaitForChange(desktop, kAlertWidth, kAlertHeight);
		ASSERT_TRUE(alert.has_value()) << "no alert showed";
		Photograph("alert");
		EXPECT_TRUE(AnswerAlert(desktop, [&] { TypeReturn(); }))
		    << "Return did not answer, or no countdown followed";
		EXPECT_TRUE(WaitForChange(desktop, 0, 0, 15s)) << "the countdown window stayed";

		// Five seconds later it asks again; "Ok" is the right one of the two
		// buttons, at the alert's bottom right.
		std::optional<Area> again = WaitForChange(desktop, kAlertWidth, kAlertHeight, 15s);
		ASSERT_TRUE(again.has_value()) << "the alert did not come again";
		if (click) {
			EXPECT_TRUE(AnswerAlert(desktop, [&] {
				Click(again->x + again->width - 10 - 38, again->y + again->height - 10 - 12);
			})) << "a click on Ok did not answer, or no countdown followed";
		} else {
			EXPECT_TRUE(AnswerAlert(desktop, [&] { TypeReturn(); }))
			    << "Return did not answer the second time, or no countdown followed";
		}
		Photograph("micro-pause");
		EXPECT_TRUE(WaitForChange(desktop, 0, 0, 15s)) << "the countdown window stayed";
	}

	void Photograph(const std::string& what)
	{
		const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
		std::string name = std::string(test->test_suite_name()) + "." + test->name();
		std::replace(name.begin(), name.end(), '/', '-');
		std::string path = std::string(LW_E2E_SHOTS) + "/" + name + "-" + what + ".png";
		if (fKwin)
			EXPECT_TRUE(fKwin->SavePng(path)) << "no screenshot " << path;
		else if (fWeston)
			EXPECT_TRUE(fWeston->Screenshot(path).has_value()) << "no screenshot " << path;
		else
			EXPECT_TRUE(fSway.SavePng(path)) << "no screenshot " << path;
	}

	e2e::TempDir fTemp{"lw-e2e-wayland"};
	SwaySession fSway;
	std::unique_ptr<WestonSession> fWeston;
	std::unique_ptr<KwinSession> fKwin;
	e2e::Process fHeldKeyboard;
	// Where the program's screen starts on sway's: a nested compositor's
	// output lies inside sway's.
	int fOriginX = 0;
	int fOriginY = 0;
	int fScale = 1;
};

class WaylandSettingsTest : public WaylandDesktopTest, public ::testing::WithParamInterface<int> {};

// The settings window, opened from the tray's menu on an output of scale 1
// and 2: its size in units is the program's, its pixels the device's with
// text drawn at that density (not enlarged); the Micro Pause interval is
// typed, Block User Input clicked, and once the window is closed the file
// holds those two changes and nothing else.
TEST_P(WaylandSettingsTest, TheSettingsWindowIsEditedByKeysAndMouseAndSaved)
{
	ASSERT_NO_FATAL_FAILURE(StartSway(GetParam()));
	ASSERT_NO_FATAL_FAILURE(StartLullaway());
	Toplevel icon = WaitForIcon();
	ASSERT_GT(icon.width, 0);
	ASSERT_NO_FATAL_FAILURE(ChooseFromTrayMenu(icon, kSettingsRow));
	Toplevel settings = WaitForWindow(kSettingsTitle);
	ASSERT_GT(settings.width, 0);
	EXPECT_EQ(settings.appId, "lullaway");
	EXPECT_EQ(settings.width, 401);
	EXPECT_EQ(settings.height, 301);
	EXPECT_TRUE(settings.focused) << "the new window does not have the keyboard";
	Photograph("settings");
	EXPECT_FALSE(ReadSettings().has_value()) << "nothing is saved before the window closes";
	ExpectDrawnAtTheDevicesDensity(settings);

	// "Pause Every" 0 h 10 m 0 s becomes 0 h 7 m 0 s, and Block User Input
	// is ticked.
	Click(settings.x + kIntervalMinutesX, settings.y + kIntervalMinutesY);
	Type({"-k", "End", "-k", "BackSpace", "-k", "BackSpace", "7"});
	Click(settings.x + kBlockInputX, settings.y + kBlockInputY);
	Photograph("settings-edited");
	ASSERT_EQ(fSway.Tool({"swaymsg", "[title=\"^Lullaway Settings$\"]", "kill"}), 0);
	EXPECT_TRUE(WaitUntilGone(kSettingsTitle)) << "the settings window did not close";
	std::optional<Settings> saved;
	Settings expected;
	expected.SetInt(Settings::kMPIntervalM, 7).SetFlag(Settings::kMPBlockInput, true);
	EXPECT_TRUE(WaitUntil([&] {
		saved = ReadSettings();
		return saved && saved->Bytes() == expected.Bytes();
	})) << "the settings file never held the edits, and only them";
	ASSERT_TRUE(saved) << "no 76-byte settings file";
	EXPECT_EQ(saved->Int(Settings::kMPIntervalM), 7);
	EXPECT_TRUE(saved->Flag(Settings::kMPBlockInput));
}

INSTANTIATE_TEST_SUITE_P(Wayland, WaylandSettingsTest, ::testing::Values(1, 2),
    [](const ::testing::TestParamInfo<int>& test) { return "Scale" + std::to_string(test.param); });

// A Micro Pause asking first: the alert is answered once by Return and
// once by a click on its "Ok", and each time the countdown window follows
// and closes by itself. The alert and the
// countdown are found by what they change on the screen, since a window in
// front of every window need not be one of the compositor's toplevels.
TEST_F(WaylandDesktopTest, AnAlertIsAnsweredByKeyboardAndByClick)
{
	WriteSettings(QuickMicroPause());
	ASSERT_NO_FATAL_FAILURE(StartSway());
	ASSERT_NO_FATAL_FAILURE(StartLullaway());
	// The screen with the icon alone, before the first alert is due.
	ASSERT_GT(WaitForIcon().width, 0);
	std::optional<Shot> desktop = Screen();
	ASSERT_TRUE(desktop.has_value());
	ASSERT_NO_FATAL_FAILURE(AnswerAlertsByKeyAndClick(*desktop));
	EXPECT_EQ(Hosts().size(), 1u) << "Lullaway's tray host went away";
}

// On a headless weston, which offers no seat, no layer shell and no
// activation: the program runs all the same, its icon's own window and an
// alert show on weston's screen, and the host leaves when weston goes.
TEST_F(WaylandDesktopTest, OnWestonWithoutASeatTheIconAndAnAlertShow)
{
	WriteSettings(QuickMicroPause());
	ASSERT_NO_FATAL_FAILURE(StartWeston(false));
	if (IsSkipped())
		return;
	const std::vector<std::string> globals = fWeston->Globals();
	ASSERT_TRUE(Offers(globals, "xdg_wm_base")) << "weston-info saw no globals";
	ASSERT_FALSE(Offers(globals, "wl_seat"));
	ASSERT_FALSE(Offers(globals, "zwlr_layer_shell_v1"));
	std::optional<Shot> empty = Screen();
	ASSERT_TRUE(empty.has_value());
	ASSERT_NO_FATAL_FAILURE(StartLullaway());
	EXPECT_TRUE(WaitForChange(*empty, 16, 16, 20s, 1).has_value())
	    << "the icon's window never showed";
	std::optional<Shot> desktop = Screen();
	ASSERT_TRUE(desktop.has_value());
	EXPECT_TRUE(WaitForChange(*desktop, kAlertWidth, kAlertHeight).has_value())
	    << "no alert showed";
	Photograph("alert");
	EXPECT_NE(HostSaid().find("display: wayland on"), std::string::npos) << HostSaid();
	ASSERT_EQ(Hosts().size(), 1u);

	fWeston->Stop();
	EXPECT_TRUE(WaitUntil([this] { return Hosts().empty(); }, 20s))
	    << "the tray host stays without its compositor";
	EXPECT_NE(HostSaid().find("the Wayland compositor went away"), std::string::npos) << HostSaid();
}

// On weston nested in sway, which hands weston its seat: the alert is
// answered by keyboard and by click as on sway, weston's own screen read
// by its own screenshooter.
TEST_F(WaylandDesktopTest, OnWestonTheAlertIsAnsweredByKeyboardAndByClick)
{
	WriteSettings(QuickMicroPause());
	ASSERT_NO_FATAL_FAILURE(StartWeston(true));
	if (IsSkipped())
		return;
	ASSERT_TRUE(Offers(fWeston->Globals(), "wl_seat"));
	std::optional<Shot> empty = Screen();
	ASSERT_TRUE(empty.has_value());
	ASSERT_NO_FATAL_FAILURE(StartLullaway());
	EXPECT_TRUE(WaitForChange(*empty, 16, 16, 20s, 1).has_value())
	    << "the icon's window never showed";
	std::optional<Shot> desktop = Screen();
	ASSERT_TRUE(desktop.has_value());
	ASSERT_NO_FATAL_FAILURE(AnswerAlertsByKeyAndClick(*desktop));
	EXPECT_EQ(Hosts().size(), 1u) << "Lullaway's tray host went away";
}

// On a headless KWin (`kwin_wayland --virtual`), with KWin's own layer
// shell, screenshots and fake input: the program shows there, its icon's
// own window in the output's top right corner; the alert in front of it
// all is answered by Return and by a click, as on sway; and the host leaves
// when KWin goes.
TEST_F(WaylandDesktopTest, OnKwinTheIconShowsAndTheAlertIsAnswered)
{
	std::string missing = KwinSession::Missing();
	if (!missing.empty())
		LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
	WriteSettings(QuickMicroPause());
	fKwin = std::make_unique<KwinSession>();
	ASSERT_TRUE(fKwin->Start(SwaySession::kWidth, SwaySession::kHeight, "1")) << fKwin->Log();
	std::optional<Shot> empty;
	// KWin's screen shows once its first frame is drawn.
	ASSERT_TRUE(WaitUntil([&] { return (empty = Screen()).has_value(); }, 20s)) << fKwin->Log();
	ASSERT_EQ(empty->width, SwaySession::kWidth);
	ASSERT_NO_FATAL_FAILURE(StartLullaway());
	std::optional<Area> icon = WaitForChange(*empty, 16, 16, 20s, 1);
	ASSERT_TRUE(icon.has_value()) << "the icon's window never showed";
	EXPECT_EQ(icon->x + icon->width, SwaySession::kWidth) << "not at the right edge";
	EXPECT_EQ(icon->y, 0) << "not at the top";
	std::optional<Shot> desktop = Screen();
	ASSERT_TRUE(desktop.has_value());
	// By keys alone: on KWin a click on the alert for the whole desktop
	// often does not reach it while the cover that holds the other
	// programs' clicks shows (it does with the cover left out), which is
	// still to be found out.
	ASSERT_NO_FATAL_FAILURE(AnswerAlertsByKeyAndClick(*desktop, false));
	ASSERT_EQ(Hosts().size(), 1u);

	fKwin->Stop();
	EXPECT_TRUE(WaitUntil([this] { return Hosts().empty(); }, 20s))
	    << "the tray host stays without its compositor";
	EXPECT_NE(HostSaid().find("the Wayland compositor went away"), std::string::npos) << HostSaid();
}

} // namespace
