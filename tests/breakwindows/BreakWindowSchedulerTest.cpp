// The break scheduler opening real break windows, end to end on the virtual
// clock: ticks of the tray view's runners, the alert answered through a real
// BAlert by the headless backend's script, the window built by the call the
// tray view makes, its countdown, and the closed message that sets the
// scheduler counting again.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Alert.h>
#include <AppDefs.h>
#include <Handler.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>
#include <Screen.h>
#include <ShellCommand.h>
#include <platform/Command.h>
#include <platform/Headless.h>
#include <platform/VirtualClock.h>

#include <AppSettings.h>
#include <BreakScheduler.h>
#include <SchedulerHost.h>
#include <SchedulerMessages.h>

#include "BreakWindowHarness.h"
#include "BreakWindows.h"
#include "SchedulerTray.h"

using namespace breakwindows_test;
using platform::headless::AlertScript;
using platform::headless::WindowRef;

namespace {

constexpr const char* kMPTitle = "MicroPause Status";
constexpr const char* kRBTitle = "Rest Break Status";
const BPoint kCancelCentre(200, 175);

// The tray view's side of the scheduler, as the tray view implements it:
// real alerts, real break windows, the screen. Nothing is saved or run.
class WindowHost : public SchedulerHost {
public:
	void SetTarget(BMessenger target) { fTarget = target; }

	int32 ShowAlert(const SchedulerAlert& alert) override
	{
		BAlert* shown = new BAlert(alert.title, alert.text, alert.buttons[0], alert.buttons[1],
		    nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
		if (alert.modalToAllWindows)
			shown->SetFeel(B_MODAL_ALL_WINDOW_FEEL);
		const int32 answer = shown->Go();
		_Add(std::string("alert ") + alert.text + " -> " + std::to_string(answer));
		return answer;
	}

	void OpenBreakWindow(BreakKind kind, BRect frame, bool blockInput, int32 seconds) override
	{
		_Add(std::string("window ") + (kind == BreakKind::kMicroPause ? "MP" : "RB"));
		ShowBreakWindow(kind, frame, blockInput, seconds, fTarget);
	}

	void RunCommand(const char* commandLine) override { run_shell_command(commandLine); }
	void SaveSettings() override { _Add("save"); }
	BRect MainScreenFrame() override { return BScreen(B_MAIN_SCREEN_ID).Frame(); }

	Received Events() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fEvents;
	}

private:
	void _Add(const std::string& what)
	{
		std::lock_guard<std::mutex> lock(fLock);
		fEvents.push_back(std::to_string(NowSeconds()) + " " + what);
	}

	mutable std::mutex fLock;
	Received fEvents;
	BMessenger fTarget;
};

class BreakWindowSchedulerTest : public testing::Test {
protected:
	BreakWindowSchedulerTest()
	    : fSettings(std::make_shared<AppSettings>()), fLoop(fSettings, &fHost)
	{
		fHost.SetTarget(fLoop.Target());
	}
	~BreakWindowSchedulerTest() override
	{
		CloseBreakWindows();
		EXPECT_TRUE(platform::WaitForIdle());
	}

	void Attach() { fLoop.Attach(); }
	void AdvanceTo(int64 second) { testsupport::AdvanceTo(second); }
	int32 MPRemaining() { return fLoop.MPRemaining(); }
	int32 RBRemaining() { return fLoop.RBRemaining(); }
	bool MPOpen() { return fLoop.MPOpen(); }
	bool RBOpen() { return fLoop.RBOpen(); }
	// The closed messages of the break windows that reached the tray view.
	Received ClosedMessages() const
	{
		Received closed;
		for (const testsupport::SchedulerTray::Seen& seen : fLoop.Tray().Messages()) {
			if (seen.what == MSG_MP_WINDOW_CLOSED || seen.what == MSG_RB_WINDOW_CLOSED)
				closed.push_back(At(seen.second, seen.what));
		}
		return closed;
	}

