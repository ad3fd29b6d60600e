// Pop-up menus: a window of rows, a choice posted to the item's target.
#include <gtest/gtest.h>

#include <future>

#include <MenuItem.h>
#include <PopUpMenu.h>

#include "InterfaceTestSupport.h"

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

TEST_F(MenuTest, MenuStaysOnTheScreen)
{
	BRect screen = platform::headless::ScreenFrame();
	fMenu->Go(screen.RightBottom(), true, false, true);
	WindowRef menu = platform::headless::WaitForWindow("Pop");
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_TRUE(screen.Contains(menu.Frame()));
	EXPECT_EQ(menu.Frame().RightBottom(), screen.RightBottom());
	ASSERT_EQ(platform::headless::DismissMenu(), B_OK);
	EXPECT_TRUE(platform::headless::WaitUntilClosed(menu));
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

TEST_F(MenuTest, AHeldPressReleasedOverNoItemClosesUnlessOpenAnyway)
{
	// A quick click leaves the menu open to choose from; a press held past
	// a click and let go over no item closes it, unless asked to stay.
	struct Case {
		bool openAnyway;
		bool held;
		bool staysOpen;
	};
	const Case cases[] = {
	    {false, false, true}, {false, true, false}, {true, false, true}, {true, true, true}};
	platform::ScopedVirtualClock clock;
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << "openAnyway " << c.openAnyway << " held " << c.held);
		fMenu->Go(BPoint(10, 10), true, c.openAnyway, true);
		WindowRef menu = platform::headless::WaitForWindow("Pop");
		ASSERT_TRUE(platform::WaitForIdle());
		if (c.held)
			platform::VirtualClock::AdvanceSeconds(1);
		// The release of the press that opened the menu, over the separator.
		BRect frame = menu.Frame();
		ASSERT_EQ(menu.MouseUp(BPoint(frame.Width() / 2, 0)), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
		EXPECT_EQ(menu.IsOpen(), c.staysOpen);
		platform::headless::DismissMenu();
		ASSERT_TRUE(platform::headless::WaitUntilClosed(menu));
	}
	EXPECT_EQ(fRecord.Entries().size(), 0u);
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
