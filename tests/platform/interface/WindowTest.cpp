// Windows: their thread, their quit path, the view tree and its drawing.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <AppDefs.h>
#include <Button.h>
#include <View.h>
#include <Window.h>

#include "InterfaceTestSupport.h"

using platform::headless::Image;
using platform::headless::WindowRef;
using test::Record;
using test::RecordingWindow;

namespace {

// Drives real windows through the headless backend and checks what their threads, view trees and
// drawing do. Most tests build a window with its views, show it with ShowAndSettle(), send input
// or messages through the WindowRef, wait for idle, and then look at pixels or recorded entries.
// Once a window is shown, its hooks run on its own thread, so a test locks the window before it
// touches state those hooks write. The recording lists and counters belong to the tests and have
// to outlive the windows that write to them.
const rgb_color kRed = make_color(255, 0, 0);
const rgb_color kBlue = make_color(0, 0, 255);
const rgb_color kGreen = make_color(0, 200, 0);

// A view that writes what happens to it into a shared list.
class TracingView : public BView {
public:
	TracingView(
	    BRect frame, const char* name, std::vector<std::string>* trace, uint32 flags = B_WILL_DRAW)
	    : BView(frame, name, B_FOLLOW_NONE, flags), fTrace(trace)
	{
	}
	void AttachedToWindow() override { fTrace->push_back(std::string("attached ") + Name()); }
	void AllAttached() override { fTrace->push_back(std::string("all attached ") + Name()); }
	void DetachedFromWindow() override { fTrace->push_back(std::string("detached ") + Name()); }
	void Draw(BRect) override { fTrace->push_back(std::string("draw ") + Name()); }
	// The entry holds the point in the view's own coordinates, cut to whole numbers, and the
	// buttons as GetMouse() reports them. A press at (5, 6) with the secondary button reads "down
	// inner 5,6 buttons 2" for a view named inner.
	void MouseDown(BPoint where) override
	{
		uint32 buttons = 0;
		GetMouse(nullptr, &buttons, true);
		fTrace->push_back(std::string("down ") + Name() + " " + std::to_string(int(where.x)) + "," +
		                  std::to_string(int(where.y)) + " buttons " + std::to_string(buttons));
		fDownThread = find_thread(nullptr);
	}
	void MouseUp(BPoint) override { fTrace->push_back(std::string("up ") + Name()); }

	// Stays -1 until a press arrives, so a view that was never pressed cannot match a real thread.
	thread_id fDownThread = -1;

private:
	// Not owned. The view writes to it even while its window is closing, through
	// DetachedFromWindow().
	std::vector<std::string>* fTrace;
};

// Counts the messages of one code that reach a window.
class CountingWindow : public BWindow {
public:
	CountingWindow(const char* title, std::atomic<int32>* count)
	    : BWindow(BRect(10, 10, 109, 109), title, B_TITLED_WINDOW, 0), fCount(count)
	{
	}
	void MessageReceived(BMessage* message) override
	{
		// Other messages must go on to BWindow, which handles what this class does not count.
		if (message->what == 'tick')
			fCount->fetch_add(1);
		else
			BWindow::MessageReceived(message);
	}

private:
	// Atomic because the window's thread adds to it while the test thread reads it without a lock.
	std::atomic<int32>* fCount;
};

bool Contains(const std::vector<std::string>& trace, const std::string& entry)
{
	return std::find(trace.begin(), trace.end(), entry) != trace.end();
}

} // namespace

