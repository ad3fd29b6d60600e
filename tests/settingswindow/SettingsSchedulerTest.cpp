// A settings window aimed at the real break scheduler, on the virtual clock:
// switches act at the next tick while the window is open, times at the
// restart that closing the window brings, which restarts all three
// countdowns and then saves the record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <BreakScheduler.h>
#include <OS.h>
#include <SettingsFile.h>

#include "SchedulerHarness.h"
#include "SettingsWindowHarness.h"

using namespace settingswindow_test;

namespace {

// The scheduler rig with settings windows opened as the tray view opens
// them. Every alert is cancelled, and each save notes the countdowns.
class SchedulerFixture {
public:
	SchedulerFixture()
	{
		fRig.Host().SetAllAnswers(kAlertCancel);
		fRig.Host().SetSavesNoteCountdowns(true);
	}
	~SchedulerFixture()
	{
		for (const SettingsWindow& window : fWindows) {
			if (window.Ref().IsOpen()) {
				window.Ref().Messenger().SendMessage(B_QUIT_REQUESTED);
				EXPECT_TRUE(headless::WaitUntilClosed(window.Ref()));
			}
		}
		EXPECT_TRUE(platform::WaitForIdle());
	}

	AppSettings& Settings() { return fRig.Settings(); }
	testsupport::TestHost& Host() { return fRig.Host(); }
	const testsupport::SettingsFolder& Folder() const { return fRig.Folder(); }
	std::vector<std::string> Commands() const { return fRig.Commands(); }

	void Attach() { fRig.Attach(); }
	void AdvanceTo(int64 second) { fRig.AdvanceTo(second); }

	// Opened as the tray view opens it: aimed at the view, on its record.
	SettingsWindow Open()
	{
		LWSettings* window = new LWSettings(fRig.Target(), kTrayFrame, fRig.SharedSettings());
		window->Show();
		EXPECT_TRUE(platform::WaitForIdle());
		fWindows.emplace_back(window, headless::FindWindow(window));
		return fWindows.back();
	}

	int32 MPRemaining() { return fRig.MPRemaining(); }
	int32 RBRemaining() { return fRig.RBRemaining(); }
	int32 DLRemaining() { return fRig.DLRemaining(); }

private:
	testsupport::SchedulerHarness fRig;
	std::vector<SettingsWindow> fWindows;
};

} // namespace

TEST(SettingsWindowScheduler, ClosingRestartsAllThreeCountdownsThenSaves)
{
	SchedulerFixture f;
	f.Attach();
	f.AdvanceTo(100);
	ASSERT_EQ(f.MPRemaining(), 500);

	// Opening and closing untouched restarts all three, the daily limit
	// (off) included, and saves after the restarts.
	SettingsWindow first = f.Open();
	first.Close();
	EXPECT_EQ(f.Host().Events(), std::vector<std::string>{"100 save MP 600 RB 1800 DL 28800"});
	const AppSettings::Bytes defaults = AppSettings().Flatten();
	EXPECT_EQ(testsupport::ReadBytes(f.Folder().FilePath()),
	    std::vector<uint8>(defaults.begin(), defaults.end()));

	// New times act only from the restart that closing brings.
	f.AdvanceTo(130);
	SettingsWindow w = f.Open();
	const TabViews mp = w.Views(kMPTab);
	w.TypeInto(mp.fields[1], "1");
	w.SelectTab(kDLTab);
	const TabViews dl = w.Views(kDLTab);
	w.Click(dl.enable);
	w.TypeInto(dl.fields[0], "2");
	f.AdvanceTo(140);
	EXPECT_EQ(f.MPRemaining(), 560);
	w.Close();
	EXPECT_EQ(f.Host().Events().back(), "140 save MP 60 RB 1800 DL 7200");
	AppSettings saved;
	const std::vector<uint8> bytes = testsupport::ReadBytes(f.Folder().FilePath());
	ASSERT_EQ(saved.Unflatten(bytes.data(), bytes.size()), B_OK);
	EXPECT_EQ(saved.MPInterval(), (TimeStruct{0, 1, 0}));
	EXPECT_EQ(saved.DLMax(), (TimeStruct{2, 0, 0}));
	EXPECT_EQ(saved, f.Settings());

	// The new interval is what the countdown now runs on.
	f.AdvanceTo(199);
	EXPECT_EQ(f.Host().Events().size(), 2u);
	f.AdvanceTo(200);
	EXPECT_EQ(f.Host().Events().back(), "200 alert MP");
	EXPECT_EQ(f.Host().Alerts().back().text, "Time for a Micro Pause");
}

TEST(SettingsWindowScheduler, SwitchesActAtTheNextTickWhileTheWindowIsOpen)
{
	SchedulerFixture f;
	f.Settings().SetMPInterval({0, 0, 30});
	f.Settings().mpShowAlert = false;
	f.Attach();
	SettingsWindow w = f.Open();
	const TabViews mp = w.Views(kMPTab);

	// Switched off, the countdown stands still; on again, it resumes.
	f.AdvanceTo(10);
	w.Click(mp.enable);
	f.AdvanceTo(20);
	EXPECT_EQ(f.MPRemaining(), 20);
	w.Click(mp.enable);
	f.AdvanceTo(25);
	EXPECT_EQ(f.MPRemaining(), 15);

	// "Block User Input" is read from the record when the window opens.
	w.Click(mp.option);
	f.AdvanceTo(40);
	EXPECT_EQ(f.Host().Events(),
	    std::vector<std::string>{"40 window MP 386.5,283.5,636.5,483.5 block=1 120s"});
	EXPECT_TRUE(AppSettings::Get(f.Settings().mpBlockInput));
}

// The daily limit's actions switched in the window act at the limit while
// the window is still open; "shutdown" goes to the host, which runs nothing.
TEST(SettingsWindowScheduler, DailyLimitPairActsWhileTheWindowIsOpen)
{
	SchedulerFixture f;
	f.Settings().SetDLMax({0, 0, 20});
	f.Settings().mpEnabled = false;
	f.Settings().rbEnabled = false;
	f.Attach();
	SettingsWindow w = f.Open();
	w.SelectTab(kDLTab);
	const TabViews dl = w.Views(kDLTab);
	w.Click(dl.enable);
	w.Click(dl.showAlert); // now shutting down without asking
	f.AdvanceTo(20);
	EXPECT_EQ(f.Host().Events(), std::vector<std::string>{"20 command shutdown"});
	w.Close();
	f.AdvanceTo(40);
	EXPECT_EQ(f.Host().Events(), (std::vector<std::string>{"20 command shutdown",
	                                 "20 save MP 600 RB 1800 DL 20", "40 command shutdown"}));
	EXPECT_EQ(f.Commands(), (std::vector<std::string>{"shutdown", "shutdown"}));
}
