// The headless display as tests drive it: windows found by title, input
// posted through their queues, pixels as presented.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <unistd.h>

#include <AppDefs.h>
#include <Alert.h>
#include <Button.h>
#include <CheckBox.h>
#include <OS.h>
#include <Screen.h>
#include <TextControl.h>
#include <View.h>
#include <Window.h>
#include <platform/Headless.h>
#include <platform/VirtualClock.h>

#include <interface/Backend.h>
#include <interface/Canvas.h>
#include <interface/WindowPrivate.h>

using platform::headless::Image;
using platform::headless::WindowRef;

namespace {

// Records, on the window's thread, the keys and clicks that reach it.
class InputView : public BView {
public:
	InputView(BRect frame) : BView(frame, "input", B_FOLLOW_ALL, B_WILL_DRAW | B_NAVIGABLE) {}
	// Taking the focus here is what makes later keys arrive: a test has to click the view before
	// it types. It runs on the window's thread, so the thread it records can be compared with the
	// window's own.
	void MouseDown(BPoint where) override
	{
		fThread = find_thread(nullptr);
		fDowns++;
		fLast = where;
		MakeFocus(true);
	}
	// Appends the raw bytes up to the terminating zero and interprets nothing, so a multi-byte
	// character adds several bytes and a backspace adds 0x08 instead of removing one.
	void KeyDown(const char* bytes, int32) override { fKeys += bytes; }
	// The atomics can be read from the test's thread at any time; fLast and fKeys are plain, so
	// tests read them with the window locked. The -1 matches no running thread.
	std::atomic<thread_id> fThread{-1};
	std::atomic<int32> fDowns{0};
	BPoint fLast;
	std::string fKeys;
};

// Opens a window filled by one InputView and closes it again at the end of the scope. The window
// deletes itself when it quits, so nothing is deleted here, and `window` and `view` must not be
// used after that.
struct Fixture {
	Fixture(const char* title)
	{
		// BRect edges are inclusive: 200 to 299 is 100 pixels wide and 100 to 179 is 80 high, the
		// sizes the pixel test counts on.
		window = new BWindow(BRect(200, 100, 299, 179), title, B_TITLED_WINDOW, B_NOT_RESIZABLE);
		view = new InputView(window->Bounds());
		view->SetViewColor(make_color(10, 20, 30));
		window->AddChild(view);
		ref = platform::headless::FindWindow(window);
		window->Show();
		// Tests start from a window that has already been drawn. A constructor cannot use
		// ASSERT_TRUE, which returns, so a timeout is reported and the test goes on.
		EXPECT_TRUE(platform::WaitForIdle());
	}
	// Quitting is only posted, so the wait keeps a closing window from overlapping with the next
	// test.
	~Fixture()
	{
		if (ref.IsOpen()) {
			ref.Messenger().SendMessage(B_QUIT_REQUESTED);
			EXPECT_TRUE(platform::headless::WaitUntilClosed(ref));
		}
	}
	BWindow* window;
	InputView* view;
	WindowRef ref;
};

} // namespace

TEST(Headless, WindowsAreFoundByTitleAndDescribeThemselves)
{
	Fixture fixture("Headless one");
	WindowRef found = platform::headless::FindWindow("Headless one");
	ASSERT_TRUE(found.IsOpen());
	EXPECT_EQ(found, fixture.ref);
	EXPECT_STREQ(found.Title().String(), "Headless one");
	EXPECT_EQ(found.Frame(), BRect(200, 100, 299, 179));
	EXPECT_TRUE(found.IsShown());
	EXPECT_FALSE(found.IsMenu());
	EXPECT_FALSE(found.IsAlert());
	EXPECT_EQ(found.Flags(), B_NOT_RESIZABLE);
	EXPECT_EQ(found.Type(), B_TITLED_WINDOW);
	EXPECT_FALSE(platform::headless::FindWindow("No such window").IsOpen());
	bool listed = false;
	for (const WindowRef& window : platform::headless::Windows())
		listed = listed || window == found;
	EXPECT_TRUE(listed);

	ASSERT_TRUE(fixture.window->Lock());
	fixture.window->SetTitle("Headless renamed");
	fixture.window->MoveTo(10, 20);
	fixture.window->Hide();
	fixture.window->Unlock();
	// Read straight after Unlock with no WaitForIdle: a reference must report title, position and
	// visibility as soon as the calls return.
	EXPECT_STREQ(found.Title().String(), "Headless renamed");
	EXPECT_EQ(found.Frame().LeftTop(), BPoint(10, 20));
	EXPECT_FALSE(found.IsShown());
	ASSERT_TRUE(fixture.window->Lock());
	fixture.window->Show();
	fixture.window->Unlock();
	EXPECT_TRUE(found.IsShown());
}

