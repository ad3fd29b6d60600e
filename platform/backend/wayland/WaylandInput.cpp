// The seat's pointer and keyboard turned into the windows' messages, the
// same messages with the same fields as the X11 backend posts: points in
// the window's own pixels, the buttons held, the clicks of a press, the
// keys' text and modifiers, and the key repeat made here from the
// compositor's rate and delay.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <InterfaceDefs.h>
#include <OS.h>

#include <application/EventLoop.h>

#include "WaylandClipboard.h"
#include "WaylandConnection.h"
#include "WaylandCursor.h"
#include "WaylandWindow.h"

namespace platform::wayland {

namespace {

// A keymap larger than this is not a keymap (those of real layouts are
// tens of kilobytes).
constexpr uint32 kMaxKeymapBytes = 4 * 1024 * 1024;
constexpr int32 kMaxRepeatRate = 1000;

uint32 ButtonBit(uint32 button)
{
	switch (button) {
		case BTN_LEFT:
			return B_PRIMARY_MOUSE_BUTTON;
		case BTN_RIGHT:
			return B_SECONDARY_MOUSE_BUTTON;
		case BTN_MIDDLE:
			return B_TERTIARY_MOUSE_BUTTON;
	}
	return 0;
}

// The click counter's buttons are X's: 1 left, 2 middle, 3 right.
uint8 ButtonNumber(uint32 bit)
{
	return bit == B_PRIMARY_MOUSE_BUTTON ? 1 : bit == B_TERTIARY_MOUSE_BUTTON ? 2 : 3;
}

} // namespace

struct SeatListeners {
	static void Capabilities(void* data, wl_seat* seat, uint32 capabilities)
	{
		auto self = static_cast<Connection*>(data);
		const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
		const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
		if (pointer && self->fPointer == nullptr) {
			self->fPointer = wl_seat_get_pointer(seat);
			wl_pointer_add_listener(self->fPointer, &kPointer, self);
		} else if (!pointer && self->fPointer != nullptr) {
			if (self->fCursor)
				self->fCursor->Forget();
			wl_pointer_release(self->fPointer);
			self->fPointer = nullptr;
		}
		if (keyboard && self->fKeyboardDevice == nullptr) {
			self->fKeyboardDevice = wl_seat_get_keyboard(seat);
			wl_keyboard_add_listener(self->fKeyboardDevice, &kKeyboard, self);
		} else if (!keyboard && self->fKeyboardDevice != nullptr) {
			self->_StopRepeat();
			wl_keyboard_release(self->fKeyboardDevice);
			self->fKeyboardDevice = nullptr;
		}
	}
	static void Name(void*, wl_seat*, const char*) {}

	// #pragma mark - pointer

	static void Enter(
	    void* data, wl_pointer*, uint32 serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y)
	{
		auto self = static_cast<Connection*>(data);
		self->fInputSerial = serial;
		self->fPointerFocus = self->_Find(surface);
		self->_ShowCursor(serial);
		self->fPointerX = static_cast<float>(wl_fixed_to_double(x));
		self->fPointerY = static_cast<float>(wl_fixed_to_double(y));
		self->_PointerEvent(B_MOUSE_MOVED, 0);
	}
	static void Leave(void* data, wl_pointer*, uint32, wl_surface*)
	{
		// Leaving shows as a move to a point outside, so that views hear
		// that the pointer left them.
		auto self = static_cast<Connection*>(data);
		self->fPointerX = -1;
		self->fPointerY = -1;
		self->_PointerEvent(B_MOUSE_MOVED, 0);
		self->fPointerFocus.reset();
		self->fButtons = 0;
		if (self->fCursor)
			self->fCursor->Forget();
	}
	static void Motion(void* data, wl_pointer*, uint32 time, wl_fixed_t x, wl_fixed_t y)
	{
		auto self = static_cast<Connection*>(data);
		self->fPointerX = static_cast<float>(wl_fixed_to_double(x));
		self->fPointerY = static_cast<float>(wl_fixed_to_double(y));
		// The window may be drawn at another scale since the pointer came.
		std::shared_ptr<Surface> focus = self->fPointerFocus.lock();
		if (self->fCursor && focus)
			self->fCursor->Follow(focus->Scale());
		self->_PointerEvent(B_MOUSE_MOVED, time);
	}
	static void Button(
	    void* data, wl_pointer*, uint32 serial, uint32 time, uint32 button, uint32 state)
	{
		auto self = static_cast<Connection*>(data);
		self->fInputSerial = serial;
		const uint32 bit = ButtonBit(button);
		if (bit == 0)
			return;
		if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
			// A menu that the press opens grabs with its serial.
			self->fPressSerial = serial;
			self->fPressFocus = self->fPointerFocus;
			self->fButtons |= bit;
			self->_PointerEvent(B_MOUSE_DOWN, time);
		} else {
			if ((self->fButtons & bit) == 0)
				return; // pressed before the pointer came
			self->fButtons &= ~bit;
			self->fReleasedAt = EventLoop::Now();
			self->_PointerEvent(B_MOUSE_UP, time);
		}
	}
	// A wheel or a touchpad's scrolling moves nothing in our views, as on
	// X11, where the wheel's buttons (4 to 7) are not read: no message, and
	// above all no press, so that a wheel turned over a button never
	// clicks it.
	static void Axis(void*, wl_pointer*, uint32, uint32, wl_fixed_t) {}
	static void Frame(void*, wl_pointer*) {}
	static void AxisSource(void*, wl_pointer*, uint32) {}
	static void AxisStop(void*, wl_pointer*, uint32, uint32) {}
	static void AxisDiscrete(void*, wl_pointer*, uint32, int32) {}

