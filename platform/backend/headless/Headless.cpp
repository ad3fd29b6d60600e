// The test API of the headless display.
#include <platform/Headless.h>

#include <cstring>

#include <AppDefs.h>
#include <Message.h>
#include <platform/VirtualClock.h>

#include <interface/Backend.h>
#include <interface/Canvas.h>

#include "HeadlessState.h"
#include "TextEditing.h"

namespace platform::headless {

namespace {

// How long a person's keystroke waits for the system to settle.
constexpr bigtime_t kKeyIdleTimeout = 10000000;

// Searches a snapshot of the screen from the back. Screen appends windows as they are made, so the
// first match is the newest. A null title matches any title. The window may still close after this
// returns, so callers check again.
std::shared_ptr<WindowState> Newest(WindowRole role, const char* title)
{
	std::vector<std::shared_ptr<WindowState>> windows = Screen::Default().Windows();
	for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
		std::lock_guard<std::mutex> lock((*it)->lock);
		if ((*it)->open && (*it)->role == role && (title == nullptr || (*it)->title == title))
			return *it;
	}
	return nullptr;
}

// Answers a menu or alert by sending its target the position of a choice. A non-null label
// overrides the index passed in: with the choices "Open", "Save" and "Quit", the label "Quit"
// sends 2. The first of two equal labels wins, and an empty label matches nothing.
status_t ClickChoice(const std::shared_ptr<WindowState>& state, const char* label, int32 index)
{
	if (!state)
		return B_NAME_NOT_FOUND;
	BMessenger target;
	{
		std::lock_guard<std::mutex> lock(state->lock);
		if (label != nullptr) {
			index = -1;
			for (size_t i = 0; i < state->choices.size(); i++) {
				if (state->choices[i] == label && label[0] != '\0') {
					index = static_cast<int32>(i);
					break;
				}
			}
			if (index < 0)
				return B_NAME_NOT_FOUND;
		}
		// Valid positions run from 0 to size - 1, so index 2 of two choices is refused. An index
		// that came from a label has already passed.
		if (index < 0 || static_cast<size_t>(index) >= state->choices.size())
			return B_BAD_INDEX;
		// The messenger is copied so that the send below runs without the window's lock, which the
		// window's own updates also need.
		target = state->target;
	}
	BMessage click(kClickChoice);
	click.AddInt32("index", index);
	return target.SendMessage(&click);
}

// Reads one property of a window's state under its lock.
template <typename T, typename Getter>
T Read(const std::shared_ptr<WindowState>& state, T fallback, Getter getter)
{
	// A closed window still answers with its last values, because the reference keeps the state
	// alive. The mutex is not recursive, so a getter must not call anything that locks the same
	// window again.
	if (!state)
		return fallback;
	std::lock_guard<std::mutex> lock(state->lock);
	return getter(*state);
}

// Posts input to a window that is still on the screen. A window that has
// left it may keep its queue a moment longer; its input is refused all the
// same. A window event (`event`) calls the program's hooks and goes in order
// with its messages (Backend.h).
status_t Deliver(
    const std::shared_ptr<WindowState>& state, const BMessage& message, bool event = false)
{
	BMessenger target;
	{
		if (!state)
			return B_BAD_HANDLER;
		std::lock_guard<std::mutex> lock(state->lock);
		if (!state->open)
			return B_BAD_HANDLER;
		target = state->target;
	}
	return event ? DeliverWindowEvent(target, message) : DeliverInput(target, message);
}

} // namespace

// #pragma mark - Image

Image::Image(int32 width, int32 height, std::vector<uint32> pixels)
    : fWidth(width), fHeight(height), fPixels(std::move(pixels))
{
	// The buffer must hold exactly one value per pixel, 12 for a 4 by 3 image. Any other size
	// leaves an empty image, so later reads can't run past the buffer. The test uses fPixels
	// because the parameter has been moved from.
	if (fPixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
		fWidth = 0;
		fHeight = 0;
		fPixels.clear();
	}
}

rgb_color Image::PixelAt(int32 x, int32 y) const
{
	// The qualified name is needed: inside the class, plain PixelAt finds this member and hides
	// the free function.
	return platform::PixelAt(fPixels.data(), fWidth, fHeight, x, y);
}

