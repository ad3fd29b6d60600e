// Driving the headless backend from a test, as a person would.
//
// Input is posted to a window's queue exactly as a display would post it
// (the test never calls view code), so platform::WaitForIdle() and the
// virtual clock cover it. Windows are found by title; a WindowRef stays
// safe to use after its window has gone (its calls then fail or give
// nothing). Typical use:
//
//   platform::headless::WindowRef window = platform::headless::FindWindow("Settings");
//   window.Click(BPoint(15, 42));          // press and release
//   platform::WaitForIdle();
//   window.Type("15");                     // one key at a time
//   platform::headless::AnswerAlert("about", 1);
#pragma once

#include <memory>
#include <vector>

#include <GraphicsDefs.h>
#include <InterfaceDefs.h>
#include <Messenger.h>
#include <Point.h>
#include <Rect.h>
#include <String.h>
#include <Window.h>

namespace platform::headless {

// A copy of a window's pixels as last presented: rows of 0xAARRGGBB.
class Image {
public:
	Image() = default;
	Image(int32 width, int32 height, std::vector<uint32> pixels);

	int32 Width() const { return fWidth; }
	int32 Height() const { return fHeight; }
	bool IsEmpty() const { return fWidth == 0 || fHeight == 0; }
	// (0, 0, 0, 0) outside the image.
	rgb_color PixelAt(int32 x, int32 y) const;
	const std::vector<uint32>& Pixels() const { return fPixels; }
	// How many pixels within `rect` (window coordinates) have the colour
	// (alpha ignored).
	int32 CountColor(rgb_color color, BRect rect) const;
	int32 CountColor(rgb_color color) const;
	status_t WritePng(const char* path) const;

private:
	int32 fWidth = 0;
	int32 fHeight = 0;
	std::vector<uint32> fPixels;
};

struct WindowState;

// A window on the headless screen.
class WindowRef {
public:
	WindowRef() = default;
	explicit WindowRef(std::shared_ptr<WindowState> state);

	// The window exists (it has not quit).
	bool IsOpen() const;
	explicit operator bool() const { return IsOpen(); }

	BString Title() const;
	// On the display, in its pixels: the window's frame times the display
	// scale (BPLATFORM_SCALE), as are Pixels() and the input below.
	BRect Frame() const;
	bool IsShown() const;
	window_feel Feel() const;
	uint32 Flags() const;
	window_type Type() const;
	bool IsMenu() const;
	bool IsAlert() const;
	// An alert's button labels or a menu's item labels.
	std::vector<BString> Choices() const;
	BMessenger Messenger() const;
	// How often the window presented its canvas.
	int32 Presents() const;
	// The pixels as last presented (empty before the first).
	Image Pixels() const;
	status_t WritePng(const char* path) const;

	// Input, in window coordinates of the display's pixels (the program's
	// units times the display scale). B_BAD_HANDLER once the window is gone;
	// a press or key that closes the window still counts as delivered.
	status_t MouseDown(BPoint where, uint32 buttons = B_PRIMARY_MOUSE_BUTTON, int32 clicks = 1,
	    uint32 modifiers = 0) const;
	status_t MouseUp(BPoint where, uint32 buttonsLeft = 0) const;
	status_t MouseMoved(BPoint where, uint32 buttons = 0) const;
	// Press and release at a point.
	status_t Click(BPoint where, uint32 buttons = B_PRIMARY_MOUSE_BUTTON) const;
	// Each character of `text` (UTF-8) as a key press, waiting (bounded) for
	// the whole system to be idle after each, since a person types slower
	// than windows answer.
	status_t Type(const char* text) const;
	// One key: a character or a code such as B_BACKSPACE, B_ENTER, B_TAB.
	status_t Key(char key, uint32 modifiers = 0) const;
	// A key going down, or the system's repeat number `repeat` (1 and up)
	// of a key held down; and a key let go.
	status_t KeyDown(char key, int32 repeat = 0) const;
	status_t KeyUp(char key) const;
	// The window manager's close control (B_QUIT_REQUESTED).
	status_t Close() const;
	status_t Activate(bool active = true) const;

	bool operator==(const WindowRef& other) const { return fState == other.fState; }

private:
	std::shared_ptr<WindowState> fState;
};

// The open windows in the order they were made (menus and alerts too).
std::vector<WindowRef> Windows();
// The first open window, shown or not, with the title (or whose BWindow is
// `window`); an empty reference when there is none.
WindowRef FindWindow(const char* title);
WindowRef FindWindow(const BWindow* window);
// Waits up to `timeout` real microseconds for a window with the title to
// be shown (an empty reference if none was).
WindowRef WaitForWindow(const char* title, bigtime_t timeout = 5000000);
// Waits up to `timeout` for the window to be shown; false if it was not.
bool WaitUntilShown(const WindowRef& window, bigtime_t timeout = 5000000);
// Waits up to `timeout` for the window to be gone; false if it stayed.
bool WaitUntilClosed(const WindowRef& window, bigtime_t timeout = 5000000);

// The open pop-up menu's item labels ("" for a separator), top to bottom.
std::vector<BString> MenuItems();
// Clicks the item with the label in the open pop-up menu (the newest one).
// B_NAME_NOT_FOUND when no menu is open or no item has that label.
status_t ChooseMenuItem(const char* label);
// Closes the open pop-up menu without a choice (Escape).
status_t DismissMenu();

// Clicks button `index` of the open alert (the newest one, or the newest
// with the title). B_NAME_NOT_FOUND without an alert, B_BAD_INDEX without
// such a button.
status_t AnswerAlert(int32 index);
status_t AnswerAlert(const char* title, int32 index);

// Answers for the next alerts, in order: each alert that waits in Go()
// takes the next answer and has that button clicked through its queue as
// soon as it shows. The script is cleared when the object goes.
class AlertScript {
public:
	AlertScript(std::initializer_list<int32> answers);
	~AlertScript();
	AlertScript(const AlertScript&) = delete;
	AlertScript& operator=(const AlertScript&) = delete;

	void Add(int32 answer);
	// Answers not taken yet.
	int32 Remaining() const;
};

// The main screen's frame; the default is (0, 0, 1023, 767).
void SetScreenFrame(BRect frame);
BRect ScreenFrame();

// Sets the screen frame for a scope.
class ScopedScreenFrame {
public:
	explicit ScopedScreenFrame(BRect frame);
	~ScopedScreenFrame();
	ScopedScreenFrame(const ScopedScreenFrame&) = delete;
	ScopedScreenFrame& operator=(const ScopedScreenFrame&) = delete;

private:
	BRect fPrevious;
};

} // namespace platform::headless