	// #pragma mark - keyboard

	static void Keymap(void* data, wl_keyboard*, uint32 format, int32 fd, uint32 size)
	{
		auto self = static_cast<Connection*>(data);
		if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0 && size <= kMaxKeymapBytes) {
			void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
			if (text != MAP_FAILED) {
				if (!self->fKeyboard.SetKeymap(static_cast<const char*>(text), size))
					fprintf(stderr, "the Wayland compositor's keymap does not compile\n");
				munmap(text, size);
			}
		}
		close(fd);
	}
	static void KeyEnter(void* data, wl_keyboard*, uint32 serial, wl_surface* surface, wl_array*)
	{
		auto self = static_cast<Connection*>(data);
		self->fInputSerial = serial;
		self->fKeyFocus = self->_Find(surface);
		if (std::shared_ptr<Surface> focus = self->fKeyFocus.lock())
			focus->Activated(true);
	}
	static void KeyLeave(void* data, wl_keyboard*, uint32, wl_surface*)
	{
		auto self = static_cast<Connection*>(data);
		self->_StopRepeat();
		if (std::shared_ptr<Surface> focus = self->fKeyFocus.lock())
			focus->Activated(false);
		self->fKeyFocus.reset();
	}
	static void Key(void* data, wl_keyboard*, uint32 serial, uint32, uint32 key, uint32 state)
	{
		auto self = static_cast<Connection*>(data);
		self->fInputSerial = serial;
		self->_Key(key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
	}
	static void Modifiers(void* data, wl_keyboard*, uint32, uint32 depressed, uint32 latched,
	    uint32 locked, uint32 group)
	{
		static_cast<Connection*>(data)->fKeyboard.SetModifiers(depressed, latched, locked, group);
	}
	static void RepeatInfo(void* data, wl_keyboard*, int32 rate, int32 delay)
	{
		auto self = static_cast<Connection*>(data);
		self->fRepeatRate = std::clamp<int32>(rate, 0, kMaxRepeatRate);
		self->fRepeatDelay = std::max<int32>(delay, 0);
	}

	// Version 5 of the seat: nothing of the pointer's later events.
	static constexpr wl_pointer_listener kPointer = {&Enter, &Leave, &Motion, &Button, &Axis,
	    &Frame, &AxisSource, &AxisStop, &AxisDiscrete, nullptr};
	static constexpr wl_keyboard_listener kKeyboard = {
	    &Keymap, &KeyEnter, &KeyLeave, &Key, &Modifiers, &RepeatInfo};
};

void Connection::_ListenToSeat()
{
	static const wl_seat_listener listener = {&SeatListeners::Capabilities, &SeatListeners::Name};
	wl_seat_add_listener(fSeat, &listener, this);
}

void Connection::_StartClipboard()
{
	fClipboard =
	    std::make_unique<Clipboard>(*this, fSeat, fDataDeviceManager, fPrimarySelectionManager);
}

