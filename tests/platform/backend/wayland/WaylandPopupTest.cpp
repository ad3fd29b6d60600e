// Pop-up menus on a real Wayland compositor (a headless sway with no X
// server): where their popups are placed against the window they open from,
// and how a person's clicks and presses choose from them or close them.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <InterfaceDefs.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <View.h>
#include <Window.h>
#include <platform/VirtualClock.h>
#include <platform/Wayland.h>

#include <interface/Backend.h>

#include "MenuOnScreen.h"
#include "MissingTool.h"
#include "SwaySession.h"
#include "TestEnvironment.h"
#include "WaylandPopup.h"
#include "WaylandTestKit.h"
#include "xdg-shell-client-protocol.h"

using namespace std::chrono_literals;
using e2e::WaitUntil;
using platform::wayland::PlaceAtPoint;
using platform::wayland::PlaceBesideIcon;
using platform::wayland::PopupPlacement;
using waylandtest::MenuOn;
using waylandtest::SwaySession;
using waylandtest::Toplevel;
using Box = waylandtest::MenuBox;
using waylandtest::AddCompositorEnvironment;
using waylandtest::Closer;
using waylandtest::CompositorEnvironment;

namespace {

// #pragma mark - placement, without a compositor

constexpr uint32 kKeepOnOutput =
    XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_X | XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_Y |
    XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X | XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y;

// The menu's corner is at the point, on the side of it where the program
// put the menu, so that the pointer is on the menu's border; the point is a
// unit of the opener, kept inside it.
TEST(PopupPlacementTest, AMenuOpensWithACornerAtThePointOnTheProgramsSide)
{
	const BRect opener(100, 100, 399, 299);
	struct Case {
		const char* name;
		BRect menu;
		BPoint where;
		int32 scale;
		PopupPlacement expected;
	};
	const Case cases[] = {
	    {"below and right", BRect(150, 160, 229, 219), BPoint(150, 160), 1,
	        {50, 60, 1, 1, XDG_POSITIONER_ANCHOR_TOP_LEFT, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT,
	            kKeepOnOutput, 80, 60}},
	    {"flipped left", BRect(71, 160, 150, 219), BPoint(150, 160), 1,
	        {50, 60, 1, 1, XDG_POSITIONER_ANCHOR_TOP_RIGHT, XDG_POSITIONER_GRAVITY_BOTTOM_LEFT,
	            kKeepOnOutput, 80, 60}},
	    {"flipped up and left", BRect(71, 101, 150, 160), BPoint(150, 160), 1,
	        {50, 60, 1, 1, XDG_POSITIONER_ANCHOR_BOTTOM_RIGHT, XDG_POSITIONER_GRAVITY_TOP_LEFT,
	            kKeepOnOutput, 80, 60}},
	    {"above and right", BRect(150, 101, 229, 160), BPoint(150, 160), 1,
	        {50, 60, 1, 1, XDG_POSITIONER_ANCHOR_BOTTOM_LEFT, XDG_POSITIONER_GRAVITY_TOP_RIGHT,
	            kKeepOnOutput, 80, 60}},
	    // Device pixels become units, the size rounded up.
	    {"at scale 2", BRect(150, 160, 310, 279), BPoint(150, 160), 2,
	        {25, 30, 1, 1, XDG_POSITIONER_ANCHOR_TOP_LEFT, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT,
	            kKeepOnOutput, 81, 60}},
	    // A point the opener does not hold (a menu opened by a key, or at
	    // a point the program chose) is moved onto its edge.
	    {"left of and above the opener", BRect(20, 30, 99, 89), BPoint(20, 30), 1,
	        {0, 0, 1, 1, XDG_POSITIONER_ANCHOR_TOP_LEFT, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT,
	            kKeepOnOutput, 80, 60}},
	    {"right of and below the opener", BRect(500, 400, 579, 459), BPoint(500, 400), 1,
	        {299, 199, 1, 1, XDG_POSITIONER_ANCHOR_TOP_LEFT, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT,
	            kKeepOnOutput, 80, 60}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		const int32 scale = c.scale;
		const BRect frame = scale == 1 ? opener : BRect(100, 100, 699, 499);
		PopupPlacement placement = PlaceAtPoint(c.menu, c.where, frame, scale);
		EXPECT_EQ(placement, c.expected)
		    << placement.x << "," << placement.y << " anchor " << placement.anchor << " gravity "
		    << placement.gravity << " size " << placement.popupWidth << "x"
		    << placement.popupHeight;
	}
}

// A status icon's menu lies below the icon from its left edge, and the
// compositor may flip it to end at the icon's right edge or to lie above.
TEST(PopupPlacementTest, AStatusIconsMenuOpensBesideTheIcon)
{
	for (int32 scale : {1, 2}) {
		SCOPED_TRACE(scale);
		const float s = static_cast<float>(scale);
		PopupPlacement placement = PlaceBesideIcon(BRect(700 * s, 16 * s, 780 * s - 1, 76 * s - 1),
		    BRect(784 * s, 0, 800 * s - 1, 16 * s - 1), scale);
		const PopupPlacement expected = {0, 0, 16, 16, XDG_POSITIONER_ANCHOR_BOTTOM_LEFT,
		    XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT, kKeepOnOutput, 80, 60};
		EXPECT_EQ(placement, expected);
	}
}

// #pragma mark - on sway

CompositorEnvironment<SwaySession>* const kCompositor =
    AddCompositorEnvironment<SwaySession>({.name = "sway"});

constexpr uint32 kFirst = 'frst';
constexpr uint32 kSecond = 'scnd';
constexpr uint32 kThird = 'thrd';
constexpr uint32 kOpenAt = 'open';

// A view that opens a menu of three rows where the secondary button presses
// it, as the tray's icon does, and writes down its presses and the rows
// chosen.
class MenuOpenerView : public BView {
public:
	explicit MenuOpenerView(BRect frame) : BView(frame, "opener", B_FOLLOW_ALL, B_WILL_DRAW)
	{
		SetViewColor(20, 60, 210);
		fMenu = new BPopUpMenu("Pop", false, false);
		fMenu->AddItem(new BMenuItem("First", new BMessage(kFirst)));
		fMenu->AddItem(new BMenuItem("Second", new BMessage(kSecond)));
		fMenu->AddItem(new BMenuItem("Third", new BMessage(kThird)));
	}
	~MenuOpenerView() override { delete fMenu; }

	void MouseDown(BPoint where) override
	{
		int32 buttons = 0;
		if (BMessage* message = Window()->CurrentMessage())
			message->FindInt32("buttons", &buttons);
		{
			std::lock_guard<std::mutex> lock(fLock);
			fPresses.push_back(buttons);
		}
		if (buttons != B_SECONDARY_MOUSE_BUTTON)
			return;
		ConvertToScreen(&where);
		fMenu->SetTargetForItems(this);
		fMenu->Go(where, true, false, true);
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what == kOpenAt) {
			// Opened by the program, with no press: at a point of the view.
			BPoint where;
			message->FindPoint("where", &where);
			ConvertToScreen(&where);
			fMenu->SetTargetForItems(this);
			fMenu->Go(where, true, false, true);
			return;
		}
		if (message->what == kFirst || message->what == kSecond || message->what == kThird) {
			std::lock_guard<std::mutex> lock(fLock);
			fChosen.push_back(message->what);
			return;
		}
		BView::MessageReceived(message);
	}

	std::vector<int32> Presses()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fPresses;
	}
	std::vector<uint32> Chosen()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fChosen;
	}

