// Alerts: real windows whose buttons answer, waited on with Go().
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <Alert.h>
#include <Button.h>
#include <Invoker.h>
#include <Looper.h>
#include <MessageRunner.h>
#include <TextView.h>

#include <interface/Backend.h>

#include "AlertGuard.h"
#include "InterfaceTestSupport.h"

using platform::headless::WindowRef;
using test::Record;
using test::RecordingWindow;

namespace {

// Runs Go() on a thread of its own and hands back the answer.
std::future<int32> GoOnAThread(BAlert* alert)
{
	// The async policy forces a thread; a deferred task would not start before get(), and Ready()
	// would never turn true. The future's destructor waits for the task, so an alert has to be
	// answered before its future goes out of scope.
	return std::async(std::launch::async, [alert] { return alert->Go(); });
}

bool Ready(std::future<int32>& answer)
{
	// A wait of zero only looks: it neither blocks nor uses up the result, so get() can still be
	// called afterwards.
	return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

TEST(Alert, GoBlocksUntilAButtonIsPressedAndReturnsItsIndex)
{
	struct Case {
		int32 index;
	};
	for (Case c : {Case{0}, Case{1}}) {
		SCOPED_TRACE(c.index);
		BAlert* alert = new BAlert("about", "Time for a Micro Pause", "Cancel", "Ok", nullptr,
		    B_WIDTH_AS_USUAL, B_INFO_ALERT);
		alert->SetFeel(B_MODAL_ALL_WINDOW_FEEL);
		// Taken while the alert pointer is surely valid. Once Go() runs on the other thread, an
		// answer disposes of the alert, and only the reference may still be asked about it.
		WindowRef window = platform::headless::FindWindow(alert);
		std::future<int32> answer = GoOnAThread(alert);
		ASSERT_TRUE(platform::headless::WaitUntilShown(window));
		ASSERT_TRUE(platform::WaitForIdle());
		EXPECT_EQ(platform::headless::FindWindow("about"), window);
		EXPECT_TRUE(window.IsAlert());
		EXPECT_EQ(window.Feel(), B_MODAL_ALL_WINDOW_FEEL);
		EXPECT_EQ(window.Choices(), (std::vector<BString>{"Cancel", "Ok"}));
		EXPECT_FALSE(Ready(answer));
		ASSERT_EQ(platform::headless::AnswerAlert("about", c.index), B_OK);
		ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
		EXPECT_EQ(answer.get(), c.index);
		// The alert disposed of itself before Go() returned.
		EXPECT_FALSE(window.IsOpen());
		EXPECT_FALSE(platform::headless::FindWindow("about").IsOpen());
	}
}

// The guard, on the virtual clock: what the user does (and what the display
// says of the alert) at which moment after the alert showed, and which
// answer (if any) Go() returns.
TEST(Alert, AnswersOnlyKeysAndClicksMeantForItAfterItsQuietTime)
{
	// kKeyDown and kPressOk leave the key or the mouse button down until kKeyUp or kReleaseOk,
	// which lets a press begin inside the quiet time and end after it.
	enum Action {
		kKey,
		kKeyDown,
		kKeyUp,
		kRepeat,
		kClickOk,
		kPressOk,
		kReleaseOk,
		kClose,
		kMapped,     // the display mapped it and tells of its first frame later
		kMappedOnly, // the display mapped it and tells no more
		kFirstFrame, // its first frame since the map is on screen
	};
	struct Step {
		// Counted from the showing, not from the step before, so the steps of a case must be in
		// rising order; two steps may share a moment.
		int64 ms; // after the alert showed
		Action action;
		char key;
	};
	struct Case {
		const char* name;
		// A null second button makes an alert of one button, which then is also the one that the
		// Ok actions hit.
		const char* buttons[2];
		std::vector<Step> steps;
		// -2 is free for this use because a button gives 0 or more and an alert closed unanswered
		// gives -1.
		int32 answer; // -2: still waiting after the last step
	};
	// The quiet time ends after 700 ms and by 800 ms, counted from the first frame if one is told:
	// a frame at 300 ms refuses the click at 1000 and takes the one at 1100. If the promised frame
	// never comes, the click at 1700 is refused and the one at 1800 taken, so the wait for it ends
	// by itself after about a second. Mapping again starts the count anew.
	const Case cases[] = {
	    {"Return at once", {"Cancel", "Ok"}, {{0, kKey, B_ENTER}}, -2},
	    {"Return at 700 ms", {"Cancel", "Ok"}, {{700, kKey, B_ENTER}}, -2},
	    {"Return at 800 ms", {"Cancel", "Ok"}, {{700, kKey, B_ENTER}, {800, kKey, B_ENTER}}, 1},
	    {"Escape at 800 ms", {"Cancel", "Ok"}, {{0, kKey, B_ESCAPE}, {800, kKey, B_ESCAPE}}, 0},
	    {"Escape on a notice", {"I Love BeOS!", nullptr}, {{800, kKey, B_ESCAPE}}, 0},
	    {"Return on a notice", {"I Love BeOS!", nullptr}, {{800, kKey, B_ENTER}}, 0},
	    {"a key held from before", {"Cancel", "Ok"},
	        {{800, kRepeat, B_ENTER}, {900, kRepeat, B_ENTER}, {3000, kRepeat, B_ENTER}}, -2},
	    {"let go, then pressed again", {"Cancel", "Ok"},
	        {{800, kRepeat, B_ENTER}, {900, kKeyUp, B_ENTER}, {1000, kKey, B_ENTER}}, 1},
	    {"pressed too soon and held", {"Cancel", "Ok"},
	        {{700, kKeyDown, B_ENTER}, {800, kRepeat, B_ENTER}, {1500, kRepeat, B_ENTER}}, -2},
	    {"a click on Ok at 100 ms", {"Cancel", "Ok"}, {{100, kClickOk, 0}}, -2},
	    {"a click on Ok at 800 ms", {"Cancel", "Ok"}, {{100, kClickOk, 0}, {800, kClickOk, 0}}, 1},
	    {"pressed too soon, let go later", {"Cancel", "Ok"},
	        {{700, kPressOk, 0}, {800, kReleaseOk, 0}}, -2},
	    {"the close control at 100 ms", {"Cancel", "Ok"}, {{100, kClose, 0}}, -2},
	    {"the close control at 800 ms", {"Cancel", "Ok"}, {{800, kClose, 0}}, 0},
	    {"the close control on a notice", {"I Love BeOS!", nullptr}, {{800, kClose, 0}}, 0},
	    {"the first frame at 300 ms", {"Cancel", "Ok"},
	        {{0, kMapped, 0}, {300, kFirstFrame, 0}, {1000, kClickOk, 0}, {1100, kClickOk, 0}}, 1},
	    {"the first frame at once", {"Cancel", "Ok"},
	        {{0, kMapped, 0}, {0, kFirstFrame, 0}, {700, kClickOk, 0}, {800, kClickOk, 0}}, 1},
	    {"a click before the first frame", {"Cancel", "Ok"},
	        {{0, kMapped, 0}, {900, kClickOk, 0}, {950, kFirstFrame, 0}, {1650, kKey, B_ENTER},
	            {1750, kKey, B_ENTER}},
	        1},
	    {"a first frame that never comes", {"Cancel", "Ok"},
	        {{0, kMapped, 0}, {1700, kClickOk, 0}, {1800, kClickOk, 0}}, 1},
	    {"mapped late, no frame told", {"Cancel", "Ok"},
	        {{200, kMappedOnly, 0}, {900, kKey, B_ENTER}, {1000, kKey, B_ENTER}}, 1},
	    {"mapped again", {"Cancel", "Ok"},
	        {{0, kMapped, 0}, {100, kFirstFrame, 0}, {900, kMapped, 0}, {1000, kFirstFrame, 0},
	            {1700, kClickOk, 0}, {1800, kClickOk, 0}},
	        1},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// Each case needs a clock of its own, made before the alert, because the steps below are
		// reckoned from a clock that reads 0 when the alert shows.
		platform::ScopedVirtualClock clock;
		BAlert* alert = new BAlert("guarded", "Want to ShutDown now? ", c.buttons[0], c.buttons[1]);
		alert->SetFeel(B_MODAL_ALL_WINDOW_FEEL);
		const BButton* last = alert->ButtonAt(alert->CountButtons() - 1);
		// The middle of the last button, read before Go() starts, since the alert must not be
		// touched once it may have been answered.
		const BPoint ok((last->Frame().left + last->Frame().right) / 2,
		    (last->Frame().top + last->Frame().bottom) / 2);
		WindowRef window = platform::headless::FindWindow(alert);
		std::future<int32> answer = GoOnAThread(alert);
		ASSERT_TRUE(platform::headless::WaitUntilShown(window));
		ASSERT_TRUE(platform::WaitForIdle());
		for (const Step& step : c.steps) {
			// This check proves the refusals inside a case: when two clicks on Ok would both give
			// 1, only the alert still waiting before the second shows that the first was refused.
			ASSERT_FALSE(Ready(answer)) << "answered before " << step.ms << " ms";
			// Advance takes a distance in microseconds: from 700 ms to a step at 800 ms it is
			// 800000 - 700000 = 100000.
			platform::VirtualClock::Advance(step.ms * 1000 - platform::VirtualClock::Now());
			switch (step.action) {
				case kKey:
					window.Key(step.key);
					break;
				case kKeyDown:
					window.KeyDown(step.key);
					break;
				case kKeyUp:
					window.KeyUp(step.key);
					break;
				case kRepeat:
					// The 1 marks a repeat of a key already down, as against the fresh press of
					// kKeyDown. Repeats alone never answer, not even at 3000 ms; the key has to be
					// let go and pressed again.
					window.KeyDown(step.key, 1);
					break;
				case kClickOk:
					window.Click(ok);
					break;
				case kPressOk:
					window.MouseDown(ok);
					break;
				case kReleaseOk:
					window.MouseUp(ok);
					break;
				case kClose:
					window.Close();
					break;
				case kMapped:
				case kMappedOnly: {
					BMessage mapped(platform::kWindowShown);
					mapped.AddInt64("when", system_time());
					// The flag is all that differs between the two actions. True makes the alert
					// wait for its first frame; false starts the quiet time at the map, so that
					// after a map at 200 ms Return is refused at 900 and taken at 1000.
					mapped.AddBool("frame", step.action == kMapped);
					alert->PostMessage(&mapped);
					break;
				}
				case kFirstFrame: {
					BMessage drawn(platform::kFirstFrameShown);
					drawn.AddInt64("when", system_time());
					alert->PostMessage(&drawn);
					break;
				}
			}
			// The step has to be handled before the clock moves on, or a click made at 700 ms
			// could be judged at the time of the next step.
			ASSERT_TRUE(platform::WaitForIdle());
		}
		// AnswerAlert is not held back by the quiet time: in "Return at once" the clock still
		// stands at 0 here. The answer also ends the thread in Go(), which the future's destructor
		// would otherwise wait for.
		if (c.answer == -2) {
			EXPECT_FALSE(Ready(answer));
			EXPECT_TRUE(window.IsOpen());
			// What was refused left the alert whole: a deliberate answer works.
			ASSERT_EQ(platform::headless::AnswerAlert("guarded", 0), B_OK);
			ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
			EXPECT_EQ(answer.get(), 0);
			continue;
		}
		ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
		EXPECT_EQ(answer.get(), c.answer);
		// The next case opens an alert of the same title, and AnswerAlert looks alerts up by
		// title, so this one has to be gone first.
		EXPECT_TRUE(platform::headless::WaitUntilClosed(window));
	}
}

TEST(Alert, ShortcutsPressTheirButtonAfterTheQuietTime)
{
	platform::ScopedVirtualClock clock;
	BAlert* alert = new BAlert("shortcut", "Text", "Cancel", "Ok", "Later");
	alert->SetShortcut(2, B_ESCAPE);
	alert->SetShortcut(1, 'o');
	EXPECT_EQ(alert->Shortcut(2), B_ESCAPE);
	std::future<int32> answer = GoOnAThread(alert);
	WindowRef window = platform::headless::WaitForWindow("shortcut");
	ASSERT_TRUE(platform::WaitForIdle());
	ASSERT_EQ(window.Key('o'), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_FALSE(Ready(answer));
	// Exactly the quiet time is enough; the key after it counts at the boundary itself.
	platform::VirtualClock::Advance(platform::AlertGuard::kQuietTime);
	// A set shortcut wins over Escape's own button.
	ASSERT_EQ(window.Key(B_ESCAPE), B_OK);
	ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
	// Without the set shortcut Escape would give 0, for "Cancel". That the answer is not 1 shows
	// that the early 'o' was dropped, not kept for later.
	EXPECT_EQ(answer.get(), 2);
}

TEST(Alert, GoWithoutAnInvokerReturnsAtOnce)
{
	BAlert* alert = new BAlert("about box", "Lullaway 1.0", "I Love BeOS!", nullptr, nullptr,
	    B_WIDTH_AS_USUAL, B_INFO_ALERT);
	EXPECT_EQ(alert->Feel(), B_MODAL_APP_WINDOW_FEEL);
	// The argument picks the Go() that returns a status at once; the one without arguments waits
	// and returns a button's index. From here on the alert is reached through its window reference
	// only.
	EXPECT_EQ(alert->Go(nullptr), B_OK);
	WindowRef window = platform::headless::WaitForWindow("about box");
	ASSERT_TRUE(window.IsOpen());
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(window.Choices(), std::vector<BString>{"I Love BeOS!"});
	ASSERT_EQ(platform::headless::AnswerAlert("about box", 0), B_OK);
	EXPECT_TRUE(platform::headless::WaitUntilClosed(window));
}

TEST(Alert, GoWithAnInvokerSendsTheIndexInWhich)
{
	Record record;
	RecordingWindow* target = new RecordingWindow("Invoked", &record);
	WindowRef targetRef = test::ShowAndSettle(target);
	BAlert* alert = new BAlert("ask", "Text", "One", "Two", "Three", B_WIDTH_FROM_WIDEST);
	EXPECT_EQ(alert->CountButtons(), 3);
	// The labels differ in length, so equal widths come from B_WIDTH_FROM_WIDEST. The buttons are
	// read before Go(), while the alert cannot have been answered yet.
	EXPECT_EQ(alert->ButtonAt(0)->Frame().Width(), alert->ButtonAt(2)->Frame().Width());
	EXPECT_EQ(alert->Go(new BInvoker(new BMessage('answ'), target)), B_OK);
	WindowRef window = platform::headless::WaitForWindow("ask");
	ASSERT_TRUE(platform::WaitForIdle());
	// One past the last button, 2. The refused index leaves the alert open, so the answer after it
	// still finds it.
	ASSERT_EQ(platform::headless::AnswerAlert("ask", 3), B_BAD_INDEX);
	ASSERT_EQ(platform::headless::AnswerAlert("ask", 2), B_OK);
	ASSERT_TRUE(platform::headless::WaitUntilClosed(window));
	// The alert's closing does not mean that the target has handled the message yet; the count is
	// read only when all is idle.
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(record.Count('answ'), 1u);
	EXPECT_TRUE(test::CloseWindow(targetRef));
}

TEST(Alert, ScriptedAnswersAnswerTheAlertsToCome)
{
	// The answers are used up in order, one for each alert. With them in place Go() can run on the
	// test's own thread, where otherwise nothing would be left to press a button.
	platform::headless::AlertScript script({1, 0});
	EXPECT_EQ(script.Remaining(), 2);
	BAlert* first = new BAlert("scripted", "first", "Cancel", "Ok");
	EXPECT_EQ(first->Go(), 1);
	BAlert* second = new BAlert("scripted", "second", "Cancel", "Ok");
	EXPECT_EQ(second->Go(), 0);
	EXPECT_EQ(script.Remaining(), 0);
	EXPECT_FALSE(platform::headless::FindWindow("scripted").IsOpen());
}

TEST(Alert, AnAnswerNoButtonGivesClosesTheAlertUnanswered)
{
	platform::headless::AlertScript script({5});
	BAlert* alert = new BAlert("bad answer", "text", "Ok");
	// Callers of Go() have to reckon with -1, which stands for no button at all.
	EXPECT_EQ(alert->Go(), -1);
}

TEST(Alert, ALooperWaitingInGoCountsAsIdle)
{
	// A looper that shows an alert when told to, as the scheduler does on a
	// tick, and keeps the answer.
	class Asker : public BLooper {
	public:
		Asker() : BLooper("asker") {}
		void MessageReceived(BMessage* message) override
		{
			if (message->what == 'ask ') {
				BAlert* alert = new BAlert("idle", "Time for a Rest Break", "Cancel", "Ok");
				alert->SetFeel(B_MODAL_ALL_WINDOW_FEEL);
				// Go() holds the looper's thread inside MessageReceived, so no later message of
				// this looper is dispatched until the alert is answered.
				fAnswer = alert->Go();
			} else if (message->what == 'tick') {
				fTicks++;
			}
		}
		// Atomic because the test's thread reads them while the looper's thread writes. -2 means
		// that Go() has not returned, as neither an index nor -1 can be mistaken for it.
		std::atomic<int32> fAnswer{-2};
		std::atomic<int32> fTicks{0};
	};
	platform::ScopedVirtualClock clock;
	Asker* asker = new Asker;
	asker->Run();
	BMessenger messenger(asker);
	BMessage tick('tick');
	// One tick each 1000000 microseconds, without end (-1), so three seconds of the virtual clock
	// make three ticks.
	BMessageRunner runner(messenger, &tick, 1000000, -1);
	ASSERT_EQ(messenger.SendMessage('ask '), B_OK);
	// The looper waits in Go(); the clock still gets to idle, and the ticks
	// queue behind the alert.
	ASSERT_TRUE(platform::WaitForIdle());
	platform::VirtualClock::AdvanceSeconds(3);
	EXPECT_EQ(asker->fAnswer.load(), -2);
	EXPECT_EQ(asker->fTicks.load(), 0);
	ASSERT_EQ(platform::headless::AnswerAlert("idle", 1), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(asker->fAnswer.load(), 1);
	// The ticks that came due behind the alert are neither lost nor merged: all three arrive after
	// the answer.
	EXPECT_EQ(asker->fTicks.load(), 3);
	asker->Lock();
	// Quit() needs the looper locked and deletes it, which is why it was made with new and is
	// neither unlocked nor used afterwards.
	asker->Quit();
}

// A window whose thread waits in Go(), as the tray's does when a break falls
// due: it is still redrawn, at the scale the display asks for meanwhile; a
// click on it is refused, not kept for after the answer; and the program's
// messages (its ticks, a command) wait for the answer, then run in order.
TEST(Alert, AWindowWaitingInGoStaysDrawnWhileItsProgramsMessagesWait)
{
	constexpr uint32 kAsk = 'ask ';
	constexpr uint32 kAnswered = 'answ';
	constexpr uint32 kTick = 'tick';
	constexpr uint32 kCommand = 'cmd ';
	const rgb_color kColor = make_color(10, 120, 200);
	class Clicked : public BView {
	public:
		Clicked(BRect frame, Record* record)
		    : BView(frame, "clicked", B_FOLLOW_ALL, B_WILL_DRAW), fRecord(record)
		{
		}
		void MouseDown(BPoint) override
		{
			// Clicks go into the same record as the window's messages, so one list shows both
			// whether a click arrived and where in the order.
			test::Received down;
			down.what = B_MOUSE_DOWN;
			fRecord->Add(down);
		}
		Record* fRecord;
	};
	class Asking : public RecordingWindow {
	public:
		explicit Asking(Record* record)
		    : RecordingWindow("asking", record, nullptr, BRect(0, 0, 15, 15)), fRecord(record)
		{
		}
		void MessageReceived(BMessage* message) override
		{
			// kAsk is kept out of the record, so that the record stays empty for as long as Go()
			// waits.
			if (message->what != kAsk) {
				RecordingWindow::MessageReceived(message);
				return;
			}
			BAlert* alert = new BAlert("question", "Time for a Micro Pause", "Cancel", "Ok");
			alert->SetFeel(B_MODAL_ALL_WINDOW_FEEL);
			test::Received answered;
			answered.what = kAnswered;
			answered.value = alert->Go();
			// Added on the window's own thread before it returns to its queue, so the answer
			// stands ahead of every message that waited.
			fRecord->Add(answered);
		}
		Record* fRecord;
	};
	platform::ScopedVirtualClock clock;
	Record record;
	Asking* window = new Asking(&record);
	Clicked* view = new Clicked(window->Bounds(), &record);
	view->SetViewColor(kColor);
	window->AddChild(view);
	WindowRef ref = test::ShowAndSettle(window);
	// A frame from 0 to 15 covers 16 pixels each way, so the view's colour fills all 256.
	ASSERT_EQ(ref.Pixels().CountColor(kColor), 16 * 16);
	BMessage tick(kTick);
	// Held by pointer so that the ticks can be stopped before the record is read.
	auto runner = std::make_unique<BMessageRunner>(ref.Messenger(), &tick, 1000000);
	ASSERT_EQ(ref.Messenger().SendMessage(kAsk), B_OK);
	ASSERT_TRUE(platform::headless::WaitForWindow("question"));
	ASSERT_TRUE(platform::WaitForIdle());

	platform::VirtualClock::AdvanceSeconds(2);
	int32 presents = ref.Presents();
	BMessage scale(platform::kScaleChanged);
	scale.AddInt32("scale", 2);
	// Delivered as input rather than with SendMessage, because the program's own messages wait
	// behind the alert, as the ticks and kCommand do.
	ASSERT_EQ(platform::DeliverInput(ref.Messenger(), scale), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_GT(ref.Presents(), presents);
	EXPECT_EQ(ref.Pixels().Width(), 32);
	// At scale 2 the 16 units become 32 pixels each way, and all 1024 have the colour: the view
	// was drawn anew at the new size, with no part left blank.
	EXPECT_EQ(ref.Pixels().CountColor(kColor), 32 * 32);
	// B_OK only says that the click was delivered, not that the view got it. The point is the
	// middle of the 32 pixel picture; in the view's own units, 0 to 15, it would lie outside.
	ASSERT_EQ(ref.Click(BPoint(16, 16)), B_OK);
	ASSERT_EQ(ref.Messenger().SendMessage(kCommand), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	// Two ticks, the click and the command have been sent by now, and none may show.
	EXPECT_TRUE(record.Entries().empty());

	ASSERT_EQ(platform::headless::AnswerAlert("question", 1), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	runner.reset();
	std::vector<uint32> codes;
	for (const test::Received& entry : record.Entries())
		codes.push_back(entry.what);
	// The two ticks of the two seconds come before the command sent after them, and no
	// B_MOUSE_DOWN is among them: the click made during the wait is gone for good.
	EXPECT_EQ(codes, (std::vector<uint32>{kAnswered, kTick, kTick, kCommand}));
	EXPECT_EQ(record.Entries().front().value, 1);
	// Answered, the window takes clicks again.
	ASSERT_EQ(ref.Click(BPoint(16, 16)), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	// One, not two: only the click made after the answer counts.
	EXPECT_EQ(record.Count(B_MOUSE_DOWN), 1u);
	EXPECT_TRUE(test::CloseWindow(ref));
}

TEST(Alert, LaysOutTextAndButtonsInsideItsFrame)
{
	BAlert* alert = new BAlert("layout",
	    "A long text that takes more than one line in the alert, so that the text view grows "
	    "and the buttons move down below it.",
	    "Cancel", "Ok");
	// The layout is done by the constructor, so the frames can be read without ever showing the
	// alert.
	BRect bounds = alert->Bounds();
	BRect text = alert->TextView()->Frame();
	BRect cancel = alert->ButtonAt(0)->Frame();
	BRect ok = alert->ButtonAt(1)->Frame();
	EXPECT_GT(alert->TextView()->CountLines(), 1);
	EXPECT_LT(text.bottom, cancel.top);
	EXPECT_LT(cancel.right, ok.left);
	EXPECT_LE(ok.right, bounds.right);
	EXPECT_LE(ok.bottom, bounds.bottom);
	EXPECT_GE(ok.Width(), 74);
	// Centred on the screen.
	BRect screen = platform::headless::ScreenFrame();
	BRect frame = alert->Frame();
	// The middle may be off by one, which leaves room for rounding to whole pixels.
	EXPECT_NEAR((frame.left + frame.right) / 2, (screen.left + screen.right) / 2, 1);
	alert->Lock();
	// An alert that never went through Go() does not dispose of itself; Quit(), called with the
	// lock held, deletes it.
	alert->Quit();
}
