// The seam between the interface kit and a display: one backend for the
// process, chosen at first use, in front of its native windows.
//
// A backend only shows pixels and translates input. For every BWindow it
// makes a NativeWindow, which shows and hides it and presents the window's
// canvas after each redraw. Input goes the other way as messages posted to
// the window's messenger (see MakeMouseMessage() and MakeKeyMessage()); the
// window hands them to its views on its own thread. Nothing here ever calls
// view code.
//
// The backend is "headless" unless BPLATFORM_BACKEND names another that was
// registered before first use.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <AppDefs.h>
#include <Message.h>
#include <Messenger.h>
#include <Rect.h>
#include <String.h>
#include <Window.h>

namespace platform {

class Canvas;
struct ProgramIdentity;

enum class WindowRole {
	kNormal,
	kMenu, // a pop-up menu: no decoration, closes when it loses the focus
	kAlert,
	// A program's icon in the desktop's status area: shown where the desktop
	// offers a place for it (a panel's tray), else as a small window of its
	// own that stays in front. Its views stand on the desktop's panel.
	kStatusIcon,
};

// What a backend is told about a window when it makes its native window.
// Frames, points and sizes between a backend and its windows are in device
// pixels; BWindow converts them from and to the program's units.
struct NativeWindowSpec {
	BString title;
	BRect frame; // screen coordinates, device pixels
	window_type type = B_TITLED_WINDOW;
	window_look look = B_TITLED_WINDOW_LOOK;
	window_feel feel = B_NORMAL_WINDOW_FEEL;
	uint32 flags = 0;
	// Where input for the window is posted; it fails quietly once the window
	// has gone.
	BMessenger target;
	WindowRole role = WindowRole::kNormal;
	// The labels of an alert's buttons or a menu's items ("" for a
	// separator), in order, for tools that drive a window by its choices.
	// A window clicks choice i when it is sent kClickChoice.
	std::vector<BString> choices;
	// The program the window belongs to (never null once made by BWindow).
	std::shared_ptr<const ProgramIdentity> program;
	// Device pixels per unit of the window (the display's factor when made).
	int32 scale = 1;
};

// Asks a window to draw at another scale, "scale" (int32, 1 ... kMaxScale):
// a status icon whose place on the desktop holds more or fewer device
// pixels. The window keeps its units and answers with SetFrame() at the new
// size.
constexpr uint32 kScaleChanged = '_SCL';

// Asks a menu or alert window to click its choice "index" (int32) through
// its own queue, as a person would.
constexpr uint32 kClickChoice = '_CHC';

// Posted to a window whose native window the display took away for good:
// the backend will not make it again (a status icon's window destroyed from
// outside too often in a short time), so nothing shows the window any more
// until its owner shows it some other way.
constexpr uint32 kWindowLost = '_WLS';

// A backend may post this once the display has mapped a window, with "when"
// (int64, system_time()) and "frame" (bool): true when kFirstFrameShown
// follows, once the window's first frame since the map is on screen (a
// compositing window manager shows a mapped window some time later). A
// window that times its input from when it showed (an alert) starts from
// the later of the two.
constexpr uint32 kWindowShown = '_SHN';
constexpr uint32 kFirstFrameShown = '_FFS';

// One window on the display. Every call comes from the window's thread,
// or from its creator before the window runs; Present() only from the
// window's thread, with the window locked.
class NativeWindow {
public:
	virtual ~NativeWindow() = default;

	virtual void Show() = 0;
	virtual void Hide() = 0;
	virtual void SetTitle(const char* title) = 0;
	virtual void SetFrame(BRect frame) = 0;
	virtual void SetFeel(window_feel feel) = 0;
	virtual void SetFlags(uint32 flags) = 0;
	virtual void SetRole(WindowRole role, const std::vector<BString>& choices) = 0;
	// The window now belongs to another program (the tray window to the one
	// program whose items it holds).
	virtual void SetProgram(std::shared_ptr<const ProgramIdentity> /*program*/) {}
	// A pop-up menu's: the window it was opened from (by a view of that
	// window, on its thread) and the point on the screen it opens at
	// (device pixels), given before the menu first shows. A display may
	// open it by that window rather than by the pointer: beside the panel
	// of a status icon, or as a pop-up of that window where windows cannot
	// be placed on the screen.
	virtual void SetOpener(NativeWindow* /*opener*/, BPoint /*where*/) {}
	// Whether the display shows the window in the platform's own frame (a
	// compositor that draws no title bars); then where the canvas starts in
	// the whole window and the whole window's size, in units. Any thread.
	virtual bool OwnFrame(BPoint* /*canvas*/, BPoint* /*size*/) const { return false; }
	// The canvas was redrawn within `dirty` (the canvas's device pixels):
	// show it.
	virtual void Present(const Canvas& canvas, BRect dirty) = 0;
};

// The desktop's two places for text that moves between programs: the
// clipboard (copy and paste) and the primary selection (the text last
// selected, pasted by the middle button).
enum class ClipboardKind : uint8 {
	kClipboard,
	kPrimary,
};

class Backend {
public:
	virtual ~Backend() = default;

