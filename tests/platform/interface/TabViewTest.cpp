// Tab views: pages behind tabs, one shown at a time, selected by a click.
#include <gtest/gtest.h>

#include <vector>

#include <Button.h>
#include <TabView.h>

#include "InterfaceTestSupport.h"

using platform::headless::WindowRef;

namespace {

// Checks a BTabView of three pages, both through its selection state and through the pixels its
// window shows. The fixture builds window, tabs and pages without showing them, so a test that
// just queries the view tree can do without Show(). A test that clicks or counts colours calls
// Show() first, waits for idle after a click, and locks the window before reading the selection.
// Each page has its own view colour, so a colour found in the window tells which page is visible.
const rgb_color kPageColors[] = {
    make_color(200, 0, 0), make_color(0, 200, 0), make_color(0, 0, 200)};

class TabViewTest : public testing::Test {
protected:
	void SetUp() override
	{
		fWindow = new BWindow(
		    BRect(50, 50, 450, 350), "Lullaway Settings", B_TITLED_WINDOW, B_NOT_RESIZABLE);
		fTabs = new BTabView(fWindow->Bounds(), "TabView", B_WIDTH_AS_USUAL);
		fTabs->SetFont(be_plain_font, B_FONT_ALL);
		const char* names[] = {"Micro Pause", "Rest Break", "Daily Limit"};
		for (int i = 0; i < 3; i++) {
			fPages[i] = new BView(fWindow->Bounds(), names[i], B_FOLLOW_NONE, B_WILL_DRAW);
			fPages[i]->SetViewColor(kPageColors[i]);
			fTabs->AddTab(fPages[i]);
		}
		fWindow->AddChild(fTabs);
	}

	void TearDown() override
	{
		if (fRef.IsOpen())
			EXPECT_TRUE(test::CloseWindow(fRef));
		else if (!fRef.IsShown() && fWindow != nullptr && !fShown) {
			// A test that never called Show() still has its window here: Quit() wants the lock
			// held, and it deletes a window that never ran at once.
			fWindow->Lock();
			fWindow->Quit();
		}
	}

	void Show()
	{
		fRef = test::ShowAndSettle(fWindow);
		fShown = true;
	}

	// Sends each key in turn and reads the tab selected after it.
	struct KeyStep {
		char key;
		uint32 modifiers;
		int32 selected;
	};
	void ExpectSelections(const std::vector<KeyStep>& steps)
	{
		for (size_t i = 0; i < steps.size(); i++) {
			ASSERT_EQ(fRef.Key(steps[i].key, steps[i].modifiers), B_OK);
			ASSERT_TRUE(platform::WaitForIdle());
			ASSERT_TRUE(fWindow->Lock());
			int32 selected = fTabs->Selection();
			bool shown = !fTabs->ViewForTab(selected)->IsHidden(fTabs);
			fWindow->Unlock();
			EXPECT_EQ(selected, steps[i].selected) << "after key " << i;
			EXPECT_TRUE(shown) << "the page of the selected tab, after key " << i;
		}
	}

	// The tab view starts at the window's (0, 0), so a point in its coordinates is also the window
	// point that Click() takes.
	BPoint TabCenter(int32 index) const
	{
		BRect frame = fTabs->TabFrame(index);
		return BPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
	}

	BWindow* fWindow = nullptr;
	BTabView* fTabs = nullptr;
	BView* fPages[3] = {};
	WindowRef fRef;
	bool fShown = false;
};

} // namespace

TEST_F(TabViewTest, TabsTakeTheirPagesNamesAndTheFirstIsSelected)
{
	ASSERT_EQ(fTabs->CountTabs(), 3);
	EXPECT_STREQ(fTabs->TabAt(0)->Label(), "Micro Pause");
	EXPECT_STREQ(fTabs->TabAt(2)->Label(), "Daily Limit");
	EXPECT_EQ(fTabs->TabAt(1)->View(), fPages[1]);
	EXPECT_EQ(fTabs->Selection(), 0);
	EXPECT_TRUE(fTabs->TabAt(0)->IsSelected());
	EXPECT_FALSE(fPages[0]->IsHidden(fTabs));
	EXPECT_TRUE(fPages[1]->IsHidden(fTabs));
	EXPECT_EQ(fPages[1]->Parent(), fTabs->ContainerView());
	EXPECT_EQ(fTabs->ContainerView()->Parent(), fTabs);
	EXPECT_EQ(fTabs->TabAt(3), nullptr);
	// Tabs lie side by side above the container.
	EXPECT_LT(fTabs->TabFrame(0).right, fTabs->TabFrame(1).left);
	EXPECT_LE(fTabs->TabFrame(0).bottom, fTabs->ContainerView()->Frame().top);
	fTabs->Select(2);
	EXPECT_EQ(fTabs->Selection(), 2);
	EXPECT_TRUE(fPages[0]->IsHidden(fTabs));
	EXPECT_FALSE(fPages[2]->IsHidden(fTabs));
	// Only indices 0 to 2 exist, so this call is ignored and the selection stays at 2.
	fTabs->Select(7);
	EXPECT_EQ(fTabs->Selection(), 2);
	fTabs->Select(0);
}

