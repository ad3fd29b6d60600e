// Threads at once: several settings windows typed into and clicked from
// threads of their own, through the headless input, while a clock thread
// ticks all three countdowns of the real tray view (short intervals, on the
// virtual clock), break windows open and close (alerts answered by a
// script, Cancel clicked from another thread), and settings windows close
// and open again. Built for ThreadSanitizer; it passes in the plain build
// too. Afterwards the state must be consistent: every break window that
// opened has reported its end, the countdowns stand where the record says,
// and the settings file holds the record. Then the tray view is removed
// while windows are open and the clock runs, and nothing reaches it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <AppDefs.h>
#include <CheckBox.h>
#include <InterfaceDefs.h>
#include <Looper.h>
#include <Messenger.h>
#include <TabView.h>
#include <TextControl.h>
#include <platform/Headless.h>
#include <platform/VirtualClock.h>

#include "LWSettings.h"
#include "SettingsFile.h"
#include "BoundedWait.h"
#include "Seed.h"
#include "SettingsWindowHarness.h"
#include "TestEnvironment.h"
#include "TrayProbe.h"

namespace {

using namespace proof;
using namespace std::chrono_literals;
namespace headless = platform::headless;
using headless::WindowRef;
using settingswindow_test::SettingsWindow;
using settingswindow_test::Tab;
using settingswindow_test::TabViews;

constexpr int kDrivers = 4;
// The run ends at whichever comes first.
constexpr auto kRealBound = 3s;
constexpr bigtime_t kVirtualBound = 3600 * 1000000LL;
constexpr bigtime_t kClockStep = 250000;
// A pause for the system to settle between two inputs of one driver; it
// paces the input, the result is never taken from it.
constexpr bigtime_t kSettle = 2000000;

using testsupport::WaitUntil;

std::vector<WindowRef> Titled(const char* title)
{
	std::vector<WindowRef> found;
	for (const WindowRef& window : headless::Windows()) {
		if (window.Title() == title)
			found.push_back(window);
	}
	return found;
}

std::vector<WindowRef> BreakWindows()
{
	std::vector<WindowRef> found = Titled(kBreakTitles[0]);
	for (const WindowRef& window : Titled(kBreakTitles[1]))
		found.push_back(window);
	return found;
}

class ProofRaceTest : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_FALSE(fFolder.empty());
		// Breaks every few seconds, the limit every few more.
		AppSettings record;
		record.SetMPInterval({0, 0, 3});
		record.SetMPDuration({0, 0, 2});
		record.SetRBInterval({0, 0, 5});
		record.SetRBDuration({0, 0, 3});
		AppSettings::Set(record.dlEnabled, true);
		record.SetDLMax({0, 0, 7});
		ASSERT_EQ(SettingsFile::Save(record), B_OK);
	}

	void TearDown() override
	{
		fStop = true;
		for (std::thread& thread : fThreads) {
			if (thread.joinable())
				thread.join();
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

	void Attach()
	{
		fView = MakeProbedReplicant(&fProbe);
		ASSERT_NE(fView, nullptr);
		fTray = new TestTrayWindow;
		fTray->AddChild(fView);
		fTray->Show();
		ASSERT_TRUE(platform::WaitForIdle());
		fTrayRef = headless::FindWindow(fTray);
		fViewMessenger = BMessenger(fView);
	}

	// Opens a settings window through the tray view, as its menu item does,
	// and finds it; one opener at a time, so that the new window is known.
	bool OpenSettings(SettingsWindow** opened)
	{
		std::lock_guard<std::mutex> lock(fOpenLock);
		std::vector<WindowRef> before = Titled(LWSettings::kTitle);
		if (fViewMessenger.SendMessage(MSG_OPEN_SETTINGS) != B_OK)
			return false;
		WindowRef found;
		bool appeared = WaitUntil([&] {
			for (const WindowRef& window : Titled(LWSettings::kTitle)) {
				if (std::find(before.begin(), before.end(), window) == before.end() &&
				    window.IsShown()) {
					found = window;
					return true;
				}
			}
			return false;
		});
		if (!appeared)
			return false;
		BLooper* looper = nullptr;
		found.Messenger().Target(&looper);
		auto* window = dynamic_cast<LWSettings*>(looper);
		if (window == nullptr)
			return false;
		*opened = new SettingsWindow(window, found);
		return true;
	}

	// One thread of a person at a settings window: tabs, switches and
	// keystrokes in random order, and now and then the window closed and a
	// new one opened. Input that a modal alert refuses is simply lost.
	void Drive(int index, uint32 seed)
	{
		std::mt19937 random(seed);
		SettingsWindow* window = nullptr;
		if (!OpenSettings(&window)) {
			ADD_FAILURE() << "driver " << index << " got no settings window";
			return;
		}
		std::unique_ptr<SettingsWindow> owner(window);
		while (!fStop) {
			const uint32 roll = random() % 100;
			if (roll < 15)
				_ClickTab(*window, random);
			else if (roll < 45)
				_ClickSwitch(*window, random);
			else if (roll < 97)
				_Type(*window, random);
			else if (!_Reopen(index, &owner))
				return;
			window = owner.get();
			fActions++;
		}
	}

	void _ClickTab(const SettingsWindow& window, std::mt19937& random)
	{
		const int32 tab = static_cast<int32>(random() % 3);
		BPoint where = window.Read([&] {
			auto* tabs = dynamic_cast<BTabView*>(window.Window()->FindView("TabView"));
			BRect frame = tabs->TabFrame(tab);
			BPoint centre((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
			return window.Window()->ConvertFromScreen(tabs->ConvertToScreen(centre));
		});
		window.Ref().Click(where);
		platform::WaitForIdle(kSettle);
	}

	Tab _CurrentTab(const SettingsWindow& window)
	{
		return window.Read([&] {
			auto* tabs = dynamic_cast<BTabView*>(window.Window()->FindView("TabView"));
			return static_cast<Tab>(tabs->Selection());
		});
	}

	void _ClickSwitch(const SettingsWindow& window, std::mt19937& random)
	{
		const Tab tab = _CurrentTab(window);
		TabViews views = window.Views(tab);
		BCheckBox* boxes[] = {views.enable, views.showAlert, views.option};
		BCheckBox* box = boxes[random() % 3];
		// Block User Input rarely: a blocking break refuses every other
		// window's input until it ends.
		if (box == views.option && tab != settingswindow_test::kDLTab && random() % 4 != 0)
			box = views.showAlert;
		BRect frame = window.InWindow(box);
		window.Ref().Click(BPoint(frame.left + 7, (frame.top + frame.bottom) / 2));
		platform::WaitForIdle(kSettle);
		fClicks++;
	}

	void _Type(const SettingsWindow& window, std::mt19937& random)
	{
		TabViews views = window.Views(_CurrentTab(window));
		BTextControl* field = views.fields[random() % static_cast<uint32>(views.fieldCount)];
		BRect frame = window.InWindow(field);
		const float divider = window.Read([&] { return field->Divider(); });
		window.Ref().Click(
		    BPoint((frame.left + divider + frame.right) / 2, (frame.top + frame.bottom) / 2));
		platform::WaitForIdle(kSettle);
		_Key(window, B_END);
		const int32 length = window.Read([&] { return field->TextLength(); });
		for (int32 i = 0; i < length && i < 12; i++)
			_Key(window, B_BACKSPACE);
		// Short times mostly, so that breaks keep coming: seconds of one or
		// two digits, hours and minutes of 0; now and then a sign or a long
		// run of digits anywhere.
		std::string text = std::to_string(1 + random() % 12);
		if (random() % 10 == 0)
			text = random() % 2 == 0 ? "-3" : "2147483647";
		else if (field != views.fields[2] && field != views.fields[5])
			text = "0";
		for (char key : text)
			_Key(window, key);
	}

	void _Key(const SettingsWindow& window, char key)
	{
		window.Ref().Key(key);
		platform::WaitForIdle(kSettle);
		fKeys++;
	}

	bool _Reopen(int index, std::unique_ptr<SettingsWindow>* owner)
	{
		WindowRef ref = (*owner)->Ref();
		ref.Messenger().SendMessage(B_QUIT_REQUESTED);
		if (!headless::WaitUntilClosed(ref)) {
			ADD_FAILURE() << "driver " << index << ": a settings window did not close";
			return false;
		}
		owner->reset();
		fReopened++;
		SettingsWindow* window = nullptr;
		if (!OpenSettings(&window)) {
			ADD_FAILURE() << "driver " << index << " got no new settings window";
			return false;
		}
		owner->reset(window);
		return true;
	}

	// Cancel on whatever break window is up; a blocking one, whose Cancel
	// is disabled, is ended as its countdown would end it.
	void CancelBreaks(uint32 seed)
	{
		std::mt19937 random(seed);
		while (!fStop) {
			std::vector<WindowRef> breaks = BreakWindows();
			if (breaks.empty()) {
				std::this_thread::sleep_for(1ms);
				continue;
			}
			const WindowRef& window = breaks[random() % breaks.size()];
			if (window.Feel() == B_MODAL_ALL_WINDOW_FEEL)
				window.Messenger().SendMessage(B_QUIT_REQUESTED);
			else
				window.Click(BPoint(200, 175));
			fCancelClicks++;
			platform::WaitForIdle(kSettle);
		}
	}

	void RunClock()
	{
		while (!fStop && platform::VirtualClock::Now() < kVirtualBound)
			platform::VirtualClock::Advance(kClockStep);
		fClockDone = true;
	}

	void Stop()
	{
		fStop = true;
		for (std::thread& thread : fThreads)
			thread.join();
		fThreads.clear();
	}

	platform::ScopedVirtualClock fClock;
	// The settings and runtime folder, for the test's whole length.
	testsupport::TempDir fTemp{"proof-race"};
	const std::string fFolder = fTemp.Path();
	testsupport::ScopedEnv fConfig{"XDG_CONFIG_HOME", fFolder};
	testsupport::ScopedEnv fRuntime{"XDG_RUNTIME_DIR", fFolder};
	Probe fProbe{false};
	headless::AlertScript fScript{};
	TestTrayWindow* fTray = nullptr;
	WindowRef fTrayRef;
	ProbedReplicant* fView = nullptr;
	BMessenger fViewMessenger;
	std::mutex fOpenLock;
	std::vector<std::thread> fThreads;
	std::atomic<bool> fStop = false;
	std::atomic<bool> fClockDone = false;
	std::atomic<int32> fActions = 0;
	std::atomic<int32> fKeys = 0;
	std::atomic<int32> fClicks = 0;
	std::atomic<int32> fReopened = 0;
	std::atomic<int32> fCancelClicks = 0;
};

} // namespace

TEST_F(ProofRaceTest, SettingsWindowsTypeWhileCountdownsTickAndBreaksComeAndGo)
{
	const uint64 seed = testsupport::RandomSeed();
	SCOPED_TRACE(testsupport::SeedNote(seed));
	std::mt19937 random(static_cast<uint32>(seed));
	// Enough answers for every alert of the run, "Ok" twice as often.
	for (int i = 0; i < 20000; i++)
		fScript.Add(random() % 3 == 0 ? 0 : 1);
	Attach();
	ASSERT_TRUE(fTrayRef.IsOpen());

	auto start = std::chrono::steady_clock::now();
	fThreads.emplace_back([this] { RunClock(); });
	for (int i = 0; i < kDrivers; i++) {
		const uint32 driverSeed = random();
		fThreads.emplace_back([this, i, driverSeed] { Drive(i, driverSeed); });
	}
	const uint32 cancelSeed = random();
	fThreads.emplace_back([this, cancelSeed] { CancelBreaks(cancelSeed); });
	WaitUntil([this] { return fClockDone.load(); },
	    std::chrono::duration_cast<std::chrono::milliseconds>(kRealBound));
	Stop();
	std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
	const bigtime_t virtualSeconds = platform::VirtualClock::Now() / 1000000;
	ASSERT_FALSE(HasFailure());

	// Quiet again: every settings window closes (each restarts the
	// countdowns and saves), every break window ends and reports.
	ASSERT_TRUE(platform::WaitForIdle());
	for (const WindowRef& window : Titled(LWSettings::kTitle)) {
		window.Messenger().SendMessage(B_QUIT_REQUESTED);
		EXPECT_TRUE(headless::WaitUntilClosed(window));
	}
	for (const WindowRef& window : BreakWindows()) {
		window.Messenger().SendMessage(B_QUIT_REQUESTED);
		EXPECT_TRUE(headless::WaitUntilClosed(window));
	}
	ASSERT_TRUE(platform::WaitForIdle());
	for (const std::string& error : fProbe.Errors())
		ADD_FAILURE() << error;

	printf("race: LW_SEED=%llu, %.2f s real, %lld s virtual: %d actions (%d keys, %d "
	       "clicks, %d settings windows reopened), %d Cancel clicks; breaks MP %d RB %d; "
	       "alerts %d/%d/%d; shutdowns %d; %d settings changed; %lld messages handled\n",
	    static_cast<unsigned long long>(seed), took.count(), static_cast<long long>(virtualSeconds),
	    fActions.load(), fKeys.load(), fClicks.load(), fReopened.load(), fCancelClicks.load(),
	    fProbe.Opens(kMP), fProbe.Opens(kRB), fProbe.Alerts(kMP), fProbe.Alerts(kRB),
	    fProbe.Alerts(kDL), fProbe.Shutdowns(), fProbe.SettingsChanged(),
	    static_cast<long long>(fProbe.Handled()));

	// Every break window that opened reported its end.
	const Snapshot last = fProbe.Last();
	for (int kind = 0; kind < kBreakKinds; kind++) {
		EXPECT_EQ(fProbe.Opens(kind), fProbe.Closed(kind)) << kBreakTitles[kind];
		EXPECT_FALSE(last.open[kind]) << kBreakTitles[kind];
	}
	EXPECT_GT(fProbe.Opens(kMP) + fProbe.Opens(kRB), 0) << "no break came in the run";
	EXPECT_GT(fKeys.load(), 0);
	// The countdowns were restarted last from the record as it is now.
	for (int kind = 0; kind < kKinds; kind++) {
		EXPECT_EQ(last.remaining[kind], last.total[kind]) << kKindNames[kind];
		EXPECT_EQ(last.copied[kind], last.total[kind]) << kKindNames[kind];
	}
	EXPECT_NE(last.state[kDL], CountdownState::kSpent);
	// The settings file holds the record, and each command was "shutdown".
	AppSettings saved;
	EXPECT_EQ(SettingsFile::Load(&saved), B_OK);
	EXPECT_TRUE(saved.Flatten() == fView->Settings()->Flatten());
	std::vector<std::string> commands = fProbe.Commands().Commands();
	EXPECT_EQ(static_cast<int32>(commands.size()), fProbe.Shutdowns());
	for (const std::string& command : commands)
		EXPECT_EQ(command, "shutdown");

	// The tray view goes while a settings window is open and the clock
	// runs; the window's report and any tick are lost, not delivered.
	SettingsWindow* window = nullptr;
	ASSERT_TRUE(OpenSettings(&window));
	std::unique_ptr<SettingsWindow> owner(window);
	fStop = false;
	fClockDone = false;
	fThreads.emplace_back([this] {
		for (int i = 0; i < 40 && !fStop; i++)
			platform::VirtualClock::Advance(kClockStep);
	});
	BMessenger(fTray).SendMessage(TestTrayWindow::kRemoveView);
	EXPECT_TRUE(WaitUntil([this] { return !fViewMessenger.IsValid(); }));
	const int64 handled = fProbe.Handled();
	window->Ref().Messenger().SendMessage(B_QUIT_REQUESTED);
	EXPECT_TRUE(headless::WaitUntilClosed(window->Ref()));
	Stop();
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(fProbe.Handled(), handled) << "a message reached the view after it went";
	EXPECT_EQ(fViewMessenger.SendMessage(MSG_SETTINGS_CHANGED), B_BAD_HANDLER);
}