private:
	BPopUpMenu* fMenu;
	std::mutex fLock;
	std::vector<int32> fPresses;
	std::vector<uint32> fChosen;
};

class WaylandPopupTest : public testing::Test {
protected:
	static constexpr int kRows = 3;

	void SetUp() override
	{
		std::string missing = SwaySession::Missing();
		if (!missing.empty())
			LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
		ASSERT_NE(kCompositor->Get(), nullptr) << "sway did not start";
		ASSERT_STREQ(platform::CurrentBackend().Name(), "wayland");
		fTemp = std::make_unique<testsupport::TempDir>("lw-popup");
		// The pointer tool runs as the compositor's user and looks for the
		// files the test leaves for it here.
		ASSERT_EQ(chmod(fTemp->Path().c_str(), 0777), 0);
	}

	void TearDown() override
	{
		if (HasFailure())
			printf("sway said:\n%s\n", Sway().Log().c_str());
		EXPECT_TRUE(platform::WaitForIdle());
	}

	SwaySession& Sway() { return *kCompositor->Get(); }

	// A window the view fills; sway floats it in the middle of the output,
	// wherever the program thinks it is.
	MenuOpenerView* OpenWindow(BRect frame)
	{
		fWindow = new BWindow(frame, "Opener", B_TITLED_WINDOW, B_NOT_RESIZABLE);
		fCloser = std::make_unique<Closer>(fWindow);
		auto* view = new MenuOpenerView(fWindow->Bounds());
		fWindow->AddChild(view);
		fWindow->Show();
		std::optional<Toplevel> found;
		WaitUntil([&] { return (found = Sway().Find("Opener")).has_value(); }, 20s);
		EXPECT_TRUE(found.has_value()) << "no toplevel named Opener";
		if (found)
			fToplevel = *found;
		return view;
	}