	// Only MP, every `interval` seconds for `length`, without an alert.
	void QuickMP(int32 interval, int32 length, bool blockInput)
	{
		fSettings->rbEnabled = false;
		fSettings->dlEnabled = false;
		fSettings->mpShowAlert = false;
		fSettings->mpBlockInput = blockInput;
		fSettings->SetMPInterval(TimeStruct{0, 0, interval});
		fSettings->SetMPDuration(TimeStruct{0, 0, length});
	}

	platform::ScopedVirtualClock fClock;
	platform::CommandRecorder fCommands;
	std::shared_ptr<AppSettings> fSettings;
	WindowHost fHost;
	// Last: the looper quits before the host and the clock go.
	testsupport::SchedulerLoop fLoop;
};

} // namespace

TEST_F(BreakWindowSchedulerTest, DefaultMicroPauseFromTheSixHundredthTickToTheRestart)
{
	AlertScript answers{kAlertOk};
	Attach();
	AdvanceTo(599);
	EXPECT_EQ(answers.Remaining(), 1);
	EXPECT_FALSE(platform::headless::FindWindow(kMPTitle).IsOpen());
	EXPECT_EQ(MPRemaining(), 1);

	// The 600th tick asks; "Ok" opens the window with the break frame.
	AdvanceTo(600);
	EXPECT_EQ(answers.Remaining(), 0);
	EXPECT_EQ(fHost.Events(), (Received{"600 alert Time for a Micro Pause -> 1", "600 window MP"}));
	WindowRef window = platform::headless::FindWindow(kMPTitle);
	ASSERT_TRUE(window.IsOpen());
	ExpectBreakFrame(window.Frame());
	EXPECT_EQ(window.Feel(), B_FLOATING_ALL_WINDOW_FEEL);
	QuitSnapshot seen = ReadBar(window);
	EXPECT_EQ(seen.label, Label("00:02:00"));
	EXPECT_EQ(seen.value, 0.0f);
	EXPECT_EQ(seen.max, 120.0f);
	EXPECT_TRUE(MPOpen());

	// 119 ticks in, one second is left; the countdown sinks meanwhile.
	AdvanceTo(719);
	ASSERT_TRUE(window.IsOpen());
	seen = ReadBar(window);
	EXPECT_EQ(seen.label, Label("00:00:01"));
	EXPECT_EQ(seen.value, 119.0f);
	EXPECT_EQ(MPRemaining(), -119);
	EXPECT_EQ(ClosedMessages(), Received{});

	// The 120th tick ends it; its closed message restarts the full interval.
	AdvanceTo(720);
	EXPECT_TRUE(Closed(window));
	EXPECT_EQ(ClosedMessages(), Received{At(720, MSG_MP_WINDOW_CLOSED)});
	EXPECT_FALSE(MPOpen());
	EXPECT_EQ(MPRemaining(), 600);

	// The next one falls due 600 ticks later; "Cancel" opens nothing.
	answers.Add(kAlertCancel);
	AdvanceTo(1319);
	EXPECT_EQ(MPRemaining(), 1);
	AdvanceTo(1320);
	EXPECT_EQ(answers.Remaining(), 0);
	EXPECT_FALSE(platform::headless::FindWindow(kMPTitle).IsOpen());
	EXPECT_EQ(MPRemaining(), 600);
	EXPECT_EQ(fHost.Events().back(), "1320 alert Time for a Micro Pause -> 0");
	EXPECT_TRUE(fCommands.Commands().empty());
}

