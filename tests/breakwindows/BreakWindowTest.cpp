// The break countdown windows on the headless backend and the virtual clock:
// what they show when they open, how they count down, how they end, and how
// they report their end to the tray view.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <AppDefs.h>
#include <Button.h>
#include <InterfaceDefs.h>
#include <StatusBar.h>
#include <TextView.h>
#include <platform/Headless.h>
#include <platform/RunnerFaults.h>
#include <platform/VirtualClock.h>

#include "BreakWindowHarness.h"
#include "BreakWindows.h"

using namespace breakwindows_test;
using platform::headless::WindowRef;

static_assert(MSG_MP_COUNTDOWN == 0x4D705A6F);
static_assert(MSG_RB_COUNTDOWN == 0x52625A6F);
static_assert(MSG_MP_WINDOW_CLOSED == 0x4D707763);
static_assert(MSG_RB_WINDOW_CLOSED == 0x52427763);
static_assert(BreakWindow::kFlags == 0x84062);

namespace {

struct Kind {
	BreakKind kind;
	const char* name;
	const char* title;
	const char* text;
	BRect textFrame;
	uint32 tick;
	uint32 otherTick;
	uint32 closed;
};

const Kind kKinds[] = {
    {BreakKind::kMicroPause, "MP", "MicroPause Status",
        "Please relax for a moment.\nGo get a glass of water,\nlook away from the monitor,\n"
        "and relax.",
        BRect(20, 10, 200, 100), MSG_MP_COUNTDOWN, MSG_RB_COUNTDOWN, MSG_MP_WINDOW_CLOSED},
    {BreakKind::kRestBreak, "RB", "Rest Break Status",
        "This is your Rest Break.\nMake sure you stand up\nand walk away from your computer\n"
        "on a regular basis.\nJust walk around for a few minutes,\nstretch and RELAX.",
        BRect(20, 10, 230, 100), MSG_RB_COUNTDOWN, MSG_MP_COUNTDOWN, MSG_RB_WINDOW_CLOSED},
};

const BPoint kCancelCentre(200, 175);

// How far the bar is filled, in pixels: the longest run of the bar's colour
// on one row of the status bar's frame.
int32 FilledWidth(const WindowRef& ref)
{
	rgb_color barColor{};
	Inspect(ref, [&](BWindow& window) { barColor = Bar(window)->BarColor(); });
	const platform::headless::Image image = ref.Pixels();
	int32 widest = 0;
	for (int32 y = 110; y <= 140; y++)
		widest = std::max(widest, image.CountColor(barColor, BRect(20, y, 200, y)));
	return widest;
}

// One test's world: the virtual clock, the tray stand-in, and the windows
// it opens.
class BreakWindowTest : public testing::Test {
protected:
	~BreakWindowTest() override { CloseBreakWindows(); }

	// Builds the window the way the tray view does, shows it and waits until
	// it has settled.
	WindowRef Open(const Kind& kind, bool blockInput, int32 seconds, BRect frame = kBreakFrame)
	{
		BWindow* window =
		    CreateBreakWindow(kind.kind, frame, blockInput, seconds, fTray.Messenger());
		WindowRef ref = platform::headless::FindWindow(window);
		window->Show();
		EXPECT_TRUE(platform::WaitForIdle());
		return ref;
	}

	// A window that writes down what it shows when asked to quit; not yet
	// shown.
	BWindow* Watched(const Kind& kind, bool blockInput, int seconds)
	{
		if (kind.kind == BreakKind::kMicroPause)
			return new WatchedWindow<MPWindow>(
			    &fLog, kBreakFrame, blockInput, seconds, fTray.Messenger());
		return new WatchedWindow<RBWindow>(
		    &fLog, kBreakFrame, blockInput, seconds, fTray.Messenger());
	}