	// The pointer tool's steps, at points of the output.
	int Pointer(const std::vector<std::string>& steps)
	{
		std::vector<std::string> argv = {LW_VIRTUAL_POINTER, Sway().SocketPath(),
		    std::to_string(SwaySession::kWidth), std::to_string(SwaySession::kHeight)};
		argv.insert(argv.end(), steps.begin(), steps.end());
		return Sway().Tool(argv);
	}
	int Click(int x, int y, int button)
	{
		return Pointer(
		    {Move(x, y), "press:" + std::to_string(button), "release:" + std::to_string(button)});
	}
	static std::string Move(int x, int y)
	{
		return "move:" + std::to_string(x) + "," + std::to_string(y);
	}

	std::optional<Box> WaitForMenu()
	{
		std::optional<Box> box;
		WaitUntil(
		    [&] {
			    std::optional<waylandtest::Shot> shot = Sway().Screenshot();
			    return shot && (box = MenuOn(*shot)).has_value();
		    },
		    20s);
		return box;
	}
	bool WaitForNoMenu()
	{
		return WaitUntil(
		    [&] {
			    std::optional<waylandtest::Shot> shot = Sway().Screenshot();
			    return shot && !MenuOn(*shot).has_value();
		    },
		    20s);
	}

	// The middle of a row of the menu shown in `box`.
	static int RowY(const Box& box, int row)
	{
		const int rowHeight = (box.Height() - 2) / kRows;
		return box.top + 1 + row * rowHeight + rowHeight / 2;
	}

	BWindow* fWindow = nullptr;
	std::unique_ptr<Closer> fCloser;
	Toplevel fToplevel;
	std::unique_ptr<testsupport::TempDir> fTemp;
};

TEST_F(WaylandPopupTest, AMenuIsAPopupWithItsCornerAtThePressAndARowClickedActs)
{
	MenuOpenerView* view = OpenWindow(BRect(100, 100, 499, 399));
	ASSERT_FALSE(HasFailure());
	const int x = fToplevel.x + 40;
	const int y = fToplevel.y + 30;
	ASSERT_EQ(Click(x, y, BTN_RIGHT), 0);
	std::optional<Box> menu = WaitForMenu();
	ASSERT_TRUE(menu.has_value()) << "no menu showed";
	EXPECT_EQ(menu->left, x);
	EXPECT_EQ(menu->top, y);
	// A popup of the window, not a window of its own.
	EXPECT_FALSE(Sway().Find("Pop").has_value());

	ASSERT_EQ(Click(menu->left + 10, RowY(*menu, 1), BTN_LEFT), 0);
	EXPECT_TRUE(WaitUntil([&] { return view->Chosen() == std::vector<uint32>{kSecond}; }, 20s));
	EXPECT_TRUE(WaitForNoMenu());
	ASSERT_TRUE(platform::WaitForIdle());
	// The click on the row went to the menu alone.
	EXPECT_EQ(view->Presses(), std::vector<int32>{B_SECONDARY_MOUSE_BUTTON});
}

