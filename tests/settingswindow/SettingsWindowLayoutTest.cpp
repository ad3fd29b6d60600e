// The settings window as it opens: the window, its view tree with every name,
// label, frame, code and flag, and the states its controls open in for
// different records. Screenshots of each tab go to the build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <Font.h>
#include <Window.h>

#include <SettingsWindowMessages.h>

#include "SettingsWindowHarness.h"

using namespace settingswindow_test;

namespace {

// Modes and flags are compared for equality, not tested bit by bit, so a control that gains an
// extra flag fails as surely as one that lacks a flag.
const uint32 kControlMode = B_FOLLOW_LEFT | B_FOLLOW_TOP;
const uint32 kControlFlags = B_WILL_DRAW | B_NAVIGABLE;
const uint32 kBoxFlags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP;

// A null name and an empty one both count as unnamed. The null test has to come first, since the
// second test reads the first character.
bool Unnamed(const BHandler* handler)
{
	return handler->Name() == nullptr || handler->Name()[0] == '\0';
}

// Building a std::string from a null pointer is undefined, so null becomes "". A missing text and
// an empty one therefore compare equal.
std::string Str(const char* text)
{
	return text != nullptr ? text : "";
}

// Writes the edges as left, top, right, bottom with the six decimals of std::to_string: kTrayFrame
// gives "(50.000000, 50.000000, 450.000000, 350.000000)". Edges that differ by less than those
// decimals show can compare equal.
std::string Describe(BRect r)
{
	return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
	       std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

// A macro rather than a function, so that a failure is reported at the line that uses it;
// comparing the described strings prints both rectangles in full.
#define EXPECT_RECT(actual, expected) EXPECT_EQ(Describe(actual), Describe(expected))

// Call with the window locked, as the view is read directly. The name and label must not be null,
// because they are compared with std::string. A failed ASSERT leaves just this helper, and the
// caller carries on.
void ExpectCheckBox(BCheckBox* box, const char* name, const char* label, BRect frame, uint32 code)
{
	SCOPED_TRACE(label);
	ASSERT_NE(box, nullptr);
	EXPECT_EQ(Str(box->Name()), name);
	EXPECT_EQ(Str(box->Label()), label);
	EXPECT_RECT(box->Frame(), frame);
	ASSERT_NE(box->Message(), nullptr);
	EXPECT_EQ(box->Message()->what, code);
	EXPECT_FALSE(box->HasTarget());
	EXPECT_EQ(box->ResizingMode(), kControlMode);
	EXPECT_EQ(box->Flags(), kControlFlags);
}

// The label may be null, for a box whose label is a view; the name may not. The resizing mode is
// passed in because the outer box follows the window while the boxes inside it follow nothing.
void ExpectBox(BBox* box, const char* name, const char* label, BRect frame, uint32 mode)
{
	SCOPED_TRACE(name);
	ASSERT_NE(box, nullptr);
	EXPECT_EQ(Str(box->Name()), name);
	EXPECT_EQ(Str(box->Label()), Str(label));
	EXPECT_RECT(box->Frame(), frame);
	EXPECT_EQ(box->ResizingMode(), mode);
	EXPECT_EQ(box->Flags(), kBoxFlags);
	EXPECT_EQ(box->Border(), B_FANCY_BORDER);
}

// The fields have no names, so the trace shows the expected frame instead. A null label means a
// minutes or seconds field, for which the divider and alignments are not checked.
void ExpectField(BTextControl* field, const char* label, BRect frame, uint32 code)
{
	SCOPED_TRACE(Describe(frame));
	ASSERT_NE(field, nullptr);
	EXPECT_TRUE(Unnamed(field));
	EXPECT_EQ(Str(field->Label()), Str(label));
	EXPECT_RECT(field->Frame(), frame);
	ASSERT_NE(field->Message(), nullptr);
	EXPECT_EQ(field->Message()->what, code);
	ASSERT_NE(field->ModificationMessage(), nullptr);
	EXPECT_EQ(field->ModificationMessage()->what, code);
	// Both messages carry the same code but have to be separate objects: a text control owns its
	// invocation message and its modification message and deletes each of them.
	EXPECT_NE(field->ModificationMessage(), field->Message());
	EXPECT_FALSE(field->HasTarget());
	EXPECT_EQ(field->ResizingMode(), kControlMode);
	EXPECT_EQ(field->Flags(), kControlFlags);
	if (label != nullptr) {
		EXPECT_EQ(field->Divider(), 80);
		alignment labelAlign, textAlign;
		field->GetAlignment(&labelAlign, &textAlign);
		EXPECT_EQ(labelAlign, B_ALIGN_LEFT);
		EXPECT_EQ(textAlign, B_ALIGN_LEFT);
	}
}

// A summary is for display, so its one flag is B_WILL_DRAW; B_NAVIGABLE would make it a stop for
// keyboard navigation.
void ExpectSummary(BStringView* view, const char* name, BRect frame)
{
	SCOPED_TRACE(name);
	ASSERT_NE(view, nullptr);
	EXPECT_EQ(Str(view->Name()), name);
	EXPECT_RECT(view->Frame(), frame);
	EXPECT_EQ(view->ResizingMode(), kControlMode);
	EXPECT_EQ(view->Flags(), static_cast<uint32>(B_WILL_DRAW));
}

// What differs between the two break tabs, so that ExpectBreakTab can check both. The code arrays
// run hours, minutes, seconds, the same order as TabViews::fields.
struct BreakTabNames {
	Tab tab;
	const char* page;
	const char* suffix; // "MP" or "RB"
	const char* enableLabel;
	uint32 enableCode;
	const char* everyLabel;
	uint32 everyCodes[3];
	const char* durationLabel;
	uint32 durationCodes[3];
	uint32 alertCode;
	uint32 blockCode;
};

// The codes are spelled out here instead of taken from the MSG_ constants, so a constant changed
// in the header makes the tab tests fail too. A new break tab needs a row here and a value in Tab.
const BreakTabNames kBreakTabs[] = {
    {kMPTab, "Micro Pause", "MP", "Enable Micro Pause", 'Emp', "Pause Every", {'PeH', 'PeM', 'PeS'},
        "Pause Duration", {'PdH', 'PdM', 'PdS'}, 'MpSA', 'MpBU'},
    {kRBTab, "Rest Break", "RB", "Enable Rest Break", 'Erb', "Break Every", {'BeH', 'BeM', 'BeS'},
        "Break Duration", {'BdH', 'BdM', 'BdS'}, 'RbSA', 'RbBU'},
};

// The parts of a tab that every tab has: page, outer box and its label.
void ExpectPageAndOuterBox(const SettingsWindow& w, const TabViews& v, const char* page,
    const std::string& suffix, const char* enableLabel, uint32 enableCode, float W, float H)
{
	// Reads views directly, so the caller must hold the window's lock; both callers run this
	// inside Read.
	const rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);
	ASSERT_NE(v.page, nullptr);
	EXPECT_EQ(Str(v.page->Name()), page);
	EXPECT_EQ(v.page->ResizingMode(), static_cast<uint32>(B_FOLLOW_NONE));
	EXPECT_EQ(v.page->Flags(), static_cast<uint32>(B_WILL_DRAW));
	EXPECT_TRUE(SameColor(v.page->ViewColor(), panel));
	EXPECT_EQ(v.page->CountChildren(), 1);

	// The outer box follows the window's size: for 400 by 300 it ends at (390, 269), for 500 by
	// 400 at (490, 369).
	ExpectBox(v.box, ("bbx" + suffix).c_str(), nullptr, BRect(8, 2, W - 10, H - 31), B_FOLLOW_ALL);
	ASSERT_NE(v.labelView, nullptr);
	EXPECT_EQ(v.box->LabelView(), v.labelView);
	// The four are the label view and the Time, Alert and Other boxes, in that order. TabViews is
	// filled by child index, so a view added in between would shift the ones after it.
	EXPECT_EQ(v.box->CountChildren(), 4);
	EXPECT_EQ(Str(v.labelView->Name()), "bvEnable" + suffix);
	// Bounds are compared, not the frame, since a BBox places its label view itself and the
	// position is not the window's choice.
	EXPECT_RECT(v.labelView->Bounds(), BRect(0, 0, 120, 20));
	EXPECT_EQ(v.labelView->ResizingMode(), static_cast<uint32>(B_FOLLOW_NONE));
	EXPECT_EQ(v.labelView->Flags(), static_cast<uint32>(B_WILL_DRAW));
	EXPECT_TRUE(SameColor(v.labelView->ViewColor(), panel));
	EXPECT_EQ(v.labelView->CountChildren(), 1);
	ExpectCheckBox(
	    v.enable, ("bcbEnable" + suffix).c_str(), enableLabel, BRect(5, 0, 130, 20), enableCode);
	(void)w;
}

// Finds the views first, then checks them all under a single lock, so the window cannot handle
// messages between two checks.
void ExpectBreakTab(const SettingsWindow& w, const BreakTabNames& t, float W, float H)
{
	SCOPED_TRACE(t.page);
	const TabViews v = w.Views(t.tab);
	w.Read([&] {
		const std::string suffix = t.suffix;
		ExpectPageAndOuterBox(w, v, t.page, suffix, t.enableLabel, t.enableCode, W, H);
		ExpectBox(
		    v.time, ("time" + suffix).c_str(), "Time", BRect(10, 30, W - 28, 110), B_FOLLOW_NONE);
		// Six fields and two summaries. Their order in the tree is interval fields, summaries,
		// duration fields, which is why the second row is not found at index 3.
		EXPECT_EQ(v.time->CountChildren(), 8);
		// Columns are hours, minutes, seconds, and the second row lies 30 lower. The hours field
		// is 120 wide because its label takes 80 up to the divider, which leaves 40 for the text,
		// the width of the other two fields.
		const BRect rows[2][3] = {{{10, 20, 130, 40}, {135, 20, 175, 40}, {180, 20, 220, 40}},
		    {{10, 50, 130, 70}, {135, 50, 175, 70}, {180, 50, 220, 70}}};
		for (int32 i = 0; i < 3; i++) {
			ExpectField(v.fields[i], i == 0 ? t.everyLabel : nullptr, rows[0][i], t.everyCodes[i]);
			ExpectField(v.fields[3 + i], i == 0 ? t.durationLabel : nullptr, rows[1][i],
			    t.durationCodes[i]);
		}
		ExpectSummary(v.summaries[0], ("BSVInt" + suffix).c_str(), BRect(230, 20, 340, 40));
		ExpectSummary(v.summaries[1], ("BSVDur" + suffix).c_str(), BRect(230, 50, 340, 70));

		// The inner boxes take just their width from the window: W - 28 is 372 in a window 400
		// wide and 472 in one 500 wide. Their tops and bottoms are fixed.
		ExpectBox(v.alert, "Alert", "Alert", BRect(10, 120, W - 28, 200), B_FOLLOW_NONE);
		EXPECT_EQ(v.alert->CountChildren(), 1);
		ExpectCheckBox(v.showAlert, ("Enablealrt" + suffix).c_str(), "Show Alert",
		    BRect(10, 20, 130, 40), t.alertCode);
		ExpectBox(v.other, "Other", "Other", BRect(10, 210, W - 28, 260), B_FOLLOW_NONE);
		EXPECT_EQ(v.other->CountChildren(), 1);
		// This box bears the same name as the "Show Alert" box, so a search by name could not tell
		// the two apart. Finding them by place in the tree does.
		ExpectCheckBox(v.option, ("Enablealrt" + suffix).c_str(), "Block User Input",
		    BRect(10, 20, 130, 40), t.blockCode);
		// Read keeps the callable's result in a variable before it unlocks, so the callable has to
		// return something; the value is not used.
		return 0;
	});
}

// The Daily Limit tab has one row and one summary, so the time box holds four views instead of
// eight and only the first three entries of fields are set.
void ExpectDLTab(const SettingsWindow& w, float W, float H)
{
	SCOPED_TRACE("Daily Limit");
	const TabViews v = w.Views(kDLTab);
	w.Read([&] {
		ExpectPageAndOuterBox(w, v, "Daily Limit", "DL", "Enable Daily Limit", 'EDL', W, H);
		ExpectBox(v.time, "timeDL", "Time", BRect(10, 30, W - 28, 110), B_FOLLOW_NONE);
		EXPECT_EQ(v.time->CountChildren(), 4);
		ExpectField(v.fields[0], "DailyLimit", BRect(10, 20, 130, 40), 'DLH');
		ExpectField(v.fields[1], nullptr, BRect(135, 20, 175, 40), 'DLM');
		ExpectField(v.fields[2], nullptr, BRect(180, 20, 220, 40), 'DLS');
		ExpectSummary(v.summaries[0], "BSVMaxDL", BRect(230, 20, 340, 40));
		ExpectBox(v.alert, "Alert", "Alert", BRect(10, 120, W - 28, 200), B_FOLLOW_NONE);
		ExpectCheckBox(v.showAlert, "EnablealrtDL", "Show Alert", BRect(10, 20, 130, 40), 'DLSA');
		ExpectBox(v.other, "Other", "Other", BRect(10, 210, W - 28, 260), B_FOLLOW_NONE);
		// The name is again shared with the alert's check box. The frame is wider than on the
		// break tabs, 250 against 120, to suit the longer label.
		ExpectCheckBox(v.option, "EnablealrtDL", "Automatically Shutdown When Limit Is Exceeded",
		    BRect(10, 20, 260, 40), 'DLSD');
		return 0;
	});
}

// What a person sees of one tab.
struct TabState {
	// The tables below fill this struct by position, and five of its members after the summaries
	// are adjacent bools. Reordering them would still compile and quietly change what is expected.
	bool enableChecked;
	std::vector<std::string> texts;
	bool fieldsEnabled;
	std::vector<std::string> summaries;
	// One flag serves all summaries of a tab: red while the feature is on, grey while it is off.
	bool summariesRed;
	bool alertChecked;
	bool alertEnabled;
	bool optionChecked;
	bool optionEnabled;
};

// Works for a tab that is not selected, since the views are reached through the tab view and not
// through what is on screen. Each read locks the window by itself, so call this without a lock
// held.
void ExpectTabState(const SettingsWindow& w, Tab tab, const TabState& expected)
{
	const char* names[] = {"Micro Pause", "Rest Break", "Daily Limit"};
	SCOPED_TRACE(names[tab]);
	const TabViews v = w.Views(tab);
	// Stops here on a wrong count, because the loop below indexes expected.texts by field number.
	ASSERT_EQ(static_cast<size_t>(v.fieldCount), expected.texts.size());
	ASSERT_NE(v.enable, nullptr);
	EXPECT_EQ(w.IsChecked(v.enable), expected.enableChecked);
	// The enable box has to stay usable even when the feature is off, or a person could not turn
	// it on again.
	EXPECT_TRUE(w.IsEnabled(v.enable));
	for (int32 i = 0; i < v.fieldCount; i++) {
		EXPECT_EQ(w.Text(v.fields[i]), expected.texts[i]) << "field " << i;
		EXPECT_EQ(w.IsEnabled(v.fields[i]), expected.fieldsEnabled) << "field " << i;
	}
	ASSERT_EQ(static_cast<size_t>(v.summaryCount), expected.summaries.size());
	for (int32 i = 0; i < v.summaryCount; i++) {
		EXPECT_EQ(w.Text(v.summaries[i]), expected.summaries[i]);
		EXPECT_TRUE(SameColor(w.HighColor(v.summaries[i]), expected.summariesRed ? kRed : kGrey))
		    << "summary " << i;
	}
	EXPECT_EQ(w.IsChecked(v.showAlert), expected.alertChecked);
	EXPECT_EQ(w.IsEnabled(v.showAlert), expected.alertEnabled);
	EXPECT_EQ(w.IsChecked(v.option), expected.optionChecked);
	EXPECT_EQ(w.IsEnabled(v.option), expected.optionEnabled);
}

struct OpeningStates {
	TabState mp;
	TabState rb;
	TabState dl;
};

// Returns a new value each time, so a case can edit its own copy and state just what differs from
// the defaults.
OpeningStates DefaultStates()
{
	return {
	    {true, {"0", "10", "0", "0", "2", "0"}, true, {"0h 10m 0s", "0h 2m 0s"}, true, true, true,
	        false, true},
	    {true, {"0", "30", "0", "0", "10", "0"}, true, {"0h 30m 0s", "0h 10m 0s"}, true, true, true,
	        false, true},
	    {false, {"8", "0", "0"}, false, {"8h 0m 0s"}, false, true, false, false, false},
	};
}

// Clears the nine switches and leaves the times as they are, so the fields and summaries still
// show the record's times, only disabled and grey.
void AllOff(AppSettings& s)
{
	s.mpEnabled = false;
	s.mpShowAlert = false;
	s.mpBlockInput = false;
	s.rbEnabled = false;
	s.rbShowAlert = false;
	s.rbBlockInput = false;
	s.dlEnabled = false;
	s.dlShowAlert = false;
	s.dlAutoShutdown = false;
}

// How many pixels within `rect` show text of `color` over the panel with at
// least half coverage: thin stems at fractional positions seldom cover a
// pixel whole, so the exact colour alone undercounts.
int32 CountInk(const headless::Image& image, rgb_color color, BRect rect)
{
	const rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);
	const float dr = color.red - panel.red;
	const float dg = color.green - panel.green;
	const float db = color.blue - panel.blue;
	// The squared length of the line from the panel colour to the text colour. It divides below,
	// so `color` must differ from the panel colour.
	const float span = dr * dr + dg * dg + db * db;
	int32 count = 0;
	// The right and bottom edges count as well, since a BRect includes them: 0 to 400 is 401
	// pixels.
	for (int32 y = static_cast<int32>(rect.top); y <= static_cast<int32>(rect.bottom); y++) {
		for (int32 x = static_cast<int32>(rect.left); x <= static_cast<int32>(rect.right); x++) {
			rgb_color p = image.PixelAt(x, y);
			float pr = p.red - panel.red;
			float pg = p.green - panel.green;
			float pb = p.blue - panel.blue;
			// Projects the pixel on that line: 0 is bare panel, 1 is full text colour. With a
			// panel of (216, 216, 216) and red text, a half-covered pixel of (236, 108, 108) gives
			// about 0.5 and counts.
			float t = (pr * dr + pg * dg + pb * db) / span;
			float er = pr - t * dr;
			float eg = pg - t * dg;
			float eb = pb - t * db;
			// The distance from the line must be at most 16, which keeps other colours out. The
			// half-covered red pixel of the example above, measured against grey, still gets t of
			// about 0.74, but lies over 100 away from the line and is refused.
			if (t >= 0.5f && er * er + eg * eg + eb * eb <= 16 * 16)
				count++;
		}
	}
	return count;
}

