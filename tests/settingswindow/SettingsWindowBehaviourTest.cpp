// The settings window at work, driven by clicks and keystrokes through the
// headless backend: what each control writes into the shared record, what
// the window shows back, and the report it sends when it closes.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <SettingsText.h>
#include <SettingsWindowMessages.h>

#include "SettingsWindowHarness.h"

using namespace settingswindow_test;

namespace {

using IntField = std::atomic<int32> AppSettings::*;
using Triple = TimeStruct (AppSettings::*)() const;

// The member pointer is applied to the record passed in, by reference, so the value is the one
// stored at the moment of the call.
int32 Get(const AppSettings& s, IntField field)
{
	return AppSettings::Get(s.*field);
}

// Reads the three parts through the row's getter and formats them with TimeSummary, so 41, 10 and
// 0 become "41h 10m 0s". Expected texts built here follow the formatter, whose own output is
// pinned in SettingsTextTest.cpp.
std::string Summary(const AppSettings& s, Triple triple)
{
	const TimeStruct t = (s.*triple)();
	return TimeSummary(t.hours, t.minutes, t.seconds).String();
}

} // namespace

// Each of the eighteen fields writes its own part of the record, and the
// summary of its row follows; nothing else changes.
TEST(SettingsWindowBehaviour, EveryTimeFieldStoresItsPartAndRefreshesItsRow)
{
	// "field" and "summary" are indexes into the TabViews arrays of the tab: fields 0 to 2 are
	// hours, minutes and seconds of summary 0, and fields 3 to 5 those of summary 1. "part" and
	// "row" name the same place in the record.
	struct Case {
		Tab tab;
		int32 field;
		IntField part;
		int32 summary;
		Triple row;
	};
	const Case cases[] = {
	    {kMPTab, 0, &AppSettings::mpIntervalH, 0, &AppSettings::MPInterval},
	    {kMPTab, 1, &AppSettings::mpIntervalM, 0, &AppSettings::MPInterval},
	    {kMPTab, 2, &AppSettings::mpIntervalS, 0, &AppSettings::MPInterval},
	    {kMPTab, 3, &AppSettings::mpDurationH, 1, &AppSettings::MPDuration},
	    {kMPTab, 4, &AppSettings::mpDurationM, 1, &AppSettings::MPDuration},
	    {kMPTab, 5, &AppSettings::mpDurationS, 1, &AppSettings::MPDuration},
	    {kRBTab, 0, &AppSettings::rbIntervalH, 0, &AppSettings::RBInterval},
	    {kRBTab, 1, &AppSettings::rbIntervalM, 0, &AppSettings::RBInterval},
	    {kRBTab, 2, &AppSettings::rbIntervalS, 0, &AppSettings::RBInterval},
	    {kRBTab, 3, &AppSettings::rbDurationH, 1, &AppSettings::RBDuration},
	    {kRBTab, 4, &AppSettings::rbDurationM, 1, &AppSettings::RBDuration},
	    {kRBTab, 5, &AppSettings::rbDurationS, 1, &AppSettings::RBDuration},
	    {kDLTab, 0, &AppSettings::dlMaxH, 0, &AppSettings::DLMax},
	    {kDLTab, 1, &AppSettings::dlMaxM, 0, &AppSettings::DLMax},
	    {kDLTab, 2, &AppSettings::dlMaxS, 0, &AppSettings::DLMax},
	};
	SettingsHarness h;
	// Must be set before the window opens: with the limit off, the fields of its tab are disabled
	// and take no keys.
	h.Settings().dlEnabled = true;
	SettingsWindow w = h.Open();
	// A separate copy that is changed in step with the typing. Comparing whole records then also
	// catches a field that writes into a part belonging to another.
	AppSettings expected = h.Settings();
	// Goes up by one per case, from 41 for the first to 55 for the fifteenth, so a value that
	// landed in the wrong part cannot pass for the right one.
	int32 value = 41;
	for (const Case& c : cases) {
		SCOPED_TRACE("tab " + std::to_string(c.tab) + ", field " + std::to_string(c.field));
		// The cases are grouped by tab, so a tab is selected just when the group changes. The
		// views are looked up after that, for the tab now showing.
		if (w.Read([&] {
			    return dynamic_cast<BTabView*>(w.Window()->FindView("TabView"))->Selection();
		    }) != c.tab) {
			w.SelectTab(c.tab);
		}
		const TabViews v = w.Views(c.tab);
		const std::string text = std::to_string(value);
		w.TypeInto(v.fields[c.field], text.c_str());
		AppSettings::Set(expected.*c.part, value);

		EXPECT_EQ(Get(h.Settings(), c.part), value);
		EXPECT_EQ(h.Settings(), expected);
		EXPECT_EQ(w.Text(v.fields[c.field]), text);
		// Built from the expected record, which keeps the earlier edits. The first three cases
		// therefore show "41h 10m 0s", "41h 42m 0s" and "41h 42m 43s".
		EXPECT_EQ(w.Text(v.summaries[c.summary]), Summary(expected, c.row));
		value++;
	}
}

