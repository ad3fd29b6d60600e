// The other views, colours and the screen.
#include <gtest/gtest.h>

#include <cmath>

#include <Box.h>
#include <CheckBox.h>
#include <InterfaceDefs.h>
#include <Screen.h>
#include <StatusBar.h>
#include <StringView.h>
#include <TextView.h>

#include "InterfaceTestSupport.h"

using platform::headless::WindowRef;

// Pins the default palette, then checks tinting at its fixed points (no tint, full dark, full
// light) and at one computed step.
TEST(Colors, SystemColoursAndTints)
{
	EXPECT_EQ(ui_color(B_PANEL_BACKGROUND_COLOR), make_color(216, 216, 216));
	EXPECT_EQ(ui_color(B_CONTROL_TEXT_COLOR), make_color(0, 0, 0));
	rgb_color base = ui_color(B_MENU_BACKGROUND_COLOR);
	EXPECT_EQ(tint_color(base, B_NO_TINT), base);
	EXPECT_EQ(tint_color(base, B_DARKEN_MAX_TINT), make_color(0, 0, 0));
	EXPECT_EQ(tint_color(base, B_LIGHTEN_MAX_TINT), make_color(255, 255, 255));
	rgb_color darker = tint_color(base, B_DARKEN_1_TINT);
	// Darkening scales each channel by 2 minus the tint, here 0.853, and rounds to nearest: a
	// channel of 216 would give 184.248, so 184.
	EXPECT_EQ(darker.red, static_cast<uint8>(std::lround(base.red * (2 - 1.147f))));
	EXPECT_LT(tint_color(base, B_DARKEN_2_TINT).red, darker.red);
	// Tinting touches the colour channels only; alpha passes through.
	EXPECT_EQ(tint_color(make_color(10, 20, 30, 40), B_DARKEN_1_TINT).alpha, 40);
}

TEST(Screen, MainScreenFrameIsSettableForATest)
{
	BScreen screen(B_MAIN_SCREEN_ID);
	EXPECT_TRUE(screen.IsValid());
	EXPECT_EQ(screen.Frame(), BRect(0, 0, 1023, 767));
	{
		// The override lasts as long as this object, so the inner braces are what bring the old
		// frame back before the next check.
		platform::headless::ScopedScreenFrame frame(BRect(0, 0, 1919, 1079));
		EXPECT_EQ(BScreen().Frame(), BRect(0, 0, 1919, 1079));
	}
	EXPECT_EQ(BScreen().Frame(), BRect(0, 0, 1023, 767));
	EXPECT_FALSE(BScreen(screen_id{3}).IsValid());
}

TEST(StatusBar, CountsWithinItsRangeAndKeepsItsTexts)
{
	BStatusBar bar(BRect(20, 110, 200, 140), "progress", nullptr, nullptr);
	EXPECT_STREQ(bar.Name(), "progress");
	EXPECT_EQ(bar.MaxValue(), 100);
	bar.SetText("Time Remaining: 00:01:30");
	bar.SetMaxValue(90);
	EXPECT_EQ(bar.CurrentValue(), 0);
	// Update() adds to the current value, so thirty steps of 1 give 30. Passing no text leaves the
	// earlier text standing.
	for (int i = 0; i < 30; i++)
		bar.Update(1.0);
	EXPECT_EQ(bar.CurrentValue(), 30);
	EXPECT_STREQ(bar.Text(), "Time Remaining: 00:01:30");
	// A delta of 0 changes the texts without moving the bar.
	bar.Update(0, "Time Remaining: 00:01:00", "tail");
	EXPECT_STREQ(bar.Text(), "Time Remaining: 00:01:00");
	EXPECT_STREQ(bar.TrailingText(), "tail");
	// A stray update past the end leaves the bar full.
	bar.Update(100);
	EXPECT_EQ(bar.CurrentValue(), 90);
	// The sum is clamped at both ends: 30 + 100 stopped at the maximum of 90, and 90 - 500 stops
	// at 0.
	bar.Update(-500);
	EXPECT_EQ(bar.CurrentValue(), 0);
	// Reset() also drops the custom maximum of 90 for the default 100, so a caller with its own
	// range must set it again.
	bar.Reset("label", "trailing");
	EXPECT_STREQ(bar.Label(), "label");
	EXPECT_STREQ(bar.Text(), "");
	EXPECT_EQ(bar.MaxValue(), 100);
}