// Creating the folder is harmless when it already exists, so each screenshot can ask for it and
// the order of the tests does not matter.
std::string ScreenshotPath(const std::string& name)
{
	std::filesystem::create_directories(LW_SCREENSHOT_DIR);
	return std::string(LW_SCREENSHOT_DIR) + "/" + name + ".png";
}

} // namespace

TEST(SettingsWindowLayout, CodesPackTheirCharactersWithTheFirstMostSignificant)
{
	// 'E', 'm', 'p' are 0x45, 0x6D, 0x70; a code of three characters leaves the top byte zero,
	// while four characters, as in MSG_MP_SHOW_ALERT, fill all of it.
	EXPECT_EQ(MSG_MP_ENABLE, 0x00456D70u);
	EXPECT_EQ(MSG_DL_ENABLE, 0x0045444Cu);
	EXPECT_EQ(MSG_MP_EVERY_H, 0x00506548u);
	EXPECT_EQ(MSG_DL_MAX_S, 0x00444C53u);
	EXPECT_EQ(MSG_MP_SHOW_ALERT, 0x4D705341u);
	EXPECT_EQ(MSG_DL_SHUTDOWN, 0x444C5344u);
	const uint32 all[] = {MSG_MP_ENABLE, MSG_RB_ENABLE, MSG_DL_ENABLE, MSG_MP_EVERY_H,
	    MSG_MP_EVERY_M, MSG_MP_EVERY_S, MSG_MP_DURATION_H, MSG_MP_DURATION_M, MSG_MP_DURATION_S,
	    MSG_RB_EVERY_H, MSG_RB_EVERY_M, MSG_RB_EVERY_S, MSG_RB_DURATION_H, MSG_RB_DURATION_M,
	    MSG_RB_DURATION_S, MSG_DL_MAX_H, MSG_DL_MAX_M, MSG_DL_MAX_S, MSG_MP_SHOW_ALERT,
	    MSG_MP_BLOCK_INPUT, MSG_RB_SHOW_ALERT, MSG_RB_BLOCK_INPUT, MSG_DL_SHOW_ALERT,
	    MSG_DL_SHUTDOWN};
	EXPECT_EQ(std::size(all), 24u);
	for (size_t i = 0; i < std::size(all); i++) {
		// Starting at i + 1 compares each pair once, 276 pairs for 24 codes. Two equal codes could
		// not be told apart by a message's `what`.
		for (size_t j = i + 1; j < std::size(all); j++)
			EXPECT_NE(all[i], all[j]) << i << " and " << j;
	}
}

