// The break scheduler driven by real message runners on the virtual clock,
// with a substitute for alerts, break windows, commands and the screen.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <BreakScheduler.h>
#include <SchedulerMessages.h>

#include "SchedulerHarness.h"
#include "Seed.h"

using namespace testsupport;
using Events = std::vector<std::string>;

namespace {

// The events that mention one feature ("MP", "RB", "DL").
Events Of(const Events& events, const std::string& feature)
{
	Events result;
	for (const std::string& event : events) {
		if (event.find(" " + feature) != std::string::npos)
			result.push_back(event);
	}
	return result;
}

void OnlyMP(AppSettings& settings)
{
	settings.rbEnabled = false;
	settings.dlEnabled = false;
}

const char* const kDefaultMPWindow = "window MP 386.5,283.5,636.5,483.5 block=0 120s";

std::string At(int64 second, const std::string& what)
{
	return std::to_string(second) + " " + what;
}

} // namespace

static_assert(MSG_MP_TICK == 0x4D506B70);
static_assert(MSG_SETTINGS_CHANGED == 0x536E6743);

TEST(BreakScheduler, DefaultMicroPauseAsksOpensTwoMinutesAndRestartsWhenTheWindowCloses)
{
	SchedulerHarness h;
	h.Host().SetWindowsCloseThemselves(true);
	h.Attach();
	h.AdvanceTo(599);
	EXPECT_EQ(h.Host().Events(), Events{});
	EXPECT_EQ(h.MPRemaining(), 1);

	h.AdvanceTo(600);
	EXPECT_EQ(h.Host().Events(), (Events{At(600, "alert MP"), At(600, kDefaultMPWindow)}));
	EXPECT_EQ(
	    h.Read([](const BreakScheduler& s) { return s.MPState(); }), CountdownState::kOnBreak);

	// The countdown sinks below zero while the window is open.
	h.AdvanceTo(719);
	EXPECT_EQ(h.MPRemaining(), -119);
	EXPECT_TRUE(h.Read([](const BreakScheduler& s) { return s.MPWindowOpen(); }));

	// The window ends at 720; its closed message restarts the full interval.
	h.AdvanceTo(720);
	EXPECT_EQ(h.MPRemaining(), 600);
	EXPECT_FALSE(h.Read([](const BreakScheduler& s) { return s.MPWindowOpen(); }));
	h.AdvanceTo(1319);
	EXPECT_EQ(h.Host().Events().size(), 2u);
	h.AdvanceTo(1320);
	EXPECT_EQ(h.Host().Events(), (Events{At(600, "alert MP"), At(600, kDefaultMPWindow),
	                                 At(1320, "alert MP"), At(1320, kDefaultMPWindow)}));
	EXPECT_TRUE(h.Commands().empty());
}

TEST(BreakScheduler, AlertsHaveTheirTitleTextsAndButtons)
{
	SchedulerHarness h;
	h.Settings().SetMPInterval({0, 0, 1});
	h.Settings().SetRBInterval({0, 0, 2});
	h.Settings().dlEnabled = true;
	h.Settings().SetDLMax({0, 0, 3});
	h.Attach();
	h.AdvanceTo(3);
	struct Expected {
		AlertKind kind;
		const char* text;
	};
	const Expected expected[] = {
	    {AlertKind::kMicroPause, "Time for a Micro Pause"},
	    {AlertKind::kRestBreak, "Time for a Rest Break"},
	    {AlertKind::kDailyLimit,
	        "Daily Limit Reached.\n\nYou should REALLY ShutDown now.\n\nWant to ShutDown now? "},
	};
	std::vector<AlertSeen> alerts = h.Host().Alerts();
	ASSERT_EQ(alerts.size(), 3u);
	for (size_t i = 0; i < 3; i++) {
		SCOPED_TRACE(Name(expected[i].kind));
		EXPECT_EQ(alerts[i].kind, expected[i].kind);
		EXPECT_EQ(alerts[i].title, "about");
		EXPECT_EQ(alerts[i].text, expected[i].text);
		EXPECT_EQ(alerts[i].buttons[kAlertCancel], "Cancel");
		EXPECT_EQ(alerts[i].buttons[kAlertOk], "Ok");
		EXPECT_TRUE(alerts[i].modalToAllWindows);
	}
}