TEST_F(TabViewTest, AClickOnATabSelectsItAndShowsOnlyItsPage)
{
	Show();
	BRect container = fTabs->ContainerView()->Frame();
	EXPECT_GT(fRef.Pixels().CountColor(kPageColors[0], container), 0);
	EXPECT_EQ(fRef.Pixels().CountColor(kPageColors[1]), 0);
	ASSERT_EQ(fRef.Click(TabCenter(1)), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	ASSERT_TRUE(fWindow->Lock());
	EXPECT_EQ(fTabs->Selection(), 1);
	fWindow->Unlock();
	EXPECT_EQ(fRef.Pixels().CountColor(kPageColors[0]), 0);
	EXPECT_GT(fRef.Pixels().CountColor(kPageColors[1], container), 0);
	// A click beside the tabs changes nothing.
	ASSERT_EQ(fRef.Click(BPoint(395, 5)), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	ASSERT_TRUE(fWindow->Lock());
	EXPECT_EQ(fTabs->Selection(), 1);
	fWindow->Unlock();
}

TEST_F(TabViewTest, RemovingATabHandsBackTabAndPage)
{
	BTab* tab = fTabs->RemoveTab(0);
	ASSERT_NE(tab, nullptr);
	EXPECT_EQ(tab->View(), fPages[0]);
	EXPECT_EQ(fPages[0]->Parent(), nullptr);
	EXPECT_EQ(fTabs->CountTabs(), 2);
	// The index is still 0 but now means the former second tab, whose page must have been
	// unhidden.
	EXPECT_EQ(fTabs->Selection(), 0);
	EXPECT_STREQ(fTabs->TabAt(0)->Label(), "Rest Break");
	EXPECT_FALSE(fPages[1]->IsHidden(fTabs));
	delete tab;
}

// On the tab row the arrows, Home and End select the tab, and its page
// shows: they stop at either end and pass over a disabled tab.
TEST_F(TabViewTest, TheArrowsHomeAndEndOnTheTabRowSelectTabs)
{
	Show();
	ASSERT_TRUE(fWindow->Lock());
	fTabs->MakeFocus(true);
	fWindow->Unlock();
	ExpectSelections({
	    {B_RIGHT_ARROW, 0, 1},
	    {B_RIGHT_ARROW, 0, 2},
	    {B_RIGHT_ARROW, 0, 2},
	    {B_HOME, 0, 0},
	    {B_LEFT_ARROW, 0, 0},
	    {B_END, 0, 2},
	    {B_LEFT_ARROW, 0, 1},
	});
	ASSERT_TRUE(fWindow->Lock());
	fTabs->TabAt(1)->SetEnabled(false);
	fWindow->Unlock();
	ExpectSelections({
	    {B_LEFT_ARROW, 0, 0},
	    {B_RIGHT_ARROW, 0, 2},
	    {B_LEFT_ARROW, 0, 0},
	});
}

// From a control on a page, Ctrl+Tab and Ctrl+Page Down go to the next page
// and Ctrl+Shift+Tab and Ctrl+Page Up to the one before, round the row; the
// focus, hidden with its page, goes to the tab row. Plain Tab still moves
// the focus.
TEST_F(TabViewTest, CtrlTabAndCtrlPageKeysSwitchPagesFromAnywhereInTheWindow)
{
	auto* button = new BButton(BRect(10, 10, 110, 40), "Ok", "Ok", nullptr);
	fPages[0]->AddChild(button);
	Show();
	ASSERT_TRUE(fWindow->Lock());
	button->MakeFocus(true);
	fWindow->Unlock();
	ExpectSelections({{B_TAB, B_CONTROL_KEY, 1}});
	ASSERT_TRUE(fWindow->Lock());
	EXPECT_EQ(fWindow->CurrentFocus(), fTabs);
	fWindow->Unlock();
	ExpectSelections({
	    {B_PAGE_DOWN, B_CONTROL_KEY, 2},
	    {B_TAB, B_CONTROL_KEY, 0},
	    {B_TAB, B_CONTROL_KEY | B_SHIFT_KEY, 2},
	    {B_PAGE_UP, B_CONTROL_KEY, 1},
	    {B_PAGE_DOWN, 0, 1},
	});
	// Back on the first page, the button keeps the focus that Ctrl+Page Down
	// does not take from it.
	ASSERT_TRUE(fWindow->Lock());
	fTabs->Select(0);
	button->MakeFocus(true);
	fWindow->Unlock();
	ExpectSelections({{B_TAB, 0, 0}});
	ASSERT_TRUE(fWindow->Lock());
	EXPECT_NE(fWindow->CurrentFocus(), button) << "Tab moved the focus on";
	fWindow->Unlock();
}