TEST(SettingsWindowLayout, WindowIsBuiltHiddenWithItsTitleTypeFlagsAndFrame)
{
	SettingsHarness h;
	// Built here and not through Open, which shows the window at once and would leave no moment to
	// see it hidden.
	LWSettings* window = new LWSettings(h.TrayMessenger(), kTrayFrame, h.SharedSettings());
	EXPECT_TRUE(window->IsHidden());
	EXPECT_FALSE(headless::FindWindow(window).IsShown());
	window->Show();
	ASSERT_TRUE(platform::WaitForIdle());

	// Looked up by title this time, so finding it also proves the title.
	headless::WindowRef ref = headless::FindWindow("Lullaway Settings");
	ASSERT_TRUE(ref.IsOpen());
	EXPECT_TRUE(ref.IsShown());
	EXPECT_EQ(ref.Type(), B_TITLED_WINDOW);
	EXPECT_EQ(ref.Flags(), static_cast<uint32>(B_NOT_RESIZABLE | B_NOT_ZOOMABLE |
	                                           B_NOT_MINIMIZABLE | B_ASYNCHRONOUS_CONTROLS));
	EXPECT_EQ(ref.Feel(), B_NORMAL_WINDOW_FEEL);
	EXPECT_RECT(ref.Frame(), kTrayFrame);
	window->Lock();
	EXPECT_EQ(window->Look(), B_TITLED_WINDOW_LOOK);
	EXPECT_EQ(window->Workspaces(), static_cast<uint32>(B_CURRENT_WORKSPACE));
	EXPECT_RECT(window->Bounds(), BRect(0, 0, 400, 300));
	window->Unlock();
	ASSERT_EQ(ref.Messenger().SendMessage(B_QUIT_REQUESTED), B_OK);
	EXPECT_TRUE(headless::WaitUntilClosed(ref));
}

