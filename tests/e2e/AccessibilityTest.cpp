// Lullaway as a screen reader user meets it: on Xvfb with a session bus
// of the test's own, a real accessibility bus (at-spi2-core's launcher,
// which starts the registry) and a real client (pyatspi, in
// atspi-client.py). The client reads the windows' trees and drives them
// through their actions; the program's answers are seen where a person
// sees them (the settings file, the windows on the display).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "E2ESupport.h"
#include "MissingTool.h"
#include "ScreenReader.h"
#include "SessionBusTest.h"
#include "StandInWatcher.h"
#include "XClient.h"

using namespace e2e;

namespace {

const char* const kLauncher = "/usr/libexec/at-spi-bus-launcher";
const char* const kPython = "/usr/bin/python3";
const char* const kTrayTitle = "Deskbar tray";
const char* const kSettingsTitle = "Lullaway Settings";
const char* const kAlertTitle = "about";
const char* const kMicroPauseTitle = "MicroPause Status";
const char* const kJoined = "accessibility: joined the accessibility bus";

// One object as the client printed it.
struct Object {
	int depth = 0;
	std::string role;
	std::string name;
	std::vector<std::string> states;
	std::string text;
	bool hasText = false;
	std::string value;
	std::vector<int> at; // x, y, width, height on the screen
	std::vector<std::string> actions;
	std::string description;
	// Relations by their names ("labelled-by"), to their targets' names.
	std::map<std::string, std::vector<std::string>> relations;

	std::vector<std::string> Related(const std::string& type) const
	{
		auto found = relations.find(type);
		return found != relations.end() ? found->second : std::vector<std::string>{};
	}

	bool Has(const std::string& state) const
	{
		return std::find(states.begin(), states.end(), state) != states.end();
	}
};

std::vector<std::string> Split(const std::string& line, char separator)
{
	std::vector<std::string> parts;
	std::string part;
	std::istringstream in(line);
	while (std::getline(in, part, separator))
		parts.push_back(part);
	return parts;
}

class AccessibilityTest : public SessionBusTest {
protected:
	AccessibilityTest() : SessionBusTest("lw-a11y") {}

	void SetUp() override
	{
		if (!Xvfb::Available())
			LW_MISSING_TOOL("Xvfb is not installed (scripts/install-deps installs it)");
		if (access(testsupport::PrivateBus::kDaemon, X_OK) != 0)
			LW_MISSING_TOOL("dbus-daemon is not installed (scripts/install-deps installs it)");
		if (access(kLauncher, X_OK) != 0 ||
		    e2e::Run({kPython, "-c", "import pyatspi"}, {}, "", 30s) != 0)
			LW_MISSING_TOOL("at-spi2-core or python3-pyatspi is not installed "
			                "(scripts/install-deps installs them)");
		ASSERT_FALSE(FindProgram("xdotool").empty())
		    << "xdotool is not installed (scripts/install-deps installs it)";
		ASSERT_NO_FATAL_FAILURE(StartBusAndDisplay(1024, 768));
	}

	void TearDown() override
	{
		fReader.Stop();
		EndTheHost();
		fListener.Stop();
		fWindowManager.Stop();
		StopAccessibilityBus();
		fWatch.reset();
		fX.reset();
		fXvfb.Stop();
	}

	std::map<std::string, std::string> Environment() const override
	{
		std::map<std::string, std::string> environment = SessionBusTest::Environment();
		environment["BPLATFORM_COMMANDS"] = "record:" + fTemp / "commands";
		environment["AT_SPI_BUS_ADDRESS"] = "";
		environment["BPLATFORM_SCALE"] = std::to_string(fScale);
		return environment;
	}

	// The launcher starts the accessibility bus at once (its socket in our
	// runtime folder) and the registry when the bus is first used.
	void StartAccessibilityBus()
	{
		ASSERT_TRUE(fLauncher.Start(
		    {kLauncher, "--launch-immediately"}, Environment(), fTemp / "at-spi.log"));
		ASSERT_TRUE(WaitUntil([this] { return HasOwner("org.a11y.Bus"); }, 20s))
		    << "the accessibility bus launcher never took org.a11y.Bus";
	}

	// The launcher, its bus and the registry are this test's: found by
	// the runtime folder in their environment.
	void StopAccessibilityBus()
	{
		fLauncher.Stop();
		for (const char* name : {"at-spi2-registryd", "dbus-daemon"}) {
			for (pid_t pid : FindProcesses(name, "XDG_RUNTIME_DIR", RuntimeDir()))
				kill(pid, SIGTERM);
		}
	}

	// A window manager (which gives windows the focus, as a screen reader
	// user's desktop does) and Orca, listening.
	void StartScreenReader()
	{
		if (!ScreenReader::Available())
			LW_MISSING_TOOL("orca is not installed (scripts/install-deps installs it)");
		if (FindProgram("xfwm4").empty())
			LW_MISSING_TOOL("xfwm4 is not installed (scripts/install-deps installs it)");
		std::map<std::string, std::string> environment = Environment();
		environment["NO_AT_BRIDGE"] = "1";
		ASSERT_NO_FATAL_FAILURE(StartXfwm4(&fWindowManager, environment));
		ASSERT_TRUE(fReader.Start(fWatch->Get(), Environment(), fTemp.Path()))
		    << "orca did not start: " << fReader.SaidAfter(0);
	}

	// The program, once its tray host has joined the accessibility bus.
	void StartLullawayOnTheAccessibilityBus()
	{
		StartLullaway();
		ASSERT_TRUE(
		    WaitUntil([this] { return HostSaid().find(kJoined) != std::string::npos; }, 20s))
		    << "the tray host never joined the accessibility bus";
	}

	// The client's output, or nothing when it failed.
	std::optional<std::string> Client(const std::vector<std::string>& arguments)
	{
		std::vector<std::string> argv = {kPython, LW_E2E_ATSPI_CLIENT};
		argv.insert(argv.end(), arguments.begin(), arguments.end());
		std::string out = fTemp / "client.out";
		unlink(out.c_str());
		int status = e2e::Run(argv, Environment(), out, 30s);
		std::optional<std::vector<uint8_t>> bytes = ReadFile(out);
		std::string said = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
		if (status != 0) {
			fClientSaid = said;
			return std::nullopt;
		}
		return said;
	}

