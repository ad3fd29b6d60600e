// The classic look of the controls, as pixels of a window on the headless
// backend: each state shows, disabled controls are greyed, bars follow
// their value, tabs and boxes have their shapes.
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <Box.h>
#include <Button.h>
#include <CheckBox.h>
#include <InterfaceDefs.h>
#include <StatusBar.h>
#include <TabView.h>
#include <TextControl.h>
#include <TextView.h>
#include <Window.h>
#include <platform/Headless.h>
#include <platform/VirtualClock.h>

namespace {

using platform::headless::Image;
using platform::headless::WindowRef;

const rgb_color kPanel = {216, 216, 216, 255};

// A shown window holding views on a panel-grey background; closed when the
// object goes.
class TestWindow {
public:
	explicit TestWindow(BRect bounds = BRect(0, 0, 299, 199))
	{
		fWindow = new BWindow(
		    bounds.OffsetByCopy(100, 100), "look test", B_TITLED_WINDOW, B_ASYNCHRONOUS_CONTROLS);
		fBackground = new BView(fWindow->Bounds(), "background", B_FOLLOW_ALL, B_WILL_DRAW);
		fBackground->SetViewColor(kPanel);
		fWindow->AddChild(fBackground);
		fRef = platform::headless::FindWindow(fWindow);
	}
	~TestWindow()
	{
		fRef.Messenger().SendMessage(B_QUIT_REQUESTED);
		EXPECT_TRUE(platform::headless::WaitUntilClosed(fRef));
		// Until the window's thread has finished with it.
		EXPECT_TRUE(platform::WaitForIdle());
	}