TEST(SettingsWindowLayout, ParentAndTabViewsFillTheWindowWithThreeTabsInOrder)
{
	SettingsHarness h;
	SettingsWindow w = h.Open();
	w.Read([&] {
		LWSettings* window = w.Window();
		const rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);
		EXPECT_EQ(window->CountChildren(), 1);
		BView* parent = window->ChildAt(0);
		EXPECT_EQ(Str(parent->Name()), "parent");
		EXPECT_RECT(parent->Frame(), BRect(0, 0, 400, 300));
		EXPECT_EQ(parent->ResizingMode(), static_cast<uint32>(B_FOLLOW_NONE));
		EXPECT_EQ(parent->Flags(), static_cast<uint32>(B_WILL_DRAW));
		EXPECT_TRUE(SameColor(parent->ViewColor(), panel));

		EXPECT_EQ(parent->CountChildren(), 1);
		BTabView* tabs = dynamic_cast<BTabView*>(parent->ChildAt(0));
		// ASSERT returns void and would not compile in a lambda that returns int, so the null case
		// is expected and then left by hand.
		EXPECT_NE(tabs, nullptr);
		if (tabs == nullptr)
			return 0;
		EXPECT_EQ(Str(tabs->Name()), "TabView");
		EXPECT_RECT(tabs->Frame(), BRect(0, 0, 400, 300));
		EXPECT_EQ(tabs->ResizingMode(), static_cast<uint32>(B_FOLLOW_ALL));
		EXPECT_EQ(
		    tabs->Flags(), static_cast<uint32>(B_FULL_UPDATE_ON_RESIZE | B_WILL_DRAW |
		                                       B_NAVIGABLE_JUMP | B_FRAME_EVENTS | B_NAVIGABLE));
		EXPECT_EQ(tabs->TabWidth(), B_WIDTH_AS_USUAL);
		BFont font;
		tabs->GetFont(&font);
		EXPECT_EQ(font, *be_plain_font);
		EXPECT_TRUE(SameColor(tabs->ViewColor(), panel));
		EXPECT_NE(tabs->ContainerView(), nullptr);
		if (tabs->ContainerView() != nullptr) {
			EXPECT_TRUE(SameColor(tabs->ContainerView()->ViewColor(), panel));
		}

		EXPECT_EQ(tabs->CountTabs(), 3);
		const char* labels[] = {"Micro Pause", "Rest Break", "Daily Limit"};
		// The bound of 3 keeps the index inside `labels` if the window has more tabs than
		// expected; the count itself is checked above.
		for (int32 i = 0; i < tabs->CountTabs() && i < 3; i++)
			EXPECT_EQ(Str(tabs->TabAt(i)->Label()), labels[i]);
		EXPECT_EQ(tabs->Selection(), 0);
		return 0;
	});
}