	WindowRef ShowWatched(const Kind& kind, bool blockInput, int seconds)
	{
		BWindow* window = Watched(kind, blockInput, seconds);
		WindowRef ref = platform::headless::FindWindow(window);
		window->Show();
		EXPECT_TRUE(platform::WaitForIdle());
		return ref;
	}

	// What the tray stand-in received since the last call.
	Received NewMessages()
	{
		Received all = fTray.Messages();
		Received fresh(all.begin() + static_cast<std::ptrdiff_t>(fSeen), all.end());
		fSeen = all.size();
		return fresh;
	}

	platform::ScopedVirtualClock fClock;
	TrayRecorder fTray;
	QuitLog fLog;
	size_t fSeen = 0;
};

} // namespace

TEST(BreakWindowLabel, CountsAsHoursMinutesAndSecondsWithOneLeadingZeroBelowTen)
{
	struct Case {
		int seconds;
		const char* clock;
	};
	const Case cases[] = {
	    {0, "00:00:00"},
	    {9, "00:00:09"},
	    {10, "00:00:10"},
	    {59, "00:00:59"},
	    {60, "00:01:00"},
	    {90, "00:01:30"},
	    {599, "00:09:59"},
	    {3599, "00:59:59"},
	    {3600, "01:00:00"},
	    {3600 + 2 * 60 + 5, "01:02:05"},
	    {10 * 3600, "10:00:00"},
	    {100 * 3600, "100:00:00"},
	    {INT_MAX, "596523:14:07"},
	    // Only a tick that was queued when the countdown ended goes below
	    // zero; time remaining never reads as negative.
	    {-1, "00:00:00"},
	    {-3661, "00:00:00"},
	    {INT_MIN, "00:00:00"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.seconds);
		EXPECT_STREQ(MPWindow::GenerateLabel(c.seconds).String(), Label(c.clock).c_str());
		EXPECT_STREQ(RBWindow::GenerateLabel(c.seconds).String(), Label(c.clock).c_str());
	}
	EXPECT_STREQ(BreakWindow::kLabelPrefix, "Time Remaining: ");
}