// In a window that draws its own frame (sway told to leave the decorations
// to it), the menu still opens at the press: the frame moves the canvas
// inside the window, and the menu's place with it.
TEST_F(WaylandPopupTest, AMenuOfAWindowInItsOwnFrameOpensAtThePress)
{
	MenuOpenerView* view = OpenWindow(BRect(100, 100, 499, 399));
	ASSERT_FALSE(HasFailure());
	ASSERT_EQ(Sway().Tool({"swaymsg", "[title=\"^Opener$\"]", "border", "csd"}), 0);
	// The frame makes the window larger than its canvas, which it holds at
	// the frame's border below the tab.
	std::optional<Toplevel> framed;
	ASSERT_TRUE(WaitUntil(
	    [&] { return (framed = Sway().Find("Opener")) && framed->height > fToplevel.height; },
	    20s));
	const int border = (framed->width - fToplevel.width) / 2;
	const int x = framed->x + border + 40;
	const int y = framed->y + framed->height - border - fToplevel.height + 30;
	// The frame's border is in the menu's colour: the menu is what changed.
	std::optional<waylandtest::Shot> before;
	ASSERT_TRUE(WaitUntil(
	    [&] {
		    before = Sway().Screenshot();
		    return before && before->At(framed->x + border, framed->y + framed->height / 2) != 0;
	    },
	    20s));
	ASSERT_EQ(Click(x, y, BTN_RIGHT), 0);
	std::optional<Box> menu;
	ASSERT_TRUE(WaitUntil(
	    [&] {
		    std::optional<waylandtest::Shot> shot = Sway().Screenshot();
		    if (!shot || shot->pixels.size() != before->pixels.size())
			    return false;
		    waylandtest::Shot changed = *shot;
		    for (size_t i = 0; i < changed.pixels.size(); i++) {
			    if (changed.pixels[i] == before->pixels[i])
				    changed.pixels[i] = 0;
		    }
		    return (menu = MenuOn(changed)).has_value();
	    },
	    20s))
	    << "no menu showed";
	EXPECT_EQ(menu->left, x);
	EXPECT_EQ(menu->top, y);
	// Its rows are where the menu thinks they are.
	ASSERT_EQ(Click(menu->left + 10, RowY(*menu, 2), BTN_LEFT), 0);
	EXPECT_TRUE(WaitUntil([&] { return view->Chosen() == std::vector<uint32>{kThird}; }, 20s));
}

// A click outside the menu closes it and does nothing else: not in its own
// window (where the press would reach the view), not a second right click
// beside it (which would open the menu again), not on the desktop.
TEST_F(WaylandPopupTest, AClickOutsideTheMenuClosesItWithoutActing)
{
	MenuOpenerView* view = OpenWindow(BRect(100, 100, 499, 399));
	ASSERT_FALSE(HasFailure());
	const int x = fToplevel.x + 40;
	const int y = fToplevel.y + 30;
	struct Case {
		const char* name;
		int x;
		int y;
		int button;
	};
	const Case cases[] = {
	    {"a click elsewhere in its window", fToplevel.x + 300, fToplevel.y + 250, BTN_LEFT},
	    {"a second right click beside it", x - 5, y - 5, BTN_RIGHT},
	    {"a click outside every window", 5, SwaySession::kHeight - 5, BTN_LEFT},
	};
	size_t presses = 0;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		ASSERT_EQ(Click(x, y, BTN_RIGHT), 0);
		presses++;
		ASSERT_TRUE(WaitForMenu().has_value()) << "no menu showed";
		ASSERT_EQ(Click(c.x, c.y, c.button), 0);
		EXPECT_TRUE(WaitForNoMenu());
		ASSERT_TRUE(platform::WaitForIdle());
		EXPECT_TRUE(view->Chosen().empty());
		EXPECT_EQ(view->Presses().size(), presses);
	}
}

// A right press held while the menu opens, moved a little onto a row and
// let go there, chooses nothing: the pointer was never taken to the row.
// The menu stays open to be chosen from. Near the output's corner, where
// the compositor flips the menu to open above and left of the point.
TEST_F(WaylandPopupTest, TheReleaseOfTheHeldPressThatOpenedTheMenuChoosesNothing)
{
	// The program believes the window far from where the compositor shows
	// it: the menu's place is the compositor's to say.
	MenuOpenerView* view = OpenWindow(BRect(-900, -900, -141, -341));
	ASSERT_FALSE(HasFailure());
	const int x = fToplevel.x + fToplevel.width - 6;
	const int y = fToplevel.y + fToplevel.height - 6;
	const std::string shown = *fTemp / "shown";
	std::future<int> held = std::async(std::launch::async, [&] {
		return Pointer({Move(x, y), "press:" + std::to_string(BTN_RIGHT), "await:" + shown,
		    Move(x - 2, y - 2), "release:" + std::to_string(BTN_RIGHT)});
	});
	std::optional<Box> menu = WaitForMenu();
	ASSERT_TRUE(e2e::WriteFile(shown, {}));
	ASSERT_EQ(held.wait_for(30s), std::future_status::ready);
	EXPECT_EQ(held.get(), 0);
	ASSERT_TRUE(menu.has_value()) << "no menu showed";
	EXPECT_EQ(menu->right, x);
	EXPECT_EQ(menu->bottom, y);

	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_TRUE(view->Chosen().empty());
	EXPECT_TRUE(WaitForMenu().has_value()) << "the menu closed";
	ASSERT_EQ(Click(menu->left + 10, RowY(*menu, 0), BTN_LEFT), 0);
	EXPECT_TRUE(WaitUntil([&] { return view->Chosen() == std::vector<uint32>{kFirst}; }, 20s));
}