// The tabs for the tray view's frame, and for a larger one, where the boxes
// follow the formulas of the window's width and height.
TEST(SettingsWindowLayout, EveryTabHasItsViewsWithNamesLabelsFramesCodesAndFlags)
{
	const BRect frames[] = {kTrayFrame, BRect(10, 20, 510, 420)};
	for (BRect frame : frames) {
		SCOPED_TRACE(Describe(frame));
		SettingsHarness h;
		SettingsWindow w = h.Open(frame);
		for (const BreakTabNames& t : kBreakTabs)
			ExpectBreakTab(w, t, frame.Width(), frame.Height());
		ExpectDLTab(w, frame.Width(), frame.Height());
	}
}

TEST(SettingsWindowLayout, DefaultRecordOpensOnMicroPauseWithDailyLimitOff)
{
	SettingsHarness h;
	SettingsWindow w = h.Open();
	const OpeningStates expected = DefaultStates();
	ExpectTabState(w, kMPTab, expected.mp);
	ExpectTabState(w, kRBTab, expected.rb);
	ExpectTabState(w, kDLTab, expected.dl);
	EXPECT_EQ(w.Read([&] {
		return dynamic_cast<BTabView*>(w.Window()->FindView("TabView"))->Selection();
	}),
	    0);
	// Opening changed nothing in the default record.
	EXPECT_EQ(h.Settings(), AppSettings());

	// What shows on "Daily Limit" once a person goes there.
	w.SelectTab(kDLTab);
	// Checked again after the click, to show that going to a tab changes none of its controls.
	ExpectTabState(w, kDLTab, expected.dl);
}