TEST_F(BreakWindowTest, OpensWithTheTitleFlagsFeelViewsAndTextsOfItsKind)
{
	for (const Kind& kind : kKinds) {
		for (bool blockInput : {false, true}) {
			SCOPED_TRACE(std::string(kind.name) + (blockInput ? " blocking" : " floating"));
			WindowRef ref = Open(kind, blockInput, 120);
			ASSERT_TRUE(ref.IsOpen());
			EXPECT_STREQ(ref.Title().String(), kind.title);
			EXPECT_EQ(ref.Type(), B_TITLED_WINDOW);
			EXPECT_EQ(ref.Flags(), 0x84062u);
			EXPECT_EQ(
			    ref.Feel(), blockInput ? B_MODAL_ALL_WINDOW_FEEL : B_FLOATING_ALL_WINDOW_FEEL);
			ExpectBreakFrame(ref.Frame());
			EXPECT_TRUE(ref.IsShown());

			Inspect(ref, [&](BWindow& window) {
				ExpectBreakFrame(window.Frame());
				EXPECT_EQ(window.Bounds(), BRect(0, 0, 250, 200));
				EXPECT_EQ(window.Workspaces(), B_CURRENT_WORKSPACE);
				EXPECT_EQ(window.DefaultButton(), nullptr);
				ASSERT_EQ(window.CountChildren(), 1);

				BView* parent = window.ChildAt(0);
				EXPECT_STREQ(parent->Name(), "parent");
				EXPECT_EQ(parent->Frame(), BRect(0, 0, 250, 200));
				EXPECT_EQ(parent->ResizingMode(), B_FOLLOW_NONE);
				EXPECT_EQ(parent->Flags(), B_WILL_DRAW);
				EXPECT_EQ(parent->ViewColor(), ui_color(B_PANEL_BACKGROUND_COLOR));
				ASSERT_EQ(parent->CountChildren(), 3);

				auto* text = dynamic_cast<BTextView*>(parent->ChildAt(0));
				ASSERT_NE(text, nullptr);
				EXPECT_STREQ(text->Name(), "theText");
				EXPECT_EQ(text->Frame(), kind.textFrame);
				EXPECT_EQ(text->TextRect(), kind.textFrame);
				EXPECT_STREQ(text->Text(), kind.text);
				EXPECT_EQ(text->ResizingMode(), B_FOLLOW_NONE);
				EXPECT_EQ(text->Flags(), B_WILL_DRAW);
				EXPECT_EQ(text->ViewColor(), parent->ViewColor());
				EXPECT_FALSE(text->IsEditable());
				EXPECT_FALSE(text->IsSelectable());

				auto* cancel = dynamic_cast<BButton*>(parent->ChildAt(1));
				ASSERT_NE(cancel, nullptr);
				EXPECT_STREQ(cancel->Name(), "cancel");
				EXPECT_STREQ(cancel->Label(), "Cancel");
				EXPECT_EQ(cancel->Frame(), BRect(160, 160, 240, 190));
				EXPECT_EQ(cancel->ResizingMode(), 0x1212u);
				EXPECT_EQ(cancel->Flags(), B_WILL_DRAW | B_NAVIGABLE);
				ASSERT_NE(cancel->Message(), nullptr);
				EXPECT_EQ(cancel->Message()->what, static_cast<uint32>(B_QUIT_REQUESTED));
				EXPECT_FALSE(cancel->HasTarget());
				EXPECT_EQ(cancel->IsEnabled(), !blockInput);
				EXPECT_FALSE(cancel->IsHidden());
				EXPECT_FALSE(cancel->IsDefault());

				auto* bar = dynamic_cast<BStatusBar*>(parent->ChildAt(2));
				ASSERT_NE(bar, nullptr);
				EXPECT_STREQ(bar->Name(), "progress");
				EXPECT_EQ(bar->Frame(), BRect(20, 110, 200, 140));
				EXPECT_STREQ(bar->Label(), "");
				EXPECT_STREQ(bar->TrailingLabel(), "");
				EXPECT_STREQ(bar->Text(), Label("00:02:00").c_str());
				EXPECT_EQ(bar->MaxValue(), 120.0f);
				EXPECT_EQ(bar->CurrentValue(), 0.0f);
			});
			EXPECT_EQ(ref.Messenger().SendMessage(B_QUIT_REQUESTED), B_OK);
			EXPECT_TRUE(Closed(ref));
		}
	}
}

TEST_F(BreakWindowTest, ButtonFollowsTheWindowSizeTenPixelsInFromTheCorner)
{
	WindowRef ref = Open(kKinds[0], false, 60, BRect(10, 20, 410, 320));
	Inspect(ref, [](BWindow& window) {
		BView* cancel = window.FindView("cancel");
		ASSERT_NE(cancel, nullptr);
		EXPECT_EQ(cancel->Frame(), BRect(310, 260, 390, 290));
		EXPECT_EQ(window.FindView("parent")->Frame(), BRect(0, 0, 400, 300));
	});
}

TEST_F(BreakWindowTest, OneSecondBreakEndsFullAfterOneSecondAndReportsItsEnd)
{
	for (const Kind& kind : kKinds) {
		SCOPED_TRACE(kind.name);
		fLog.snapshots.clear();
		WindowRef ref = ShowWatched(kind, false, 1);
		EXPECT_EQ(ReadBar(ref).label, Label("00:00:01"));

		platform::VirtualClock::AdvanceSeconds(1);
		EXPECT_TRUE(Closed(ref));
		// What the window showed as it closed: the bar full, no time left.
		const std::vector<QuitSnapshot> quits = fLog.Snapshots();
		ASSERT_EQ(quits.size(), 1u);
		EXPECT_EQ(quits[0].value, 1.0f);
		EXPECT_EQ(quits[0].max, 1.0f);
		EXPECT_EQ(quits[0].label, Label("00:00:00"));
		EXPECT_EQ(NewMessages(), Received{At(NowSeconds(), kind.closed)});
	}
}