// Escape closes the menu without a choice: the popup that grabbed has the
// keyboard.
TEST_F(WaylandPopupTest, EscapeClosesTheMenuWithoutAChoice)
{
	MenuOpenerView* view = OpenWindow(BRect(100, 100, 499, 399));
	ASSERT_FALSE(HasFailure());
	ASSERT_EQ(Click(fToplevel.x + 40, fToplevel.y + 30, BTN_RIGHT), 0);
	ASSERT_TRUE(WaitForMenu().has_value()) << "no menu showed";
	ASSERT_EQ(Sway().Tool({"wtype", "-k", "Shift_L", "-s", "300", "-k", "Escape"}), 0);
	EXPECT_TRUE(WaitForNoMenu());
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_TRUE(view->Chosen().empty());
}

// A menu the program opens with no press to grab with opens all the same,
// without a grab, and works: a row clicked acts, and a click elsewhere in
// its window closes the next one.
TEST_F(WaylandPopupTest, AMenuOpenedWithoutAPressOpensUngrabbedAndWorks)
{
	MenuOpenerView* view = OpenWindow(BRect(100, 100, 499, 399));
	ASSERT_FALSE(HasFailure());
	BMessage open(kOpenAt);
	open.AddPoint("where", BPoint(60, 50));
	ASSERT_EQ(BMessenger(view).SendMessage(&open), B_OK);
	std::optional<Box> menu = WaitForMenu();
	ASSERT_TRUE(menu.has_value()) << "no menu showed";
	EXPECT_EQ(menu->left, fToplevel.x + 60);
	EXPECT_EQ(menu->top, fToplevel.y + 50);
	ASSERT_EQ(Click(menu->left + 10, RowY(*menu, 2), BTN_LEFT), 0);
	EXPECT_TRUE(WaitUntil([&] { return view->Chosen() == std::vector<uint32>{kThird}; }, 20s));
	EXPECT_TRUE(WaitForNoMenu());

	ASSERT_EQ(BMessenger(view).SendMessage(&open), B_OK);
	ASSERT_TRUE(WaitForMenu().has_value()) << "no menu showed the second time";
	ASSERT_EQ(Click(fToplevel.x + 300, fToplevel.y + 250, BTN_LEFT), 0);
	EXPECT_TRUE(WaitForNoMenu());
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(view->Chosen(), std::vector<uint32>{kThird});
	EXPECT_TRUE(view->Presses().empty()) << "the click that closed the menu reached the view";
}

// The press that opened the menu, held, taken onto a row and let go there,
// chooses that row, as on other displays: the compositor keeps the pointer
// on the window pressed, and the backend hands it on to the menu.
TEST_F(WaylandPopupTest, ThePressThatOpenedTheMenuDraggedOntoARowChoosesIt)
{
	MenuOpenerView* view = OpenWindow(BRect(100, 100, 499, 399));
	ASSERT_FALSE(HasFailure());
	const int x = fToplevel.x + 40;
	const int y = fToplevel.y + 30;
	const std::string shown = *fTemp / "shown";
	const std::string row = *fTemp / "row";
	std::future<int> held = std::async(std::launch::async, [&] {
		return Pointer({Move(x, y), "press:" + std::to_string(BTN_RIGHT), "await:" + shown,
		    "await:" + row, "release:" + std::to_string(BTN_RIGHT)});
	});
	std::optional<Box> menu = WaitForMenu();
	ASSERT_TRUE(e2e::WriteFile(shown, {}));
	ASSERT_TRUE(menu.has_value()) << "no menu showed";
	// The pointer goes onto the second row while the button is held.
	ASSERT_EQ(Pointer({Move(menu->left + 20, RowY(*menu, 1))}), 0);
	ASSERT_TRUE(e2e::WriteFile(row, {}));
	ASSERT_EQ(held.wait_for(30s), std::future_status::ready);
	EXPECT_EQ(held.get(), 0);
	EXPECT_TRUE(WaitUntil([&] { return view->Chosen() == std::vector<uint32>{kSecond}; }, 20s));
	EXPECT_TRUE(WaitForNoMenu());
}

} // namespace