TEST(SettingsWindowBehaviour, FieldsReadTheirTextLikeStrtolAndClampTo32Bits)
{
	struct Case {
		const char* typed;
		int32 stored;
	};
	// Reading stops at the first character that does not fit a decimal number: "12abc" gives 12
	// and "0x1F" gives the 0 before the x. Text without a leading number gives 0.
	const Case cases[] = {
	    {"12abc", 12},
	    {" 7", 7},
	    {"+4", 4},
	    {"-3", -3},
	    {"0x1F", 0},
	    {"", 0},
	    {"99999999999", INT32_MAX},
	    {"-99999999999", INT32_MIN},
	    {"abc", 0},
	    {"-", 0},
	    {"90", 90},
	};
	SettingsHarness h;
	SettingsWindow w = h.Open();
	const TabViews v = w.Views(kMPTab);
	for (const Case& c : cases) {
		SCOPED_TRACE(std::string("\"") + c.typed + "\"");
		// Typing has to replace the text of the previous case, since the field is compared with
		// this case's text alone.
		w.TypeInto(v.fields[1], c.typed);
		EXPECT_EQ(AppSettings::Get(h.Settings().mpIntervalM), c.stored);
		// The field keeps what was typed; the summary shows what was stored.
		EXPECT_EQ(w.Text(v.fields[1]), c.typed);
		EXPECT_EQ(w.Text(v.summaries[0]), "0h " + std::to_string(c.stored) + "m 0s");
	}
	// Minutes are stored as typed and not carried over: 90 stays 90 and does not become 1 hour and
	// 30 minutes.
	EXPECT_EQ(AppSettings::Get(h.Settings().mpIntervalH), 0);
	EXPECT_EQ(AppSettings::Get(h.Settings().mpIntervalS), 0);
}

