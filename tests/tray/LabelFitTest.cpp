// Every label of the program's windows fits the frame it is drawn in: the
// settings window's three tabs, both break windows, every alert and the
// about box, drawn
// on the headless backend with the system's fonts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <Alert.h>
#include <Messenger.h>
#include <platform/Headless.h>
#include <platform/LabelFit.h>
#include <platform/VirtualClock.h>

#include "BreakScheduler.h"
#include "LWReplicant.h"
#include "BreakWindows.h"
#include "SchedulerHost.h"
#include "SettingsWindowHarness.h"
#include "TestEnvironment.h"

namespace {

using platform::headless::WindowRef;
using settingswindow_test::SettingsHarness;

// Records misfits only while a test runs. The tests draw their windows, then ExpectAllFit() turns
// the recorded misfits into non-fatal failures, so one run can list several.
class LabelFitTest : public testing::Test {
protected:
	void SetUp() override { platform::RecordLabelMisfits(true); }
	void TearDown() override { platform::RecordLabelMisfits(false); }

	static void ExpectAllFit(const char* what)
	{
		// Windows draw on their own threads, so the list is read only once they are idle. A failed
		// wait returns from this function, not from the calling test.
		ASSERT_TRUE(platform::WaitForIdle());
		for (const platform::LabelMisfit& misfit : platform::TakeLabelMisfits()) {
			ADD_FAILURE() << what << ": \"" << misfit.label << "\" of view \"" << misfit.view
			              << "\" in \"" << misfit.window << "\" needs " << misfit.width
			              << " px, has " << misfit.room;
		}
	}
};

TEST_F(LabelFitTest, SettingsWindowOnEveryTab)
{
	SettingsHarness h;
	// The longest summaries the fields can give, beside the default ones.
	for (bool longest : {false, true}) {
		SCOPED_TRACE(longest ? "longest" : "default");
		if (longest) {
			// The long values stay in the harness's record, so the default round has to come
			// first. They are set before Open(), for the window to start with them.
			AppSettings& s = h.Settings();
			for (auto* hours :
			    {&s.mpIntervalH, &s.mpDurationH, &s.rbIntervalH, &s.rbDurationH, &s.dlMaxH})
				AppSettings::Set(*hours, 99);
			for (auto* part :
			    {&s.mpIntervalM, &s.mpIntervalS, &s.mpDurationM, &s.mpDurationS, &s.rbIntervalM,
			        &s.rbIntervalS, &s.rbDurationM, &s.rbDurationS, &s.dlMaxM, &s.dlMaxS})
				AppSettings::Set(*part, 59);
		}
		settingswindow_test::SettingsWindow w = h.Open();
		// Selects two tabs only: the test relies on the first one having been drawn when the
		// window opened. Misfits gather until the one check after the loop.
		for (settingswindow_test::Tab tab :
		    {settingswindow_test::kRBTab, settingswindow_test::kDLTab}) {
			w.SelectTab(tab);
		}
		ExpectAllFit("settings window");
		w.Ref().Messenger().SendMessage(B_QUIT_REQUESTED);
		ASSERT_TRUE(platform::headless::WaitUntilClosed(w.Ref()));
	}
}

TEST_F(LabelFitTest, BreakWindowsWhileTheyCountDown)
{
	platform::ScopedVirtualClock clock;
	const BRect frame(387, 284, 387 + BreakScheduler::kBreakWindowWidth,
	    284 + BreakScheduler::kBreakWindowHeight);
	for (BreakKind kind : {BreakKind::kMicroPause, BreakKind::kRestBreak}) {
		for (bool block : {false, true}) {
			ShowBreakWindow(kind, frame, block, 3600, BMessenger());
			ASSERT_TRUE(platform::WaitForIdle());
			// One tick in, 3599 seconds are left, so the labels are measured during the countdown,
			// at 59 minutes and 59 seconds.
			platform::VirtualClock::AdvanceSeconds(1);
			ExpectAllFit(kind == BreakKind::kMicroPause ? "micro pause" : "rest break");
			// The window ends by itself when its time is up.
			platform::VirtualClock::AdvanceSeconds(3600);
			// By now 3601 seconds have passed for a break of 3600; the next window opens only
			// after this wait.
			ASSERT_TRUE(platform::WaitForIdle());
		}
	}
	// Nothing closes the four windows by hand, so one that failed to end would still be listed
	// here.
	EXPECT_TRUE(platform::headless::Windows().empty());
}

TEST_F(LabelFitTest, EveryAlert)
{
	struct Shown {
		const char* title;
		const char* text;
		const char* buttons[2];
	};
	std::vector<Shown> alerts;
	for (AlertKind kind : {AlertKind::kMicroPause, AlertKind::kRestBreak, AlertKind::kDailyLimit}) {
		const SchedulerAlert& alert = SchedulerAlert::For(kind);
		alerts.push_back({alert.title, alert.text, {alert.buttons[0], alert.buttons[1]}});
	}
	for (const Shown& shown : alerts) {
		SCOPED_TRACE(shown.text);
		auto* alert = new BAlert(shown.title, shown.text, shown.buttons[0], shown.buttons[1],
		    nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
		// With an invoker argument, even a null one, Go() returns at once; the form without it
		// would wait for an answer that this same thread has to give.
		alert->Go(nullptr);
		ASSERT_TRUE(platform::WaitForIdle());
		ExpectAllFit(shown.text);
		// The alert is found by its title, so it is answered before the next one opens, which
		// might have the same title.
		ASSERT_EQ(platform::headless::AnswerAlert(shown.title, 0), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
	}
}

TEST_F(LabelFitTest, AboutBoxOpenedFromTheTrayMenu)
{
	platform::ScopedVirtualClock clock;
	testsupport::TempDir folder("label-fit");
	ASSERT_FALSE(folder.Path().empty());
	// Set before Instantiate(), so that the live view finds the fresh folder and not the user's
	// settings.
	testsupport::ScopedEnv config("XDG_CONFIG_HOME", folder.Path());
	LWReplicant inert;
	BMessage archive;
	ASSERT_EQ(inert.Archive(&archive), B_OK);
	auto* view = static_cast<LWReplicant*>(LWReplicant::Instantiate(&archive));
	ASSERT_NE(view, nullptr);
	auto* window = new BWindow(BRect(900, 740, 915, 755), "tray", B_NO_BORDER_WINDOW_LOOK,
	    B_FLOATING_ALL_WINDOW_FEEL, B_NOT_CLOSABLE);
	window->AddChild(view);
	window->Show();
	ASSERT_TRUE(platform::WaitForIdle());
	WindowRef tray = platform::headless::FindWindow(window);
	ASSERT_EQ(tray.Click(BPoint(5, 5), B_SECONDARY_MOUSE_BUTTON), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	ASSERT_EQ(platform::headless::ChooseMenuItem("About"), B_OK);
	// Waits for idle itself, so the box has been drawn before its labels are judged.
	ExpectAllFit("about box");
	EXPECT_EQ(platform::headless::AnswerAlert("about", 0), B_OK);
	// The tray window goes, and the view with it, before the locals are destroyed, which restores
	// the variable and then removes the folder.
	tray.Messenger().SendMessage(B_QUIT_REQUESTED);
	EXPECT_TRUE(platform::headless::WaitUntilClosed(tray));
	EXPECT_TRUE(platform::WaitForIdle());
}

} // namespace