TEST_F(BreakWindowTest, NinetySecondBreakCountsDownOneTickASecond)
{
	for (const Kind& kind : kKinds) {
		SCOPED_TRACE(kind.name);
		WindowRef ref = Open(kind, false, 90);
		QuitSnapshot seen = ReadBar(ref);
		EXPECT_EQ(seen.label, Label("00:01:30"));
		EXPECT_EQ(seen.value, 0.0f);
		EXPECT_EQ(seen.max, 90.0f);
		EXPECT_EQ(FilledWidth(ref), 0);

		platform::VirtualClock::AdvanceSeconds(30);
		seen = ReadBar(ref);
		EXPECT_EQ(seen.label, Label("00:01:00"));
		EXPECT_EQ(seen.value, 30.0f);
		EXPECT_EQ(seen.max, 90.0f);
		// A third of the bar shows filled, and twice that 30 seconds later.
		const int32 third = FilledWidth(ref);
		EXPECT_NEAR(third, 181 / 3, 6);
		platform::VirtualClock::AdvanceSeconds(30);
		EXPECT_NEAR(FilledWidth(ref), 2 * third, 2);
		EXPECT_EQ(ReadBar(ref).label, Label("00:00:30"));

		platform::VirtualClock::AdvanceSeconds(29);
		seen = ReadBar(ref);
		EXPECT_EQ(seen.label, Label("00:00:01"));
		EXPECT_EQ(seen.value, 89.0f);
		EXPECT_TRUE(ref.IsOpen());
		EXPECT_EQ(NewMessages(), Received{});

		platform::VirtualClock::AdvanceSeconds(1);
		EXPECT_TRUE(Closed(ref));
		EXPECT_EQ(NewMessages(), Received{At(NowSeconds(), kind.closed)});
		platform::VirtualClock::AdvanceSeconds(5);
		EXPECT_EQ(NewMessages(), Received{});
	}
}