TEST(TextView, TextRectWrapAndEditability)
{
	BTextView view(
	    BRect(20, 10, 200, 100), "theText", BRect(20, 10, 200, 100), B_FOLLOW_NONE, B_WILL_DRAW);
	EXPECT_TRUE(view.IsEditable());
	view.SetText("Please relax for a moment.\nGo get a glass of water,\nlook away from the "
	             "monitor,\nand relax.");
	view.MakeEditable(false);
	view.MakeSelectable(false);
	EXPECT_FALSE(view.IsEditable());
	EXPECT_FALSE(view.IsSelectable());
	EXPECT_EQ(view.TextRect(), BRect(20, 10, 200, 100));
	EXPECT_STREQ(view.Text(), "Please relax for a moment.\nGo get a glass of water,\nlook away "
	                          "from the monitor,\nand relax.");
	// Three newlines make four lines at least; wrapping may add more depending on the font, hence
	// no exact count.
	EXPECT_GE(view.CountLines(), 4);
	// A text rectangle 30 wide forces extra breaks. With wrapping off, only the newlines count
	// again.
	view.SetTextRect(BRect(0, 0, 30, 100));
	EXPECT_GT(view.CountLines(), 4);
	view.SetWordWrap(false);
	EXPECT_EQ(view.CountLines(), 4);
	// Empty text still counts as one line.
	view.SetText("");
	EXPECT_EQ(view.CountLines(), 1);
}

TEST(Box, AViewLabelBecomesTheFirstChild)
{
	BBox box(BRect(8, 2, 390, 269), "bbxMP", B_FOLLOW_ALL,
	    B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP, B_FANCY_BORDER);
	// Added before the label, so that finding the label at index 0 proves it was put in front of
	// existing children.
	box.AddChild(new BView(BRect(10, 30, 372, 110), "timeMP", B_FOLLOW_NONE, 0));
	BView* label = new BView(BRect(0, 0, 120, 20), "bvEnableMP", B_FOLLOW_NONE, B_WILL_DRAW);
	ASSERT_EQ(box.SetLabel(label), B_OK);
	EXPECT_EQ(box.LabelView(), label);
	EXPECT_EQ(box.ChildAt(0), label);
	EXPECT_EQ(label->Parent(), &box);
	EXPECT_EQ(box.Label(), nullptr);
	EXPECT_EQ(box.Border(), B_FANCY_BORDER);
	// A text label replaces (and deletes) the view.
	box.SetLabel("Time");
	// The label pointer dangles from here on and must not be used; the one child left is timeMP.
	EXPECT_STREQ(box.Label(), "Time");
	EXPECT_EQ(box.LabelView(), nullptr);
	EXPECT_EQ(box.CountChildren(), 1);
}

TEST(Look, ControlsDrawTheirStateIntoTheWindow)
{
	BWindow* window = new BWindow(BRect(0, 0, 299, 199), "Look", B_TITLED_WINDOW, 0);
	BView* parent = new BView(window->Bounds(), "parent", B_FOLLOW_NONE, B_WILL_DRAW);
	parent->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	BCheckBox* check = new BCheckBox(BRect(10, 10, 130, 30), "check", "Show Alert", nullptr);
	BStringView* summary = new BStringView(BRect(10, 40, 120, 60), "BSVIntMP", "0h 10m 0s");
	summary->SetHighColor(make_color(255, 0, 0));
	BBox* box = new BBox(BRect(10, 70, 290, 190), "Alert");
	box->SetLabel("Alert");
	parent->AddChild(check);
	parent->AddChild(summary);
	parent->AddChild(box);
	window->AddChild(parent);
	WindowRef ref = test::ShowAndSettle(window);
	// Kept as the baseline for the later comparison. The edge row checked below runs from x 10 to
	// 290, which is 281 pixels, so a smaller count of panel grey means something was drawn there.
	platform::headless::Image before = ref.Pixels();
	// Controls take their parent's colour.
	EXPECT_EQ(before.PixelAt(129, 29), ui_color(B_PANEL_BACKGROUND_COLOR));
	// The box draws a border: not every pixel of its edge is panel grey.
	EXPECT_LT(before.CountColor(ui_color(B_PANEL_BACKGROUND_COLOR), BRect(10, 189, 290, 189)), 281);
	// The window's own thread is running by now, so its views may be changed only under its lock.
	ASSERT_TRUE(window->Lock());
	check->SetValue(B_CONTROL_ON);
	window->Unlock();
	// The redraw happens on the window's thread; without this wait the second image could still
	// show the old state.
	ASSERT_TRUE(platform::WaitForIdle());
	platform::headless::Image after = ref.Pixels();
	// The check mark changed pixels inside the box part of the check box.
	int32 changed = 0;
	// Only the left 15 columns are compared, so a change further right, in the label, cannot
	// satisfy the test.
	for (int32 y = 10; y <= 30; y++) {
		for (int32 x = 10; x <= 24; x++)
			changed += before.PixelAt(x, y) != after.PixelAt(x, y) ? 1 : 0;
	}
	EXPECT_GT(changed, 0);
	EXPECT_TRUE(test::CloseWindow(ref));
}