TEST(SettingsWindowBehaviour, EveryKeystrokeStoresAndTheSummaryFollows)
{
	SettingsHarness h;
	SettingsWindow w = h.Open();
	const TabViews v = w.Views(kMPTab);
	// An empty field counts as 0. The field must keep the keyboard focus after this, because the
	// keys below are sent without another click.
	w.Clear(v.fields[1]);
	EXPECT_EQ(AppSettings::Get(h.Settings().mpIntervalM), 0);
	EXPECT_EQ(w.Text(v.summaries[0]), "0h 0m 0s");

	ASSERT_EQ(w.Ref().Key('1'), B_OK);
	// The key is handled on the window's side after the call returns. Without waiting, the checks
	// could still see the old record and summary.
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(AppSettings::Get(h.Settings().mpIntervalM), 1);
	EXPECT_EQ(w.Text(v.summaries[0]), "0h 1m 0s");

	ASSERT_EQ(w.Ref().Key('5'), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	// The digit is added behind the "1" already there, so the field reads "15" and the record goes
	// from 1 to 15.
	EXPECT_EQ(AppSettings::Get(h.Settings().mpIntervalM), 15);
	EXPECT_EQ(w.Text(v.summaries[0]), "0h 15m 0s");

	// Committing with Enter does the same work again and changes nothing.
	ASSERT_EQ(w.Ref().Key(B_ENTER), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(AppSettings::Get(h.Settings().mpIntervalM), 15);
	// Enter must also leave the cursor behind the text with nothing selected, as the Backspace
	// below is expected to remove just the 5.
	EXPECT_EQ(w.Text(v.fields[1]), "15");
	EXPECT_EQ(w.Text(v.summaries[0]), "0h 15m 0s");

	// Deleting back to one digit stores that digit.
	ASSERT_EQ(w.Ref().Key(B_BACKSPACE), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(AppSettings::Get(h.Settings().mpIntervalM), 1);
	EXPECT_EQ(w.Text(v.summaries[0]), "0h 1m 0s");
}

TEST(SettingsWindowBehaviour, EnableSwitchesDisableAndRestoreTheirTab)
{
	// "firstMinutes" is the part that field 1 of the tab writes. It shows whether a typed value
	// survives the switch.
	struct Case {
		Tab tab;
		std::atomic<bool> AppSettings::*flag;
		IntField firstMinutes;
	};
	const Case cases[] = {
	    {kMPTab, &AppSettings::mpEnabled, &AppSettings::mpIntervalM},
	    {kRBTab, &AppSettings::rbEnabled, &AppSettings::rbIntervalM},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE("tab " + std::to_string(c.tab));
		// A new harness for each case, so the second tab starts from a default record and not from
		// one the first case has edited.
		SettingsHarness h;
		SettingsWindow w = h.Open();
		if (c.tab != kMPTab)
			w.SelectTab(c.tab);
		const TabViews v = w.Views(c.tab);
		// Differs from the default minutes of both intervals (10 and 30), so a window that put
		// defaults back when switched on would be noticed.
		w.TypeInto(v.fields[1], "25");
		// Takes the texts before the switch is touched; they are compared one by one after it is
		// on again.
		const std::vector<std::string> texts = [&] {
			std::vector<std::string> t;
			for (int32 i = 0; i < 6; i++)
				t.push_back(w.Text(v.fields[i]));
			return t;
		}();
		const std::string summaries[2] = {w.Text(v.summaries[0]), w.Text(v.summaries[1])};

		w.Click(v.enable);
		EXPECT_FALSE(w.IsChecked(v.enable));
		// The switch itself has to stay usable, or the tab could not be turned on again.
		EXPECT_TRUE(w.IsEnabled(v.enable));
		EXPECT_FALSE(AppSettings::Get(h.Settings().*c.flag));
		for (int32 i = 0; i < 6; i++)
			EXPECT_FALSE(w.IsEnabled(v.fields[i])) << "field " << i;
		EXPECT_FALSE(w.IsEnabled(v.showAlert));
		EXPECT_FALSE(w.IsEnabled(v.option));
		for (int32 i = 0; i < 2; i++)
			EXPECT_TRUE(SameColor(w.HighColor(v.summaries[i]), kGrey)) << "summary " << i;

		// A disabled field takes no keys; the value typed before stays.
		const BRect field = w.InWindow(v.fields[1]);
		// Aims at the middle of the field, 10 below its top edge, to try to give it the focus.
		// B_OK for the click and the key does not mean the field took them; the stored 25 shows
		// that it did not.
		ASSERT_EQ(w.Ref().Click(BPoint((field.left + field.right) / 2, field.top + 10)), B_OK);
		ASSERT_EQ(w.Ref().Type("9"), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
		EXPECT_EQ(Get(h.Settings(), c.firstMinutes), 25);

		w.Click(v.enable);
		EXPECT_TRUE(w.IsChecked(v.enable));
		EXPECT_TRUE(AppSettings::Get(h.Settings().*c.flag));
		for (int32 i = 0; i < 6; i++) {
			EXPECT_TRUE(w.IsEnabled(v.fields[i])) << "field " << i;
			EXPECT_EQ(w.Text(v.fields[i]), texts[i]) << "field " << i;
		}
		EXPECT_TRUE(w.IsEnabled(v.showAlert));
		EXPECT_TRUE(w.IsEnabled(v.option));
		for (int32 i = 0; i < 2; i++) {
			EXPECT_TRUE(SameColor(w.HighColor(v.summaries[i]), kRed)) << "summary " << i;
			EXPECT_EQ(w.Text(v.summaries[i]), summaries[i]);
		}
		EXPECT_EQ(Get(h.Settings(), c.firstMinutes), 25);
	}
}

TEST(SettingsWindowBehaviour, OptionBoxesStoreTheirFlags)
{
	struct Case {
		Tab tab;
		bool alert; // "Show Alert", else "Block User Input"
		std::atomic<bool> AppSettings::*flag;
	};
	const Case cases[] = {
	    {kMPTab, true, &AppSettings::mpShowAlert},
	    {kMPTab, false, &AppSettings::mpBlockInput},
	    {kRBTab, true, &AppSettings::rbShowAlert},
	    {kRBTab, false, &AppSettings::rbBlockInput},
	};
	// One window serves all cases. That works because each case clicks its box twice and so leaves
	// the record as it found it, and because the cases of the first tab come before those of the
	// second.
	SettingsHarness h;
	SettingsWindow w = h.Open();
	for (const Case& c : cases) {
		SCOPED_TRACE("tab " + std::to_string(c.tab) + (c.alert ? " alert" : " block"));
		if (c.tab == kRBTab)
			w.SelectTab(kRBTab);
		const TabViews v = w.Views(c.tab);
		BCheckBox* box = c.alert ? v.showAlert : v.option;
		// Read from the record instead of assumed, so the case holds whichever way the flag
		// starts.
		const bool before = AppSettings::Get(h.Settings().*c.flag);
		AppSettings expected = h.Settings();

		w.Click(box);
		AppSettings::Set(expected.*c.flag, !before);
		EXPECT_EQ(w.IsChecked(box), !before);
		EXPECT_EQ(h.Settings(), expected);
		EXPECT_EQ(h.Settings().Flatten()[0], 1); // clickToggle untouched

		w.Click(box);
		AppSettings::Set(expected.*c.flag, before);
		EXPECT_EQ(w.IsChecked(box), before);
		EXPECT_EQ(h.Settings(), expected);
	}
}

// The whole sequence from the default record, with the record and both
// boxes checked after each click.
TEST(SettingsWindowBehaviour, DailyLimitPairKeepsTheTwoActionsOpposite)
{
	SettingsHarness h;
	SettingsWindow w = h.Open();
	w.SelectTab(kDLTab);
	const TabViews v = w.Views(kDLTab);
	BCheckBox* alert = v.showAlert;
	BCheckBox* shutdown = v.option;

	// The first two flags are what the record holds, the other four how the boxes look. They are
	// kept apart because they can differ: after "Show Alert" is cleared, the record says to shut
	// down while the shutdown box is still unchecked.
	struct Step {
		const char* what;
		BCheckBox* click;
		bool showAlert, autoShutdown;
		bool alertChecked, alertEnabled, shutdownChecked, shutdownEnabled;
	};
	// The order matters, as each step starts from the state the one before it left. Checking the
	// shutdown box, for example, needs "Show Alert" cleared first, since the box is disabled until
	// then.
	const Step steps[] = {
	    {"check Enable Daily Limit", v.enable, 1, 0, true, true, false, false},
	    {"clear Show Alert", alert, 0, 1, false, true, false, true},
	    {"check the shutdown box", shutdown, 0, 1, false, false, true, true},
	    {"clear the shutdown box", shutdown, 1, 0, false, true, false, true},
	    {"check Show Alert", alert, 1, 0, true, true, false, false},
	};
	for (const Step& s : steps) {
		SCOPED_TRACE(s.what);
		w.Click(s.click);
		EXPECT_EQ(AppSettings::Get(h.Settings().dlShowAlert), s.showAlert);
		EXPECT_EQ(AppSettings::Get(h.Settings().dlAutoShutdown), s.autoShutdown);
		EXPECT_EQ(w.IsChecked(alert), s.alertChecked);
		EXPECT_EQ(w.IsEnabled(alert), s.alertEnabled);
		EXPECT_EQ(w.IsChecked(shutdown), s.shutdownChecked);
		EXPECT_EQ(w.IsEnabled(shutdown), s.shutdownEnabled);
	}
	EXPECT_TRUE(AppSettings::Get(h.Settings().dlEnabled));
	for (int32 i = 0; i < 3; i++)
		EXPECT_TRUE(w.IsEnabled(v.fields[i]));
	EXPECT_TRUE(SameColor(w.HighColor(v.summaries[0]), kRed));
}

// Switching the Daily Limit off disables both option boxes whatever their
// state; switching it on enables the one the record's asking flag names.
TEST(SettingsWindowBehaviour, DailyLimitSwitchDecidesThePairFromTheAskingFlag)
{
	SettingsHarness h;
	SettingsWindow w = h.Open();
	w.SelectTab(kDLTab);
	const TabViews v = w.Views(kDLTab);
	// The limit is off in the default record, so this click turns it on. The helper below relies
	// on that, because its first click must switch off.
	w.Click(v.enable);

	struct Expected {
		bool alertEnabled, shutdownEnabled;
	};
	// Ends with the limit on again, so it can be run repeatedly. The caller passes which of the
	// two boxes should be enabled at that point.
	auto offAndOn = [&](Expected on) {
		w.Click(v.enable);
		EXPECT_FALSE(AppSettings::Get(h.Settings().dlEnabled));
		EXPECT_FALSE(w.IsEnabled(v.showAlert));
		EXPECT_FALSE(w.IsEnabled(v.option));
		for (int32 i = 0; i < 3; i++)
			EXPECT_FALSE(w.IsEnabled(v.fields[i]));
		EXPECT_TRUE(SameColor(w.HighColor(v.summaries[0]), kGrey));
		w.Click(v.enable);
		EXPECT_TRUE(AppSettings::Get(h.Settings().dlEnabled));
		EXPECT_EQ(w.IsEnabled(v.showAlert), on.alertEnabled);
		EXPECT_EQ(w.IsEnabled(v.option), on.shutdownEnabled);
		EXPECT_TRUE(SameColor(w.HighColor(v.summaries[0]), kRed));
	};
	{
		SCOPED_TRACE("asking");
		offAndOn({true, false});
	}
	// Clearing "Show Alert" leaves both boxes enabled; the switch then
	// enables only the shutdown box.
	w.Click(v.showAlert);
	ASSERT_TRUE(w.IsEnabled(v.showAlert));
	ASSERT_TRUE(w.IsEnabled(v.option));
	{
		SCOPED_TRACE("shutting down without asking");
		offAndOn({false, true});
	}
	// Switching off and on changed which boxes are enabled, but neither the two flags nor the
	// check marks.
	EXPECT_FALSE(AppSettings::Get(h.Settings().dlShowAlert));
	EXPECT_TRUE(AppSettings::Get(h.Settings().dlAutoShutdown));
	EXPECT_FALSE(w.IsChecked(v.showAlert));
	EXPECT_FALSE(w.IsChecked(v.option));
}

TEST(SettingsWindowBehaviour, ClosingSendsOneSettingsChangedEditedOrNot)
{
	SettingsHarness h;
	{
		SettingsWindow w = h.Open();
		EXPECT_EQ(h.Tray().SettingsChanged(), 0);
		w.Close();
		// Comparing the full list of codes shows that closing sent one message and that nothing
		// else arrived before it.
		EXPECT_EQ(h.Tray().Codes(), std::vector<uint32>{MSG_SETTINGS_CHANGED});
		EXPECT_TRUE(h.Tray().AllEmpty());
		EXPECT_EQ(h.Settings(), AppSettings());
	}
	{
		SettingsWindow w = h.Open();
		w.TypeInto(w.Views(kMPTab).fields[2], "30");
		// Still the count from the first window: typing stores the value at once but reports
		// nothing until the window closes.
		EXPECT_EQ(h.Tray().SettingsChanged(), 1);
		w.Close();
		EXPECT_EQ(h.Tray().SettingsChanged(), 2);
		EXPECT_EQ(AppSettings::Get(h.Settings().mpIntervalS), 30);
	}
	// Each of two windows reports its own closing.
	SettingsWindow a = h.Open();
	SettingsWindow b = h.Open();
	b.Close();
	EXPECT_EQ(h.Tray().SettingsChanged(), 3);
	a.Close();
	EXPECT_EQ(h.Tray().Codes(), std::vector<uint32>(4, MSG_SETTINGS_CHANGED));
}

TEST(SettingsWindowBehaviour, TwoWindowsEditingOneRowKeepBothValues)
{
	SettingsHarness h;
	SettingsWindow a = h.Open();
	SettingsWindow b = h.Open();
	const TabViews va = a.Views(kMPTab);
	const TabViews vb = b.Views(kMPTab);

	a.TypeInto(va.fields[1], "15");
	EXPECT_EQ(a.Text(va.summaries[0]), "0h 15m 0s");
	// The other window shows nothing of it until a field of the row changes.
	EXPECT_EQ(b.Text(vb.fields[1]), "10");
	EXPECT_EQ(b.Text(vb.summaries[0]), "0h 10m 0s");

	b.TypeInto(vb.fields[2], "30");
	EXPECT_EQ(AppSettings::Get(h.Settings().mpIntervalM), 15);
	EXPECT_EQ(AppSettings::Get(h.Settings().mpIntervalS), 30);
	// The summary is rebuilt from the shared record, not from this window's own fields. It
	// therefore shows the 15 typed in the other window while the minutes field beside it still
	// says 10.
	EXPECT_EQ(b.Text(vb.summaries[0]), "0h 15m 30s");
	EXPECT_EQ(b.Text(vb.fields[1]), "10");
	EXPECT_EQ(a.Text(va.summaries[0]), "0h 15m 0s");

	a.TypeInto(va.fields[0], "1");
	EXPECT_EQ(a.Text(va.summaries[0]), "1h 15m 30s");
	EXPECT_EQ(h.Settings().MPInterval(), (TimeStruct{1, 15, 30}));

	// The last write to a field wins.
	b.TypeInto(vb.fields[1], "20");
	EXPECT_EQ(AppSettings::Get(h.Settings().mpIntervalM), 20);
	b.Close();
	a.Close();
	// The first window closed last with 15 in its minutes field, yet 20 remains: closing does not
	// write the fields back into the record.
	EXPECT_EQ(h.Settings().MPInterval(), (TimeStruct{1, 20, 30}));
	EXPECT_EQ(h.Tray().SettingsChanged(), 2);
}

// A code that arrives from anywhere but its control is handled by reading
// the control, not the message: posting "enable" leaves the switch's state.
TEST(SettingsWindowBehaviour, HandlersReadTheirControlNotTheMessage)
{
	SettingsHarness h;
	SettingsWindow w = h.Open();
	BMessage forged(MSG_MP_ENABLE);
	forged.AddPointer("source", nullptr);
	forged.AddInt32("be:value", B_CONTROL_OFF);
	ASSERT_EQ(w.Ref().Messenger().SendMessage(&forged), B_OK);
	// Carries no data at all. The handler reads the field, which still says "10", and stores the
	// same 10 again.
	BMessage minutes(MSG_MP_EVERY_M);
	ASSERT_EQ(w.Ref().Messenger().SendMessage(&minutes), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_TRUE(AppSettings::Get(h.Settings().mpEnabled));
	EXPECT_EQ(AppSettings::Get(h.Settings().mpIntervalM), 10);
	EXPECT_TRUE(w.IsChecked(w.Views(kMPTab).enable));
	EXPECT_EQ(h.Settings(), AppSettings());
}

TEST(SettingsWindowBehaviour, AWindowWithoutARecordEditsOneOfItsOwn)
{
	SettingsHarness h;
	// With a null record the window starts from default values, as the "10" below shows. The
	// harness's record must stay untouched by its edits.
	SettingsWindow w = h.Show(new LWSettings(h.TrayMessenger(), kTrayFrame, nullptr));
	const TabViews v = w.Views(kMPTab);
	EXPECT_EQ(w.Text(v.fields[1]), "10");
	w.TypeInto(v.fields[1], "3");
	EXPECT_EQ(w.Text(v.summaries[0]), "0h 3m 0s");
	w.Close();
	EXPECT_EQ(h.Tray().SettingsChanged(), 1);
	EXPECT_EQ(h.Settings(), AppSettings());
}

// Typing and clicking in a window while another thread reads every field
// as the tray view does: under ThreadSanitizer this shows the writes free
// of data races; in any build the reader sees only values that were stored.
TEST(SettingsWindowBehaviour, EditsRaceWithNoReaderOfTheRecord)
{
	SettingsHarness h;
	SettingsWindow w = h.Open();
	std::atomic<bool> stop{false};
	std::atomic<int64> reads{0};
	std::atomic<bool> strange{false};
	std::thread reader([&] {
		const AppSettings& s = h.Settings();
		while (!stop.load()) {
			const int32 minutes = AppSettings::Get(s.mpIntervalM);
			// The values the minutes can pass through: 10 at the start, 0 while the field is
			// empty, 1 after the first key of "12", and 12 after the second.
			if (minutes != 10 && minutes != 1 && minutes != 12 && minutes != 0)
				strange = true;
			bool enabled = AppSettings::Get(s.mpEnabled);
			(void)enabled;
			const AppSettings::Bytes bytes = s.Flatten();
			if (bytes[1] > 1)
				strange = true;
			// Copying reads the record as well, so the copy constructor is run against the writing
			// windows too.
			AppSettings copy(s);
			(void)copy;
			reads++;
		}
	});

	// A second window on the same record writes from a thread of its own.
	SettingsWindow other = h.Open();
	const TabViews v = w.Views(kMPTab);
	const TabViews ov = other.Views(kMPTab);
	// In each round the enable switch is clicked twice and ends as it began, while "Show Alert" is
	// clicked once. After three rounds the first is still on and the second, on at the start, is
	// off.
	for (int round = 0; round < 3; round++) {
		w.TypeInto(v.fields[1], "12");
		w.Click(v.enable);
		w.Click(v.enable);
		w.Click(v.showAlert);
		other.TypeInto(ov.fields[2], "45");
		w.TypeInto(v.fields[4], "7");
	}
	// Has to come before the join, as the reader loops until it sees this flag.
	stop = true;
	reader.join();
	EXPECT_FALSE(strange.load());
	// Guards against an empty pass: without a single completed round of reads, the check above
	// would prove nothing.
	EXPECT_GT(reads.load(), 0);
	EXPECT_EQ(AppSettings::Get(h.Settings().mpIntervalM), 12);
	EXPECT_EQ(AppSettings::Get(h.Settings().mpDurationM), 7);
	EXPECT_EQ(AppSettings::Get(h.Settings().mpIntervalS), 45);
	EXPECT_TRUE(AppSettings::Get(h.Settings().mpEnabled));
	EXPECT_FALSE(AppSettings::Get(h.Settings().mpShowAlert));
}