TEST(SettingsWindowLayout, RecordsOpenWithTheirStatesAndTheDailyLimitPairRule)
{
	struct Case {
		const char* what;
		std::function<void(AppSettings&)> edit;
		std::function<void(OpeningStates&)> expect;
		// Null when opening leaves the record as it was.
		std::function<void(AppSettings&)> recordAfter; // the record's change on opening
	};
	// The pair rule in these cases: showing the alert and shutting down exclude each other, and
	// the alert wins. With the limit on, exactly one of the two boxes is enabled: the alert's if
	// the alert is set, otherwise the shutdown box. With the limit off both are disabled.
	const Case cases[] = {
	    {"Micro Pause off", [](AppSettings& s) { s.mpEnabled = false; },
	        [](OpeningStates& e) {
		        e.mp.enableChecked = false;
		        e.mp.fieldsEnabled = false;
		        e.mp.summariesRed = false;
		        e.mp.alertEnabled = false;
		        e.mp.optionEnabled = false;
	        },
	        nullptr},
	    {"Rest Break off, blocking",
	        [](AppSettings& s) {
		        s.rbEnabled = false;
		        s.rbBlockInput = true;
	        },
	        [](OpeningStates& e) {
		        e.rb.enableChecked = false;
		        e.rb.fieldsEnabled = false;
		        e.rb.summariesRed = false;
		        e.rb.alertEnabled = false;
		        e.rb.optionChecked = true;
		        e.rb.optionEnabled = false;
	        },
	        nullptr},
	    {"Daily Limit on, neither action",
	        [](AppSettings& s) {
		        s.dlEnabled = true;
		        s.dlShowAlert = false;
		        s.dlAutoShutdown = false;
	        },
	        [](OpeningStates& e) {
		        // With neither action set the shutdown box is the one a person can use; the alert
		        // box stays disabled.
		        e.dl = {true, {"8", "0", "0"}, true, {"8h 0m 0s"}, true, false, false, false, true};
	        },
	        nullptr},
	    {"Daily Limit on, both actions",
	        [](AppSettings& s) {
		        s.dlEnabled = true;
		        s.dlShowAlert = true;
		        s.dlAutoShutdown = true;
	        },
	        [](OpeningStates& e) {
		        // Both were set, so the shutdown is dropped, in the record as well as on its box.
		        e.dl = {true, {"8", "0", "0"}, true, {"8h 0m 0s"}, true, true, true, false, false};
	        },
	        [](AppSettings& s) { s.dlAutoShutdown = false; }},
	    {"Daily Limit off, both actions",
	        [](AppSettings& s) {
		        // The record is corrected even though the limit is off and neither box can be
		        // used.
		        s.dlShowAlert = true;
		        s.dlAutoShutdown = true;
	        },
	        [](OpeningStates& e) { e.dl.optionChecked = false; },
	        [](AppSettings& s) { s.dlAutoShutdown = false; }},
	    {"Daily Limit on, shutting down without asking",
	        [](AppSettings& s) {
		        s.dlEnabled = true;
		        s.dlShowAlert = false;
		        s.dlAutoShutdown = true;
	        },
	        [](OpeningStates& e) {
		        e.dl = {true, {"8", "0", "0"}, true, {"8h 0m 0s"}, true, false, false, true, true};
	        },
	        nullptr},
	    {"Daily Limit off, shutting down without asking",
	        [](AppSettings& s) {
		        s.dlShowAlert = false;
		        s.dlAutoShutdown = true;
	        },
	        [](OpeningStates& e) {
		        e.dl.alertChecked = false;
		        e.dl.optionChecked = true;
	        },
	        nullptr},
	    {"0 h 90 m -5 s, shown as typed",
	        [](AppSettings& s) {
		        // Values are not carried over or clamped: 90 minutes stays 90 and does not become
		        // 1h 30m.
		        s.SetMPInterval({0, 90, -5});
	        },
	        [](OpeningStates& e) {
		        e.mp.texts = {"0", "90", "-5", "0", "2", "0"};
		        e.mp.summaries[0] = "0h 90m -5s";
	        },
	        nullptr},
	    {"extreme values",
	        [](AppSettings& s) {
		        // The ends of the int32 range must come out digit for digit, in the fields and in
		        // the summary.
		        s.SetDLMax({INT32_MAX, INT32_MIN, -1});
		        s.SetRBDuration({1, 0, 30});
	        },
	        [](OpeningStates& e) {
		        e.dl.texts = {"2147483647", "-2147483648", "-1"};
		        e.dl.summaries[0] = "2147483647h -2147483648m -1s";
		        e.rb.texts = {"0", "30", "0", "1", "0", "30"};
		        e.rb.summaries[1] = "1h 0m 30s";
	        },
	        nullptr},
	    {"every feature off", AllOff,
	        [](OpeningStates& e) {
		        // The new state is built in full before it is assigned, so the texts and summaries
		        // copied from the old state survive.
		        for (TabState* t : {&e.mp, &e.rb, &e.dl}) {
			        *t = {false, t->texts, false, t->summaries, false, false, false, false, false};
		        }
	        },
	        nullptr},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		SettingsHarness h;
		c.edit(h.Settings());
		// Copied after the edit, so the expected record is the edited one plus the change that
		// opening makes, if there is one.
		AppSettings expectedRecord = h.Settings();
		if (c.recordAfter)
			c.recordAfter(expectedRecord);
		OpeningStates expected = DefaultStates();
		c.expect(expected);

		// The record changes, if at all, while the window is built.
		LWSettings* window = new LWSettings(h.TrayMessenger(), kTrayFrame, h.SharedSettings());
		// Compared before the window is shown, which pins the change to the constructor; the same
		// check after the tabs have been read shows that nothing later touches the record.
		EXPECT_EQ(h.Settings(), expectedRecord);
		SettingsWindow w = h.Show(window);
		// All three tabs are checked in each case, so an edit to one feature that leaks into
		// another tab is caught.
		ExpectTabState(w, kMPTab, expected.mp);
		ExpectTabState(w, kRBTab, expected.rb);
		ExpectTabState(w, kDLTab, expected.dl);
		EXPECT_EQ(h.Settings(), expectedRecord);
		w.Close();
	}
}