// Both edges of the rectangle count, so BRect(2, 1, 4, 1) covers three pixels. Fractions are cut
// off, parts outside the image are skipped, and alpha plays no part in the comparison.
int32 Image::CountColor(rgb_color color, BRect rect) const
{
	int32 count = 0;
	for (int32 y = std::max<int32>(0, static_cast<int32>(rect.top));
	     y <= std::min<int32>(fHeight - 1, static_cast<int32>(rect.bottom)); y++) {
		for (int32 x = std::max<int32>(0, static_cast<int32>(rect.left));
		     x <= std::min<int32>(fWidth - 1, static_cast<int32>(rect.right)); x++) {
			rgb_color pixel = PixelAt(x, y);
			if (pixel.red == color.red && pixel.green == color.green && pixel.blue == color.blue)
				count++;
		}
	}
	return count;
}

int32 Image::CountColor(rgb_color color) const
{
	// The right and bottom edges are inclusive, hence the - 1. For an empty image they become -1,
	// the loops never run and the count is 0.
	return CountColor(color, BRect(0, 0, fWidth - 1, fHeight - 1));
}

status_t Image::WritePng(const char* path) const
{
	if (IsEmpty())
		return B_NO_INIT;
	// The canvas owns the PNG writer; the image is painted into one in runs
	// of equal pixels.
	std::unique_ptr<Canvas> canvas = Canvas::Create(fWidth, fHeight);
	Painter& painter = canvas->GetPainter();
	for (int32 y = 0; y < fHeight; y++) {
		int32 start = 0;
		// x goes one past the last column to flush the final run. For a row A A B, x = 2 paints
		// columns 0 to 1 and x = 3 paints column 2. Testing x < fWidth first keeps that last step
		// from reading beyond the row.
		for (int32 x = 1; x <= fWidth; x++) {
			size_t row = static_cast<size_t>(y) * static_cast<size_t>(fWidth);
			if (x < fWidth &&
			    fPixels[row + static_cast<size_t>(x)] == fPixels[row + static_cast<size_t>(start)])
				continue;
			painter.FillRect(BRect(start, y, x - 1, y), PixelAt(start, y), B_OP_COPY);
			start = x;
		}
	}
	return canvas->WritePng(path);
}

// #pragma mark - WindowRef

WindowRef::WindowRef(std::shared_ptr<WindowState> state) : fState(std::move(state)) {}

bool WindowRef::IsOpen() const
{
	if (!fState)
		return false;
	std::lock_guard<std::mutex> lock(fState->lock);
	return fState->open;
}

BString WindowRef::Title() const
{
	return Read(fState, BString(), [](const WindowState& s) { return s.title; });
}

BRect WindowRef::Frame() const
{
	return Read(fState, BRect(), [](const WindowState& s) { return s.frame; });
}

bool WindowRef::IsShown() const
{
	return Read(fState, false, [](const WindowState& s) { return s.open && s.shown; });
}

window_feel WindowRef::Feel() const
{
	return Read(fState, B_NORMAL_WINDOW_FEEL, [](const WindowState& s) { return s.feel; });
}

uint32 WindowRef::Flags() const
{
	return Read(fState, 0u, [](const WindowState& s) { return s.flags; });
}

window_type WindowRef::Type() const
{
	return Read(fState, B_UNTYPED_WINDOW, [](const WindowState& s) { return s.type; });
}

bool WindowRef::IsMenu() const
{
	return Read(fState, false, [](const WindowState& s) { return s.role == WindowRole::kMenu; });
}

bool WindowRef::IsAlert() const
{
	return Read(fState, false, [](const WindowState& s) { return s.role == WindowRole::kAlert; });
}

std::vector<BString> WindowRef::Choices() const
{
	return Read(fState, std::vector<BString>(), [](const WindowState& s) { return s.choices; });
}

BMessenger WindowRef::Messenger() const
{
	return Read(fState, BMessenger(), [](const WindowState& s) { return s.target; });
}

int32 WindowRef::Presents() const
{
	// The count goes up with every present, even one that leaves the pixels the same, so two
	// readings tell whether the window was redrawn in between.
	return Read(fState, 0, [](const WindowState& s) { return s.presents; });
}

Image WindowRef::Pixels() const
{
	if (!fState)
		return Image();
	// One lock covers the size and the pixels, so they belong to the same present. Before the
	// first present the size is 0 by 0 and the image is empty.
	std::lock_guard<std::mutex> lock(fState->lock);
	return Image(fState->width, fState->height, fState->pixels);
}

status_t WindowRef::WritePng(const char* path) const
{
	return Pixels().WritePng(path);
}