TEST_F(BreakWindowTest, BlockingBreakIgnoresCancelAndEndsOnlyWithItsCountdown)
{
	for (const Kind& kind : kKinds) {
		SCOPED_TRACE(kind.name);
		const int64 start = NowSeconds();
		WindowRef ref = Open(kind, true, 10);
		EXPECT_EQ(ref.Feel(), B_MODAL_ALL_WINDOW_FEEL);
		Inspect(ref, [](BWindow& window) {
			auto* cancel = dynamic_cast<BButton*>(window.FindView("cancel"));
			ASSERT_NE(cancel, nullptr);
			EXPECT_FALSE(cancel->IsEnabled());
			EXPECT_FALSE(cancel->IsHidden());
		});

		// Clicks, and keys that would press a focused or default button.
		platform::VirtualClock::AdvanceSeconds(3);
		ASSERT_EQ(ref.Click(kCancelCentre), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
		ASSERT_EQ(ref.Key(B_ENTER), B_OK);
		ASSERT_EQ(ref.Key(B_SPACE), B_OK);
		ASSERT_EQ(ref.Key(B_ESCAPE), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
		EXPECT_TRUE(ref.IsOpen());
		EXPECT_EQ(ReadBar(ref).label, Label("00:00:07"));
		EXPECT_EQ(NewMessages(), Received{});

		platform::VirtualClock::AdvanceSeconds(6);
		EXPECT_TRUE(ref.IsOpen());
		EXPECT_EQ(ReadBar(ref).value, 9.0f);
		platform::VirtualClock::AdvanceSeconds(1);
		EXPECT_TRUE(Closed(ref));
		EXPECT_EQ(NewMessages(), Received{At(start + 10, kind.closed)});
	}
}

// Activated, a break that does not block input gives its Cancel the focus,
// and Escape presses it; but not as the window appears, nor a key held down
// since then: a key typed at that moment was meant for another window.
TEST_F(BreakWindowTest, EscapeCancelsABreakThatDoesNotBlockOnceItHasShownAWhile)
{
	for (const Kind& kind : kKinds) {
		SCOPED_TRACE(kind.name);
		const int64 start = NowSeconds();
		WindowRef ref = Open(kind, false, 120);
		ASSERT_EQ(ref.Activate(), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
		Inspect(ref,
		    [](BWindow& window) { EXPECT_EQ(window.CurrentFocus(), window.FindView("cancel")); });

		ASSERT_EQ(ref.Key(B_ESCAPE), B_OK);
		ASSERT_EQ(ref.Key(B_ENTER), B_OK);
		ASSERT_EQ(ref.KeyDown(B_SPACE), B_OK);
		platform::VirtualClock::AdvanceSeconds(1);
		ASSERT_EQ(ref.KeyDown(B_SPACE, 1), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
		EXPECT_TRUE(ref.IsOpen());
		EXPECT_EQ(NewMessages(), Received{});

		ASSERT_EQ(ref.KeyUp(B_SPACE), B_OK);
		ASSERT_EQ(ref.Key(B_ESCAPE), B_OK);
		EXPECT_TRUE(Closed(ref));
		EXPECT_EQ(NewMessages(), Received{At(start + 1, kind.closed)});
	}
}

TEST_F(BreakWindowTest, CancelClosesAtOnceWithTheSameClosedMessageAndNoTickFollows)
{
	for (const Kind& kind : kKinds) {
		SCOPED_TRACE(kind.name);
		const int64 start = NowSeconds();
		fLog.snapshots.clear();
		WindowRef ref = ShowWatched(kind, false, 120);
		platform::VirtualClock::AdvanceSeconds(5);
		EXPECT_EQ(ReadBar(ref).label, Label("00:01:55"));

		// Pressed and released over the button, as a person clicks.
		ASSERT_EQ(ref.MouseMoved(kCancelCentre), B_OK);
		ASSERT_EQ(ref.Click(kCancelCentre), B_OK);
		EXPECT_TRUE(Closed(ref));
		EXPECT_EQ(NewMessages(), Received{At(start + 5, kind.closed)});
		// Closed with the bar where the click found it.
		const std::vector<QuitSnapshot> quits = fLog.Snapshots();
		ASSERT_EQ(quits.size(), 1u);
		EXPECT_EQ(quits[0].value, 5.0f);

		// The runner went with the window: nothing more arrives anywhere.
		platform::VirtualClock::AdvanceSeconds(200);
		EXPECT_EQ(NewMessages(), Received{});
		EXPECT_EQ(fLog.Snapshots().size(), 1u);
		EXPECT_FALSE(platform::headless::FindWindow(kind.title).IsOpen());
	}
}

TEST_F(BreakWindowTest, TickOfTheOtherKindChangesNothing)
{
	for (const Kind& kind : kKinds) {
		SCOPED_TRACE(kind.name);
		WindowRef ref = Open(kind, false, 60);
		platform::VirtualClock::AdvanceSeconds(2);
		for (int i = 0; i < 5; i++)
			ASSERT_EQ(ref.Messenger().SendMessage(kind.otherTick), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
		const QuitSnapshot seen = ReadBar(ref);
		EXPECT_EQ(seen.label, Label("00:00:58"));
		EXPECT_EQ(seen.value, 2.0f);
		EXPECT_TRUE(ref.IsOpen());

		// Its own code, sent by hand, does count.
		ASSERT_EQ(ref.Messenger().SendMessage(kind.tick), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
		EXPECT_EQ(ReadBar(ref).label, Label("00:00:57"));
		EXPECT_EQ(ref.Messenger().SendMessage(B_QUIT_REQUESTED), B_OK);
		EXPECT_TRUE(Closed(ref));
		EXPECT_EQ(NewMessages(), Received{At(NowSeconds(), kind.closed)});
	}
}

TEST_F(BreakWindowTest, TickQueuedBehindTheLastOneAdvancesButDoesNotEndTwice)
{
	for (const Kind& kind : kKinds) {
		SCOPED_TRACE(kind.name);
		fLog.snapshots.clear();
		// Turn the first quit request down, so that a second one would be
		// seen if the stray tick made it.
		fLog.refuse = 1;
		BWindow* window = Watched(kind, false, 2);
		WindowRef ref = platform::headless::FindWindow(window);
		// While the window is hidden its ticks wait in its queue: the last
		// one, and one more behind it, as a runner that had posted before
		// it was deleted would leave it.
		platform::VirtualClock::AdvanceSeconds(2);
		ASSERT_EQ(ref.Messenger().SendMessage(kind.tick), B_OK);
		window->Show();
		ASSERT_TRUE(platform::WaitForIdle());

		ASSERT_TRUE(ref.IsOpen());
		const std::vector<QuitSnapshot> quits = fLog.Snapshots();
		ASSERT_EQ(quits.size(), 1u);
		// The stray tick was handled before the request: the bar cannot go
		// past full, and the label stays at zero.
		EXPECT_EQ(quits[0].value, 2.0f);
		EXPECT_EQ(quits[0].label, Label("00:00:00"));
		const QuitSnapshot seen = ReadBar(ref);
		EXPECT_EQ(seen.value, 2.0f);
		EXPECT_EQ(seen.label, Label("00:00:00"));
		// No runner is left to post more.
		platform::VirtualClock::AdvanceSeconds(10);
		EXPECT_EQ(fLog.Snapshots().size(), 1u);
		EXPECT_EQ(NewMessages(), Received{});

		EXPECT_EQ(ref.Messenger().SendMessage(B_QUIT_REQUESTED), B_OK);
		EXPECT_TRUE(Closed(ref));
		EXPECT_EQ(NewMessages(), Received{At(NowSeconds(), kind.closed)});
	}
}

TEST_F(BreakWindowTest, LengthOfZeroOrLessEndsAsSoonAsTheWindowRuns)
{
	for (const Kind& kind : kKinds) {
		for (int seconds : {0, -1, -3600, INT_MIN}) {
			SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(seconds));
			fLog.snapshots.clear();
			// Blocking: the user would have no other way out.
			WindowRef ref = ShowWatched(kind, true, seconds);
			EXPECT_TRUE(Closed(ref));
			EXPECT_EQ(NewMessages(), Received{At(NowSeconds(), kind.closed)});
			const std::vector<QuitSnapshot> quits = fLog.Snapshots();
			ASSERT_EQ(quits.size(), 1u);
			EXPECT_EQ(quits[0].label, Label("00:00:00"));
			platform::VirtualClock::AdvanceSeconds(3);
			EXPECT_EQ(NewMessages(), Received{});
		}
	}
}

TEST_F(BreakWindowTest, RunnerThatCannotStartEndsTheWindowInsteadOfLeavingItOpen)
{
	for (const Kind& kind : kKinds) {
		SCOPED_TRACE(kind.name);
		platform::FailNextRunners(1);
		WindowRef ref = Open(kind, true, 120);
		EXPECT_TRUE(Closed(ref));
		EXPECT_EQ(NewMessages(), Received{At(NowSeconds(), kind.closed)});

		// The next window, whose runner starts, counts as usual.
		ref = Open(kind, true, 2);
		platform::VirtualClock::AdvanceSeconds(1);
		EXPECT_TRUE(ref.IsOpen());
		platform::VirtualClock::AdvanceSeconds(1);
		EXPECT_TRUE(Closed(ref));
		EXPECT_EQ(NewMessages(), Received{At(NowSeconds(), kind.closed)});
	}
}

TEST_F(BreakWindowTest, BothKindsRunSideBySideWithoutTouchingEachOther)
{
	WindowRef mp = Open(kKinds[0], false, 3);
	WindowRef rb = Open(kKinds[1], true, 5);
	platform::VirtualClock::AdvanceSeconds(3);
	EXPECT_TRUE(Closed(mp));
	EXPECT_EQ(ReadBar(rb).label, Label("00:00:02"));
	EXPECT_EQ(ReadBar(rb).value, 3.0f);
	platform::VirtualClock::AdvanceSeconds(2);
	EXPECT_TRUE(Closed(rb));
	EXPECT_EQ(NewMessages(), (Received{At(3, MSG_MP_WINDOW_CLOSED), At(5, MSG_RB_WINDOW_CLOSED)}));
}

TEST_F(BreakWindowTest, ClosedMessageToATrayViewThatIsGoneIsLostQuietly)
{
	BWindow* window =
	    CreateBreakWindow(BreakKind::kMicroPause, kBreakFrame, false, 1, BMessenger());
	WindowRef ref = platform::headless::FindWindow(window);
	window->Show();
	platform::VirtualClock::AdvanceSeconds(1);
	EXPECT_TRUE(Closed(ref));
	EXPECT_EQ(NewMessages(), Received{});
}

TEST_F(BreakWindowTest, ScreenshotsShowTextButtonAndBarInTheirPlaces)
{
	const std::filesystem::path folder = LW_SCREENSHOT_DIR;
	std::filesystem::create_directories(folder);
	const rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);
	for (const Kind& kind : kKinds) {
		int32 darkEnabled = 0;
		for (bool blockInput : {false, true}) {
			SCOPED_TRACE(std::string(kind.name) + (blockInput ? " blocking" : " floating"));
			WindowRef ref = Open(kind, blockInput, 90);
			platform::VirtualClock::AdvanceSeconds(30);
			const platform::headless::Image image = ref.Pixels();
			ASSERT_FALSE(image.IsEmpty());
			const std::string name =
			    std::string(kind.name) + (blockInput ? "-blocking" : "") + ".png";
			EXPECT_EQ(image.WritePng((folder / name).c_str()), B_OK);

			// The panel shows around the controls; each control draws
			// something of its own within its frame, and nothing outside.
			EXPECT_EQ(image.PixelAt(5, 5), panel);
			EXPECT_EQ(image.PixelAt(245, 105), panel);
			const BRect text = kind.textFrame;
			const BRect inset(text.left + 20, text.top + 10, text.right, text.bottom);
			EXPECT_GT(image.CountColor(panel, text), 0);
			EXPECT_LT(image.CountColor(panel, inset), inset.IntegerWidth() * inset.IntegerHeight());
			const BRect button(160, 160, 240, 190);
			EXPECT_LT(image.CountColor(panel, button), 81 * 31);
			// The label of an enabled button is drawn dark; a disabled one
			// is dimmed.
			int32 dark = 0;
			for (int32 y = 160; y <= 190; y++) {
				for (int32 x = 160; x <= 240; x++) {
					const rgb_color c = image.PixelAt(x, y);
					dark += c.red + c.green + c.blue < 200 ? 1 : 0;
				}
			}
			if (blockInput)
				EXPECT_LT(dark, darkEnabled / 4);
			else
				EXPECT_GT(darkEnabled = dark, 20);
			const BRect bar(20, 110, 200, 140);
			EXPECT_LT(image.CountColor(panel, bar), 181 * 31);
			// Below the controls and right of the bar only the panel shows.
			EXPECT_EQ(image.CountColor(panel, BRect(0, 192, 250, 200)), 251 * 9);
			EXPECT_EQ(image.CountColor(panel, BRect(0, 145, 150, 155)), 151 * 11);

			EXPECT_EQ(ref.Messenger().SendMessage(B_QUIT_REQUESTED), B_OK);
			EXPECT_TRUE(Closed(ref));
		}
	}
}