	// Every object the client sees, depth first.
	std::vector<Object> Dump()
	{
		std::vector<Object> objects;
		std::optional<std::string> said = Client({"dump"});
		if (!said)
			return objects;
		std::istringstream in(*said);
		std::string line;
		while (std::getline(in, line)) {
			std::vector<std::string> parts = Split(line, '|');
			if (parts.size() < 4 || parts[0].empty() || !isdigit(parts[0][0]))
				continue;
			Object object;
			object.depth = std::stoi(parts[0]);
			object.role = parts[1];
			object.name = parts[2];
			object.states = Split(parts[3], ',');
			for (size_t i = 4; i < parts.size(); i++) {
				if (parts[i].rfind("text=", 0) == 0) {
					object.text = parts[i].substr(5);
					object.hasText = true;
				} else if (parts[i].rfind("value=", 0) == 0) {
					object.value = parts[i].substr(6);
				} else if (parts[i].rfind("actions=", 0) == 0) {
					object.actions = Split(parts[i].substr(8), ',');
				} else if (parts[i].rfind("at=", 0) == 0) {
					for (const std::string& number : Split(parts[i].substr(3), ','))
						object.at.push_back(std::stoi(number));
				} else if (parts[i].rfind("description=", 0) == 0) {
					object.description = parts[i].substr(12);
				} else if (size_t equals = parts[i].find('='); equals != std::string::npos) {
					object.relations[parts[i].substr(0, equals)] =
					    Split(parts[i].substr(equals + 1), ';');
				}
			}
			objects.push_back(object);
		}
		return objects;
	}

	// The objects of one role and name ("*" at the end: a name's start).
	static std::vector<Object> Find(
	    const std::vector<Object>& objects, const std::string& role, const std::string& name)
	{
		std::vector<Object> found;
		for (const Object& object : objects) {
			bool named = !name.empty() && name.back() == '*'
			                 ? object.name.rfind(name.substr(0, name.size() - 1), 0) == 0
			                 : object.name == name;
			if (object.role == role && named)
				found.push_back(object);
		}
		return found;
	}

	// Waits until the client sees an object of the role and name.
	std::vector<Object> WaitForObject(const std::string& role, const std::string& name)
	{
		std::vector<Object> objects;
		bool seen = WaitUntil(
		    [&] {
			    objects = Dump();
			    return !Find(objects, role, name).empty();
		    },
		    20s);
		EXPECT_TRUE(seen) << "no " << role << " \"" << name << "\" on the accessibility bus"
		                  << (fClientSaid.empty() ? "" : "; the client said:\n" + fClientSaid);
		return objects;
	}

	// The object's action (the first unless named), as the client does it.
	void Do(const std::string& role, const std::string& name, int nth = 0,
	    const std::string& action = "")
	{
		std::vector<std::string> arguments = {"do", role, name, std::to_string(nth)};
		if (!action.empty())
			arguments.push_back(action);
		std::optional<std::string> said = Client(arguments);
		ASSERT_TRUE(said) << "the client found no " << role << " \"" << name << "\":\n"
		                  << fClientSaid;
		// The client's library may say more on standard error first.
		EXPECT_TRUE(said->size() >= 5 && said->compare(said->size() - 5, 5, "True\n") == 0)
		    << role << " \"" << name << "\" refused its action:\n"
		    << *said;
	}

	// A client that listens for events (atspi-client.py listen) until the
	// test ends; started once it listens.
	void Listen(const std::vector<std::string>& events)
	{
		std::vector<std::string> argv = {kPython, LW_E2E_ATSPI_CLIENT, "listen", "120"};
		argv.insert(argv.end(), events.begin(), events.end());
		ASSERT_TRUE(fListener.Start(argv, Environment(), fTemp / "events.out"));
		ASSERT_TRUE(WaitUntil([this] { return !Heard("listening").empty(); }, 20s))
		    << "the listening client never listened";
	}

	// The events heard so far that begin with `start`.
	std::vector<std::string> Heard(const std::string& start)
	{
		std::vector<std::string> lines;
		std::optional<std::vector<uint8_t>> bytes = ReadFile(fTemp / "events.out");
		std::istringstream in(bytes ? std::string(bytes->begin(), bytes->end()) : "");
		std::string line;
		while (std::getline(in, line)) {
			if (line.rfind(start, 0) == 0)
				lines.push_back(line);
		}
		return lines;
	}

	void WaitToHear(const std::string& start)
	{
		EXPECT_TRUE(WaitUntil([&] { return !Heard(start).empty(); }, 20s))
		    << "no event " << start << " was heard";
	}

	// A right-click on the icon in the host's own window, as a person
	// clicks (held for a moment).
	void RightClickTheIcon()
	{
		std::optional<WindowInfo> icon;
		ASSERT_TRUE(WaitUntil([&] { return (icon = fX->FindViewable(kTrayTitle)).has_value(); }))
		    << "the icon never showed";
		ASSERT_EQ(e2e::Run({"xdotool", "mousemove", std::to_string(icon->CenterX()),
		                       std::to_string(icon->CenterY()), "mousedown", "3", "sleep", "0.1",
		                       "mouseup", "3"},
		              {{"DISPLAY", fXvfb.Display()}}, "", 20s),
		    0);
	}

	void Key(const std::string& key)
	{
		EXPECT_EQ(e2e::Run({"xdotool", "key", key}, {{"DISPLAY", fXvfb.Display()}}, "", 20s), 0);
	}

	// The icon's menu's "Settings..." chosen through the menu's accessible
	// item.
	void OpenSettings()
	{
		ASSERT_NO_FATAL_FAILURE(RightClickTheIcon());
		WaitForObject("menu item", "Settings...");
		Do("menu item", "Settings...");
		ASSERT_TRUE(WaitUntil([this] { return fX->FindViewable(kSettingsTitle).has_value(); }, 20s))
		    << "Settings... opened no settings window";
	}

	Process fLauncher;
	Process fListener;
	Process fWindowManager;
	ScreenReader fReader;
	std::string fClientSaid;
	int fScale = 1; // device pixels to a unit
};

// At the usual scale, and on a dense display whose pixels are twice as
// fine as the program's units.
class ScaledAccessibilityTest : public AccessibilityTest,
                                public ::testing::WithParamInterface<int> {};

} // namespace