TEST(BreakScheduler, BreakFrameIsCentredByTheScreensRightAndBottomAtEachAttachment)
{
	struct Case {
		BRect screen;
		BRect frame;
	};
	const Case cases[] = {
	    {{0, 0, 1023, 767}, {386.5f, 283.5f, 636.5f, 483.5f}},
	    {{0, 0, 1919, 1079}, {834.5f, 439.5f, 1084.5f, 639.5f}},
	    {{200, 100, 1223, 867}, {486.5f, 333.5f, 736.5f, 533.5f}}, // left and top unused
	    {{0, 0, 99, 99}, {-75.5f, -50.5f, 174.5f, 149.5f}},
	};
	SchedulerHarness h;
	EXPECT_EQ(h.Read([](const BreakScheduler& s) { return s.BreakFrame(); }), BRect(0, 0, -1, -1));
	for (const Case& c : cases) {
		h.Host().SetScreen(c.screen);
		h.Attach();
		EXPECT_EQ(h.Read([](const BreakScheduler& s) { return s.BreakFrame(); }), c.frame)
		    << "screen right " << c.screen.right << ", bottom " << c.screen.bottom;
	}
	// The window opens where the frame says.
	h.Settings().SetMPInterval({0, 0, 1});
	h.Settings().mpShowAlert = false;
	h.Attach();
	h.AdvanceTo(1);
	EXPECT_EQ(Of(h.Host().Events(), "MP"),
	    Events{At(1, "window MP -75.5,-50.5,174.5,149.5 block=0 120s")});
}

TEST(BreakScheduler, CancelOnTheMicroPauseAlertRestartsItAloneWithoutAWindow)
{
	SchedulerHarness h;
	h.Settings().dlEnabled = true;
	h.Host().SetAnswer(AlertKind::kMicroPause, kAlertCancel);
	h.Attach();
	h.AdvanceTo(600);
	EXPECT_EQ(h.Host().Events(), Events{At(600, "alert MP")});
	EXPECT_EQ(h.MPRemaining(), 600);
	EXPECT_EQ(h.RBRemaining(), 1200);
	EXPECT_EQ(h.DLRemaining(), 8 * 3600 - 600);
	h.AdvanceTo(1800);
	// At 1800 the RB runner, the older one, ticks first.
	EXPECT_EQ(h.Host().Events(),
	    (Events{At(600, "alert MP"), At(1200, "alert MP"), At(1800, "alert RB"),
	        At(1800, "window RB 386.5,283.5,636.5,483.5 block=0 600s"), At(1800, "alert MP")}));
}

TEST(BreakScheduler, IntervalFallsDueOnTheTickFromOneToZeroAndNeverFromZeroOrBelow)
{
	struct Case {
		TimeStruct interval;
		int64 due; // 0: never
	};
	const Case cases[] = {
	    {{0, 0, 1}, 1},
	    {{0, 1, -30}, 30},
	    {{1193047, 0, 0}, 1904}, // the total wraps round to 1904
	    {{0, 0, 0}, 0},
	    {{0, 0, -5}, 0},
	    {{0, -1, 30}, 0},
	    {{596524, 0, 0}, 0}, // wraps to a negative total
	    {{0, 0, INT32_MIN}, 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::to_string(c.interval.hours) + " h " + std::to_string(c.interval.minutes) +
		             " m " + std::to_string(c.interval.seconds) + " s");
		SchedulerHarness h;
		OnlyMP(h.Settings());
		h.Settings().SetMPInterval(c.interval);
		h.Host().SetAnswer(AlertKind::kMicroPause, kAlertCancel);
		h.Attach();
		const int32 total = c.interval.TotalSeconds();
		if (c.due == 0) {
			h.AdvanceTo(120);
			EXPECT_EQ(h.Host().Events(), Events{});
			EXPECT_EQ(h.MPRemaining(), static_cast<int32>(static_cast<uint32>(total) - 120u));
			continue;
		}
		h.AdvanceTo(c.due - 1);
		EXPECT_EQ(h.Host().Events(), Events{});
		h.AdvanceTo(c.due);
		EXPECT_EQ(h.Host().Events(), Events{At(c.due, "alert MP")});
		EXPECT_EQ(h.MPRemaining(), total);
	}
}