	void Add(BView* view) { fBackground->AddChild(view); }
	Image Show()
	{
		fWindow->Show();
		EXPECT_TRUE(platform::WaitForIdle());
		return fRef.Pixels();
	}
	// Changes views with the window locked and returns what it then shows.
	Image Change(const std::function<void()>& change)
	{
		EXPECT_TRUE(fWindow->Lock());
		change();
		fWindow->Unlock();
		EXPECT_TRUE(platform::WaitForIdle());
		return fRef.Pixels();
	}

private:
	BWindow* fWindow;
	BView* fBackground;
	WindowRef fRef;
};

int32 CountDifferent(const Image& a, BRect aRect, const Image& b, BRect bRect)
{
	int32 different = 0;
	for (int32 y = 0; y <= aRect.IntegerHeight(); y++) {
		for (int32 x = 0; x <= aRect.IntegerWidth(); x++) {
			different +=
			    a.PixelAt(static_cast<int32>(aRect.left) + x, static_cast<int32>(aRect.top) + y) !=
			            b.PixelAt(
			                static_cast<int32>(bRect.left) + x, static_cast<int32>(bRect.top) + y)
			        ? 1
			        : 0;
		}
	}
	return different;
}

// Pixels darker than `level` in every channel: ink of text and marks.
int32 CountDarkerThan(const Image& image, BRect rect, uint8 level)
{
	int32 count = 0;
	for (int32 y = static_cast<int32>(rect.top); y <= static_cast<int32>(rect.bottom); y++) {
		for (int32 x = static_cast<int32>(rect.left); x <= static_cast<int32>(rect.right); x++) {
			rgb_color c = image.PixelAt(x, y);
			count += c.red < level && c.green < level && c.blue < level ? 1 : 0;
		}
	}
	return count;
}

// How many pixels of `color` follow each other from the first one met going
// from `from` by (dx, dy), at most `steps` pixels on; 0 when none is met.
int32 RunOf(const Image& image, rgb_color color, BPoint from, int32 dx, int32 dy, int32 steps)
{
	int32 x = static_cast<int32>(from.x);
	int32 y = static_cast<int32>(from.y);
	int32 run = 0;
	for (int32 i = 0; i < steps; i++, x += dx, y += dy) {
		rgb_color c = image.PixelAt(x, y);
		bool same = c.red == color.red && c.green == color.green && c.blue == color.blue;
		if (same)
			run++;
		else if (run > 0)
			break;
	}
	return run;
}

class ControlLookTest : public testing::Test {
protected:
	platform::ScopedVirtualClock fClock;
};

TEST_F(ControlLookTest, DisabledControlsAreDrawnGreyed)
{
	// Each control twice, side by side: enabled at x 10, disabled at x 150.
	struct Row {
		std::function<BControl*(BRect)> make;
		BRect frame;
	};
	const Row rows[] = {
	    {[](BRect f) { return new BCheckBox(f, "check", "Show Alert", new BMessage('chk')); },
	        BRect(10, 10, 130, 30)},
	    {[](BRect f) {
		     auto* box = new BCheckBox(f, "checked", "Block Input", new BMessage('chk'));
		     box->SetValue(1);
		     return box;
	     },
	        BRect(10, 40, 130, 60)},
	    {[](BRect f) { return new BButton(f, "button", "Cancel", new BMessage('btn')); },
	        BRect(10, 70, 90, 100)},
	    {[](BRect f) {
		     auto* field = new BTextControl(f, nullptr, "Every", "10", new BMessage('fld'));
		     field->SetDivider(50);
		     return field;
	     },
	        BRect(10, 110, 130, 130)},
	};
	TestWindow window;
	for (const Row& row : rows) {
		window.Add(row.make(row.frame));
		BControl* disabled = row.make(row.frame.OffsetByCopy(140, 0));
		disabled->SetEnabled(false);
		window.Add(disabled);
	}
	Image image = window.Show();
	for (const Row& row : rows) {
		SCOPED_TRACE(row.frame.top);
		BRect enabled = row.frame;
		BRect disabled = row.frame.OffsetByCopy(140, 0);
		EXPECT_GT(CountDifferent(image, enabled, image, disabled), 20);
		// Black text and marks when enabled; none at all when disabled.
		EXPECT_GT(CountDarkerThan(image, enabled, 40), 5);
		EXPECT_EQ(CountDarkerThan(image, disabled, 40), 0);
		// Something is drawn all the same.
		EXPECT_GT(CountDarkerThan(image, disabled, 180), 10);
	}
}

TEST_F(ControlLookTest, CheckBoxShowsItsMarkAndTextControlItsFocusAndCaret)
{
	TestWindow window;
	auto* box = new BCheckBox(BRect(10, 10, 130, 30), "check", "Show Alert", new BMessage('c'));
	auto* field =
	    new BTextControl(BRect(10, 40, 130, 60), nullptr, "Every", "10", new BMessage('f'));
	field->SetDivider(50);
	window.Add(box);
	window.Add(field);
	Image before = window.Show();
	Image after = window.Change([&] {
		box->SetValue(1);
		field->MakeFocus(true);
	});
	const rgb_color mark = ui_color(B_CONTROL_HIGHLIGHT_COLOR);
	const BRect square(10, 10, 25, 30);
	EXPECT_EQ(before.CountColor(mark, square), 0);
	EXPECT_GT(after.CountColor(mark, square), 6);
	// The label did not move.
	EXPECT_EQ(CountDifferent(before, BRect(30, 10, 130, 30), after, BRect(30, 10, 130, 30)), 0);

	// The field is a white well; focused, it is ringed in the navigation
	// colour and shows a caret after the text.
	const BRect well(60, 40, 130, 60);
	const rgb_color navigation = ui_color(B_KEYBOARD_NAVIGATION_COLOR);
	EXPECT_GT(before.CountColor(ui_color(B_DOCUMENT_BACKGROUND_COLOR), well), 500);
	EXPECT_EQ(before.CountColor(navigation, well), 0);
	EXPECT_GT(after.CountColor(navigation, well), 100);
	const float caretX = 60 + 3 + field->StringWidth("10");
	EXPECT_GT(CountDarkerThan(after, BRect(caretX - 1, 44, caretX + 1, 56), 40), 6);
	EXPECT_EQ(CountDarkerThan(before, BRect(caretX + 1, 44, caretX + 1, 56), 40), 0);
}

TEST_F(ControlLookTest, StatusBarFillFollowsValueOverMaximum)
{
	TestWindow window;
	auto* bar = new BStatusBar(BRect(20, 110, 200, 140), "progress");
	bar->SetMaxValue(90);
	bar->SetText("Time Remaining: 00:01:30");
	window.Add(bar);
	const rgb_color fill = bar->BarColor();
	Image empty = window.Show();
	Image third = window.Change([&] { bar->Update(30); });
	Image full = window.Change([&] { bar->Update(60); });
	Image beyond = window.Change([&] { bar->Update(500); });
	// The row through the middle of the bar, below the text.
	auto filled = [&](const Image& image) {
		int32 widest = 0;
		for (int32 y = 110; y <= 140; y++)
			widest = std::max(widest, image.CountColor(fill, BRect(0, y, 299, y)));
		return widest;
	};
	EXPECT_EQ(filled(empty), 0);
	const int32 whole = filled(full);
	EXPECT_GT(whole, 170);
	EXPECT_LE(whole, 181);
	EXPECT_NEAR(filled(third), whole / 3.0, 1.5);
	EXPECT_EQ(filled(beyond), whole);
	// The text stands above the bar.
	EXPECT_GT(CountDarkerThan(empty, BRect(20, 110, 200, 124), 40), 20);
}

TEST_F(ControlLookTest, SelectedTabStandsTallerAndOpensIntoItsPage)
{
	TestWindow window(BRect(0, 0, 399, 199));
	auto* tabs = new BTabView(BRect(0, 0, 399, 199), "tabs");
	for (const char* name : {"Micro Pause", "Rest Break", "Daily Limit"}) {
		auto* page = new BView(BRect(0, 0, 399, 199), name, B_FOLLOW_NONE, B_WILL_DRAW);
		page->SetViewColor(kPanel);
		tabs->AddTab(page);
	}
	window.Add(tabs);
	Image first = window.Show();
	Image second = window.Change([&] { tabs->Select(1); });
	const BRect a = tabs->TabFrame(0);
	const BRect b = tabs->TabFrame(1);
	const rgb_color shine = ui_color(B_SHINE_COLOR);
	auto topEdge = [](const Image& image, BRect tab) {
		return image.CountColor(
		    ui_color(B_SHINE_COLOR), BRect(tab.left, tab.top, tab.right, tab.top));
	};
	auto pageEdge = [&](const Image& image, BRect tab) {
		BRect row(tab.left + 8, tab.bottom + 1, tab.right - 8, tab.bottom + 1);
		return image.CountColor(shine, row);
	};
	// The selected tab's top edge is the top row; the others start lower.
	EXPECT_GT(topEdge(first, a), 50);
	EXPECT_EQ(topEdge(first, b), 0);
	EXPECT_EQ(topEdge(second, a), 0);
	EXPECT_GT(topEdge(second, b), 50);
	// Below the selected tab the page's edge is open; below the others it
	// runs on.
	EXPECT_EQ(pageEdge(first, a), 0);
	EXPECT_GT(pageEdge(first, b), 50);
	EXPECT_GT(pageEdge(second, a), 50);
	EXPECT_EQ(pageEdge(second, b), 0);
	// Each label is written inside its tab.
	for (BRect tab : {a, b, tabs->TabFrame(2)})
		EXPECT_GT(CountDarkerThan(first, tab, 40), 10);
}

TEST_F(ControlLookTest, BoxBorderIsBrokenByItsLabel)
{
	TestWindow window;
	auto* box = new BBox(BRect(10, 30, 290, 110), "timeMP");
	box->SetLabel("Time");
	window.Add(box);
	Image image = window.Show();
	font_height height;
	box->GetFontHeight(&height);
	const float labelWidth = box->StringWidth("Time");
	// The etched top line: find the dark row near the label's middle.
	const rgb_color dark = tint_color(kPanel, B_DARKEN_2_TINT);
	int32 lineY = -1;
	for (int32 y = 30; y < 30 + 16 && lineY < 0; y++) {
		if (image.CountColor(dark, BRect(200, y, 280, y)) > 70)
			lineY = y;
	}
	ASSERT_GE(lineY, 30);
	EXPECT_LE(lineY, 30 + height.ascent);
	// A light line under the dark one: the border is engraved.
	EXPECT_GT(image.CountColor(
	              tint_color(kPanel, B_LIGHTEN_2_TINT), BRect(200, lineY + 1, 280, lineY + 1)),
	    70);
	// The line stops before the label and starts again after it.
	const BRect gap(10 + 12, lineY, 10 + 10 + labelWidth, lineY);
	EXPECT_EQ(image.CountColor(dark, gap), 0);
	EXPECT_GT(image.CountColor(dark, BRect(11, lineY, 15, lineY)), 2);
	EXPECT_GT(CountDarkerThan(image, BRect(18, 30, 10 + 14 + labelWidth, 30 + 16), 40), 20);
	// Left and bottom edges.
	EXPECT_GT(image.CountColor(dark, BRect(10, lineY + 2, 10, 105)), 50);
	EXPECT_GT(image.CountColor(dark, BRect(20, 109, 280, 109)), 200);
}

TEST_F(ControlLookTest, TextViewLaysOutLinesInsideItsTextRect)
{
	TestWindow window;
	auto* text = new BTextView(
	    BRect(20, 10, 200, 100), "theText", BRect(20, 10, 200, 100), B_FOLLOW_NONE, B_WILL_DRAW);
	text->SetText("Please relax for a moment.\nGo get a glass of water,\nlook away from the "
	              "monitor,\nand relax.");
	text->MakeEditable(false);
	text->SetViewColor(kPanel);
	window.Add(text);
	Image image = window.Show();
	// The text rectangle lies in the view's own coordinates: the text begins
	// 20 pixels right of and 10 below the view's corner, at (40, 20).
	EXPECT_EQ(CountDarkerThan(image, BRect(20, 10, 38, 100), 100), 0);
	EXPECT_EQ(CountDarkerThan(image, BRect(20, 10, 200, 18), 100), 0);
	// Four lines, each with ink, one below the other.
	const float line = text->LineHeight();
	for (int32 i = 0; i < 4; i++) {
		const float top = 20 + i * line;
		EXPECT_GT(CountDarkerThan(image, BRect(40, top, 200, top + line - 1), 100), 30) << i;
	}
	EXPECT_EQ(CountDarkerThan(image, BRect(20, 20 + 4 * line + 2, 200, 100), 100), 0);
}

} // namespace