// The settings window read as a screen reader reads it: three tabs, the
// check boxes with their names and states, the text fields with their
// values; a check box ticked through its action is ticked as a click
// ticks it, a new text is typed into its field, each told as an event,
// and the settings file says so once the window closes. Where it lies is
// told in the screen's pixels.
TEST_P(ScaledAccessibilityTest, TheSettingsWindowIsReadAndACheckBoxTickedByItsAction)
{
	fScale = GetParam();
	StartAccessibilityBus();
	ASSERT_NO_FATAL_FAILURE(StartLullawayOnTheAccessibilityBus());
	Listen({"window:create", "object:state-changed", "object:text-changed"});
	OpenSettings();
	WaitToHear(std::string("window:create|frame|") + kSettingsTitle);
	std::vector<Object> objects = WaitForObject("check box", "Block User Input");
	Shot("settings");

	std::vector<Object> frames = Find(objects, "frame", kSettingsTitle);
	ASSERT_EQ(frames.size(), 1u);
	EXPECT_TRUE(frames[0].Has("showing"));
	int s = fScale;
	EXPECT_EQ(frames[0].at, (std::vector<int>{50 * s, 50 * s, 401 * s, 301 * s}));
	std::vector<std::string> tabs;
	for (const Object& tab : Find(objects, "page tab", "*"))
		tabs.push_back(tab.name);
	EXPECT_EQ(tabs, (std::vector<std::string>{"Micro Pause", "Rest Break", "Daily Limit"}));
	EXPECT_TRUE(Find(objects, "page tab", "Micro Pause")[0].Has("selected"));
	EXPECT_FALSE(Find(objects, "page tab", "Rest Break")[0].Has("selected"));

	struct Box {
		const char* name;
		bool checked;
		bool enabled;
	};
	const Box boxes[] = {{"Enable Micro Pause", true, true}, {"Enable Rest Break", true, true},
	    {"Enable Daily Limit", false, true},
	    // The daily limit is off: its options wait, dimmed.
	    {"Automatically Shutdown When Limit Is Exceeded", false, false}};
	for (const Box& box : boxes) {
		SCOPED_TRACE(box.name);
		std::vector<Object> found = Find(objects, "check box", box.name);
		ASSERT_EQ(found.size(), 1u);
		EXPECT_EQ(found[0].Has("checked"), box.checked);
		EXPECT_EQ(found[0].Has("enabled"), box.enabled);
		EXPECT_TRUE(found[0].Has("checkable"));
	}
	// One "Block User Input" on each break's page, both off.
	std::vector<Object> block = Find(objects, "check box", "Block User Input");
	ASSERT_EQ(block.size(), 2u);
	EXPECT_FALSE(block[0].Has("checked"));
	EXPECT_TRUE(block[0].Has("showing"));
	EXPECT_FALSE(block[1].Has("showing")) << "the Rest Break page is not the one shown";

	// The Micro Pause's interval, 0 h 10 m 0 s: the labelled hours field
	// and the two that follow it.
	std::vector<Object> texts = Find(objects, "text", "*");
	auto every = std::find_if(
	    texts.begin(), texts.end(), [](const Object& o) { return o.name == "Pause Every"; });
	ASSERT_NE(every, texts.end());
	ASSERT_LE(every + 3, texts.end());
	EXPECT_EQ(every[0].text, "0");
	EXPECT_EQ(every[1].text, "10");
	EXPECT_EQ(every[2].text, "0");
	EXPECT_TRUE(every[0].Has("editable"));
	EXPECT_TRUE(every[0].Has("single-line"));
	EXPECT_EQ(Find(objects, "text", "Break Every").at(0).text, "0");
	// Each field of the row by its label and its place, and the row's
	// summary as its description, through relations a client follows.
	const std::vector<std::string> row = {
	    "Pause Every", "Pause Every 2 of 3", "Pause Every 3 of 3"};
	for (size_t i = 0; i < row.size(); i++) {
		SCOPED_TRACE(row[i]);
		EXPECT_EQ(every[i].name, row[i]);
		EXPECT_EQ(every[i].description, "0h 10m 0s");
		EXPECT_EQ(every[i].Related("labelled-by"), std::vector<std::string>{"Pause Every"});
		EXPECT_EQ(every[i].Related("described-by"), std::vector<std::string>{"0h 10m 0s"});
	}
	std::vector<Object> label = Find(objects, "label", "Pause Every");
	ASSERT_EQ(label.size(), 1u);
	EXPECT_EQ(label[0].Related("label-for"), row);
	std::vector<Object> summary = Find(objects, "label", "0h 10m 0s");
	ASSERT_FALSE(summary.empty());
	EXPECT_EQ(summary[0].Related("description-for"), row);

	// Ticked through its action: what a click does.
	Do("check box", "Block User Input");
	EXPECT_TRUE(WaitUntil([&] {
		std::vector<Object> now = Find(Dump(), "check box", "Block User Input");
		return now.size() == 2 && now[0].Has("checked") && !now[1].Has("checked");
	})) << "the check box never showed ticked";
	WaitToHear("object:state-changed:checked|check box|Block User Input|1");
	// A new text, typed into the field as a person types: the field takes
	// the focus, and the old text makes way for the new.
	std::optional<std::string> said = Client({"settext", "Pause Every", "1"});
	ASSERT_TRUE(said) << fClientSaid;
	WaitToHear("object:state-changed:focused|text|Pause Every|1");
	WaitToHear("object:text-changed:insert|text|Pause Every|0|1");
	EXPECT_TRUE(WaitUntil([&] {
		std::vector<Object> now = Find(Dump(), "text", "Pause Every");
		return !now.empty() && now[0].text == "1" && now[0].Has("focused");
	})) << "the field never showed the new text";
	Shot("ticked");
	std::optional<WindowInfo> settings = fX->FindViewable(kSettingsTitle);
	ASSERT_TRUE(settings);
	ASSERT_TRUE(fX->SendDeleteWindow(settings->id));
	std::optional<Settings> saved;
	EXPECT_TRUE(WaitUntil([&] { return (saved = ReadSettings()).has_value(); }))
	    << "closing the settings window saved nothing";
	ASSERT_TRUE(saved);
	EXPECT_EQ(saved->Bytes(),
	    Settings().SetFlag(Settings::kMPBlockInput, true).SetInt(Settings::kMPIntervalH, 1).Bytes())
	    << "the file holds more or less than the tick and the new hour";
}