status_t WindowRef::MouseDown(BPoint where, uint32 buttons, int32 clicks, uint32 modifiers) const
{
	return Deliver(fState, MakeMouseMessage(B_MOUSE_DOWN, where, buttons, clicks, modifiers));
}

status_t WindowRef::MouseUp(BPoint where, uint32 buttonsLeft) const
{
	return Deliver(fState, MakeMouseMessage(B_MOUSE_UP, where, buttonsLeft));
}

status_t WindowRef::MouseMoved(BPoint where, uint32 buttons) const
{
	return Deliver(fState, MakeMouseMessage(B_MOUSE_MOVED, where, buttons));
}

status_t WindowRef::Click(BPoint where, uint32 buttons) const
{
	// Only the outcome of the press is reported. A refused press sends no release, so the program
	// doesn't see half a click.
	status_t status = MouseDown(where, buttons);
	// The press may close the window; the release then finds none.
	if (status == B_OK)
		MouseUp(where);
	return status;
}

status_t WindowRef::Key(char key, uint32 modifiers) const
{
	// The key is one byte made into a terminated string, so a character of several bytes has to go
	// through Type(). Unlike Type(), this doesn't wait for the program to handle the key.
	char bytes[2] = {key, '\0'};
	status_t status = Deliver(fState, MakeKeyMessage(B_KEY_DOWN, bytes, 0, modifiers));
	if (status == B_OK)
		Deliver(fState, MakeKeyMessage(B_KEY_UP, bytes, 0, modifiers));
	return status;
}

status_t WindowRef::KeyDown(char key, int32 repeat) const
{
	// Sends the press alone. A held key is played by calling this with a growing repeat count and
	// ending with KeyUp().
	char bytes[2] = {key, '\0'};
	return Deliver(fState, MakeKeyMessage(B_KEY_DOWN, bytes, 0, 0, repeat));
}

status_t WindowRef::KeyUp(char key) const
{
	char bytes[2] = {key, '\0'};
	return Deliver(fState, MakeKeyMessage(B_KEY_UP, bytes));
}

status_t WindowRef::Close() const
{
	// This asks the window to quit, and its QuitRequested() hook may refuse. B_OK means only that
	// the request was delivered; WaitUntilClosed() tells whether the window went.
	return Deliver(fState, BMessage(B_QUIT_REQUESTED), true);
}

// Plays a press and a release for each UTF-8 character. "aé" is three bytes: the first key takes
// one byte, the second takes two. On an error the characters before it have already been typed.
// Empty text succeeds without sending anything.
status_t WindowRef::Type(const char* text) const
{
	if (text == nullptr)
		return B_BAD_VALUE;
	int32 length = static_cast<int32>(strlen(text));
	for (int32 offset = 0; offset < length;) {
		int32 size = Utf8CharLength(text + offset, length - offset);
		// A length of 0 has to end the loop, since the offset would never advance.
		if (size == 0)
			return B_BAD_DATA;
		BString character(text + offset, size);
		status_t status = Deliver(fState, MakeKeyMessage(B_KEY_DOWN, character.String()));
		if (status != B_OK)
			return status;
		Deliver(fState, MakeKeyMessage(B_KEY_UP, character.String()));
		// Each character is settled before the next is sent, so the timeout of ten seconds applies
		// to every character and not to the whole text.
		if (!WaitForIdle(kKeyIdleTimeout))
			return B_TIMED_OUT;
		offset += size;
	}
	return B_OK;
}

// Tells this window alone. No other window is sent the opposite event, so a test that moves the
// focus must deactivate the old window itself.
status_t WindowRef::Activate(bool active) const
{
	BMessage message(B_WINDOW_ACTIVATED);
	message.AddBool("active", active);
	return Deliver(fState, message, true);
}

// #pragma mark - finding windows

std::vector<WindowRef> Windows()
{
	std::vector<WindowRef> refs;
	for (const std::shared_ptr<WindowState>& state : Screen::Default().Windows())
		refs.emplace_back(state);
	return refs;
}

// Takes the oldest open window with this title, where menus and alerts are looked up newest first.
// Hidden windows match too, unlike in WaitForWindow().
WindowRef FindWindow(const char* title)
{
	if (title == nullptr)
		return WindowRef();
	for (const std::shared_ptr<WindowState>& state : Screen::Default().Windows()) {
		std::lock_guard<std::mutex> lock(state->lock);
		if (state->open && state->title == title)
			return WindowRef(state);
	}
	return WindowRef();
}

