#include "X11Window.h"

#include <cstring>

#include <InterfaceDefs.h>
#include <OS.h>

#include "X11Connection.h"
#include "X11Keyboard.h"

// X events on a window turned into the window's messages: pointer, keys,
// focus, the window manager's and the tray's client messages, and where the
// window went.

namespace platform::x11 {

namespace {

enum : uint32 {
	kXembedEmbeddedNotify = 0,
};

uint32 ButtonBit(uint8 detail)
{
	switch (detail) {
		case 1:
			return B_PRIMARY_MOUSE_BUTTON;
		case 2:
			return B_TERTIARY_MOUSE_BUTTON;
		case 3:
			return B_SECONDARY_MOUSE_BUTTON;
	}
	return 0;
}

uint32 ButtonsHeld(uint16 state)
{
	uint32 buttons = 0;
	if (state & XCB_BUTTON_MASK_1)
		buttons |= B_PRIMARY_MOUSE_BUTTON;
	if (state & XCB_BUTTON_MASK_2)
		buttons |= B_TERTIARY_MOUSE_BUTTON;
	if (state & XCB_BUTTON_MASK_3)
		buttons |= B_SECONDARY_MOUSE_BUTTON;
	return buttons;
}

uint32 ModifiersOf(uint16 state)
{
	uint32 modifiers = 0;
	if (state & XCB_MOD_MASK_SHIFT)
		modifiers |= B_SHIFT_KEY;
	if (state & XCB_MOD_MASK_LOCK)
		modifiers |= B_CAPS_LOCK;
	if (state & XCB_MOD_MASK_CONTROL)
		modifiers |= B_CONTROL_KEY;
	if (state & XCB_MOD_MASK_1)
		modifiers |= B_COMMAND_KEY;
	if (state & XCB_MOD_MASK_4)
		modifiers |= B_OPTION_KEY;
	return modifiers;
}

} // namespace

void XWindow::HandleEvent(const xcb_generic_event_t* event, uint8 type)
{
	switch (type) {
		case XCB_EXPOSE:
			_HandleExpose(reinterpret_cast<const xcb_expose_event_t*>(event));
			break;
		case XCB_BUTTON_PRESS:
		case XCB_BUTTON_RELEASE:
			_HandleButton(
			    reinterpret_cast<const xcb_button_press_event_t*>(event), type == XCB_BUTTON_PRESS);
			break;
		case XCB_MOTION_NOTIFY:
			_HandleMotion(reinterpret_cast<const xcb_motion_notify_event_t*>(event));
			break;
		case XCB_LEAVE_NOTIFY:
			_HandleCrossing(reinterpret_cast<const xcb_leave_notify_event_t*>(event));
			break;
		case XCB_KEY_PRESS:
		case XCB_KEY_RELEASE:
			_HandleKey(
			    reinterpret_cast<const xcb_key_press_event_t*>(event), type == XCB_KEY_PRESS);
			break;
		case XCB_FOCUS_IN:
		case XCB_FOCUS_OUT:
			_HandleFocus(
			    reinterpret_cast<const xcb_focus_in_event_t*>(event), type == XCB_FOCUS_IN);
			break;
		case XCB_CONFIGURE_NOTIFY:
			_HandleConfigure(reinterpret_cast<const xcb_configure_notify_event_t*>(event));
			break;
		case XCB_REPARENT_NOTIFY:
			_HandleReparent(reinterpret_cast<const xcb_reparent_notify_event_t*>(event));
			break;
		case XCB_MAP_NOTIFY: {
			fViewable = true;
			_QueryPosition();
			fConnection.UpdateGrab();
			// Mapped, but not yet seen: a window manager may map it inside a
			// frame it maps later, and a compositor shows it once it has
			// drawn it. Its first Expose says it is on screen (an alert
			// times its quiet start from there).
			fFirstFramePending = true;
			BMessage shown(kWindowShown);
			shown.AddInt64("when", system_time());
			shown.AddBool("frame", true);
			_Post(shown);
			break;
		}
		case XCB_UNMAP_NOTIFY:
			fViewable = false;
			fFirstFramePending = false;
			fConnection.UpdateGrab();
			break;
		case XCB_CLIENT_MESSAGE:
			_HandleClientMessage(reinterpret_cast<const xcb_client_message_event_t*>(event));
			break;
	}
}

bool XWindow::_Inside(int32 x, int32 y) const
{
	return x >= 0 && y >= 0 && x < fWidth && y < fHeight;
}

bool XWindow::_PointerBlocked(int32 x, int32 y) const
{
	// Under our grab, pointer input from outside the window belongs to the
	// windows it blocks, unless it continues a press that began inside.
	return fConnection.GrabActive(this) && !_Inside(x, y) && !fPressInside;
}

void XWindow::_HandleButton(const xcb_button_press_event_t* event, bool press)
{
	uint32 bit = ButtonBit(event->detail);
	if (bit == 0)
		return; // the wheel and extra buttons
	int32 x = event->event_x - fOffsetX;
	int32 y = event->event_y - fOffsetY;
	// The event tells where the window is now, also when a parent (a
	// tray's panel) moved without a word to us: keeps screen conversions
	// right for the view that handles this very click.
	if (event->same_screen && !fConnection.GrabActive(this))
		_ReportPosition(
		    event->root_x - event->event_x + fOffsetX, event->root_y - event->event_y + fOffsetY);

	uint32 held = ButtonsHeld(event->state);
	uint32 modifiers = ModifiersOf(event->state);
	if (press) {
		if (_PointerBlocked(x, y)) {
			if (IsMenu())
				_DismissMenu();
			return;
		}
		int32 clicks = fClicks.Press(event->detail, event->time, x, y);
		if (held == 0)
			fPressInside = _Inside(x, y);
		_Post(MakeMouseMessage(B_MOUSE_DOWN, BPoint(x, y), held | bit, clicks, modifiers));
		return;
	}
	if (_PointerBlocked(x, y))
		return;
	uint32 left = held & ~bit;
	if (left == 0)
		fPressInside = false;
	_Post(MakeMouseMessage(B_MOUSE_UP, BPoint(x, y), left, fClicks.Clicks(), modifiers));
}

void XWindow::_HandleMotion(const xcb_motion_notify_event_t* event)
{
	int32 x = event->event_x - fOffsetX;
	int32 y = event->event_y - fOffsetY;
	if (_PointerBlocked(x, y))
		return;
	_Post(MakeMouseMessage(
	    B_MOUSE_MOVED, BPoint(x, y), ButtonsHeld(event->state), 0, ModifiersOf(event->state)));
}

void XWindow::_HandleCrossing(const xcb_leave_notify_event_t* event)
{
	// Leaving shows as a move to the point outside, so that views hear
	// that the pointer left them.
	if (event->mode != XCB_NOTIFY_MODE_NORMAL)
		return;
	int32 x = event->event_x - fOffsetX;
	int32 y = event->event_y - fOffsetY;
	if (_PointerBlocked(x, y))
		return;
	_Post(MakeMouseMessage(
	    B_MOUSE_MOVED, BPoint(x, y), ButtonsHeld(event->state), 0, ModifiersOf(event->state)));
}

void XWindow::_HandleKey(const xcb_key_press_event_t* event, bool press)
{
	Keyboard* keyboard = fConnection.GetKeyboard();
	Keyboard::Key key;
	if (keyboard == nullptr)
		return;
	// Noted even for keys that type nothing, so that the state of every
	// key stays right.
	const int32 repeat = keyboard->NoteKey(event->detail, press);
	// A key that types nothing (a modifier alone) comes without bytes, for
	// assistive technology, which follows every key; the window does
	// nothing with it.
	const bool types = keyboard->Translate(event->detail, &key);
	if (!types && key.keysym == 0)
		return;
	BMessage message = MakeKeyMessage(press ? B_KEY_DOWN : B_KEY_UP, types ? key.bytes.c_str() : "",
	    key.key, key.modifiers, repeat);
	// The key as the display tells it, for assistive technology.
	message.AddInt32("be:keysym", static_cast<int32>(key.keysym));
	message.AddInt32("be:keycode", event->detail);
	message.AddInt32("be:key_state", event->state);
	message.AddInt32("be:key_time", static_cast<int32>(event->time));
	message.AddString("be:key_name", key.name.c_str());
	_Post(message);
}

bool XWindow::_HasCloseControl() const
{
	if (IsTray() || IsMenu())
		return false;
	return IsAlert() || (fSpec.flags & B_NOT_CLOSABLE) == 0;
}

void XWindow::_HandleFocus(const xcb_focus_in_event_t* event, bool in)
{
	// Keys held down while the focus comes (typed into another program, or
	// held as a grab begins) send their repeats here: they must read as
	// repeats, not as new presses.
	if (in) {
		if (Keyboard* keyboard = fConnection.GetKeyboard())
			keyboard->NoteHeldKeys();
	}
	// Focus that moves for a grab (a menu's, a modal window's) and focus
	// within the window are not activation.
	if (event->mode == XCB_NOTIFY_MODE_GRAB || event->mode == XCB_NOTIFY_MODE_UNGRAB)
		return;
	if (event->detail == XCB_NOTIFY_DETAIL_INFERIOR || event->detail == XCB_NOTIFY_DETAIL_POINTER ||
	    event->detail == XCB_NOTIFY_DETAIL_POINTER_ROOT || event->detail == XCB_NOTIFY_DETAIL_NONE)
		return;
	BMessage activated(B_WINDOW_ACTIVATED);
	activated.AddBool("active", in);
	DeliverWindowEvent(fSpec.target, activated);
}

void XWindow::_HandleClientMessage(const xcb_client_message_event_t* event)
{
	const Atoms& atoms = fConnection.GetAtoms();
	if (event->type == atoms.wmProtocols && event->format == 32) {
		xcb_atom_t protocol = event->data.data32[0];
		if (protocol == atoms.wmDeleteWindow) {
			// Refused for a window that has no close control.
			if (_HasCloseControl())
				DeliverWindowEvent(fSpec.target, BMessage(B_QUIT_REQUESTED));
		} else if (protocol == atoms.netWmSyncRequest) {
			_HandleSyncRequest(event);
		} else if (protocol == atoms.netWmPing) {
			char buffer[32];
			memcpy(buffer, event, sizeof(buffer));
			reinterpret_cast<xcb_client_message_event_t*>(buffer)->window = fConnection.Root();
			xcb_send_event(fConnection.Xcb(), 0, fConnection.Root(),
			    XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT, buffer);
		}
	} else if (event->type == atoms.netWmFrameDrawn && fFrameSync) {
		// The compositor drew a frame of ours: the first since the map is
		// when the window came on screen.
		_FirstFrameShown();
	} else if (event->type == atoms.xembed && event->format == 32) {
		if (event->data.data32[1] == kXembedEmbeddedNotify && IsTray()) {
			fDock.Embedded();
			_QueryPosition();
		}
	}
}

void XWindow::_HandleSyncRequest(const xcb_client_message_event_t* event)
{
	if (!fFrameSync)
		return;
	// The value to reach once what the window manager asked for (a size,
	// the map) is drawn: the next frame carries it.
	uint64 value = static_cast<uint64>(event->data.data32[2]) |
	               static_cast<uint64>(event->data.data32[3]) << 32;
	fFrameSync->Requested(value, event->data.data32[4] != 0);
	Flush();
	fFrameSync->AnswerPending();
}

void XWindow::_HandleConfigure(const xcb_configure_notify_event_t* event)
{
	if (event->window != fId)
		return;
	if (event->width != fXWidth || event->height != fXHeight) {
		fXWidth = event->width;
		fXHeight = event->height;
		if (IsTray()) {
			// The tray chose the size: the icon is scaled to fit and centred.
			_FitTraySlot();
			fOffsetX = (fXWidth - fWidth) / 2;
			fOffsetY = (fXHeight - fHeight) / 2;
			{
				std::lock_guard<std::mutex> lock(fPixelLock);
				fDirty = fDirty | Area{0, 0, fPixelWidth, fPixelHeight};
			}
			// Still held in the background (not yet shown): centred in the
			// new size, as the icon will be.
			if (fHoldsDrawing)
				_HoldDrawing();
		} else {
			_ReportSize(fXWidth, fXHeight);
		}
	}
	// A window manager's synthetic notice gives root coordinates; a real one
	// is relative to the parent, which may be a frame or a tray.
	if ((event->response_type & 0x80) != 0 && !IsTray())
		_ReportPosition(event->x, event->y);
	else
		_QueryPosition();
}

void XWindow::_HandleReparent(const xcb_reparent_notify_event_t* event)
{
	if (event->window != fId)
		return;
	if (IsTray())
		fDock.Reparented(event->parent == fConnection.Root());
	_QueryPosition();
}

void XWindow::_DismissMenu()
{
	// A click outside closes a menu without a choice, as Escape does.
	char escape[2] = {B_ESCAPE, 0};
	_Post(MakeKeyMessage(B_KEY_DOWN, escape));
	_Post(MakeKeyMessage(B_KEY_UP, escape));
}

} // namespace platform::x11