// A field that a check box enables is told enabled, sensitive and editable
// at once, each a change of its own, so that a screen reader that keeps
// the states it heard of does not read it as read-only.
TEST_F(AccessibilityTest, AFieldThatComesIntoUseIsToldEnabledSensitiveAndEditable)
{
	StartAccessibilityBus();
	ASSERT_NO_FATAL_FAILURE(StartLullawayOnTheAccessibilityBus());
	Listen({"object:state-changed"});
	OpenSettings();
	WaitForObject("check box", "Enable Daily Limit");
	Do("page tab", "Daily Limit");
	ASSERT_TRUE(WaitUntil([&] {
		std::vector<Object> box = Find(Dump(), "check box", "Enable Daily Limit");
		return !box.empty() && box[0].Has("showing");
	})) << "the Daily Limit page never showed";
	std::vector<Object> before = Find(Dump(), "text", "*");
	auto limit = std::find_if(before.begin(), before.end(),
	    [](const Object& o) { return !o.Has("enabled") && o.Has("showing"); });
	ASSERT_NE(limit, before.end()) << "no dimmed field on the Daily Limit page";
	EXPECT_TRUE(limit->Has("read-only"));
	const std::string name = limit->name;
	Do("check box", "Enable Daily Limit");
	for (const char* state : {"enabled", "sensitive", "editable"})
		WaitToHear(std::string("object:state-changed:") + state + "|text|" + name + "|1");
	WaitToHear("object:state-changed:read-only|text|" + name + "|0");
	std::vector<Object> after = Find(Dump(), "text", name);
	ASSERT_FALSE(after.empty());
	EXPECT_TRUE(after[0].Has("editable"));
	EXPECT_FALSE(after[0].Has("read-only"));
	Shot("daily-limit");
}

INSTANTIATE_TEST_SUITE_P(Accessibility, ScaledAccessibilityTest, ::testing::Values(1, 2),
    [](const ::testing::TestParamInfo<int>& test) { return "Scale" + std::to_string(test.param); });

// A Micro Pause's question told as it comes (and, with a window manager
// that gives it the focus, as it is activated), read (its text, its two
// buttons) and answered "Cancel" through the button's action at once: a
// choice made by name is meant, so the alert's guard against stray keys and
// clicks in its first moments does not hold it back. No countdown window
// opens.
TEST_F(AccessibilityTest, AnAlertIsReadAndCancelledThroughItsButton)
{
	StartAccessibilityBus();
	// Without a window manager the test still runs, but the focus it hears
	// of goes untested: under CI that is a broken set-up.
	bool managed = !FindProgram("xfwm4").empty();
	ASSERT_TRUE(managed || !testsupport::MissingToolsFail())
	    << "xfwm4 is not installed (scripts/install-deps installs it)";
	if (managed) {
		// GTK's own bridge stays off: the window manager is no client here.
		std::map<std::string, std::string> environment = Environment();
		environment["NO_AT_BRIDGE"] = "1";
		ASSERT_NO_FATAL_FAILURE(StartXfwm4(&fWindowManager, environment));
	}
	Listen({"window:create", "window:activate"});
	WriteSettings(Settings()
	                  .SetInt(Settings::kMPIntervalM, 0)
	                  .SetInt(Settings::kMPIntervalS, 2)
	                  .SetInt(Settings::kMPDurationM, 0)
	                  .SetInt(Settings::kMPDurationS, 30));
	StartLullaway();
	std::vector<Object> objects = WaitForObject("alert", "Time for a Micro Pause*");
	WaitToHear("window:create|alert|Time for a Micro Pause");
	if (managed)
		WaitToHear("window:activate|alert|Time for a Micro Pause");
	Shot("alert");
	std::vector<Object> alerts = Find(objects, "alert", "Time for a Micro Pause*");
	ASSERT_EQ(alerts.size(), 1u);
	EXPECT_TRUE(alerts[0].Has("modal"));
	EXPECT_TRUE(alerts[0].Has("showing"));
	EXPECT_EQ(Find(objects, "push button", "Cancel").size(), 1u);
	EXPECT_EQ(Find(objects, "push button", "Ok").size(), 1u);
	std::vector<Object> texts = Find(objects, "text", "");
	ASSERT_FALSE(texts.empty());
	EXPECT_EQ(texts[0].text.rfind("Time for a Micro Pause", 0), 0u) << texts[0].text;

	Do("push button", "Cancel");
	EXPECT_TRUE(WaitUntil([this] { return !fX->FindViewable(kAlertTitle).has_value(); }, 10s))
	    << "the alert stayed";
	EXPECT_FALSE(fX->FindViewable(kMicroPauseTitle).has_value()) << "\"Cancel\" began the pause";
	// The countdown began again: it asks again two seconds later, and no
	// pause of thirty seconds came in between.
	EXPECT_FALSE(WaitForObject("alert", "Time for a Micro Pause*").empty());
	EXPECT_FALSE(fX->FindViewable(kMicroPauseTitle).has_value()) << "\"Cancel\" began the pause";
}