void Connection::_ShowCursor(uint32 serial)
{
	if (fPointer == nullptr)
		return;
	if (!fCursor)
		fCursor = std::make_unique<Cursor>(fCompositor, fShm);
	std::shared_ptr<Surface> focus = fPointerFocus.lock();
	fCursor->Show(fPointer, serial, focus ? focus->Scale() : ScaleFactor());
}

void Connection::_PointerEvent(uint32 what, uint32 time)
{
	std::shared_ptr<Surface> focus = fPointerFocus.lock();
	if (!focus)
		return;
	if (_MenuTakes(what, focus.get())) {
		fHeldBefore = fButtons;
		return;
	}
	// The compositor's points are in the surface's units; the window's are
	// device pixels.
	const int32 x = static_cast<int32>(fPointerX * static_cast<float>(focus->Scale()));
	const int32 y = static_cast<int32>(fPointerY * static_cast<float>(focus->Scale()));
	const uint32 modifiers = fKeyboard.Modifiers();
	int32 clicks = 0;
	if (what == B_MOUSE_DOWN)
		clicks = fClicks.Press(ButtonNumber(fButtons & ~fHeldBefore), time, x, y);
	else if (what == B_MOUSE_UP)
		clicks = fClicks.Clicks();
	fHeldBefore = fButtons;
	BPoint where(static_cast<float>(x), static_cast<float>(y));
	if (focus->FrameTakesPointer(what, &where, fButtons, fInputSerial))
		return;
	focus->Post(MakeMouseMessage(what, where, fButtons, clicks, modifiers));
}

void Connection::_Key(uint32 code, bool press)
{
	std::shared_ptr<Surface> focus = _KeyTarget(fKeyFocus.lock());
	if (!press && code == fRepeatKey)
		_StopRepeat();
	if (!focus)
		return;
	Keyboard::Key key;
	if (!fKeyboard.Translate(code, &key))
		return;
	focus->Post(
	    MakeKeyMessage(press ? B_KEY_DOWN : B_KEY_UP, key.bytes.c_str(), key.key, key.modifiers));
	// The compositor sends a key once; its repeat is the client's to make.
	if (press && fRepeatRate > 0 && fKeyboard.Repeats(code)) {
		_StopRepeat();
		fRepeatKey = code;
		fRepeats = 0;
		fRepeatTimer = fLoop->AddTimer(
		    EventLoop::Now() + static_cast<bigtime_t>(fRepeatDelay) * 1000, [this] { _Repeat(); });
	}
}

void Connection::_Repeat()
{
	fRepeatTimer = 0;
	std::shared_ptr<Surface> focus = _KeyTarget(fKeyFocus.lock());
	Keyboard::Key key;
	if (!focus || fRepeatKey == 0 || !fKeyboard.Translate(fRepeatKey, &key))
		return;
	if (fRepeats < INT32_MAX)
		fRepeats++;
	focus->Post(MakeKeyMessage(B_KEY_DOWN, key.bytes.c_str(), key.key, key.modifiers, fRepeats));
	fRepeatTimer = fLoop->AddTimer(EventLoop::Now() + 1000000 / fRepeatRate, [this] { _Repeat(); });
}

void Connection::_StopRepeat()
{
	if (fRepeatTimer != 0 && fLoop != nullptr)
		fLoop->CancelTimer(fRepeatTimer);
	fRepeatTimer = 0;
	fRepeatKey = 0;
	fRepeats = 0;
}

// #pragma mark - Surface's input

void Surface::Post(const BMessage& message)
{
	DeliverInput(fSpec.target, message);
}

void Surface::Activated(bool active)
{
	BMessage activated(B_WINDOW_ACTIVATED);
	activated.AddBool("active", active);
	DeliverWindowEvent(fSpec.target, activated);
}

void Surface::CloseRequested()
{
	// The compositor's close (a title bar's button, a key binding) is the
	// window's close control, which a pop-up, the tray's icon and a window
	// the program made not closable do not have; an alert has one.
	if (!Decoration::Closable(fSpec))
		return;
	DeliverWindowEvent(fSpec.target, BMessage(B_QUIT_REQUESTED));
}

} // namespace platform::wayland