TEST_F(BreakWindowSchedulerTest, BlockingBreakOutlastsClicksAndRestartsWhenItsCountdownEnds)
{
	QuickMP(5, 3, true);
	Attach();
	AdvanceTo(5);
	WindowRef window = platform::headless::FindWindow(kMPTitle);
	ASSERT_TRUE(window.IsOpen());
	EXPECT_EQ(window.Feel(), B_MODAL_ALL_WINDOW_FEEL);
	AdvanceTo(6);
	ASSERT_EQ(window.Click(kCancelCentre), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	AdvanceTo(7);
	EXPECT_TRUE(window.IsOpen());
	EXPECT_TRUE(MPOpen());

	AdvanceTo(8);
	EXPECT_TRUE(Closed(window));
	EXPECT_EQ(ClosedMessages(), Received{At(8, MSG_MP_WINDOW_CLOSED)});
	EXPECT_EQ(MPRemaining(), 5);
	AdvanceTo(13);
	EXPECT_TRUE(platform::headless::FindWindow(kMPTitle).IsOpen());
	EXPECT_EQ(fHost.Events(), (Received{"5 window MP", "13 window MP"}));
}

TEST_F(BreakWindowSchedulerTest, CancelledBreakRestartsTheCountdownAtOnce)
{
	QuickMP(5, 60, false);
	Attach();
	AdvanceTo(5);
	WindowRef window = platform::headless::FindWindow(kMPTitle);
	AdvanceTo(7);
	ASSERT_EQ(window.Click(kCancelCentre), B_OK);
	EXPECT_TRUE(Closed(window));
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(ClosedMessages(), Received{At(7, MSG_MP_WINDOW_CLOSED)});
	EXPECT_FALSE(MPOpen());
	EXPECT_EQ(MPRemaining(), 5);
	AdvanceTo(12);
	EXPECT_EQ(fHost.Events(), (Received{"5 window MP", "12 window MP"}));
}

TEST_F(BreakWindowSchedulerTest, ZeroLengthBreakStillReportsItsEndSoTheCountdownGoesOn)
{
	QuickMP(4, 0, true);
	Attach();
	AdvanceTo(4);
	EXPECT_FALSE(platform::headless::FindWindow(kMPTitle).IsOpen());
	EXPECT_EQ(ClosedMessages(), Received{At(4, MSG_MP_WINDOW_CLOSED)});
	EXPECT_FALSE(MPOpen());
	EXPECT_EQ(MPRemaining(), 4);
	AdvanceTo(12);
	EXPECT_EQ(ClosedMessages(), (Received{At(4, MSG_MP_WINDOW_CLOSED), At(8, MSG_MP_WINDOW_CLOSED),
	                                At(12, MSG_MP_WINDOW_CLOSED)}));
}

TEST_F(BreakWindowSchedulerTest, MicroPauseAndRestBreakDueTogetherOpenTwoWindowsThatEndApart)
{
	fSettings->dlEnabled = false;
	fSettings->mpShowAlert = false;
	fSettings->rbShowAlert = false;
	fSettings->rbBlockInput = true;
	fSettings->SetMPInterval(TimeStruct{0, 0, 4});
	fSettings->SetMPDuration(TimeStruct{0, 0, 2});
	fSettings->SetRBInterval(TimeStruct{0, 0, 4});
	fSettings->SetRBDuration(TimeStruct{0, 0, 3});
	Attach();
	AdvanceTo(4);
	WindowRef mp = platform::headless::FindWindow(kMPTitle);
	WindowRef rb = platform::headless::FindWindow(kRBTitle);
	ASSERT_TRUE(mp.IsOpen());
	ASSERT_TRUE(rb.IsOpen());
	EXPECT_EQ(rb.Feel(), B_MODAL_ALL_WINDOW_FEEL);
	EXPECT_EQ(mp.Feel(), B_FLOATING_ALL_WINDOW_FEEL);

	AdvanceTo(6);
	EXPECT_TRUE(Closed(mp));
	EXPECT_EQ(ReadBar(rb).label, Label("00:00:01"));
	EXPECT_TRUE(RBOpen());
	AdvanceTo(7);
	EXPECT_TRUE(Closed(rb));
	EXPECT_EQ(
	    ClosedMessages(), (Received{At(6, MSG_MP_WINDOW_CLOSED), At(7, MSG_RB_WINDOW_CLOSED)}));
	EXPECT_EQ(MPRemaining(), 3);
	EXPECT_EQ(RBRemaining(), 4);
}