// A Micro Pause that does not ask: its countdown window's label and its
// progress are read as they count, and the label is told as it changes.
TEST_F(AccessibilityTest, ABreakWindowsLabelAndProgressAreRead)
{
	StartAccessibilityBus();
	WriteSettings(Settings()
	                  .SetInt(Settings::kMPIntervalM, 0)
	                  .SetInt(Settings::kMPIntervalS, 2)
	                  .SetInt(Settings::kMPDurationM, 0)
	                  .SetInt(Settings::kMPDurationS, 30)
	                  .SetFlag(Settings::kMPShowAlert, false));
	Listen({"object:property-change:accessible-name", "object:text-changed:insert"});
	StartLullaway();
	std::vector<Object> objects = WaitForObject("progress bar", "Time Remaining: *");
	Shot("micro-pause");
	// A window that tells and counts is a dialog, described by its text.
	std::vector<Object> frames = Find(objects, "dialog", kMicroPauseTitle);
	ASSERT_EQ(frames.size(), 1u);
	std::vector<Object> texts = Find(objects, "text", "");
	ASSERT_EQ(texts.size(), 1u);
	EXPECT_FALSE(texts[0].text.empty());
	// (The dump shows the text's first line.)
	EXPECT_EQ(frames[0].description.rfind(texts[0].text + "\\n", 0), 0u) << frames[0].description;
	EXPECT_EQ(frames[0].relations.count("described-by"), 1u) << "the text has no name to show";
	std::vector<Object> bars = Find(objects, "progress bar", "Time Remaining: *");
	ASSERT_EQ(bars.size(), 1u);
	std::string first = bars[0].name;
	EXPECT_EQ(first.rfind("Time Remaining: 00:00:", 0), 0u) << first;
	EXPECT_EQ(Split(bars[0].value, '/').back(), "30") << bars[0].value;
	EXPECT_EQ(Find(objects, "push button", "Cancel").size(), 1u);
	// A second later, the label and the bar have moved on.
	std::vector<Object> later;
	EXPECT_TRUE(WaitUntil([&] {
		later = Find(Dump(), "progress bar", "Time Remaining: *");
		return !later.empty() && later[0].name != first;
	})) << "the label stayed at "
	    << first;
	ASSERT_FALSE(later.empty());
	EXPECT_NE(later[0].value, bars[0].value);
	// The label is told as it counts: once for each new second, never
	// twice the same (not at every redraw).
	std::vector<std::string> told;
	EXPECT_TRUE(WaitUntil([&] {
		told = Heard("object:property-change:accessible-name|progress bar|");
		return told.size() >= 3;
	})) << "the counting label was told "
	    << told.size() << " times";
	for (size_t i = 1; i < told.size(); i++)
		EXPECT_NE(told[i], told[i - 1]) << "told twice: " << told[i];
	// The label is the bar's text too, whose changes are told as text: as
	// often as the label changed (the first label came with the window),
	// not at every redraw.
	std::vector<std::string> inserted;
	EXPECT_TRUE(WaitUntil([&] {
		inserted = Heard("object:text-changed:insert|progress bar|");
		return inserted.size() >= 2;
	})) << "the label's text was told changed "
	    << inserted.size() << " times";
	EXPECT_LE(
	    inserted.size(), Heard("object:property-change:accessible-name|progress bar|").size());
}

// What a screen reader user hears of a Micro Pause's question: its window
// is a dialog read with its question, and Tab moves between its buttons,
// each read.
TEST_F(AccessibilityTest, OrcaReadsAnAlertsQuestionAndItsButtons)
{
	StartAccessibilityBus();
	ASSERT_NO_FATAL_FAILURE(StartScreenReader());
	if (IsSkipped())
		return;
	WriteSettings(Settings()
	                  .SetInt(Settings::kMPIntervalM, 0)
	                  .SetInt(Settings::kMPIntervalS, 2)
	                  .SetInt(Settings::kMPDurationM, 0)
	                  .SetInt(Settings::kMPDurationS, 30));
	size_t start = fReader.Count();
	StartLullaway();
	EXPECT_TRUE(fReader.WaitToSay("Time for a Micro Pause", start))
	    << "Orca said: " << fReader.SaidAfter(start);
	std::optional<WindowInfo> alert;
	ASSERT_TRUE(WaitUntil([&] { return (alert = fX->FindViewable(kAlertTitle)).has_value(); }));
	Shot("alert");
	// Past the alert's quiet time, the keys are for it.
	size_t before = fReader.Count();
	ASSERT_TRUE(WaitUntil([&] {
		EXPECT_EQ(e2e::Run({"xdotool", "key", "Tab"}, {{"DISPLAY", fXvfb.Display()}}, "", 20s), 0);
		return fReader.WaitToSay("push button", before, 1s);
	})) << "Tab read no button; Orca said: "
	    << fReader.SaidAfter(before);
	std::optional<WindowInfo> still = fX->FindViewable(kAlertTitle);
	ASSERT_TRUE(still.has_value()) << "Tab answered the alert";
	ASSERT_TRUE(fX->SendDeleteWindow(still->id));
}

// #pragma mark - the tray icon and its menu

