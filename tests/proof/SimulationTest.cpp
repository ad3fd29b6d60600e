// Days of random use of the real tray view on the virtual clock, driven as a
// person drives it: settings windows opened from the tray's menu, edited by
// typing (zero, negative and huge values among them) and by clicking their
// switches, and closed; alerts answered at once or after a while, "Cancel"
// clicked on break windows. The probe around the tray view checks every
// message the view handles against the scheduler's rules; between steps the
// test checks what is on the screen against the probe's counts.
//
// The run is deterministic: one thread drives it and waits until every
// window is idle after each step. The seed is fresh each run and printed;
// LW_SEED=<seed> replays a run exactly, and LW_SIM_DAYS sets how many days
// it covers (two, fewer under sanitizers).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include <AppDefs.h>
#include <CheckBox.h>
#include <File.h>
#include <InterfaceDefs.h>
#include <Looper.h>
#include <Messenger.h>
#include <TextControl.h>
#include <platform/Headless.h>
#include <platform/VirtualClock.h>

#include "LWSettings.h"
#include "SettingsFile.h"
#include "Seed.h"
#include "SettingsWindowHarness.h"
#include "TestEnvironment.h"
#include "TrayProbe.h"

namespace {

using namespace proof;
namespace headless = platform::headless;
using headless::WindowRef;
using settingswindow_test::SettingsWindow;
using settingswindow_test::Tab;
using settingswindow_test::TabViews;

// Sanitized builds run a few times slower (ThreadSanitizer the most, as the
// run is mostly threads handing messages to each other): they cover less
// time unless LW_SIM_DAYS says otherwise.
#if defined(__SANITIZE_THREAD__)
#define LW_PROOF_THREAD_SANITIZER 1
#elif defined(__SANITIZE_ADDRESS__)
#define LW_PROOF_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LW_PROOF_THREAD_SANITIZER 1
#elif __has_feature(address_sanitizer)
#define LW_PROOF_ADDRESS_SANITIZER 1
#endif
#endif

constexpr int64 kHour = 3600;
constexpr int64 kDay = 24 * kHour;
#if defined(LW_PROOF_THREAD_SANITIZER)
constexpr int64 kDefaultSeconds = 6 * kHour;
#elif defined(LW_PROOF_ADDRESS_SANITIZER)
constexpr int64 kDefaultSeconds = kDay;
#else
constexpr int64 kDefaultSeconds = 2 * kDay;
#endif
// A break window open this long (a huge length typed in, with input
// blocked) is ended by the test, as a person would end it by restarting.
constexpr int64 kLongestBreak = 6 * 3600;
// The longest an alert is left waiting for its answer.
constexpr int64 kLongestWait = 300;
constexpr int32 kMaxSettingsWindows = 3;
const BRect kBreakFrame(386.5f, 283.5f, 636.5f, 483.5f);

// The number a time field stores for its text: decimal digits after white
// space and a sign, clamped to 32 bits.
int32 StoredNumber(const std::string& text)
{
	long long value = strtoll(text.c_str(), nullptr, 10);
	return static_cast<int32>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

std::atomic<int32>& RecordField(AppSettings& record, Tab tab, int32 index)
{
	std::atomic<int32>* fields[3][6] = {
	    {&record.mpIntervalH, &record.mpIntervalM, &record.mpIntervalS, &record.mpDurationH,
	        &record.mpDurationM, &record.mpDurationS},
	    {&record.rbIntervalH, &record.rbIntervalM, &record.rbIntervalS, &record.rbDurationH,
	        &record.rbDurationM, &record.rbDurationS},
	    {&record.dlMaxH, &record.dlMaxM, &record.dlMaxS, nullptr, nullptr, nullptr},
	};
	return *fields[tab][index];
}

int64 SecondsFromEnvironment(int64 fallback)
{
	if (const char* text = getenv("LW_SIM_DAYS")) {
		double days = atof(text);
		if (days > 0)
			return static_cast<int64>(days * kDay);
	}
	return fallback;
}

// What a run did, for the report and for comparing two runs of one seed.
struct Outcome {
	uint64 digest = 0;
	int64 steps = 0;
	int64 handled = 0;
	int32 opens[kBreakKinds] = {};
	int32 alerts[kKinds] = {};
	int32 cancels[kKinds] = {};
	int32 shutdowns = 0;
	int32 settingsChanged = 0;
	int32 settingsOpened = 0;
	int32 typed = 0;
	int32 clicked = 0;
	int32 refused = 0;
	int32 cancelClicks = 0;
	int32 lateAnswers = 0;
	int32 endedLongBreaks = 0;
	int32 quits = 0;

	bool operator==(const Outcome& other) const
	{
		return digest == other.digest && steps == other.steps && handled == other.handled &&
		       shutdowns == other.shutdowns && settingsChanged == other.settingsChanged;
	}
};

class Simulation {
public:
	// The folder holds the settings, and is where "Quit..." looks for a
	// tray host, and finds none.
	Simulation(uint64 seed, const std::string& folder)
	    : fConfig("XDG_CONFIG_HOME", folder), fRuntime("XDG_RUNTIME_DIR", folder), fRandom(seed),
	      fProbe(true)
	{
		// Short intervals, so that a day holds hundreds of breaks.
		AppSettings record;
		record.SetMPInterval({0, 0, 45});
		record.SetMPDuration({0, 0, 20});
		record.SetRBInterval({0, 3, 0});
		record.SetRBDuration({0, 1, 0});
		AppSettings::Set(record.dlEnabled, true);
		record.SetDLMax({0, 30, 0});
		SettingsFile::Save(record);
	}

	~Simulation() { _CleanUp(); }

	Outcome Run(int64 seconds)
	{
		_Attach();
		fEnd = platform::VirtualClock::Now() + seconds * 1000000;
		while (!testing::Test::HasFailure() && platform::VirtualClock::Now() < fEnd) {
			_Step();
			fOutcome.steps++;
			_CheckInvariants();
		}
		if (!testing::Test::HasFailure())
			_Finish();
		if (testing::Test::HasFailure())
			_PrintHistory();
		fOutcome.digest = fDigest;
		fOutcome.handled = fProbe.Handled();
		for (int kind = 0; kind < kKinds; kind++) {
			if (kind < kBreakKinds)
				fOutcome.opens[kind] = fProbe.Opens(kind);
			fOutcome.alerts[kind] = fProbe.Alerts(kind);
			fOutcome.cancels[kind] = fProbe.Cancels(kind);
		}
		fOutcome.shutdowns = fProbe.Shutdowns();
		fOutcome.settingsChanged = fProbe.SettingsChanged();
		return fOutcome;
	}

private:
	// #pragma mark - the tray

	void _Attach()
	{
		fView = MakeProbedReplicant(&fProbe);
		ASSERT_NE(fView, nullptr);
		fViewMessenger = BMessenger(fView);
		fTray = new TestTrayWindow;
		fTray->AddChild(fView);
		fTray->Show();
		ASSERT_TRUE(platform::WaitForIdle());
		fTrayRef = headless::FindWindow(fTray);
		ASSERT_TRUE(fTrayRef.IsOpen());
		fViewMessenger = BMessenger(fView);
	}

	// #pragma mark - one step

	void _Step()
	{
		const bool alertOpen = _OpenAlert().IsOpen();
		if (alertOpen) {
			_HandleWaitingAlert();
			if (testing::Test::HasFailure() || _OpenAlert().IsOpen()) {
				_Advance();
				return;
			}
		}
		_EndLongBreaks();
		const int roll = _Roll(100);
		if (roll < 45)
			_Advance();
		else if (roll < 53)
			_OpenSettings();
		else if (roll < 75)
			_TypeIntoField();
		else if (roll < 85)
			_ClickSwitch();
		else if (roll < 91)
			_CloseSettings();
		else if (roll < 97)
			_ClickCancel();
		else if (roll < 99)
			_ClickTray();
		else
			_QuitFromMenu();
	}

	void _Advance()
	{
		// Answers for the next alerts, or none: then an alert waits until the
		// test answers it, with time going on meanwhile.
		if (!_OpenAlert().IsOpen() && _Roll(2) == 0 && fScript.Remaining() < 3) {
			const int32 choices[] = {0, 1, 1, 2};
			for (int i = 1 + _Roll(2); i > 0; i--) {
				int32 answer = choices[_Roll(4)];
				fProbe.PushAnswer(answer, true);
				fScript.Add(answer);
			}
		}
		int64 seconds;
		const int roll = _Roll(100);
		if (roll < 50)
			seconds = 1 + _Roll(5);
		else if (roll < 80)
			seconds = 6 + _Roll(55);
		else if (roll < 95)
			seconds = 61 + _Roll(540);
		else
			seconds = 601 + _Roll(3000);
		if (_OpenAlert().IsOpen())
			seconds = std::min<int64>(seconds, 30);
		const bigtime_t now = platform::VirtualClock::Now();
		seconds = std::max<int64>(1, std::min<int64>(seconds, (fEnd - now) / 1000000));
		_Log("advance " + std::to_string(seconds) + " s");
		platform::VirtualClock::AdvanceSeconds(seconds);
		ASSERT_TRUE(platform::WaitForIdle());
		if (_OpenAlert().IsOpen() && fAlertSince < 0)
			fAlertSince = platform::VirtualClock::Now();
	}

	void _HandleWaitingAlert()
	{
		const bigtime_t waited = platform::VirtualClock::Now() - fAlertSince;
		if (waited < kLongestWait * 1000000 && _Roll(10) < 4)
			return; // left waiting a while longer
		const int32 answer = _Roll(3) == 0 ? 0 : 1;
		_Log("answer the waiting alert with " + std::to_string(answer) + " after " +
		     std::to_string(waited / 1000000) + " s");
		fProbe.PushAnswer(answer, false);
		ASSERT_EQ(headless::AnswerAlert("about", answer), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
		fOutcome.lateAnswers++;
		fAlertSince = -1;
		// A tick of another countdown queued behind the answer fell due and
		// asks in its turn.
		if (_OpenAlert().IsOpen())
			fAlertSince = platform::VirtualClock::Now();
	}

	// A primary click on the icon flips clickToggle, unless a modal window
	// takes all input.
	void _ClickTray()
	{
		AppSettings& record = *fView->Settings();
		const bool was = AppSettings::Get(record.clickToggle);
		const bool refused = _ModalShown();
		_Log(refused ? "click the tray under a modal window" : "click the tray");
		ASSERT_EQ(fTrayRef.Click(BPoint(5, 5)), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
		EXPECT_EQ(AppSettings::Get(record.clickToggle), refused ? was : !was);
	}

	// "Quit..." with no tray host to remove the item: the settings are
	// written and the view stays.
	void _QuitFromMenu()
	{
		if (_ModalShown())
			return _Advance();
		_Log("choose Quit...");
		ASSERT_EQ(fTrayRef.Click(BPoint(5, 5), B_SECONDARY_MOUSE_BUTTON), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
		ASSERT_EQ(headless::ChooseMenuItem("Quit..."), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
		AppSettings saved;
		EXPECT_EQ(SettingsFile::Load(&saved), B_OK);
		EXPECT_TRUE(saved.Flatten() == fView->Settings()->Flatten());
		EXPECT_TRUE(fViewMessenger.IsValid());
		fOutcome.quits++;
	}

	// #pragma mark - settings windows

	void _OpenSettings()
	{
		_PruneSettingsWindows();
		if (static_cast<int32>(fSettings.size()) >= kMaxSettingsWindows)
			return _Advance();
		const bool refused = _ModalShown();
		_Log(refused ? "right-click the tray under a modal window" : "open a settings window");
		const size_t before = _CountTitled(LWSettings::kTitle);
		ASSERT_EQ(fTrayRef.Click(BPoint(5, 5), B_SECONDARY_MOUSE_BUTTON), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
		if (refused) {
			fOutcome.refused++;
			EXPECT_TRUE(headless::MenuItems().empty()) << "the tray took a click under a modal";
			headless::DismissMenu();
			ASSERT_TRUE(platform::WaitForIdle());
			return;
		}
		ASSERT_EQ(headless::ChooseMenuItem("Settings..."), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
		ASSERT_EQ(_CountTitled(LWSettings::kTitle), before + 1);
		for (const WindowRef& ref : headless::Windows()) {
			if (ref.Title() != LWSettings::kTitle || _Known(ref))
				continue;
			BLooper* looper = nullptr;
			ref.Messenger().Target(&looper);
			auto* window = dynamic_cast<LWSettings*>(looper);
			ASSERT_NE(window, nullptr);
			fSettings.emplace_back(window, ref);
			fOutcome.settingsOpened++;
			return;
		}
		FAIL() << "the new settings window was not found";
	}

	void _CloseSettings()
	{
		_PruneSettingsWindows();
		if (fSettings.empty())
			return _Advance();
		const size_t index = _Roll(static_cast<int>(fSettings.size()));
		_Log("close settings window " + std::to_string(index));
		SettingsWindow window = fSettings[index];
		fSettings.erase(fSettings.begin() + static_cast<long>(index));
		ASSERT_EQ(window.Ref().Messenger().SendMessage(B_QUIT_REQUESTED), B_OK);
		ASSERT_TRUE(headless::WaitUntilClosed(window.Ref()));
		ASSERT_TRUE(platform::WaitForIdle());
	}

	// A settings window and one of its tabs, selected; false if there is
	// none or input is blocked (then the refusal itself is checked).
	bool _PickTab(const SettingsWindow** window, Tab* tab)
	{
		_PruneSettingsWindows();
		if (fSettings.empty())
			return false;
		*window = &fSettings[_Roll(static_cast<int>(fSettings.size()))];
		*tab = static_cast<Tab>(_Roll(3));
		if (_ModalShown()) {
			_CheckRefused(**window, *tab);
			return false;
		}
		(*window)->SelectTab(*tab);
		return !testing::Test::HasFailure();
	}

	void _TypeIntoField()
	{
		const SettingsWindow* window = nullptr;
		Tab tab;
		if (!_PickTab(&window, &tab))
			return _Advance();
		TabViews views = window->Views(tab);
		const int32 index = _Roll(views.fieldCount);
		BTextControl* field = views.fields[index];
		if (!window->IsEnabled(field))
			return; // the feature is off in this window
		const std::string text = _RandomText(index % 3);
		_Log(std::string("type \"") + text + "\" into field " + std::to_string(index) + " of tab " +
		     std::to_string(tab));
		window->TypeInto(field, text.c_str());
		AppSettings& record = *fView->Settings();
		EXPECT_EQ(AppSettings::Get(RecordField(record, tab, index)), StoredNumber(text))
		    << "typed \"" << text << "\"";
		fOutcome.typed++;
	}

	void _ClickSwitch()
	{
		const SettingsWindow* window = nullptr;
		Tab tab;
		if (!_PickTab(&window, &tab))
			return _Advance();
		TabViews views = window->Views(tab);
		BCheckBox* boxes[] = {views.enable, views.showAlert, views.option};
		const int which = _Roll(3);
		BCheckBox* box = boxes[which];
		if (!window->IsEnabled(box))
			return;
		const bool was = window->IsChecked(box);
		_Log("click switch " + std::to_string(which) + " of tab " + std::to_string(tab));
		window->Click(box);
		const bool now = window->IsChecked(box);
		EXPECT_NE(now, was) << "the switch did not change";
		_CheckSwitch(tab, which, now);
		fOutcome.clicked++;
	}

	// The record says what the switch just clicked says.
	void _CheckSwitch(Tab tab, int which, bool checked)
	{
		AppSettings& r = *fView->Settings();
		auto get = [](const std::atomic<bool>& flag) { return AppSettings::Get(flag); };
		const std::atomic<bool>* flags[3][3] = {
		    {&r.mpEnabled, &r.mpShowAlert, &r.mpBlockInput},
		    {&r.rbEnabled, &r.rbShowAlert, &r.rbBlockInput},
		    {&r.dlEnabled, &r.dlShowAlert, &r.dlAutoShutdown},
		};
		EXPECT_EQ(get(*flags[tab][which]), checked) << "tab " << tab << " switch " << which;
		// The daily limit's two actions are a pair: one is always in force.
		if (tab == settingswindow_test::kDLTab && which > 0) {
			EXPECT_NE(get(r.dlShowAlert), get(r.dlAutoShutdown));
		}
	}

	// Under a modal window a click on a switch changes nothing.
	void _CheckRefused(const SettingsWindow& window, Tab tab)
	{
		TabViews views = window.Views(tab);
		if (!window.Ref().IsShown() || views.enable == nullptr)
			return;
		const AppSettings::Bytes record = fView->Settings()->Flatten();
		const bool was = window.IsChecked(views.enable);
		_Log("click a switch under a modal window");
		BRect frame = window.InWindow(views.enable);
		ASSERT_EQ(window.Ref().Click(BPoint(frame.left + 7, (frame.top + frame.bottom) / 2)), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
		EXPECT_EQ(window.IsChecked(views.enable), was) << "input went past a modal window";
		EXPECT_TRUE(fView->Settings()->Flatten() == record) << "input went past a modal window";
		fOutcome.refused++;
	}

	std::string _RandomText(int32 part)
	{
		static const char* const kOdd[] = {"0", "-1", "-90", "2147483647", "-2147483648",
		    "99999999999", "", "abc", "12abc", " 7", "+4", "0x1F", "-0"};
		if (_Roll(100) < 8)
			return kOdd[_Roll(static_cast<int>(std::size(kOdd)))];
		switch (part) {
			case 0: // hours
				return _Roll(10) == 0 ? "1" : "0";
			case 1: // minutes
				return std::to_string(_Roll(4));
			default: // seconds
				return std::to_string(_Roll(91));
		}
	}

	// #pragma mark - break windows

	void _ClickCancel()
	{
		std::vector<WindowRef> breaks = _BreakWindows();
		if (breaks.empty())
			return _Advance();
		const WindowRef window = breaks[_Roll(static_cast<int>(breaks.size()))];
		const bool blocking = window.Feel() == B_MODAL_ALL_WINDOW_FEEL;
		// A blocking break has its Cancel disabled; any other is refused
		// input while a modal window is shown.
		const bool closes = !blocking && !_ModalShown();
		_Log(std::string("click Cancel on ") + window.Title().String() +
		     (closes ? "" : " (should stay)"));
		ASSERT_EQ(window.Click(BPoint(200, 175)), B_OK);
		if (closes) {
			EXPECT_TRUE(headless::WaitUntilClosed(window));
		}
		ASSERT_TRUE(platform::WaitForIdle());
		EXPECT_EQ(window.IsOpen(), !closes) << window.Title().String();
		fOutcome.cancelClicks++;
	}

	void _EndLongBreaks()
	{
		const bigtime_t now = platform::VirtualClock::Now();
		for (const auto& [window, since] : fBreakSince) {
			if (!window.IsOpen() || now - since < kLongestBreak * 1000000)
				continue;
			_Log(std::string("end a break that would outlast the day: ") + window.Title().String());
			window.Messenger().SendMessage(B_QUIT_REQUESTED);
			EXPECT_TRUE(headless::WaitUntilClosed(window));
			ASSERT_TRUE(platform::WaitForIdle());
			fOutcome.endedLongBreaks++;
		}
	}

	// #pragma mark - checks between steps

	void _CheckInvariants()
	{
		for (const std::string& error : fProbe.Errors())
			ADD_FAILURE() << error;
		if (testing::Test::HasFailure())
			return;
		const bool waiting = _OpenAlert().IsOpen();
		const Snapshot last = fProbe.Last();
		const bigtime_t now = platform::VirtualClock::Now();
		for (int kind = 0; kind < kBreakKinds; kind++) {
			const int32 shown = static_cast<int32>(_CountTitled(kBreakTitles[kind]));
			const int32 open = fProbe.Opens(kind) - fProbe.Closed(kind);
			EXPECT_LE(shown, 1) << "two " << kBreakTitles[kind] << " windows";
			EXPECT_GE(open, 0);
			EXPECT_LE(open, 1);
			// While the tray waits for an answer, a window's closed message
			// may wait in its queue.
			if (waiting) {
				EXPECT_LE(shown, open) << kBreakTitles[kind];
			} else {
				EXPECT_EQ(shown, open) << kBreakTitles[kind] << " opened vs closed messages";
				EXPECT_EQ(last.open[kind], open == 1) << kBreakTitles[kind];
			}
		}
		// When each break window now open was first seen.
		std::vector<std::pair<WindowRef, bigtime_t>> since;
		for (const WindowRef& window : _BreakWindows()) {
			EXPECT_TRUE(_NearBreakFrame(window.Frame())) << window.Title().String();
			bigtime_t first = now;
			for (const auto& [known, time] : fBreakSince) {
				if (known == window)
					first = time;
			}
			since.emplace_back(window, first);
		}
		fBreakSince = since;
		EXPECT_EQ(fScript.Remaining(), fProbe.ScriptedAnswersLeft());
		std::vector<std::string> commands = fProbe.Commands().Commands();
		EXPECT_EQ(static_cast<int32>(commands.size()), fProbe.Shutdowns());
		for (const std::string& command : commands)
			EXPECT_EQ(command, "shutdown");
		if (!waiting)
			fProbe.CheckTiming(now);
		for (const std::string& error : fProbe.Errors())
			ADD_FAILURE() << error;
		_Fold(last);
	}

	// The end of the run: every alert answered, every window closed, each
	// having reported; then the tray view goes while a settings window is
	// open, and that window's report is lost harmlessly.
	void _Finish()
	{
		_Log("finish");
		// "Ok" ends a chain of alerts that queued ticks bring about: a break
		// then opens, and its countdown only sinks while it is open.
		for (int i = 0; i < 100 && _OpenAlert().IsOpen(); i++) {
			fProbe.PushAnswer(1, false);
			ASSERT_EQ(headless::AnswerAlert("about", 1), B_OK);
			ASSERT_TRUE(platform::WaitForIdle());
		}
		ASSERT_FALSE(_OpenAlert().IsOpen());
		for (const WindowRef& window : _BreakWindows()) {
			window.Messenger().SendMessage(B_QUIT_REQUESTED);
			EXPECT_TRUE(headless::WaitUntilClosed(window));
		}
		ASSERT_TRUE(platform::WaitForIdle());
		// At least one settings window closes, so that the record is saved
		// with whatever the icon's clicks changed since the last save.
		_PruneSettingsWindows();
		if (fSettings.empty())
			_OpenSettings();
		ASSERT_FALSE(fSettings.empty());
		while (!fSettings.empty()) {
			_CloseSettings();
			if (testing::Test::HasFailure())
				return;
		}
		ASSERT_TRUE(platform::WaitForIdle());
		_CheckInvariants();
		for (int kind = 0; kind < kBreakKinds; kind++)
			EXPECT_EQ(fProbe.Opens(kind), fProbe.Closed(kind)) << kBreakTitles[kind];

		// What the tray view saved is its record.
		AppSettings saved;
		EXPECT_EQ(SettingsFile::Load(&saved), B_OK);
		EXPECT_TRUE(saved.Flatten() == fView->Settings()->Flatten());

		// Remove the view as the tray host does, with a settings window open.
		_OpenSettings();
		ASSERT_EQ(fSettings.size(), 1u);
		const int64 handled = fProbe.Handled();
		BMessenger(fTray).SendMessage(TestTrayWindow::kRemoveView);
		ASSERT_TRUE(platform::WaitForIdle());
		fView = nullptr;
		EXPECT_FALSE(fViewMessenger.IsValid());
		EXPECT_EQ(fViewMessenger.SendMessage(MSG_MP_TICK), B_BAD_HANDLER);
		_CloseSettings();
		platform::VirtualClock::AdvanceSeconds(10);
		EXPECT_EQ(fProbe.Handled(), handled) << "a message reached the view after it went";
	}

	void _CleanUp()
	{
		for (int i = 0; i < 100 && _OpenAlert().IsOpen(); i++) {
			fProbe.PushAnswer(1, false);
			headless::AnswerAlert("about", 1);
			platform::WaitForIdle();
		}
		for (const WindowRef& window : headless::Windows()) {
			if (window == fTrayRef)
				continue;
			window.Messenger().SendMessage(B_QUIT_REQUESTED);
			headless::WaitUntilClosed(window);
		}
		if (fTrayRef.IsOpen()) {
			BMessenger(fTray).SendMessage(TestTrayWindow::kRemoveView);
			platform::WaitForIdle();
			fTray->Lock();
			fTray->Quit();
		}
		platform::WaitForIdle();
	}

	// #pragma mark - helpers

	int _Roll(int count) { return static_cast<int>(fRandom() % static_cast<uint64>(count)); }

	WindowRef _OpenAlert() const
	{
		for (const WindowRef& window : headless::Windows()) {
			if (window.IsAlert() && window.Title() == "about" && window.IsShown())
				return window;
		}
		return WindowRef();
	}

	bool _ModalShown() const
	{
		for (const WindowRef& window : headless::Windows()) {
			if (window.IsShown() && window.Feel() == B_MODAL_ALL_WINDOW_FEEL)
				return true;
		}
		return false;
	}

	size_t _CountTitled(const char* title) const
	{
		size_t count = 0;
		for (const WindowRef& window : headless::Windows())
			count += window.Title() == title ? 1 : 0;
		return count;
	}

	std::vector<WindowRef> _BreakWindows() const
	{
		std::vector<WindowRef> found;
		for (const WindowRef& window : headless::Windows()) {
			if (window.Title() == kBreakTitles[0] || window.Title() == kBreakTitles[1])
				found.push_back(window);
		}
		return found;
	}

	// The scheduler's frame, on whole pixels as windows are placed.
	static bool _NearBreakFrame(BRect frame)
	{
		return std::fabs(frame.left - kBreakFrame.left) <= 0.5f &&
		       std::fabs(frame.top - kBreakFrame.top) <= 0.5f &&
		       std::fabs(frame.right - kBreakFrame.right) <= 0.5f &&
		       std::fabs(frame.bottom - kBreakFrame.bottom) <= 0.5f;
	}

	bool _Known(const WindowRef& ref) const
	{
		for (const SettingsWindow& window : fSettings) {
			if (window.Ref() == ref)
				return true;
		}
		return false;
	}

	void _PruneSettingsWindows()
	{
		std::erase_if(fSettings, [](const SettingsWindow& w) { return !w.Ref().IsOpen(); });
	}

	// What the run looked like, step by step, for comparing two runs.
	void _Fold(const Snapshot& s)
	{
		auto fold = [this](int64 value) {
			fDigest = (fDigest ^ static_cast<uint64>(value)) * 1099511628211ull;
		};
		fold(s.now);
		for (int kind = 0; kind < kKinds; kind++) {
			fold(s.remaining[kind]);
			fold(static_cast<int64>(s.state[kind]));
			fold(s.total[kind]);
		}
		fold(static_cast<int64>(s.commands));
		fold(fProbe.Handled());
		fold(static_cast<int64>(headless::Windows().size()));
	}

	void _Log(const std::string& action)
	{
		char line[300];
		snprintf(line, sizeof(line), "%8lld s  %s",
		    static_cast<long long>(platform::VirtualClock::Now() / 1000000), action.c_str());
		fHistory.push_back(line);
		if (fHistory.size() > 40)
			fHistory.pop_front();
	}

	void _PrintHistory() const
	{
		fprintf(stderr, "last steps before the failure:\n");
		for (const std::string& line : fHistory)
			fprintf(stderr, "  %s\n", line.c_str());
	}

	testsupport::ScopedEnv fConfig;
	testsupport::ScopedEnv fRuntime;
	std::mt19937_64 fRandom;
	Probe fProbe;
	headless::AlertScript fScript{};
	TestTrayWindow* fTray = nullptr;
	WindowRef fTrayRef;
	ProbedReplicant* fView = nullptr;
	BMessenger fViewMessenger;
	std::vector<SettingsWindow> fSettings;
	std::vector<std::pair<WindowRef, bigtime_t>> fBreakSince;
	bigtime_t fAlertSince = -1;
	bigtime_t fEnd = 0;
	std::deque<std::string> fHistory;
	uint64 fDigest = 14695981039346656037ull;
	Outcome fOutcome;
};

class ProofSimulationTest : public testing::Test {
protected:
	void SetUp() override { ASSERT_FALSE(fFolder.empty()); }

	Outcome RunOnce(uint64 seed, int64 seconds)
	{
		platform::ScopedVirtualClock clock;
		Simulation simulation(seed, fFolder);
		return simulation.Run(seconds);
	}

	testsupport::TempDir fTemp{"proof-sim"};
	const std::string fFolder = fTemp.Path();
};

void Report(uint64 seed, int64 seconds, const Outcome& o, double realSeconds)
{
	printf("simulation: LW_SEED=%llu, %.0f simulated hours in %.1f s real: %lld steps, %lld "
	       "messages "
	       "handled; breaks opened MP %d RB %d; alerts MP %d RB %d DL %d (Cancel %d/%d/%d, "
	       "%d answered late); shutdowns %d; settings windows %d, closes %d, %d fields typed, "
	       "%d switches clicked, %d inputs refused under a modal; %d Cancel clicks; %d long "
	       "breaks ended; %d Quit...\n",
	    static_cast<unsigned long long>(seed), static_cast<double>(seconds) / kHour, realSeconds,
	    static_cast<long long>(o.steps), static_cast<long long>(o.handled), o.opens[kMP],
	    o.opens[kRB], o.alerts[kMP], o.alerts[kRB], o.alerts[kDL], o.cancels[kMP], o.cancels[kRB],
	    o.cancels[kDL], o.lateAnswers, o.shutdowns, o.settingsOpened, o.settingsChanged, o.typed,
	    o.clicked, o.refused, o.cancelClicks, o.endedLongBreaks, o.quits);
}

} // namespace

TEST_F(ProofSimulationTest, DaysOfRandomUseKeepEveryRule)
{
	const uint64 seed = testsupport::RandomSeed();
	const int64 seconds = SecondsFromEnvironment(kDefaultSeconds);
	printf("simulation seed: LW_SEED=%llu\n", static_cast<unsigned long long>(seed));
	SCOPED_TRACE(testsupport::SeedNote(seed));
	auto start = std::chrono::steady_clock::now();
	Outcome outcome = RunOnce(seed, seconds);
	std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
	Report(seed, seconds, outcome, took.count());
	// A run that never got to the interesting parts proves little.
	EXPECT_GT(outcome.opens[kMP] + outcome.opens[kRB], 0);
	EXPECT_GT(outcome.typed, 0);
	EXPECT_GT(outcome.settingsChanged, 0);
}

TEST_F(ProofSimulationTest, ASeedReplaysExactly)
{
	const uint64 seed = testsupport::RandomSeed();
	SCOPED_TRACE(testsupport::SeedNote(seed));
	Outcome first = RunOnce(seed, 4 * 3600);
	ASSERT_FALSE(HasFailure());
	Outcome second = RunOnce(seed, 4 * 3600);
	EXPECT_TRUE(first == second) << "digests " << first.digest << " and " << second.digest
	                             << ", steps " << first.steps << " and " << second.steps;
}