TEST(SettingsWindowLayout, EachWindowShowsTheRecordAsItWasWhenItOpened)
{
	SettingsHarness h;
	SettingsWindow first = h.Open();
	// Changed while the first window is open. That window keeps showing 10, and only the one
	// opened afterwards shows 20.
	h.Settings().SetMPInterval({0, 20, 0});
	SettingsWindow second = h.Open();
	const TabViews a = first.Views(kMPTab);
	const TabViews b = second.Views(kMPTab);
	EXPECT_EQ(first.Text(a.fields[1]), "10");
	EXPECT_EQ(first.Text(a.summaries[0]), "0h 10m 0s");
	EXPECT_EQ(second.Text(b.fields[1]), "20");

	// The second window's edit leaves the first window's controls alone.
	second.TypeInto(b.fields[1], "45");
	// Typing alone writes the record; the window need not be closed first.
	EXPECT_EQ(AppSettings::Get(h.Settings().mpIntervalM), 45);
	EXPECT_EQ(first.Text(a.fields[1]), "10");
	EXPECT_EQ(first.Text(a.summaries[0]), "0h 10m 0s");
}

// Screenshots of the three tabs, with the default record and with every
// feature off, for a person to look at; and what can be told from pixels:
// the summaries' colours and the panel colour behind the boxes.
TEST(SettingsWindowLayout, ScreenshotsOfEveryTabShowRedOrGreySummaries)
{
	struct Record {
		const char* name;
		std::function<void(AppSettings&)> edit;
		// Whether each feature is on, indexed by Tab.
		bool on[3];
	};
	const Record records[] = {
	    {"default", [](AppSettings&) {}, {true, true, false}},
	    {"all-off", AllOff, {false, false, false}},
	};
	const char* tabNames[] = {"micro-pause", "rest-break", "daily-limit"};
	for (const Record& record : records) {
		SettingsHarness h;
		record.edit(h.Settings());
		SettingsWindow w = h.Open();
		for (Tab tab : {kMPTab, kRBTab, kDLTab}) {
			SCOPED_TRACE(std::string(record.name) + " " + tabNames[tab]);
			// The window opens on Micro Pause, so that tab needs no click.
			if (tab != kMPTab)
				w.SelectTab(tab);
			headless::Image image = w.Ref().Pixels();
			ASSERT_FALSE(image.IsEmpty());
			// One more than the frame's width of 400, since both edges are pixels of the window.
			EXPECT_EQ(image.Width(), 401);
			EXPECT_EQ(image.Height(), 301);
			const std::string path =
			    ScreenshotPath(std::string("settings-") + record.name + "-" + tabNames[tab]);
			EXPECT_EQ(image.WritePng(path.c_str()), B_OK);

			const TabViews v = w.Views(tab);
			const rgb_color shown = record.on[tab] ? kRed : kGrey;
			const rgb_color other = record.on[tab] ? kGrey : kRed;
			for (int32 i = 0; i < v.summaryCount; i++) {
				// The image starts at the window's corner, so a rectangle in window coordinates
				// can be used on it as it is.
				BRect where = w.InWindow(v.summaries[i]);
				EXPECT_GT(CountInk(image, shown, where), 0) << "summary " << i;
				// Finding none of the other colour matters as much as finding the right one: a
				// summary drawn partly in the old colour would pass the first check alone.
				EXPECT_EQ(CountInk(image, other, where), 0) << "summary " << i;
			}
			EXPECT_GT(image.CountColor(ui_color(B_PANEL_BACKGROUND_COLOR), w.InWindow(v.box)), 0);
		}
	}
}