// The icon is a button named after the program, whose "menu" action opens
// the menu a right-click opens. The menu is read as a toolkit's pop-up is:
// a window holding a menu of the items (the separator no item), and as the
// highlight moves down by the keys, the highlighted item (and the menu)
// takes the focus and the selection, each move told as events, the item
// left told too. Escape closes the menu and chooses nothing.
TEST_F(AccessibilityTest, TheIconIsANamedButtonAndItsMenuIsReadAsTheHighlightMoves)
{
	StartAccessibilityBus();
	ASSERT_NO_FATAL_FAILURE(StartLullawayOnTheAccessibilityBus());
	std::vector<Object> objects = WaitForObject("push button", "Lullaway");
	std::vector<Object> icons = Find(objects, "push button", "Lullaway");
	ASSERT_EQ(icons.size(), 1u);
	EXPECT_EQ(icons[0].actions, (std::vector<std::string>{"click", "menu"}));
	EXPECT_TRUE(icons[0].Has("showing"));
	EXPECT_TRUE(Find(objects, "panel", "").empty()) << "a nameless panel is still in the tray";

	Listen({"object:state-changed:focused", "object:state-changed:selected",
	    "focus:", "window:activate", "window:deactivate"});
	Do("push button", "Lullaway", 0, "menu");
	objects = WaitForObject("menu item", "Settings...");
	Shot("menu");
	// The window, the menu, its items, in that order and nesting.
	auto menu = std::find_if(
	    objects.begin(), objects.end(), [](const Object& o) { return o.role == "menu"; });
	ASSERT_NE(menu, objects.end());
	ASSERT_NE(menu, objects.begin());
	EXPECT_EQ(menu[-1].role, "window");
	EXPECT_EQ(menu[-1].depth + 1, menu->depth);
	std::vector<std::string> items;
	for (auto item = menu + 1; item != objects.end() && item->depth > menu->depth; item++) {
		EXPECT_EQ(item->role, "menu item");
		EXPECT_EQ(item->depth, menu->depth + 1);
		EXPECT_TRUE(item->Has("enabled") && item->Has("sensitive") && item->Has("showing"));
		EXPECT_FALSE(item->Has("focused") || item->Has("selected")) << item->name;
		items.push_back(item->name);
	}
	EXPECT_EQ(items, (std::vector<std::string>{"Settings...", "About", "Quit..."}));

	EXPECT_TRUE(Find(objects, "menu", "").at(0).Has("focused")) << "the open menu has no focus";
	Key("Down");
	WaitToHear("object:state-changed:focused|menu item|Settings...|1");
	Key("Down");
	WaitToHear("object:state-changed:focused|menu item|About|1");
	WaitToHear("object:state-changed:selected|menu item|About|1");
	WaitToHear("focus:|menu item|About");
	WaitToHear("object:state-changed:selected|menu item|Settings...|0");
	objects = Dump();
	std::vector<Object> about = Find(objects, "menu item", "About");
	ASSERT_EQ(about.size(), 1u);
	EXPECT_TRUE(about[0].Has("focused") && about[0].Has("selected"));
	std::vector<Object> settings = Find(objects, "menu item", "Settings...");
	ASSERT_EQ(settings.size(), 1u);
	EXPECT_FALSE(settings[0].Has("focused") || settings[0].Has("selected"));

	Key("Escape");
	EXPECT_TRUE(WaitUntil([&] { return Find(Dump(), "menu item", "About").empty(); }, 20s))
	    << "Escape left the menu open";
	EXPECT_FALSE(fX->FindViewable(kAlertTitle).has_value()) << "Escape chose \"About\"";
	EXPECT_FALSE(Find(Dump(), "push button", "Lullaway").empty()) << "the icon went";
	// Active from its opening to its going, told both times.
	WaitToHear("window:activate|window|Pop");
	std::vector<std::string> deactivated;
	EXPECT_TRUE(WaitUntil([&] {
		deactivated = Heard("window:deactivate|");
		return !deactivated.empty();
	})) << "the menu's window went without being deactivated";
	for (const std::string& line : deactivated)
		EXPECT_EQ(Split(line, '|').back(), "Pop") << line;
}

// What a screen reader user hears: right-click on the icon, Down, Down:
// "menu", then each item as it is highlighted, as for a toolkit's pop-up;
// Escape closes it, and nothing is chosen or read as chosen.
TEST_F(AccessibilityTest, OrcaReadsTheTrayMenuAsTheHighlightMoves)
{
	StartAccessibilityBus();
	ASSERT_NO_FATAL_FAILURE(StartScreenReader());
	if (IsSkipped())
		return;
	ASSERT_NO_FATAL_FAILURE(StartLullawayOnTheAccessibilityBus());
	WaitForObject("push button", "Lullaway");
	size_t start = fReader.Count();
	ASSERT_NO_FATAL_FAILURE(RightClickTheIcon());
	EXPECT_TRUE(fReader.WaitToSay("menu", start)) << "Orca said: " << fReader.SaidAfter(start);
	Key("Down");
	EXPECT_TRUE(fReader.WaitToSay("Settings...", start))
	    << "Orca said: " << fReader.SaidAfter(start);
	Key("Down");
	EXPECT_TRUE(fReader.WaitToSay("About", start)) << "Orca said: " << fReader.SaidAfter(start);
	Shot("menu");
	std::vector<std::string> said = fReader.Said();
	said.erase(said.begin(), said.begin() + static_cast<std::ptrdiff_t>(start));
	auto menu = std::find_if(said.begin(), said.end(),
	    [](const std::string& s) { return s.find("menu") != std::string::npos; });
	auto settings = std::find_if(said.begin(), said.end(),
	    [](const std::string& s) { return s.find("Settings...") != std::string::npos; });
	auto about = std::find_if(said.begin(), said.end(),
	    [](const std::string& s) { return s.find("About") != std::string::npos; });
	EXPECT_TRUE(menu <= settings && settings < about && about != said.end())
	    << "not \"menu\", then the items in order: " << fReader.SaidAfter(start);
	EXPECT_EQ(std::count_if(said.begin(), said.end(),
	              [](const std::string& s) { return s.find("About") != std::string::npos; }),
	    1)
	    << "\"About\" read twice: " << fReader.SaidAfter(start);

	size_t escaped = fReader.Count();
	Key("Escape");
	EXPECT_TRUE(WaitUntil([&] { return Find(Dump(), "menu item", "About").empty(); }, 20s))
	    << "Escape left the menu open";
	EXPECT_FALSE(fX->FindViewable(kAlertTitle).has_value()) << "Escape chose \"About\"";
	// Orca has had the menu's going to read by now: what it read is looked
	// at for a moment more, for an item read as if chosen.
	EXPECT_FALSE(WaitUntil(
	    [&] {
		    std::string after = fReader.SaidAfter(escaped);
		    return after.find("Settings...") != std::string::npos ||
		           after.find("About") != std::string::npos ||
		           after.find("Quit...") != std::string::npos;
	    },
	    2s))
	    << "after Escape Orca said: " << fReader.SaidAfter(escaped);
}

// What a screen reader user hears of the settings window: its first
// control as it opens, and each field of the Micro Pause's interval by
// its row's label and with the row's summary, the summaries never read
// together as the box is entered.
TEST_F(AccessibilityTest, OrcaSaysTheFirstFocusAndEachFieldsRowAndSummary)
{
	StartAccessibilityBus();
	ASSERT_NO_FATAL_FAILURE(StartScreenReader());
	if (IsSkipped())
		return;
	ASSERT_NO_FATAL_FAILURE(StartLullawayOnTheAccessibilityBus());
	size_t start = fReader.Count();
	OpenSettings();
	EXPECT_TRUE(fReader.WaitToSay("Micro Pause page tab", start))
	    << "Orca said: " << fReader.SaidAfter(start);
	Shot("settings");
	// Tab from the tab row: the Micro Pause's switch, then the three fields.
	auto tab = [&](const std::string& expected) {
		size_t before = fReader.Count();
		EXPECT_EQ(e2e::Run({"xdotool", "key", "Tab"}, {{"DISPLAY", fXvfb.Display()}}, "", 20s), 0);
		EXPECT_TRUE(fReader.WaitToSay(expected, before))
		    << "Orca said: " << fReader.SaidAfter(before);
		return before;
	};
	tab("Enable Micro Pause");
	for (const char* value : {"0", "10", "0"}) {
		SCOPED_TRACE(value);
		size_t before = tab("0h 10m 0s");
		EXPECT_TRUE(fReader.WaitToSay("Pause Every", before)) << fReader.SaidAfter(before);
		std::vector<std::string> said = fReader.Said();
		EXPECT_NE(std::find(said.begin() + static_cast<std::ptrdiff_t>(before), said.end(),
		              std::string(value) + " selected."),
		    said.end())
		    << fReader.SaidAfter(before);
	}
	EXPECT_EQ(fReader.SaidAfter(start).find("0h 10m 0s 0h 2m 0s"), std::string::npos)
	    << fReader.SaidAfter(start);
}