TEST(BreakScheduler, SwitchingTheFeatureOffFreezesItsCountAndOnResumesIt)
{
	struct Case {
		const char* name;
		int64 offAt; // -1: off from the start
		int64 onAt;
		int64 settingsClosedAt; // -1: the settings window stays open
		int32 remainingWhenOn;
		int64 due;
	};
	const Case cases[] = {
	    {"off and on again", 100, 300, -1, 500, 800},
	    {"then the settings window closes", 100, 300, 400, 500, 1000},
	    {"off from the start", -1, 100, -1, 600, 700},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		SchedulerHarness h;
		OnlyMP(h.Settings());
		if (c.offAt < 0)
			h.Settings().mpEnabled = false;
		h.Attach();
		if (c.offAt >= 0) {
			h.AdvanceTo(c.offAt);
			h.Settings().mpEnabled = false; // as a settings window does, on its thread
		}
		h.AdvanceTo(c.onAt);
		EXPECT_EQ(h.MPRemaining(), c.remainingWhenOn);
		h.Settings().mpEnabled = true;
		if (c.settingsClosedAt >= 0) {
			h.AdvanceTo(c.settingsClosedAt);
			h.Post(MSG_SETTINGS_CHANGED);
			EXPECT_EQ(h.MPRemaining(), 600);
		}
		h.AdvanceTo(c.due - 1);
		EXPECT_EQ(Of(h.Host().Events(), "MP"), Events{});
		h.AdvanceTo(c.due);
		EXPECT_EQ(Of(h.Host().Events(), "MP"),
		    (Events{At(c.due, "alert MP"), At(c.due, kDefaultMPWindow)}));
	}
}

TEST(BreakScheduler, FlagsTakeEffectAtTheNextTickAndTimesAtTheNextRestart)
{
	SchedulerHarness h;
	OnlyMP(h.Settings());
	h.Host().SetWindowsCloseThemselves(true);
	h.Attach();
	h.AdvanceTo(100);
	h.Settings().mpShowAlert = false;
	h.Settings().mpBlockInput = true;
	h.Settings().SetMPInterval({0, 1, 0});
	h.Settings().SetMPDuration({0, 2, 30});
	// The flags count at once; interval and length only from the next restart,
	// which the window's closing brings at 720.
	h.AdvanceTo(600);
	EXPECT_EQ(h.Host().Events(), Events{At(600, "window MP 386.5,283.5,636.5,483.5 block=1 120s")});
	h.AdvanceTo(780);
	EXPECT_EQ(h.Host().Events(), (Events{At(600, "window MP 386.5,283.5,636.5,483.5 block=1 120s"),
	                                 At(780, "window MP 386.5,283.5,636.5,483.5 block=1 150s")}));
}

TEST(BreakScheduler, SettingsChangedWhileTheWindowIsOpenRestartsButWaitsForTheWindow)
{
	SchedulerHarness h;
	OnlyMP(h.Settings());
	h.Attach();
	h.AdvanceTo(600);
	EXPECT_EQ(h.Host().Events(), (Events{At(600, "alert MP"), At(600, kDefaultMPWindow)}));
	h.AdvanceTo(650);
	h.Post(MSG_SETTINGS_CHANGED);
	EXPECT_EQ(h.MPRemaining(), 600);
	EXPECT_TRUE(h.Read([](const BreakScheduler& s) { return s.MPWindowOpen(); }));

	// Passing 1 while the window is open is not falling due.
	h.AdvanceTo(1300);
	EXPECT_EQ(h.Host().Events(),
	    (Events{At(600, "alert MP"), At(600, kDefaultMPWindow), At(650, "save")}));
	EXPECT_EQ(h.MPRemaining(), -50);

	h.Post(MSG_MP_WINDOW_CLOSED);
	EXPECT_EQ(h.MPRemaining(), 600);
	h.AdvanceTo(1900);
	EXPECT_EQ(h.Host().Events().back(), At(1900, kDefaultMPWindow));
	EXPECT_EQ(h.Host().Events().size(), 5u);
}