TEST(Window, ConstructionKeepsWhatItWasGiven)
{
	const uint32 flags = B_NOT_RESIZABLE | B_NOT_CLOSABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE |
	                     B_ASYNCHRONOUS_CONTROLS;
	// Pins the combined number itself. The Flags() check below compares against the same constants
	// and would pass even if one of them changed value.
	EXPECT_EQ(flags, 0x84062u);
	EXPECT_EQ(B_FOLLOW_LEFT | B_FOLLOW_TOP, 0x1212u);
	BWindow* window = new BWindow(BRect(386.5, 283.5, 636.5, 483.5), "MicroPause Status",
	    B_TITLED_WINDOW, flags, B_CURRENT_WORKSPACE);
	EXPECT_STREQ(window->Title(), "MicroPause Status");
	EXPECT_EQ(window->Flags(), flags);
	EXPECT_EQ(window->Type(), B_TITLED_WINDOW);
	EXPECT_EQ(window->Feel(), B_NORMAL_WINDOW_FEEL);
	// Bounds start at zero whatever the position: 636.5 - 386.5 gives 250 and 483.5 - 283.5 gives
	// 200.
	EXPECT_EQ(window->Bounds(), BRect(0, 0, 250, 200));
	EXPECT_TRUE(window->IsHidden());
	EXPECT_EQ(window->SetFeel(B_MODAL_ALL_WINDOW_FEEL), B_OK);
	EXPECT_EQ(window->Feel(), B_MODAL_ALL_WINDOW_FEEL);
	EXPECT_TRUE(window->QuitRequested());
	// The backend knows a window from its construction on, so it is open here although it has not
	// been shown.
	WindowRef ref = platform::headless::FindWindow(window);
	ASSERT_TRUE(ref.IsOpen());
	EXPECT_FALSE(ref.IsShown());
	EXPECT_EQ(ref.Feel(), B_MODAL_ALL_WINDOW_FEEL);
	// A window that never ran is deleted at once by Quit().
	window->Lock();
	window->Quit();
	EXPECT_FALSE(ref.IsOpen());
}

TEST(Window, QuitRequestedRunsTheDestructorOnTheWindowsThread)
{
	Record record;
	std::atomic<thread_id> destroyedOn{-1};
	RecordingWindow* window = new RecordingWindow("Quitting", &record, &destroyedOn);
	std::vector<std::string> trace;
	window->AddChild(new TracingView(BRect(0, 0, 10, 10), "child", &trace));
	WindowRef ref = test::ShowAndSettle(window);
	// Read while the window still exists; once it has closed, the pointer may no longer be used.
	thread_id windowThread = window->Thread();
	ASSERT_GT(windowThread, 0);
	EXPECT_NE(windowThread, find_thread(nullptr));
	// The request goes through the window's message queue, so its own thread handles it and not
	// the test's.
	ASSERT_EQ(ref.Messenger().SendMessage(B_QUIT_REQUESTED), B_OK);
	ASSERT_TRUE(platform::headless::WaitUntilClosed(ref));
	EXPECT_EQ(destroyedOn.load(), windowThread);
	// The window detached its views before it deleted them.
	EXPECT_TRUE(Contains(trace, "detached child"));
}

TEST(Window, MessagesPostedBeforeShowWaitForIt)
{
	platform::ScopedVirtualClock clock;
	std::atomic<int32> count{0};
	CountingWindow* window = new CountingWindow("Waiting", &count);
	BMessenger messenger(window);
	for (int i = 0; i < 3; i++)
		ASSERT_EQ(messenger.SendMessage('tick'), B_OK);
	// Succeeds with three messages still queued: a window that has not been shown does not count
	// as busy.
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(count.load(), 0);
	WindowRef ref = test::ShowAndSettle(window);
	EXPECT_EQ(count.load(), 3);
	EXPECT_TRUE(ref.IsShown());
	EXPECT_TRUE(test::CloseWindow(ref));
}