WindowRef FindWindow(const BWindow* window)
{
	if (window == nullptr)
		return WindowRef();
	// Window states hold no BWindow pointer, so the window is recognised by comparing messengers.
	BMessenger wanted(window);
	for (const std::shared_ptr<WindowState>& state : Screen::Default().Windows()) {
		std::lock_guard<std::mutex> lock(state->lock);
		if (state->open && state->target == wanted)
			return WindowRef(state);
	}
	return WindowRef();
}

WindowRef WaitForWindow(const char* title, bigtime_t timeout)
{
	if (title == nullptr)
		return WindowRef();
	std::shared_ptr<WindowState> found;
	// The condition runs under the screen's lock and then takes each window's lock. Code that
	// holds a window's lock must therefore never call into Screen, or the two could deadlock. On a
	// timeout `found` stays null and the result is an empty reference.
	Screen::Default().WaitFor(
	    [&](const std::vector<std::shared_ptr<WindowState>>& windows) {
		    for (const std::shared_ptr<WindowState>& state : windows) {
			    std::lock_guard<std::mutex> lock(state->lock);
			    if (state->open && state->shown && state->title == title) {
				    found = state;
				    return true;
			    }
		    }
		    return false;
	    },
	    timeout);
	return WindowRef(found);
}

// An empty reference or a window already closed never counts as shown, so the call then lasts the
// whole timeout.
bool WaitUntilShown(const WindowRef& window, bigtime_t timeout)
{
	return Screen::Default().WaitFor(
	    [&](const std::vector<std::shared_ptr<WindowState>>&) { return window.IsShown(); },
	    timeout);
}

// An empty reference counts as closed and returns true at once.
bool WaitUntilClosed(const WindowRef& window, bigtime_t timeout)
{
	return Screen::Default().WaitFor(
	    [&](const std::vector<std::shared_ptr<WindowState>>&) { return !window.IsOpen(); },
	    timeout);
}

// #pragma mark - menus and alerts

std::vector<BString> MenuItems()
{
	// With several menus open, the one made last answers. An empty list can mean no menu or a menu
	// without choices.
	std::shared_ptr<WindowState> menu = Newest(WindowRole::kMenu, nullptr);
	if (!menu)
		return {};
	std::lock_guard<std::mutex> lock(menu->lock);
	return menu->choices;
}

status_t ChooseMenuItem(const char* label)
{
	if (label == nullptr)
		return B_BAD_VALUE;
	return ClickChoice(Newest(WindowRole::kMenu, nullptr), label, -1);
}

status_t DismissMenu()
{
	std::shared_ptr<WindowState> menu = Newest(WindowRole::kMenu, nullptr);
	if (!menu)
		return B_NAME_NOT_FOUND;
	// The menu gets the Escape key as from a person and closes by its own handling, so it may
	// still be open when this returns.
	return WindowRef(menu).Key(B_ESCAPE);
}

status_t AnswerAlert(int32 index)
{
	return ClickChoice(Newest(WindowRole::kAlert, nullptr), nullptr, index);
}

status_t AnswerAlert(const char* title, int32 index)
{
	// Null is refused here because Newest() would take it to mean any alert.
	if (title == nullptr)
		return B_BAD_VALUE;
	return ClickChoice(Newest(WindowRole::kAlert, title), nullptr, index);
}

// The answers live in the shared screen and not in this object. Making a second script discards
// what the first had left, and destroying either one empties the queue, so keep only one alive at
// a time.
AlertScript::AlertScript(std::initializer_list<int32> answers)
{
	Screen::Default().ClearAlertAnswers();
	for (int32 answer : answers)
		Screen::Default().AddAlertAnswer(answer);
}

AlertScript::~AlertScript()
{
	Screen::Default().ClearAlertAnswers();
}

void AlertScript::Add(int32 answer)
{
	Screen::Default().AddAlertAnswer(answer);
}

int32 AlertScript::Remaining() const
{
	return Screen::Default().CountAlertAnswers();
}

// #pragma mark - the screen

void SetScreenFrame(BRect frame)
{
	Screen::Default().SetScreenFrame(frame);
}

BRect ScreenFrame()
{
	return Screen::Default().ScreenFrame();
}

// The old frame is saved in the initializer, before the body replaces it. Nested scopes restore
// correctly because they end in reverse order.
ScopedScreenFrame::ScopedScreenFrame(BRect frame) : fPrevious(ScreenFrame())
{
	SetScreenFrame(frame);
}

ScopedScreenFrame::~ScopedScreenFrame()
{
	SetScreenFrame(fPrevious);
}

} // namespace platform::headless
