// Pop-up menus: a window of rows, a choice posted to the item's target.
#include <gtest/gtest.h>

#include <future>

#include <MenuItem.h>
#include <PopUpMenu.h>

#include <interface/MenuPresenter.h>

#include "InterfaceTestSupport.h"
#include "TestEnvironment.h"

using platform::headless::WindowRef;
using test::Record;
using test::RecordingWindow;

namespace {

class MenuTest : public testing::Test {
protected:
	void SetUp() override
	{
		fTarget = new RecordingWindow("Menu target", &fRecord);
		fTargetRef = test::ShowAndSettle(fTarget);
		fMenu = std::make_unique<BPopUpMenu>("Pop", false, false);
		fSettings = new BMenuItem("Settings...", new BMessage('LwOs'));
		fAbout = new BMenuItem("About", new BMessage('LWRA'));
		fQuit = new BMenuItem("Quit...", new BMessage(B_QUIT_REQUESTED));
		fMenu->AddItem(fSettings);
		fMenu->AddSeparatorItem();
		fMenu->AddItem(fAbout);
		fMenu->AddItem(fQuit);
		fMenu->SetTargetForItems(fTarget);
	}

	void TearDown() override
	{
		platform::headless::DismissMenu();
		EXPECT_TRUE(test::CloseWindow(fTargetRef));
	}

	Record fRecord;
	RecordingWindow* fTarget = nullptr;
	WindowRef fTargetRef;
	std::unique_ptr<BPopUpMenu> fMenu;
	BMenuItem* fSettings = nullptr;
	BMenuItem* fAbout = nullptr;
	BMenuItem* fQuit = nullptr;
};

} // namespace

TEST_F(MenuTest, ItemsInOrderWithTheSeparator)
{
	EXPECT_EQ(fMenu->CountItems(), 4);
	EXPECT_EQ(fMenu->ItemAt(0), fSettings);
	EXPECT_TRUE(fMenu->ItemAt(1)->IsSeparator());
	EXPECT_FALSE(fMenu->ItemAt(1)->IsEnabled());
	EXPECT_EQ(fMenu->ItemAt(2), fAbout);
	EXPECT_EQ(fMenu->IndexOf(fQuit), 3);
	EXPECT_EQ(fMenu->FindItem("About"), fAbout);
	EXPECT_EQ(fMenu->FindItem(B_QUIT_REQUESTED), fQuit);
	EXPECT_EQ(fAbout->Menu(), fMenu.get());
	EXPECT_EQ(fAbout->Target(), fTarget);
	EXPECT_FALSE(fMenu->IsRadioMode());
	EXPECT_FALSE(fMenu->IsLabelFromMarked());
	EXPECT_EQ(fMenu->Layout(), B_ITEMS_IN_COLUMN);
	EXPECT_FALSE(fMenu->AddItem(fAbout));
	EXPECT_FALSE(fMenu->AddItem(nullptr));
}

TEST_F(MenuTest, AsyncGoReturnsAtOnceAndAChoicePostsToTheTarget)
{
	EXPECT_EQ(fMenu->Go(BPoint(500, 400), true, false, true), nullptr);
	WindowRef menu = platform::headless::WaitForWindow("Pop");
	ASSERT_TRUE(menu.IsOpen());
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_TRUE(menu.IsMenu());
	EXPECT_EQ(menu.Frame().LeftTop(), BPoint(500, 400));
	EXPECT_EQ(platform::headless::MenuItems(),
	    (std::vector<BString>{"Settings...", "", "About", "Quit..."}));
	EXPECT_EQ(fRecord.Entries().size(), 0u);
	ASSERT_EQ(platform::headless::ChooseMenuItem("About"), B_OK);
	ASSERT_TRUE(platform::headless::WaitUntilClosed(menu));
	ASSERT_TRUE(platform::WaitForIdle());
	std::vector<test::Received> received = fRecord.Entries();
	ASSERT_EQ(received.size(), 1u);
	EXPECT_EQ(received[0].what, static_cast<uint32>('LWRA'));
	EXPECT_EQ(received[0].source, static_cast<void*>(fAbout));
	EXPECT_EQ(received[0].thread, fTarget->Thread());
}