TEST(Window, QuitRequestedAnsweringFalseKeepsTheWindow)
{
	class Stubborn : public BWindow {
	public:
		Stubborn() : BWindow(BRect(0, 0, 50, 50), "Stubborn", B_TITLED_WINDOW, 0) {}
		bool QuitRequested() override { return fMayQuit.load(); }
		// The test sets this while the window's thread may be reading it, hence the atomic.
		std::atomic<bool> fMayQuit{false};
	};
	Stubborn* window = new Stubborn;
	WindowRef ref = test::ShowAndSettle(window);
	ASSERT_EQ(ref.Messenger().SendMessage(B_QUIT_REQUESTED), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_TRUE(ref.IsOpen());
	// Closing asks QuitRequested() again, so without this the window would refuse and stay open.
	window->fMayQuit = true;
	EXPECT_TRUE(test::CloseWindow(ref));
}

TEST(Window, ViewTreeOrderHooksAndLookup)
{
	std::vector<std::string> trace;
	BWindow* window = new BWindow(BRect(0, 0, 199, 199), "Tree", B_TITLED_WINDOW, 0);
	TracingView* parent = new TracingView(BRect(0, 0, 100, 100), "parent", &trace);
	TracingView* first = new TracingView(BRect(0, 0, 10, 10), "first", &trace);
	TracingView* second = new TracingView(BRect(20, 0, 30, 10), "second", &trace);
	parent->AddChild(first);
	parent->AddChild(second);
	// Joining views to each other calls no hooks; those wait until the tree enters a window.
	EXPECT_TRUE(trace.empty());
	window->AddChild(parent);
	// AttachedToWindow() runs from the parent down to its children, AllAttached() from the
	// children up. A view can therefore rely on its children being attached by the time its own
	// AllAttached() runs.
	const std::vector<std::string> attached = {"attached parent", "attached first",
	    "attached second", "all attached first", "all attached second", "all attached parent"};
	EXPECT_EQ(trace, attached);
	EXPECT_EQ(window->ChildAt(0), parent);
	EXPECT_EQ(window->CountChildren(), 1);
	EXPECT_EQ(parent->CountChildren(), 2);
	EXPECT_EQ(parent->ChildAt(0), first);
	EXPECT_EQ(parent->ChildAt(1), second);
	EXPECT_EQ(first->NextSibling(), second);
	EXPECT_EQ(second->Parent(), parent);
	EXPECT_EQ(second->Window(), window);
	EXPECT_EQ(second->Looper(), window);
	EXPECT_EQ(window->FindView("second"), second);
	EXPECT_EQ(window->FindView("nothing"), nullptr);
	// The point lies in both parent and second, and the lookup returns the deeper view.
	EXPECT_EQ(window->FindView(BPoint(25, 5)), second);

	// A view in a window is one of its handlers: messengers reach it.
	EXPECT_TRUE(BMessenger(second).IsValid());

	trace.clear();
	EXPECT_TRUE(second->RemoveSelf());
	EXPECT_EQ(trace, std::vector<std::string>{"detached second"});
	EXPECT_EQ(second->Window(), nullptr);
	EXPECT_EQ(second->Parent(), nullptr);
	EXPECT_EQ(parent->CountChildren(), 1);
	EXPECT_FALSE(BMessenger(second).IsValid());
	// A removed view belongs to the caller again. The window will not delete it, while parent and
	// first go with the window.
	delete second;
	window->Lock();
	window->Quit();
}

TEST(Window, RedrawFillsAViewsColourInsideItsBoundsOnly)
{
	// Edges are inclusive, so this frame is 100 by 80 pixels.
	BWindow* window = new BWindow(BRect(100, 100, 199, 179), "Paint", B_TITLED_WINDOW, 0);
	BView* back = new BView(window->Bounds(), "back", B_FOLLOW_NONE, 0);
	back->SetViewColor(kBlue);
	BView* square = new BView(BRect(10, 20, 29, 49), "square", B_FOLLOW_NONE, B_WILL_DRAW);
	square->SetViewColor(kRed);
	// A child reaching outside its parent is cut at the parent's edge.
	BView* spill = new BView(BRect(15, 25, 40, 40), "spill", B_FOLLOW_NONE, 0);
	spill->SetViewColor(kGreen);
	back->AddChild(square);
	square->AddChild(spill);
	window->AddChild(back);
	WindowRef ref = test::ShowAndSettle(window);
	Image image = ref.Pixels();
	ASSERT_EQ(image.Width(), 100);
	ASSERT_EQ(image.Height(), 80);
	// square covers (10, 20)-(29, 49): 20 x 30; spill covers its part
	// (25, 45)-(29, 49) in window coordinates.
	const int32 spillPixels = 5 * 5;
	// The child paints over its parent, so its 25 pixels are taken from the square's 600, leaving
	// 575.
	EXPECT_EQ(image.CountColor(kRed), 20 * 30 - spillPixels);
	EXPECT_EQ(image.CountColor(kGreen), spillPixels);
	EXPECT_EQ(image.CountColor(kGreen, BRect(30, 0, 99, 79)), 0);
	// The spill lies wholly inside the square, so only the square's 600 pixels are missing from
	// the 8000 of the background.
	EXPECT_EQ(image.CountColor(kBlue), 100 * 80 - 20 * 30);
	// These four points straddle the edges: the square's first and last columns, 10 and 29, belong
	// to it, while columns 9 and 30 do not.
	EXPECT_EQ(image.PixelAt(10, 20), kRed);
	EXPECT_EQ(image.PixelAt(9, 20), kBlue);
	EXPECT_EQ(image.PixelAt(29, 49), kGreen);
	EXPECT_EQ(image.PixelAt(30, 49), kBlue);
	EXPECT_TRUE(test::CloseWindow(ref));
}

TEST(Window, InvalidateRedrawsBeforeTheWindowIdles)
{
	class Painter : public BView {
	public:
		Painter() : BView(BRect(0, 0, 39, 39), "painter", B_FOLLOW_NONE, B_WILL_DRAW) {}
		// Runs on the window's thread, so the test reads and writes fColor and fDraws with the
		// window locked.
		void Draw(BRect) override
		{
			SetHighColor(fColor);
			FillRect(BRect(5, 5, 14, 14));
			SetHighColor(kBlue);
			StrokeLine(BPoint(0, 39), BPoint(39, 39));
			fDraws++;
		}
		rgb_color fColor = kRed;
		int32 fDraws = 0;
	};
	BWindow* window = new BWindow(BRect(0, 0, 39, 39), "Invalidate", B_TITLED_WINDOW, 0);
	Painter* painter = new Painter;
	painter->SetViewColor(make_color(255, 255, 255));
	window->AddChild(painter);
	WindowRef ref = test::ShowAndSettle(window);
	// The rectangle from 5 to 14 covers 10 by 10 pixels, and the line from 0 to 39 includes both
	// end points, which makes 40.
	EXPECT_EQ(ref.Pixels().CountColor(kRed), 100);
	EXPECT_EQ(ref.Pixels().CountColor(kBlue), 40);
	int32 presents = ref.Presents();
	// Holding the lock keeps the window's thread from drawing between these calls, so both
	// invalidations are pending before a redraw can start.
	ASSERT_TRUE(window->Lock());
	int32 draws = painter->fDraws;
	painter->fColor = kGreen;
	painter->Invalidate();
	// This area lies inside the one already invalidated, so it must not cost a second redraw.
	painter->Invalidate(BRect(0, 0, 5, 5));
	window->Unlock();
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(ref.Pixels().CountColor(kGreen), 100);
	EXPECT_EQ(ref.Pixels().CountColor(kRed), 0);
	// Both invalidations were served by one redraw.
	ASSERT_TRUE(window->Lock());
	EXPECT_EQ(painter->fDraws, draws + 1);
	window->Unlock();
	EXPECT_EQ(ref.Presents(), presents + 1);
	EXPECT_TRUE(test::CloseWindow(ref));
}

TEST(Window, HiddenViewsNeitherDrawNorTakeTheMouse)
{
	std::vector<std::string> trace;
	BWindow* window = new BWindow(BRect(0, 0, 99, 99), "Hidden", B_TITLED_WINDOW, 0);
	TracingView* under = new TracingView(BRect(0, 0, 99, 99), "under", &trace);
	TracingView* over = new TracingView(BRect(0, 0, 49, 49), "over", &trace);
	over->SetViewColor(kRed);
	under->AddChild(over);
	window->AddChild(under);
	over->Hide();
	EXPECT_TRUE(over->IsHidden());
	WindowRef ref = test::ShowAndSettle(window);
	EXPECT_EQ(ref.Pixels().CountColor(kRed), 0);
	// The point lies inside the hidden view's frame, so the press must fall through to the view
	// below it.
	ASSERT_EQ(ref.Click(BPoint(10, 10)), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	ASSERT_TRUE(window->Lock());
	EXPECT_FALSE(Contains(trace, "draw over"));
	EXPECT_TRUE(Contains(trace, "down under 10,10 buttons 1"));
	// Showing the view is enough to get it painted; the test makes no Invalidate() call.
	over->Show();
	window->Unlock();
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(ref.Pixels().CountColor(kRed), 50 * 50);
	EXPECT_TRUE(test::CloseWindow(ref));
}

TEST(Window, MouseGoesToTheViewUnderThePointWithItsButtons)
{
	std::vector<std::string> trace;
	BWindow* window = new BWindow(BRect(300, 200, 399, 299), "Mouse", B_TITLED_WINDOW, 0);
	TracingView* outer = new TracingView(BRect(10, 10, 89, 89), "outer", &trace);
	TracingView* inner = new TracingView(BRect(20, 20, 39, 39), "inner", &trace);
	outer->AddChild(inner);
	window->AddChild(outer);
	// The offsets add up through the tree: 300 + 10 + 20 gives 330 and 200 + 10 + 20 gives 230.
	// This already works before the window is shown.
	EXPECT_EQ(inner->ConvertToScreen(BPoint(0, 0)), BPoint(330, 230));
	EXPECT_EQ(inner->ConvertFromScreen(BPoint(330, 230)), BPoint(0, 0));
	EXPECT_EQ(inner->ConvertToParent(BPoint(1, 2)), BPoint(21, 22));
	WindowRef ref = test::ShowAndSettle(window);
	// Click() takes window coordinates. Inner begins at (30, 30) in the window, so it sees this
	// press at (5, 6); the next click misses inner and reaches outer, also as (5, 5).
	ASSERT_EQ(ref.Click(BPoint(35, 36), B_SECONDARY_MOUSE_BUTTON), B_OK);
	ASSERT_EQ(ref.Click(BPoint(15, 15), B_PRIMARY_MOUSE_BUTTON | B_SECONDARY_MOUSE_BUTTON), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	ASSERT_TRUE(window->Lock());
	std::vector<std::string> expected = {
	    "down inner 5,6 buttons 2", "up inner", "down outer 5,5 buttons 3", "up outer"};
	std::vector<std::string> mouse;
	for (const std::string& entry : trace) {
		// A match at position 0 means the entry starts with that word. Attach and draw entries are
		// skipped, as the test makes no claim about their order.
		if (entry.rfind("down", 0) == 0 || entry.rfind("up", 0) == 0)
			mouse.push_back(entry);
	}
	EXPECT_EQ(mouse, expected);
	EXPECT_EQ(inner->fDownThread, window->Thread());
	window->Unlock();
	EXPECT_TRUE(test::CloseWindow(ref));
}

TEST(Window, AModalAllWindowBlocksInputToTheOthers)
{
	std::vector<std::string> trace;
	BWindow* normal = new BWindow(BRect(0, 0, 99, 99), "Behind", B_TITLED_WINDOW, 0);
	normal->AddChild(new TracingView(BRect(0, 0, 99, 99), "behind", &trace));
	WindowRef normalRef = test::ShowAndSettle(normal);
	BWindow* modal = new BWindow(BRect(0, 0, 99, 99), "Modal", B_TITLED_WINDOW, 0);
	modal->SetFeel(B_MODAL_ALL_WINDOW_FEEL);
	// Each window writes from its own thread, so each gets its own list, read under that window's
	// lock.
	std::vector<std::string> modalTrace;
	modal->AddChild(new TracingView(BRect(0, 0, 99, 99), "modal", &modalTrace));
	WindowRef modalRef = test::ShowAndSettle(modal);
	// A blocked click still returns B_OK. The block shows only in the entry missing from the
	// view's list.
	ASSERT_EQ(normalRef.Click(BPoint(5, 5)), B_OK);
	ASSERT_EQ(modalRef.Click(BPoint(5, 5)), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	ASSERT_TRUE(normal->Lock());
	EXPECT_FALSE(Contains(trace, "down behind 5,5 buttons 1"));
	normal->Unlock();
	ASSERT_TRUE(modal->Lock());
	EXPECT_TRUE(Contains(modalTrace, "down modal 5,5 buttons 1"));
	modal->Unlock();
	// Once the modal window is gone, the other answers again.
	EXPECT_TRUE(test::CloseWindow(modalRef));
	// The same click as before; since its entry was absent until now, finding it below proves that
	// this second one arrived.
	ASSERT_EQ(normalRef.Click(BPoint(5, 5)), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	ASSERT_TRUE(normal->Lock());
	EXPECT_TRUE(Contains(trace, "down behind 5,5 buttons 1"));
	normal->Unlock();
	EXPECT_TRUE(test::CloseWindow(normalRef));
}

TEST(Window, FramesFromTheBackendMoveAndResize)
{
	class Framed : public BWindow {
	public:
		Framed() : BWindow(BRect(0, 0, 99, 49), "Framed", B_TITLED_WINDOW, 0) {}
		void FrameMoved(BPoint where) override { fMoved = where; }
		void FrameResized(float width, float height) override { fResized = BPoint(width, height); }
		BPoint fMoved;
		BPoint fResized;
	};
	Framed* window = new Framed;
	BView* follower = new BView(BRect(0, 0, 99, 49), "all", B_FOLLOW_ALL, 0);
	BView* right = new BView(BRect(90, 0, 99, 9), "right", B_FOLLOW_RIGHT | B_FOLLOW_TOP, 0);
	window->AddChild(follower);
	window->AddChild(right);
	WindowRef ref = test::ShowAndSettle(window);
	// The test plays the backend's part by sending these messages itself, one for the new position
	// and one for the new size.
	BMessage moved(B_WINDOW_MOVED);
	moved.AddPoint("where", BPoint(40, 30));
	BMessage resized(B_WINDOW_RESIZED);
	// Width and height are right minus left and bottom minus top, so 149 by 79 means 150 by 80
	// pixels.
	resized.AddFloat("width", 149);
	resized.AddFloat("height", 79);
	ASSERT_EQ(ref.Messenger().SendMessage(&moved), B_OK);
	ASSERT_EQ(ref.Messenger().SendMessage(&resized), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	ASSERT_TRUE(window->Lock());
	// The size is added to the moved corner: 40 + 149 gives 189 and 30 + 79 gives 109.
	EXPECT_EQ(window->Frame(), BRect(40, 30, 189, 109));
	EXPECT_EQ(window->fMoved, BPoint(40, 30));
	EXPECT_EQ(window->fResized, BPoint(149, 79));
	EXPECT_EQ(follower->Frame(), BRect(0, 0, 149, 79));
	// The window grew by 50 across, so 90 to 99 becomes 140 to 149, while following the top keeps
	// the rows at 0 to 9.
	EXPECT_EQ(right->Frame(), BRect(140, 0, 149, 9));
	window->Unlock();
	EXPECT_EQ(ref.Pixels().Width(), 150);
	EXPECT_EQ(ref.Pixels().Height(), 80);
	EXPECT_TRUE(test::CloseWindow(ref));
}