TEST(BreakScheduler, AWindowThatEndsAndOneThatIsCancelledBothRestartTheirCountdown)
{
	struct Case {
		BreakKind kind;
		bool closesItself; // else the user cancels it
		int64 closedAt;
		int64 dueAgain;
	};
	const Case cases[] = {
	    {BreakKind::kMicroPause, false, 610, 1210},
	    {BreakKind::kMicroPause, true, 720, 1320},
	    {BreakKind::kRestBreak, false, 1810, 3610},
	    {BreakKind::kRestBreak, true, 2400, 4200},
	};
	for (const Case& c : cases) {
		const bool mp = c.kind == BreakKind::kMicroPause;
		SCOPED_TRACE(std::string(mp ? "MP" : "RB") + (c.closesItself ? " ends" : " cancelled"));
		SchedulerHarness h;
		h.Settings().dlEnabled = false;
		(mp ? h.Settings().rbEnabled : h.Settings().mpEnabled) = false;
		h.Host().SetWindowsCloseThemselves(c.closesItself);
		h.Attach();
		h.AdvanceTo(c.closedAt);
		if (!c.closesItself)
			h.Post(mp ? MSG_MP_WINDOW_CLOSED : MSG_RB_WINDOW_CLOSED);
		EXPECT_EQ(mp ? h.MPRemaining() : h.RBRemaining(), mp ? 600 : 1800);
		h.AdvanceTo(c.dueAgain - 1);
		EXPECT_EQ(h.Host().Events().size(), 2u);
		h.AdvanceTo(c.dueAgain);
		ASSERT_EQ(h.Host().Events().size(), 4u);
		EXPECT_EQ(h.Host().Events()[2], At(c.dueAgain, mp ? "alert MP" : "alert RB"));
	}
}

// The RB tick queued behind the MP tick is not the MP source's: the MP
// restart leaves it, and RB asks in its turn whatever MP was answered.
TEST(BreakScheduler, MicroPauseAndRestBreakDueInTheSameSecondGiveTwoAlerts)
{
	struct Case {
		int32 mpAnswer;
		int32 rbAnswer;
	};
	const Case cases[] = {
	    {kAlertOk, kAlertOk},
	    {kAlertCancel, kAlertCancel},
	    {kAlertCancel, kAlertOk},
	    {kAlertOk, kAlertCancel},
	};
	const std::string mpWindow = "window MP 386.5,283.5,636.5,483.5 block=0 120s";
	const std::string rbWindow = "window RB 386.5,283.5,636.5,483.5 block=0 600s";
	for (const Case& c : cases) {
		SCOPED_TRACE("MP " + std::to_string(c.mpAnswer) + ", RB " + std::to_string(c.rbAnswer));
		SchedulerHarness h;
		h.Settings().SetMPInterval({0, 0, 10});
		h.Settings().SetRBInterval({0, 0, 10});
		h.Host().SetAllAnswers(TestHost::kHold);
		h.Attach();
		h.AdvanceTo(10);
		EXPECT_EQ(h.Host().Waiting(), AlertKind::kMicroPause);
		EXPECT_EQ(h.Host().Events(), Events{At(10, "alert MP")});
		h.Host().SetAnswer(AlertKind::kMicroPause, c.mpAnswer);
		h.Host().Answer(c.mpAnswer);
		EXPECT_EQ(h.Host().Waiting(), AlertKind::kRestBreak);
		h.Host().SetAnswer(AlertKind::kRestBreak, c.rbAnswer);
		h.Host().Answer(c.rbAnswer);
		Events expected{At(10, "alert MP")};
		if (c.mpAnswer == kAlertOk)
			expected.push_back(At(10, mpWindow));
		expected.push_back(At(10, "alert RB"));
		if (c.rbAnswer == kAlertOk)
			expected.push_back(At(10, rbWindow));
		EXPECT_EQ(h.Host().Events(), expected);
		EXPECT_EQ(h.Read([](const BreakScheduler& s) { return s.MPWindowOpen(); }),
		    c.mpAnswer == kAlertOk);
		EXPECT_EQ(h.Read([](const BreakScheduler& s) { return s.RBWindowOpen(); }),
		    c.rbAnswer == kAlertOk);
		// Nothing else falls due before a cancelled one's next full interval.
		h.AdvanceTo(19);
		EXPECT_EQ(h.Host().Events(), expected);
	}
}