// On a dense display the menu opens at the same units, its rows factor
// times as many pixels, and a choice by name still clicks the right row.
TEST_F(MenuTest, AtADisplayScaleAChoiceByNameClicksItsOwnRow)
{
	for (int32 factor : {2, 3}) {
		SCOPED_TRACE(factor);
		testsupport::ScopedEnv scale("BPLATFORM_SCALE", std::to_string(factor));
		platform::headless::ScopedScreenFrame screen(BRect(0, 0, 1024 * factor - 1, 1023));
		size_t before = fRecord.Entries().size();
		EXPECT_EQ(fMenu->Go(BPoint(100, 80), true, false, true), nullptr);
		WindowRef menu = platform::headless::WaitForWindow("Pop");
		ASSERT_TRUE(menu.IsOpen());
		ASSERT_TRUE(platform::WaitForIdle());
		EXPECT_EQ(menu.Frame().LeftTop(), BPoint(100 * factor, 80 * factor));
		ASSERT_EQ(platform::headless::ChooseMenuItem("About"), B_OK);
		ASSERT_TRUE(platform::headless::WaitUntilClosed(menu));
		ASSERT_TRUE(platform::WaitForIdle());
		std::vector<test::Received> received = fRecord.Entries();
		ASSERT_EQ(received.size(), before + 1);
		EXPECT_EQ(received.back().source, static_cast<void*>(fAbout));
	}
}