// On the tab row the arrows select the tab Orca reads, and its page shows;
// on the Daily Limit page the limit's field, once its check box is ticked,
// is read as a field to edit, not as read-only.
TEST_F(AccessibilityTest, OrcaFollowsTheTabRowAndReadsTheDailyLimitFieldOnceEnabled)
{
	StartAccessibilityBus();
	ASSERT_NO_FATAL_FAILURE(StartScreenReader());
	if (IsSkipped())
		return;
	ASSERT_NO_FATAL_FAILURE(StartLullawayOnTheAccessibilityBus());
	size_t start = fReader.Count();
	OpenSettings();
	ASSERT_TRUE(fReader.WaitToSay("Micro Pause page tab", start))
	    << "Orca said: " << fReader.SaidAfter(start);
	auto key = [&](const char* name, const std::string& expected) {
		size_t before = fReader.Count();
		EXPECT_EQ(e2e::Run({"xdotool", "key", name}, {{"DISPLAY", fXvfb.Display()}}, "", 20s), 0);
		EXPECT_TRUE(fReader.WaitToSay(expected, before))
		    << name << ": Orca said: " << fReader.SaidAfter(before);
		return before;
	};
	auto showing = [&](const char* box) {
		return WaitUntil([&] {
			std::vector<Object> found = Find(Dump(), "check box", box);
			return !found.empty() && found[0].Has("showing");
		});
	};
	key("Right", "Rest Break page tab");
	EXPECT_TRUE(showing("Enable Rest Break")) << "Right moved the focus but not the page";
	key("Right", "Daily Limit page tab");
	EXPECT_TRUE(showing("Enable Daily Limit")) << "Right moved the focus but not the page";
	key("Tab", "Enable Daily Limit");
	key("space", "checked");
	// The limit's hours field: Tab lands on it now that it is in use.
	size_t field = key("Tab", "text");
	std::string heard = fReader.SaidAfter(field);
	EXPECT_EQ(heard.find("read only"), std::string::npos) << heard;
	Shot("daily-limit");
}

// What a screen reader user hears of a break that does not ask: its
// window is a dialog read with its text as it opens. Where the break lets
// the user go, its Cancel has the focus and Escape (once the window has
// been up a moment) ends it; where it blocks input, Escape ends nothing.
TEST_F(AccessibilityTest, OrcaReadsACountdownAndEscapeEndsOnlyOneThatLetsTheUserGo)
{
	StartAccessibilityBus();
	ASSERT_NO_FATAL_FAILURE(StartScreenReader());
	if (IsSkipped())
		return;
	for (bool blocks : {false, true}) {
		SCOPED_TRACE(blocks ? "blocking" : "not blocking");
		WriteSettings(Settings()
		                  .SetInt(Settings::kMPIntervalM, 0)
		                  .SetInt(Settings::kMPIntervalS, 2)
		                  .SetInt(Settings::kMPDurationM, 0)
		                  .SetInt(Settings::kMPDurationS, 30)
		                  .SetFlag(Settings::kMPShowAlert, false)
		                  .SetFlag(Settings::kMPBlockInput, blocks));
		size_t start = fReader.Count();
		StartLullaway();
		EXPECT_TRUE(fReader.WaitToSay("Please relax for a moment", start))
		    << "Orca said: " << fReader.SaidAfter(start);
		ASSERT_TRUE(WaitUntil([&] { return fX->FindViewable(kMicroPauseTitle).has_value(); }));
		Shot(blocks ? "blocking" : "countdown");
		auto escape = [&] {
			EXPECT_EQ(
			    e2e::Run({"xdotool", "key", "Escape"}, {{"DISPLAY", fXvfb.Display()}}, "", 20s), 0);
		};
		if (!blocks) {
			EXPECT_TRUE(fReader.WaitToSay("Cancel", start)) << fReader.SaidAfter(start);
			// Pressed until past the window's quiet time.
			EXPECT_TRUE(WaitUntil([&] {
				escape();
				return WaitUntil(
				    [&] { return !fX->FindViewable(kMicroPauseTitle).has_value(); }, 500ms);
			})) << "Escape never ended the break";
		} else {
			// Two new labels later the window has been up longer than its
			// quiet time; one more, and the key has been handled.
			std::vector<Object> bars = WaitForObject("progress bar", "Time Remaining: *");
			std::string label = Find(bars, "progress bar", "Time Remaining: *").at(0).name;
			auto next = [&] {
				EXPECT_TRUE(WaitUntil([&] {
					std::vector<Object> now = Find(Dump(), "progress bar", "Time Remaining: *");
					return !now.empty() && now[0].name != label && (label = now[0].name, true);
				}));
			};
			next();
			next();
			escape();
			next();
			EXPECT_TRUE(fX->FindViewable(kMicroPauseTitle).has_value()) << "Escape ended the break";
		}
		EndTheHost();
	}
}