	virtual const char* Name() const = 0;
	virtual std::unique_ptr<NativeWindow> CreateWindow(const NativeWindowSpec& spec) = 0;
	// The main screen's frame, in device pixels.
	virtual BRect ScreenFrame() const = 0;
	// The display's whole scale factor, 1 ... kMaxScale (interface/DisplayScale.h):
	// how many device pixels one program unit is across. Windows made from
	// now on use it; by default BPLATFORM_SCALE, else 1.
	virtual int32 ScaleFactor() const;
	// An answer for the alert that is about to wait in Go(), when something
	// other than a person gives it (the headless backend's scripted
	// answers). False: a person answers by the alert's buttons.
	virtual bool TakeAlertAnswer(int32* /*index*/) { return false; }
	// Where the pointer is on the screen, where the display knows it.
	virtual bool PointerPosition(BPoint* /*where*/) { return false; }
	// Whether the compositor places the windows and tells no client where
	// (Wayland): a window then knows only its surface's own coordinates, in
	// the program's units. Elsewhere a window's frame is its place on the
	// screen, in device pixels.
	virtual bool PlacesWindowsItself() const { return false; }
	// The clipboard and the primary selection; by default they live in the
	// process (a backend with a desktop hands them to it).
	virtual void SetClipboardText(ClipboardKind which, const BString& text);
	virtual bool GetClipboardText(ClipboardKind which, BString* text);

private:
	std::mutex fClipboardLock;
	BString fClipboards[2];
};

using BackendFactory = std::unique_ptr<Backend> (*)();

// Through the process's backend; the headless one keeps both in the process.
// Reading may wait, with a bound, for the program that holds the text; an
// empty or missing clipboard reads as false.
void SetClipboardText(ClipboardKind which, const BString& text);
bool GetClipboardText(ClipboardKind which, BString* text);

// Makes a backend known under `name`, for BPLATFORM_BACKEND. Only counts
// before the first use of CurrentBackend().
void RegisterBackend(const char* name, BackendFactory factory);

// The process's backend; made at the first call.
Backend& CurrentBackend();

// The built-in headless backend (platform/backend/headless).
std::unique_ptr<Backend> CreateHeadlessBackend();

// Input messages as windows expect them:
//   B_MOUSE_DOWN, B_MOUSE_UP, B_MOUSE_MOVED: "where" (BPoint, window
//     coordinates), "buttons" (int32, the buttons held; for B_MOUSE_UP
//     those still held), "clicks" (int32), "modifiers" (int32), "when"
//     (int64);
//   B_KEY_DOWN, B_KEY_UP: "bytes" (string, the UTF-8 character, or a key
//     code such as B_BACKSPACE), "byte" (int8, its first byte), "key"
//     (int32, the raw key if known, else 0), "modifiers", "when"; a
//     B_KEY_DOWN that the system's key repeat made for a key held down
//     also has "be:key_repeat" (int32, 1 and up); a key from a display
//     also tells the display's own view of it, which assistive technology
//     is given: "be:keysym" (int32), "be:keycode" (int32), "be:key_state"
//     (int32, the display's modifier mask), "be:key_time" (int32, the
//     display's milliseconds) and "be:key_name" (string, the keysym's
//     name); such a key that types nothing (a modifier alone) comes with
//     empty "bytes";
//   B_WINDOW_ACTIVATED: "active" (bool);
//   B_WINDOW_MOVED: "where" (BPoint, the new left-top on screen);
//   B_WINDOW_RESIZED: "width", "height" (float, as BRect::Width());
//   B_QUIT_REQUESTED from the window's close control.
BMessage MakeMouseMessage(
    uint32 what, BPoint where, uint32 buttons, int32 clicks = 1, uint32 modifiers = 0);
BMessage MakeKeyMessage(
    uint32 what, const char* bytes, int32 key = 0, uint32 modifiers = 0, int32 repeat = 0);

// Posts what the display tells a window; B_BAD_HANDLER if it has gone.
// Input, and the display's news that the window handles by itself
// (kWindowShown, kFirstFrameShown, kScaleChanged, kWindowLost), are the
// platform's own work (application/LooperPrivate.h): the window takes them
// while its thread waits for an answer too, and then refuses the input, as
// a window blocked by what it waits for. What calls the program's hooks
// (B_WINDOW_ACTIVATED, B_WINDOW_MOVED, B_WINDOW_RESIZED, B_QUIT_REQUESTED)
// goes by DeliverWindowEvent(), in order with the program's messages.
status_t DeliverInput(const BMessenger& window, const BMessage& message);
status_t DeliverWindowEvent(const BMessenger& window, const BMessage& message);

} // namespace platform