// Where the menu opens for a pointer near each edge of the screen: below and
// right of the pointer where it fits, else flipped, so that the pointer lies
// on the menu's border and never on an item; on a screen too small even
// for that, still on the border.
TEST_F(MenuTest, OpensFlippedAwayFromTheScreensEdgesWithThePointerOnItsBorder)
{
	const BRect normal(0, 0, 1023, 767);
	const BRect tiny(0, 0, 99, 49);  // smaller than the menu both ways
	const BRect low(0, 0, 1023, 49); // wide enough, too low
	struct Case {
		const char* name;
		BRect screen;
		BPoint pointer;
		const char* corner; // where the pointer is: "lt", "rt", "lb", "rb"; "t", "b", "l"
	};
	const Case cases[] = {
	    {"middle", normal, {500, 400}, "lt"},
	    {"top left", normal, {0, 0}, "lt"},
	    {"right edge", normal, {1020, 400}, "rt"},
	    {"bottom edge", normal, {500, 765}, "lb"},
	    {"bottom right, a tray's corner", normal, {1015, 760}, "rb"},
	    {"bottom right pixel", normal, {1023, 767}, "rb"},
	    {"too low at the left", low, {20, 30}, "l"},
	    {"too low at the right", low, {1010, 30}, "r"},
	    {"tiny, pointer high", tiny, {50, 10}, "t"},
	    {"tiny, pointer low", tiny, {50, 45}, "b"},
	    {"tiny, pointer at the right", tiny, {90, 45}, "r"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		platform::headless::ScopedScreenFrame screen(c.screen);
		fMenu->Go(c.pointer, true, false, true);
		WindowRef menu = platform::headless::WaitForWindow("Pop");
		ASSERT_TRUE(platform::WaitForIdle());
		const BRect frame = menu.Frame();
		const std::string corner = c.corner;
		const float x = c.pointer.x;
		const float y = c.pointer.y;
		if (corner.size() == 2) {
			EXPECT_TRUE(c.screen.Contains(frame));
			EXPECT_EQ(corner[0] == 'l' ? frame.left : frame.right, x);
			EXPECT_EQ(corner[1] == 't' ? frame.top : frame.bottom, y);
		} else if (corner == "l" || corner == "r") {
			// On the left or right border, pushed up or down as far as it goes.
			EXPECT_EQ(corner == "l" ? frame.left : frame.right, x);
			EXPECT_EQ(frame.top, c.screen.top);
		} else {
			// On the top or bottom border, pushed sideways onto the screen.
			EXPECT_EQ(corner == "t" ? frame.top : frame.bottom, y);
			EXPECT_GE(frame.left, c.screen.left);
			EXPECT_LE(frame.right, c.screen.right);
		}
		// Not on an item: on the border, or off the menu.
		EXPECT_FALSE(frame.InsetByCopy(1, 1).Contains(c.pointer))
		    << "pointer at " << x << "," << y << " inside " << frame.left << "," << frame.top << ","
		    << frame.right << "," << frame.bottom;
		ASSERT_EQ(platform::headless::DismissMenu(), B_OK);
		EXPECT_TRUE(platform::headless::WaitUntilClosed(menu));
	}
}

TEST_F(MenuTest, DismissingOrChoosingNothingSendsNothing)
{
	fMenu->Go(BPoint(10, 10), true, false, true);
	WindowRef menu = platform::headless::WaitForWindow("Pop");
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(platform::headless::ChooseMenuItem("Nothing"), B_NAME_NOT_FOUND);
	EXPECT_EQ(platform::headless::ChooseMenuItem(""), B_NAME_NOT_FOUND);
	ASSERT_EQ(platform::headless::DismissMenu(), B_OK);
	ASSERT_TRUE(platform::headless::WaitUntilClosed(menu));
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(fRecord.Entries().size(), 0u);
	EXPECT_EQ(platform::headless::ChooseMenuItem("About"), B_NAME_NOT_FOUND);
}

// The release of the press that opened the menu, at the bottom right of the
// screen where the menu opens above the pointer: it chooses only an item
// the pointer was taken to. Released where it was pressed, after any time,
// it leaves the menu open; taken through the menu and let go over no item,
// it closes it, unless the menu is to stay open anyway.
TEST_F(MenuTest, TheOpeningPressChoosesOnlyWhatThePointerWasTakenTo)
{
	enum Move { kStill, kJitter, kToAbout, kThroughToSeparator };
	struct Case {
		const char* name;
		Move move;
		bigtime_t heldFor;
		bool openAnyway;
		bool staysOpen;
		uint32 chosen;
	};
	const Case cases[] = {
	    {"a quick click", kStill, 100000, false, true, 0},
	    {"held 0.25 s", kStill, 250000, false, true, 0},
	    {"held 0.7 s", kStill, 700000, false, true, 0},
	    {"held 3 s", kStill, 3000000, false, true, 0},
	    {"a hand's jitter onto Quit", kJitter, 700000, false, true, 0},
	    {"taken to About", kToAbout, 700000, false, false, 'LWRA'},
	    {"taken through, let go on the separator", kThroughToSeparator, 700000, false, false, 0},
	    {"the same, open anyway", kThroughToSeparator, 700000, true, true, 0},
	};
	platform::ScopedVirtualClock clock;
	const BRect screen = platform::headless::ScreenFrame();
	const BPoint pointer(screen.right - 8, screen.bottom - 8);
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		fRecord.Clear();
		fMenu->Go(pointer, true, c.openAnyway, true);
		WindowRef menu = platform::headless::WaitForWindow("Pop");
		ASSERT_TRUE(platform::WaitForIdle());
		const BRect frame = menu.Frame();
		ASSERT_EQ(frame.RightBottom(), pointer) << "opened above and left of the pointer";
		// Window coordinates: the pointer on the bottom right corner; three
		// rows of one height and a separator of 9 pixels inside a border of
		// one, Quit... the last row.
		const BPoint at = pointer - frame.LeftTop();
		const float row = (frame.Height() + 1 - 11) / 3;
		const BPoint quit(at.x - 20, at.y - 1 - row / 2);
		const BPoint about(quit.x, quit.y - row);
		const BPoint separator(quit.x, 1 + row + 4);
		platform::VirtualClock::Advance(c.heldFor);
		const uint32 held = B_SECONDARY_MOUSE_BUTTON;
		BPoint release = at;
		switch (c.move) {
			case kStill:
				break;
			case kJitter:
				release = BPoint(at.x - 1, at.y - 2);
				ASSERT_EQ(menu.MouseMoved(release, held), B_OK);
				break;
			case kToAbout:
				ASSERT_EQ(menu.MouseMoved(quit, held), B_OK);
				release = about;
				ASSERT_EQ(menu.MouseMoved(release, held), B_OK);
				break;
			case kThroughToSeparator:
				ASSERT_EQ(menu.MouseMoved(quit, held), B_OK);
				release = separator;
				ASSERT_EQ(menu.MouseMoved(release, held), B_OK);
				break;
		}
		ASSERT_EQ(menu.MouseUp(release), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
		EXPECT_EQ(menu.IsOpen(), c.staysOpen);
		std::vector<test::Received> received = fRecord.Entries();
		if (c.chosen == 0) {
			EXPECT_TRUE(received.empty());
		} else {
			ASSERT_EQ(received.size(), 1u);
			EXPECT_EQ(received[0].what, c.chosen);
		}
		if (menu.IsOpen()) {
			// Still open: a click chooses as ever.
			ASSERT_EQ(platform::headless::ChooseMenuItem("Settings..."), B_OK);
			ASSERT_TRUE(platform::headless::WaitUntilClosed(menu));
			ASSERT_TRUE(platform::WaitForIdle());
			EXPECT_EQ(fRecord.Count('LwOs'), 1u);
		}
		ASSERT_TRUE(platform::headless::WaitUntilClosed(menu));
	}
}

TEST_F(MenuTest, SynchronousGoReturnsTheChosenItem)
{
	std::future<BMenuItem*> chosen = std::async(
	    std::launch::async, [this] { return fMenu->Go(BPoint(20, 20), false, false, false); });
	WindowRef menu = platform::headless::WaitForWindow("Pop");
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_NE(chosen.wait_for(std::chrono::seconds(0)), std::future_status::ready);
	ASSERT_EQ(platform::headless::ChooseMenuItem("Quit..."), B_OK);
	ASSERT_EQ(chosen.wait_for(std::chrono::seconds(10)), std::future_status::ready);
	EXPECT_EQ(chosen.get(), fQuit);
	// Not delivered: only returned.
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(fRecord.Entries().size(), 0u);
	EXPECT_TRUE(fTargetRef.IsOpen());
}

TEST_F(MenuTest, TheMenuMayGoWhileItsWindowIsOpen)
{
	fMenu->Go(BPoint(10, 10), true, false, true);
	WindowRef menu = platform::headless::WaitForWindow("Pop");
	ASSERT_TRUE(platform::WaitForIdle());
	fMenu.reset();
	ASSERT_EQ(platform::headless::ChooseMenuItem("Settings..."), B_OK);
	ASSERT_TRUE(platform::headless::WaitUntilClosed(menu));
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(fRecord.Count('LwOs'), 1u);
}

TEST_F(MenuTest, DisabledItemsCannotBeChosen)
{
	fAbout->SetEnabled(false);
	fMenu->Go(BPoint(10, 10), true, false, true);
	WindowRef menu = platform::headless::WaitForWindow("Pop");
	ASSERT_TRUE(platform::WaitForIdle());
	ASSERT_EQ(platform::headless::ChooseMenuItem("About"), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_TRUE(menu.IsOpen());
	EXPECT_EQ(fRecord.Entries().size(), 0u);
}

TEST_F(MenuTest, KeysMoveTheSelectionAndEnterChooses)
{
	fMenu->Go(BPoint(10, 10), true, false, true);
	WindowRef menu = platform::headless::WaitForWindow("Pop");
	ASSERT_TRUE(platform::WaitForIdle());
	// Down, down: past the separator to "About".
	ASSERT_EQ(menu.Key(B_DOWN_ARROW), B_OK);
	ASSERT_EQ(menu.Key(B_DOWN_ARROW), B_OK);
	ASSERT_EQ(menu.Key(B_ENTER), B_OK);
	ASSERT_TRUE(platform::headless::WaitUntilClosed(menu));
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(fRecord.Count('LWRA'), 1u);
}

TEST_F(MenuTest, AnAutoDestructingMenuDeletesItselfWhenItCloses)
{
	BPopUpMenu* menu = fMenu.release();
	menu->SetAsyncAutoDestruct(true);
	EXPECT_TRUE(menu->AsyncAutoDestruct());
	menu->Go(BPoint(10, 10), true, false, true);
	WindowRef window = platform::headless::WaitForWindow("Pop");
	ASSERT_TRUE(platform::WaitForIdle());
	ASSERT_EQ(platform::headless::ChooseMenuItem("About"), B_OK);
	// Deleted with its items on the menu's thread; sanitizers check it.
	ASSERT_TRUE(platform::headless::WaitUntilClosed(window));
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(fRecord.Count('LWRA'), 1u);
}

namespace {

// Takes the items or moves the window, as the tray host's presenter does.
class TestPresenter : public platform::MenuPresenter {
public:
	TestPresenter(bool take, BPoint moveTo = BPoint(-1, -1)) : fTake(take), fMoveTo(moveTo) {}

	bool Present(const char* title, BPoint* where,
	    const std::vector<platform::PresentedMenuItem>& items) override
	{
		fTitle = title;
		fWhere = *where;
		fItems = items;
		if (fMoveTo.x >= 0)
			*where = fMoveTo;
		return fTake;
	}

	bool fTake;
	BPoint fMoveTo;
	BString fTitle;
	BPoint fWhere;
	std::vector<platform::PresentedMenuItem> fItems;
};

} // namespace

TEST_F(MenuTest, APresenterTakesTheItemsAndNoWindowOpensAndItsItemsStillWork)
{
	fAbout->SetMarked(true);
	fQuit->SetEnabled(false);
	TestPresenter presenter(true);
	{
		platform::ScopedMenuPresenter scope(&presenter);
		EXPECT_EQ(fMenu->Go(BPoint(40, 50), true, false, true), nullptr);
		EXPECT_EQ(fMenu->Go(BPoint(40, 50), true, false, false), nullptr);
	}
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_FALSE(platform::headless::FindWindow("Pop").IsOpen());
	EXPECT_EQ(presenter.fTitle, "Pop");
	EXPECT_EQ(presenter.fWhere, BPoint(40, 50));
	ASSERT_EQ(presenter.fItems.size(), 4u);
	const struct {
		const char* label;
		bool separator;
		bool enabled;
		bool marked;
	} expected[] = {{"Settings...", false, true, false}, {"", true, false, false},
	    {"About", false, true, true}, {"Quit...", false, false, false}};
	for (size_t i = 0; i < 4; i++) {
		const platform::PresentedMenuItem& item = presenter.fItems[i];
		EXPECT_EQ(item.label, expected[i].label) << i;
		EXPECT_EQ(item.separator, expected[i].separator) << i;
		EXPECT_EQ(item.enabled, expected[i].enabled) << i;
		EXPECT_EQ(item.marked, expected[i].marked) << i;
	}
	// A taken item sends what a click on it sends; a disabled one and the
	// separator send nothing.
	EXPECT_EQ(platform::InvokePresentedItem(presenter.fItems[2], 2), B_OK);
	EXPECT_NE(platform::InvokePresentedItem(presenter.fItems[3], 3), B_OK);
	EXPECT_NE(platform::InvokePresentedItem(presenter.fItems[1], 1), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	std::vector<test::Received> received = fRecord.Entries();
	ASSERT_EQ(received.size(), 1u);
	EXPECT_EQ(received[0].what, static_cast<uint32>('LWRA'));
	EXPECT_EQ(received[0].source, static_cast<void*>(fAbout));

	// Outside the scope, menus open in their windows again.
	fMenu->Go(BPoint(40, 50), true, false, true);
	EXPECT_TRUE(platform::headless::WaitForWindow("Pop").IsOpen());
}

TEST_F(MenuTest, APresenterMayMoveTheWindowAndATakenAutoDestructingMenuGoesWithTheScope)
{
	TestPresenter mover(false, BPoint(300, 200));
	{
		platform::ScopedMenuPresenter scope(&mover);
		fMenu->Go(BPoint(40, 50), true, false, true);
	}
	WindowRef window = platform::headless::WaitForWindow("Pop");
	ASSERT_TRUE(window.IsOpen());
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(window.Frame().LeftTop(), BPoint(300, 200));
	platform::headless::DismissMenu();
	ASSERT_TRUE(platform::headless::WaitUntilClosed(window));

	// Deleted when the scope ends, not before; sanitizers check it.
	BPopUpMenu* menu = fMenu.release();
	menu->SetAsyncAutoDestruct(true);
	TestPresenter taker(true);
	{
		platform::ScopedMenuPresenter scope(&taker);
		menu->Go(BPoint(10, 10), true, false, true);
		EXPECT_EQ(menu->CountItems(), 4);
	}
	EXPECT_EQ(taker.fItems.size(), 4u);
}