TEST(BreakScheduler, DailyLimitAsksShutsDownOrDoesNothingAndStaysSpent)
{
	struct Case {
		const char* name;
		bool showAlert;
		bool autoShutdown;
		int32 answer;
		bool shutdown;
		Events events;
	};
	const std::vector<std::string> kShutdown{"shutdown"};
	const Case cases[] = {
	    {"neither", false, false, kAlertOk, false, {}},
	    {"ask, Ok", true, false, kAlertOk, true, {At(5, "alert DL"), At(5, "command shutdown")}},
	    {"ask, Cancel", true, false, kAlertCancel, false,
	        {At(5, "alert DL"), At(10, "alert DL"), At(15, "alert DL"), At(20, "alert DL")}},
	    {"automatic", false, true, kAlertOk, true, {At(5, "command shutdown")}},
	    {"ask wins over automatic", true, true, kAlertOk, true,
	        {At(5, "alert DL"), At(5, "command shutdown")}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		SchedulerHarness h;
		h.Settings().mpEnabled = false;
		h.Settings().rbEnabled = false;
		h.Settings().dlEnabled = true;
		h.Settings().SetDLMax({0, 0, 5});
		h.Settings().dlShowAlert = c.showAlert;
		h.Settings().dlAutoShutdown = c.autoShutdown;
		h.Host().SetAnswer(AlertKind::kDailyLimit, c.answer);
		h.Attach();
		h.AdvanceTo(20);
		EXPECT_EQ(h.Host().Events(), c.events);
		EXPECT_EQ(h.Commands(), c.shutdown ? kShutdown : std::vector<std::string>{});
		const bool cancelled = c.answer == kAlertCancel && c.showAlert;
		EXPECT_EQ(h.Read([](const BreakScheduler& s) { return s.DLState(); }),
		    cancelled ? CountdownState::kCounting : CountdownState::kSpent);
		EXPECT_EQ(h.DLRemaining(), cancelled ? 5 : -15);

		// Only a restart leads out of the spent state.
		h.Post(MSG_SETTINGS_CHANGED);
		EXPECT_EQ(
		    h.Read([](const BreakScheduler& s) { return s.DLState(); }), CountdownState::kCounting);
		EXPECT_EQ(h.DLRemaining(), 5);
	}
}

TEST(BreakScheduler, SettingsClosedWhileAnAlertWaitsApplyAfterTheAnswer)
{
	SchedulerHarness h;
	h.Settings().dlEnabled = false;
	h.Host().SetAnswer(AlertKind::kMicroPause, TestHost::kHold);
	h.Attach();
	h.AdvanceTo(600);
	ASSERT_EQ(h.Host().Waiting(), AlertKind::kMicroPause);

	// A settings window edits and closes while the alert waits.
	h.Settings().mpIntervalM = 5;
	h.PostNoWait(MSG_SETTINGS_CHANGED);
	h.AdvanceTo(630);
	EXPECT_EQ(h.Host().Events(), Events{At(600, "alert MP")});
	EXPECT_TRUE(testsupport::Entries(h.Folder().Folder()).empty());

	h.Host().Answer(kAlertOk);
	EXPECT_EQ(h.Host().Events(),
	    (Events{At(600, "alert MP"), At(630, kDefaultMPWindow), At(630, "save")}));
	std::vector<uint8> file = testsupport::ReadBytes(h.Folder().FilePath());
	ASSERT_EQ(file.size(), 76u);
	EXPECT_EQ(file[8], 5); // mpIntervalM
	// Restarted at 630: the thirty ticks the old sources left queued count
	// for nothing.
	EXPECT_EQ(h.MPRemaining(), 300);
	EXPECT_EQ(h.RBRemaining(), 1800);
	EXPECT_TRUE(h.Read([](const BreakScheduler& s) { return s.MPWindowOpen(); }));
	h.AdvanceTo(2429);
	EXPECT_EQ(Of(h.Host().Events(), "RB"), Events{});
	h.AdvanceTo(2430);
	EXPECT_EQ(Of(h.Host().Events(), "RB"),
	    (Events{At(2430, "alert RB"), At(2430, "window RB 386.5,283.5,636.5,483.5 block=0 600s")}));
}

// A user away for five intervals comes back to one alert; "Cancel" starts a
// full interval from the answer, not one the queued ticks already ate up.
TEST(BreakScheduler, CancelAfterAnAlertWaitedFiveIntervalsStartsAFullIntervalFromTheAnswer)
{
	const AlertKind kinds[] = {
	    AlertKind::kMicroPause, AlertKind::kRestBreak, AlertKind::kDailyLimit};
	for (AlertKind kind : kinds) {
		SCOPED_TRACE(Name(kind));
		SchedulerHarness h;
		AppSettings& settings = h.Settings();
		settings.mpEnabled = kind == AlertKind::kMicroPause;
		settings.rbEnabled = kind == AlertKind::kRestBreak;
		settings.dlEnabled = kind == AlertKind::kDailyLimit;
		settings.SetMPInterval({0, 0, 10});
		settings.SetRBInterval({0, 0, 10});
		settings.SetDLMax({0, 0, 10});
		h.Host().SetAnswer(kind, TestHost::kHold);
		h.Attach();
		auto remaining = [&h, kind] {
			return kind == AlertKind::kMicroPause  ? h.MPRemaining()
			       : kind == AlertKind::kRestBreak ? h.RBRemaining()
			                                       : h.DLRemaining();
		};
		const std::string alert = std::string("alert ") + Name(kind);
		h.AdvanceTo(10);
		ASSERT_EQ(h.Host().Waiting(), kind);
		h.AdvanceTo(60);

		h.Host().SetAnswer(kind, kAlertCancel);
		h.Host().Answer(kAlertCancel);
		EXPECT_EQ(h.Host().Waiting(), std::nullopt) << "a second alert at once";
		EXPECT_EQ(h.Host().Events(), Events{At(10, alert)});
		EXPECT_EQ(remaining(), 10);
		h.AdvanceTo(69);
		EXPECT_EQ(h.Host().Events(), Events{At(10, alert)});
		EXPECT_EQ(remaining(), 1);
		h.AdvanceTo(70);
		EXPECT_EQ(h.Host().Events(), (Events{At(10, alert), At(70, alert)}));
		EXPECT_TRUE(h.Commands().empty());
	}
}

// While one alert waits, the other countdowns' current sources go on
// posting; after the answer those ticks count, in order. The answered
// countdown's own queued ticks are dropped by its restart.
TEST(BreakScheduler, TicksOfTheOtherCountdownsQueuedWhileAnAlertWaitsCountInOrder)
{
	SchedulerHarness h;
	h.Settings().dlEnabled = true;
	h.Settings().SetDLMax({0, 10, 5}); // due at 605, while the MP alert waits
	h.Host().SetAnswer(AlertKind::kMicroPause, TestHost::kHold);
	h.Host().SetAnswer(AlertKind::kDailyLimit, kAlertCancel);
	h.Attach();
	h.AdvanceTo(600);
	ASSERT_EQ(h.Host().Waiting(), AlertKind::kMicroPause);
	h.AdvanceTo(630);
	EXPECT_EQ(h.Host().Events(), Events{At(600, "alert MP")}) << "no tick counts while it waits";

	h.Host().SetAnswer(AlertKind::kMicroPause, kAlertCancel);
	h.Host().Answer(kAlertCancel);
	// The DL tick of 605 makes it due at 630; its Cancel restarts it at 630
	// in full. RB took all thirty ticks.
	EXPECT_EQ(h.Host().Events(), (Events{At(600, "alert MP"), At(630, "alert DL")}));
	EXPECT_EQ(h.MPRemaining(), 600);
	EXPECT_EQ(h.RBRemaining(), 1800 - 630);
	EXPECT_EQ(h.DLRemaining(), 605);
	h.AdvanceTo(1235);
	EXPECT_EQ(h.Host().Events(), (Events{At(600, "alert MP"), At(630, "alert DL"),
	                                 At(1230, "alert MP"), At(1235, "alert DL")}));

	std::vector<AlertSeen> alerts = h.Host().Alerts();
	ASSERT_EQ(alerts.size(), 4u);
	EXPECT_EQ(alerts[0].state, CountdownState::kAsking);
	EXPECT_EQ(alerts[0].remaining, 0);
	EXPECT_EQ(alerts[1].state, CountdownState::kAsking);
}

// The limit keeps counting while a break's alert waits, and asks in its
// turn once the break's alert is answered.
TEST(BreakScheduler, TheDailyLimitCountsWhileARestBreakAlertWaits)
{
	SchedulerHarness h;
	h.Settings().mpEnabled = false;
	h.Settings().dlEnabled = true;
	h.Settings().SetRBInterval({0, 0, 20});
	h.Settings().SetDLMax({0, 0, 50});
	h.Host().SetAnswer(AlertKind::kRestBreak, TestHost::kHold);
	h.Host().SetAnswer(AlertKind::kDailyLimit, TestHost::kHold);
	h.Attach();
	h.AdvanceTo(100);
	ASSERT_EQ(h.Host().Waiting(), AlertKind::kRestBreak);
	h.Host().SetAnswer(AlertKind::kRestBreak, kAlertCancel);
	h.Host().Answer(kAlertCancel);
	// 30 of the 80 queued DL ticks brought it to its limit.
	ASSERT_EQ(h.Host().Waiting(), AlertKind::kDailyLimit);
	EXPECT_EQ(h.Host().Events(), (Events{At(20, "alert RB"), At(100, "alert DL")}));
	h.Host().Answer(kAlertOk);
	EXPECT_EQ(h.Commands(), std::vector<std::string>{"shutdown"});
	// The other fifty stay counted: the limit is spent, fifty below zero,
	// and RB restarted in full at 100.
	EXPECT_EQ(h.DLRemaining(), -50);
	EXPECT_EQ(h.RBRemaining(), 20);
}

TEST(BreakScheduler, SettingsChangedRestartsAllThreeOnceAndSavesEvenWithoutEdits)
{
	SchedulerHarness h;
	h.Settings().dlEnabled = true;
	h.Settings().SetDLMax({0, 10, 0});
	h.Attach();
	h.AdvanceTo(300);
	for (int i = 0; i < 3; i++)
		h.Post(MSG_SETTINGS_CHANGED);
	EXPECT_EQ(h.Host().Events(), (Events{At(300, "save"), At(300, "save"), At(300, "save")}));
	const AppSettings::Bytes record = h.Settings().Flatten();
	EXPECT_EQ(testsupport::ReadBytes(h.Folder().FilePath()),
	    std::vector<uint8>(record.begin(), record.end()));
	// Each restart replaced the tick source: one tick a second, not three.
	h.AdvanceTo(310);
	EXPECT_EQ(h.MPRemaining(), 590);
	EXPECT_EQ(h.RBRemaining(), 1790);
	EXPECT_EQ(h.DLRemaining(), 590);
	h.AdvanceTo(900);
	EXPECT_EQ(h.Host().Events(),
	    (Events{At(300, "save"), At(300, "save"), At(300, "save"), At(900, "alert MP"),
	        At(900, kDefaultMPWindow), At(900, "alert DL"), At(900, "command shutdown")}));
	EXPECT_EQ(h.Commands(), std::vector<std::string>{"shutdown"});
}

TEST(BreakScheduler, HandlesItsSixMessagesAndLeavesTheRestToTheView)
{
	SchedulerHarness h;
	h.Attach();
	for (uint32 what : {uint32('LwOs'), uint32(MSG_MP_TICK), uint32('LWRA'), uint32(MSG_RB_TICK),
	         uint32(MSG_DL_TICK), uint32(MSG_MP_WINDOW_CLOSED), uint32(MSG_RB_WINDOW_CLOSED),
	         uint32(MSG_SETTINGS_CHANGED)})
		h.Post(what);
	EXPECT_EQ(h.Tray().Others(), (std::vector<uint32>{'LwOs', 'LWRA'}));
	EXPECT_EQ(h.Host().Events(), Events{At(0, "save")});
}

TEST(BreakScheduler, WithoutARecordNothingStartsAndNothingIsTouched)
{
	SchedulerHarness h(false);
	h.Attach();
	h.AdvanceTo(2000);
	for (uint32 what : {MSG_MP_TICK, MSG_DL_TICK, MSG_MP_WINDOW_CLOSED, MSG_SETTINGS_CHANGED})
		h.Post(what);
	h.AdvanceTo(4000);
	EXPECT_EQ(h.Host().Events(), Events{});
	EXPECT_TRUE(h.Tray().Others().empty());
	EXPECT_EQ(h.Read([](const BreakScheduler& s) { return s.MPState(); }), CountdownState::kIdle);
	EXPECT_EQ(h.Read([](const BreakScheduler& s) { return s.DLState(); }), CountdownState::kIdle);
	EXPECT_TRUE(testsupport::Entries(h.Folder().Folder()).empty());
}

TEST(BreakScheduler, TheRecordLivesWhileTheViewOrAnySettingsWindowHoldsIt)
{
	std::weak_ptr<AppSettings> watch;
	std::shared_ptr<AppSettings> settingsWindow;
	{
		SchedulerHarness h;
		watch = h.SharedSettings();
		settingsWindow = h.SharedSettings();
		h.Attach();
	}
	// The view is gone; the window still edits a live record.
	ASSERT_FALSE(watch.expired());
	settingsWindow->mpIntervalM = 3;
	settingsWindow.reset();
	EXPECT_TRUE(watch.expired());
}

// A settings window's thread writes every field without pause while the
// scheduler ticks, asks, opens windows and saves on its own thread. Under
// ThreadSanitizer this shows that no field access races; in any build, that
// the scheduler keeps working and takes up the record's final values.
TEST(BreakScheduler, SettingsWrittenOnAnotherThreadWhileTicksRun)
{
	const uint64 seed = testsupport::RandomSeed();
	SCOPED_TRACE(testsupport::SeedNote(seed));
	SchedulerHarness h;
	h.Host().SetWindowsCloseThemselves(true);
	h.Host().SetAnswer(AlertKind::kRestBreak, kAlertCancel);
	h.Attach();

	std::atomic<bool> stop{false};
	std::shared_ptr<AppSettings> window = h.SharedSettings();
	std::thread writer([window, seed, &stop] {
		std::mt19937 random(static_cast<uint32>(seed));
		auto flag = [&random] { return (random() & 1) != 0; };
		auto small = [&random] { return static_cast<int32>(random() % 7) - 2; };
		for (int64 i = 0; i < 50000000 && !stop.load(); i++) {
			AppSettings& s = *window;
			s.mpEnabled = flag();
			s.rbEnabled = flag();
			s.dlEnabled = flag();
			AppSettings::Set(s.mpShowAlert, flag());
			AppSettings::Set(s.mpBlockInput, flag());
			AppSettings::Set(s.rbShowAlert, flag());
			AppSettings::Set(s.dlShowAlert, flag());
			AppSettings::Set(s.dlAutoShutdown, flag());
			s.clickToggle = flag();
			s.SetMPInterval({0, 0, small()});
			s.SetMPDuration({0, 0, small()});
			s.SetRBInterval({0, 0, small()});
			s.rbDurationS = small();
			s.SetDLMax({0, 0, small()});
			if (i % 64 == 0)
				std::this_thread::yield();
		}
	});
	for (int64 second = 1; second <= 300; second++) {
		h.AdvanceTo(second);
		if (second % 25 == 0)
			h.Post(MSG_SETTINGS_CHANGED);
	}
	stop = true;
	writer.join();
	// How much happens depends on where the writer's edits fall between
	// the ticks: a writer held up on a loaded machine with every feature
	// off leaves whole minutes quiet. That the ticks acted is what counts.
	EXPECT_GT(h.Host().Events().size(), 0u);

	// The last edits: a micro pause every 30 seconds, nothing else.
	AppSettings& s = h.Settings();
	s.SetToDefaults();
	s.SetMPInterval({0, 0, 30});
	s.SetMPDuration({0, 0, 1});
	s.rbEnabled = false;
	// Windows still open close first. The writer leaves a rest break's
	// minutes at their default, so one may count down for ten minutes more.
	auto windowOpen = [&h] {
		return h.Read([](const BreakScheduler& b) { return b.MPWindowOpen() || b.RBWindowOpen(); });
	};
	for (int i = 0; i < 700 && windowOpen(); i++)
		h.AdvanceTo(NowSeconds() + 1);
	ASSERT_FALSE(windowOpen());
	const int64 closedAt = NowSeconds();
	h.Post(MSG_SETTINGS_CHANGED);
	const size_t before = h.Host().Events().size();
	h.AdvanceTo(closedAt + 29);
	EXPECT_EQ(h.Host().Events().size(), before);
	h.AdvanceTo(closedAt + 30);
	Events events = h.Host().Events();
	ASSERT_EQ(events.size(), before + 2);
	EXPECT_EQ(events[before], At(closedAt + 30, "alert MP"));
	AppSettings loaded;
	ASSERT_EQ(SettingsFile::Load(&loaded), B_OK);
	EXPECT_EQ(loaded, s);
}