// The keyboard focus shows as a ring in the navigation colour at least two
// pixels wide on each side of the control (of the label, on a tab), plain
// to see where a one-pixel line was not.
TEST_F(ControlLookTest, TheFocusIsARingTwoPixelsWideAroundTheControl)
{
	struct Case {
		const char* what;
		std::function<BView*()> make;
		// Where the ring lies, in window coordinates, once the view is made.
		std::function<BRect(BView*)> ring;
	};
	auto frame = [](BView* view) { return view->Frame(); };
	const Case cases[] = {
	    {"check box",
	        [] { return new BCheckBox(BRect(10, 10, 130, 30), "check", "Show Alert", nullptr); },
	        frame},
	    {"button", [] { return new BButton(BRect(10, 40, 90, 70), "button", "Cancel", nullptr); },
	        frame},
	    {"text control",
	        [] {
		        auto* field =
		            new BTextControl(BRect(10, 80, 130, 100), nullptr, "Every", "10", nullptr);
		        field->SetDivider(50);
		        return field;
	        },
	        [](BView* view) {
		        BRect field = view->Frame();
		        field.left += 50;
		        return field;
	        }},
	    {"tab",
	        [] {
		        auto* tabs = new BTabView(BRect(140, 10, 290, 190), "tabs");
		        tabs->AddTab(new BView(BRect(0, 0, 10, 10), "Micro Pause", B_FOLLOW_NONE, 0));
		        return tabs;
	        },
	        [](BView* view) {
		        BRect tab = static_cast<BTabView*>(view)->TabFrame(0);
		        return tab.OffsetByCopy(view->Frame().left, view->Frame().top);
	        }},
	};
	const rgb_color navigation = ui_color(B_KEYBOARD_NAVIGATION_COLOR);
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		TestWindow window;
		BView* view = c.make();
		window.Add(view);
		Image before = window.Show();
		Image after = window.Change([&] { view->MakeFocus(true); });
		BRect ring = c.ring(view);
		EXPECT_EQ(before.CountColor(navigation, ring), 0);
		BPoint middle((ring.left + ring.right) / 2, (ring.top + ring.bottom) / 2);
		const int32 across = ring.IntegerWidth() / 2;
		const int32 down = ring.IntegerHeight() / 2;
		EXPECT_GE(RunOf(after, navigation, BPoint(ring.left, middle.y), 1, 0, across), 2);
		EXPECT_GE(RunOf(after, navigation, BPoint(ring.right, middle.y), -1, 0, across), 2);
		EXPECT_GE(RunOf(after, navigation, BPoint(middle.x, ring.top), 0, 1, down), 2);
		EXPECT_GE(RunOf(after, navigation, BPoint(middle.x, ring.bottom), 0, -1, down), 2);
	}
}