// Without an accessibility bus the host joins none, and asking for one
// does not start one (the session bus could start the launcher on
// demand); a bus that comes later is joined when it comes.
TEST_F(AccessibilityTest, WithoutAnAccessibilityBusNoneIsJoinedUntilOneComes)
{
	StartLullaway();
	ASSERT_TRUE(WaitUntil([this] { return fX->FindViewable(kTrayTitle).has_value(); }))
	    << "the icon never showed";
	ASSERT_TRUE(WaitUntil([this] {
		return HostSaid().find("accessibility: no accessibility bus") != std::string::npos;
	})) << "the host never learnt that there is no accessibility bus";
	EXPECT_FALSE(HasOwner("org.a11y.Bus")) << "asking started the accessibility bus";
	EXPECT_EQ(HostSaid().find(kJoined), std::string::npos) << HostSaid();

	StartAccessibilityBus();
	EXPECT_TRUE(WaitUntil([this] { return HostSaid().find(kJoined) != std::string::npos; }, 20s))
	    << "the host never joined the bus that came";
	EXPECT_FALSE(WaitForObject("frame", kTrayTitle).empty());
}

// #pragma mark - keys to assistive technology

namespace {

const char* const kKeysListened = "accessibility: keys go to the registry's keystroke listeners";

// A press of the primary button at the middle of an object, as a person
// clicks it.
int ClickAt(const std::string& display, const Object& object)
{
	if (object.at.size() < 4)
		return -1;
	return e2e::Run({"xdotool", "mousemove", std::to_string(object.at[0] + object.at[2] / 2),
	                    std::to_string(object.at[1] + object.at[3] / 2), "click", "1"},
	    {{"DISPLAY", display}}, "", 20s);
}

} // namespace

// What a screen reader does with the keys typed in the settings window:
// a digit typed into a field is echoed (and typed), Orca's "what time is
// it" (Insert+T) and "where am I" (KP_Enter) are Orca's, read out and kept
// from the window: no "t" lands in the field, and the check box that has
// the focus is not ticked by the Enter.
TEST_F(AccessibilityTest, OrcaEchoesTypedKeysAndKeepsItsOwnCommandsFromTheWindow)
{
	StartAccessibilityBus();
	ASSERT_NO_FATAL_FAILURE(StartScreenReader());
	if (IsSkipped())
		return;
	StartLullaway();
	ASSERT_TRUE(
	    WaitUntil([this] { return HostSaid().find(kKeysListened) != std::string::npos; }, 20s))
	    << "the host never heard of Orca's keystroke listener:\n"
	    << HostSaid();
	ASSERT_NO_FATAL_FAILURE(OpenSettings());
	WaitForObject("text", "*");
	auto showing = [this](const std::string& role) {
		std::vector<Object> found = Find(Dump(), role, "*");
		found.erase(std::remove_if(found.begin(), found.end(),
		                [](const Object& o) { return !o.Has("showing") || !o.Has("enabled"); }),
		    found.end());
		return found;
	};

	// Key echo, in a field that has the focus.
	std::vector<Object> fields = showing("text");
	ASSERT_FALSE(fields.empty());
	const Object field = fields[0];
	ASSERT_EQ(ClickAt(fXvfb.Display(), field), 0);
	ASSERT_TRUE(WaitUntil([&] {
		std::vector<Object> now = Find(Dump(), "text", field.name);
		return !now.empty() && now[0].Has("focused");
	})) << "the click gave the field no focus";
	ASSERT_EQ(e2e::Run({"xdotool", "key", "End"}, {{"DISPLAY", fXvfb.Display()}}, "", 20s), 0);
	size_t before = fReader.Count();
	ASSERT_EQ(e2e::Run({"xdotool", "key", "7"}, {{"DISPLAY", fXvfb.Display()}}, "", 20s), 0);
	EXPECT_TRUE(fReader.WaitToSay("7", before))
	    << "no echo; Orca said: " << fReader.SaidAfter(before);
	std::string typed;
	EXPECT_TRUE(WaitUntil([&] {
		std::vector<Object> now = Find(Dump(), "text", field.name);
		typed = now.empty() ? "" : now[0].text;
		return typed == field.text + "7";
	})) << "the field holds \""
	    << typed << "\"";

	// Orca's own command: the time is read, and no "t" is typed.
	before = fReader.Count();
	ASSERT_EQ(e2e::Run({"xdotool", "keydown", "Insert", "key", "t", "keyup", "Insert"},
	              {{"DISPLAY", fXvfb.Display()}}, "", 20s),
	    0);
	EXPECT_TRUE(WaitUntil(
	    [&] {
		    std::vector<std::string> said = fReader.Said();
		    for (size_t i = before; i < said.size(); i++) {
			    if (said[i].find(':') != std::string::npos &&
			        std::any_of(said[i].begin(), said[i].end(), isdigit))
				    return true;
		    }
		    return false;
	    },
	    20s))
	    << "Insert+T read no time; Orca said: " << fReader.SaidAfter(before);
	std::vector<Object> now = Find(Dump(), "text", field.name);
	ASSERT_FALSE(now.empty());
	EXPECT_EQ(now[0].text, field.text + "7") << "Orca's command reached the field";

	// Where Am I on a check box (reached with Tab): read, and the box keeps
	// its state.
	Object focused;
	size_t tabbed = 0;
	ASSERT_TRUE(WaitUntil([&] {
		tabbed = fReader.Count();
		EXPECT_EQ(e2e::Run({"xdotool", "key", "Tab"}, {{"DISPLAY", fXvfb.Display()}}, "", 20s), 0);
		std::vector<Object> found = Find(Dump(), "check box", "*");
		auto at = std::find_if(
		    found.begin(), found.end(), [](const Object& o) { return o.Has("focused"); });
		if (at == found.end())
			return false;
		focused = *at;
		return true;
	})) << "Tab never reached a check box";
	const std::string box = focused.name;
	// Read as the focus came to it, before Where Am I reads it again.
	ASSERT_TRUE(fReader.WaitToSay(box, tabbed)) << "Orca said: " << fReader.SaidAfter(tabbed);
	before = fReader.Count();
	ASSERT_EQ(e2e::Run({"xdotool", "key", "KP_Enter"}, {{"DISPLAY", fXvfb.Display()}}, "", 20s), 0);
	EXPECT_TRUE(fReader.WaitToSay(box, before))
	    << "Where Am I did not read " << box << "; Orca said: " << fReader.SaidAfter(before);
	std::vector<Object> after = Find(Dump(), "check box", box);
	ASSERT_FALSE(after.empty());
	EXPECT_EQ(after[0].Has("checked"), focused.Has("checked")) << "KP_Enter ticked " << box;
	Shot("keys");
}