TEST(Headless, AReferenceOutlivesItsWindowSafely)
{
	WindowRef ref;
	{
		Fixture fixture("Headless gone");
		// The copy survives the inner scope, whose end runs the fixture's destructor and waits for
		// the close, so the checks below cannot race with it.
		ref = fixture.ref;
	}
	EXPECT_FALSE(ref.IsOpen());
	EXPECT_FALSE(ref.IsShown());
	EXPECT_EQ(ref.Click(BPoint(5, 5)), B_BAD_HANDLER);
	EXPECT_EQ(ref.Key('a'), B_BAD_HANDLER);
	EXPECT_EQ(ref.Type("a"), B_BAD_HANDLER);
	// The last frame stays readable.
	EXPECT_EQ(ref.Pixels().Width(), 100);
	// A reference that never had a window refuses input as a closed one does, but has no last
	// frame, so its image is empty.
	WindowRef empty;
	EXPECT_FALSE(empty.IsOpen());
	EXPECT_TRUE(empty.Pixels().IsEmpty());
	EXPECT_EQ(empty.Click(BPoint(0, 0)), B_BAD_HANDLER);
}

TEST(Headless, InputIsPostedAndHandledOnTheWindowsThread)
{
	Fixture fixture("Headless input");
	// The view starts at the window's origin, so (30, 40) reaches MouseDown unchanged. B_OK only
	// says the click was posted; the wait below lets it be handled.
	ASSERT_EQ(fixture.ref.Click(BPoint(30, 40)), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(fixture.view->fDowns.load(), 1);
	EXPECT_EQ(fixture.view->fThread.load(), fixture.window->Thread());
	ASSERT_EQ(fixture.ref.Type("h\xc3\xa9!"), B_OK);
	ASSERT_EQ(fixture.ref.Key(B_BACKSPACE), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	ASSERT_TRUE(fixture.window->Lock());
	EXPECT_EQ(fixture.view->fLast, BPoint(30, 40));
	// Four bytes for the three typed characters, then the backspace as a fifth.
	EXPECT_EQ(fixture.view->fKeys, "h\xc3\xa9!\x08");
	fixture.window->Unlock();
	// Text that is not UTF-8 is refused before anything is posted.
	EXPECT_EQ(fixture.ref.Type("\xff"), B_BAD_DATA);
}

TEST(Headless, PixelsAreWhatWasLastPresented)
{
	Fixture fixture("Headless pixels");
	Image image = fixture.ref.Pixels();
	ASSERT_EQ(image.Width(), 100);
	ASSERT_EQ(image.Height(), 80);
	EXPECT_EQ(image.CountColor(make_color(10, 20, 30)), 100 * 80);
	// Columns run from 0 to 99, so x = 100 is the first one outside and yields a transparent black
	// pixel.
	EXPECT_EQ(image.PixelAt(100, 0), (rgb_color{0, 0, 0, 0}));
	EXPECT_GE(fixture.ref.Presents(), 1);
	ASSERT_TRUE(fixture.window->Lock());
	// No Invalidate() follows: changing the view colour must itself lead to a new frame.
	fixture.view->SetViewColor(make_color(40, 50, 60));
	fixture.window->Unlock();
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(fixture.ref.Pixels().CountColor(make_color(40, 50, 60)), 100 * 80);
	// The window's own canvas holds the same.
	ASSERT_TRUE(fixture.window->Lock());
	// (99, 79) is the bottom right pixel. The lock keeps the window's thread from drawing while
	// the canvas is read.
	EXPECT_EQ(
	    platform::WindowPrivate::CanvasOf(fixture.window)->PixelAt(99, 79), make_color(40, 50, 60));
	fixture.window->Unlock();

	// A writable array, because mkstemp replaces the X's in place. The file it creates is then
	// written again by path.
	char path[] = "/tmp/headless-shot-XXXXXX";
	int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	close(fd);
	EXPECT_EQ(fixture.ref.WritePng(path), B_OK);
	FILE* file = fopen(path, "rb");
	ASSERT_NE(file, nullptr);
	unsigned char signature[8] = {};
	EXPECT_EQ(fread(signature, 1, 8, file), 8u);
	fclose(file);
	unlink(path);
	EXPECT_EQ(signature[1], 'P');
	EXPECT_EQ(signature[2], 'N');
	EXPECT_EQ(signature[3], 'G');
}

TEST(Headless, ScreenFrameAndBackendSeam)
{
	platform::Backend& backend = platform::CurrentBackend();
	EXPECT_STREQ(backend.Name(), "headless");
	{
		// Holds for this block only; the check after it expects the 1024 by 768 screen back.
		platform::headless::ScopedScreenFrame frame(BRect(0, 0, 799, 599));
		EXPECT_EQ(backend.ScreenFrame(), BRect(0, 0, 799, 599));
		EXPECT_EQ(BScreen(B_MAIN_SCREEN_ID).Frame(), BRect(0, 0, 799, 599));
	}
	EXPECT_EQ(BScreen(B_MAIN_SCREEN_ID).Frame(), BRect(0, 0, 1023, 767));

	BMessage mouse = platform::MakeMouseMessage(B_MOUSE_DOWN, BPoint(3, 4), 3, 2, B_SHIFT_KEY);
	BPoint where;
	EXPECT_EQ(mouse.FindPoint("where", &where), B_OK);
	EXPECT_EQ(where, BPoint(3, 4));
	// The default of 0 differs from the expected value, so a missing field fails too.
	EXPECT_EQ(mouse.GetInt32("buttons", 0), 3);
	EXPECT_EQ(mouse.GetInt32("clicks", 0), 2);
	EXPECT_EQ(mouse.GetInt32("modifiers", 0), B_SHIFT_KEY);
	BMessage key = platform::MakeKeyMessage(B_KEY_DOWN, "x", 53);
	EXPECT_STREQ(key.GetString("bytes", ""), "x");
	EXPECT_EQ(key.GetInt32("key", 0), 53);
	int8 byte = 0;
	EXPECT_EQ(key.FindInt8("byte", &byte), B_OK);
	EXPECT_EQ(byte, 'x');
}

TEST(Headless, ActivationReachesTheWindow)
{
	class Activated : public BWindow {
	public:
		Activated() : BWindow(BRect(0, 0, 9, 9), "Headless active", B_TITLED_WINDOW, 0) {}
		void WindowActivated(bool active) override { fActive = active; }
		// Starts false, so only the hook can make the check pass.
		std::atomic<bool> fActive{false};
	};
	Activated* window = new Activated;
	WindowRef ref = platform::headless::FindWindow(window);
	window->Show();
	ASSERT_EQ(ref.Activate(true), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_TRUE(window->fActive.load());
	ref.Messenger().SendMessage(B_QUIT_REQUESTED);
	EXPECT_TRUE(platform::headless::WaitUntilClosed(ref));
}

// The way a test of a program window drives it: click a check box, answer
// the alert that the click brings up.
TEST(Headless, ClickACheckBoxAndAnswerTheAlertItOpens)
{
	class AskingWindow : public BWindow {
	public:
		AskingWindow() : BWindow(BRect(50, 50, 249, 149), "Asking", B_TITLED_WINDOW, 0)
		{
			fCheck = new BCheckBox(BRect(10, 10, 150, 30), "check", "Enable", new BMessage('chk '));
			AddChild(fCheck);
		}
		void MessageReceived(BMessage* message) override
		{
			// Everything else must go on to BWindow, which handles the messages a window relies
			// on.
			if (message->what != 'chk ') {
				BWindow::MessageReceived(message);
				return;
			}
			BAlert* alert = new BAlert("Sure?", "Really enable?", "No", "Yes");
			// Go() without an invoker blocks this window's thread until a button is chosen and
			// returns its index, so the answer has to come from the test's thread.
			fAnswer = alert->Go();
		}
		BCheckBox* fCheck;
		// -2 is no button's index, which tells "not answered yet" from "No" (0) and "Yes" (1).
		std::atomic<int32> fAnswer{-2};
	};
	AskingWindow* window = new AskingWindow;
	WindowRef ref = platform::headless::FindWindow(window);
	window->Show();
	ASSERT_TRUE(platform::WaitForIdle());
	// Inside the check box, which spans 10 to 150 across and 10 to 30 down.
	ASSERT_EQ(ref.Click(BPoint(20, 20)), B_OK);
	WindowRef alert = platform::headless::WaitForWindow("Sure?");
	ASSERT_TRUE(alert.IsOpen());
	// Must succeed while the asking window's thread is still inside Go().
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(alert.Choices(), (std::vector<BString>{"No", "Yes"}));
	ASSERT_EQ(platform::headless::AnswerAlert(1), B_OK);
	ASSERT_TRUE(platform::headless::WaitUntilClosed(alert));
	// The alert may be closed before Go() has returned and stored its result, hence a second wait
	// before fAnswer is read.
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(window->fAnswer.load(), 1);
	ASSERT_TRUE(window->Lock());
	EXPECT_EQ(window->fCheck->Value(), B_CONTROL_ON);
	window->Unlock();
	ref.Messenger().SendMessage(B_QUIT_REQUESTED);
	EXPECT_TRUE(platform::headless::WaitUntilClosed(ref));
}
