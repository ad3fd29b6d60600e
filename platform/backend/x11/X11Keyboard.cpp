/*
 * Keeps a client-side copy of the server's keymap, modifier state and set of held keys, and turns
 * key codes into the text or key code a message carries. Init must succeed first: it loads the
 * keymap and selects the XKB events that HandleEvent later uses to refresh it. Translate then
 * looks a key up in that state and passes its keysym through KeyBytesForKeysym, which tries
 * KeyCodeForKeysym before plain text. Held keys are tracked apart from this, by NoteKey from the
 * key events and NoteHeldKeys from the server's own key map.
 */
#include "X11Keyboard.h"

// The XKB protocol header names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <InterfaceDefs.h>

#include <cstdint>
#include <cstdlib>

namespace platform::x11 {

namespace {

// The XKB events all share this start; the sub-type is in the second byte.
struct XkbAnyEvent {
	uint8 responseType;
	uint8 xkbType;
	uint16 sequence;
	xcb_timestamp_t time;
	// At byte 8 of the event, so the fields before it must keep their sizes and order.
	uint8 deviceID;
};

} // namespace

Keyboard::~Keyboard()
{
	// The unref calls accept null, so this also cleans up after an Init that stopped halfway.
	xkb_state_unref(fState);
	xkb_keymap_unref(fKeymap);
	xkb_context_unref(fContext);
}

bool Keyboard::Init(xcb_connection_t* connection)
{
	fConnection = connection;
	uint16 major = 0;
	uint16 minor = 0;
	uint8 baseError = 0;
	if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
	        XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, &major, &minor,
	        &fFirstEvent, &baseError)) {
		return false;
	}
	fDevice = xkb_x11_get_core_keyboard_device_id(connection);
	if (fDevice < 0)
		return false;
	fContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
	if (fContext == nullptr || !_LoadKeymap())
		return false;

	// Keymap changes and modifier state, so that the state follows the
	// server's without reading every key event's state field.
	const uint16 events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
	                      XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
	const uint16 mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
	                        XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
	                        XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
	                        XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
	const uint16 stateDetails = XCB_XKB_STATE_PART_MODIFIER_BASE |
	                            XCB_XKB_STATE_PART_MODIFIER_LATCH |
	                            XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
	                            XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
	xcb_xkb_select_events_details_t details{};
	details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
	details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
	details.affectState = stateDetails;
	details.stateDetails = stateDetails;
	// Map changes are chosen by the two mapParts arguments, the other two events by details. In
	// each pair the first mask names the bits to change and the second their new values, so equal
	// masks switch them all on.
	xcb_xkb_select_events_aux(connection, static_cast<xcb_xkb_device_spec_t>(fDevice), events, 0, 0,
	    mapParts, mapParts, &details);

	// The server's key repeat as presses without releases in between, so
	// that a repeat is told from a new press (an alert takes only new ones).
	const uint32 detectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
	free(xcb_xkb_per_client_flags_reply(connection,
	    xcb_xkb_per_client_flags(connection, static_cast<xcb_xkb_device_spec_t>(fDevice),
	        detectable, detectable, 0, 0, 0),
	    nullptr));
	return true;
}

// Press, press, press, release, press returns 0, 1, 2, 0, 0.
int32 Keyboard::NoteKey(xcb_keycode_t code, bool press)
{
	if (!press) {
		fDown.reset(code);
		fRepeats[code] = 0;
		return 0;
	}
	if (!fDown.test(code)) {
		fDown.set(code);
		fRepeats[code] = 0;
		return 0;
	}
	// Stops at the maximum, as a signed overflow would be undefined.
	if (fRepeats[code] < INT32_MAX)
		fRepeats[code]++;
	return fRepeats[code];
}

// Waits for a round trip to the server; without a reply the old notes stay.
void Keyboard::NoteHeldKeys()
{
	if (fConnection == nullptr)
		return;
	xcb_query_keymap_reply_t* reply =
	    xcb_query_keymap_reply(fConnection, xcb_query_keymap(fConnection), nullptr);
	if (reply == nullptr)
		return;
	for (int code = 0; code < 256; code++) {
		// One bit per key code, lowest bit first: code 38 is bit 6 of byte 4.
		const bool down = (reply->keys[code / 8] & (1 << (code % 8))) != 0;
		// A key that was let go while another program had the focus.
		if (!down) {
			fDown.reset(static_cast<size_t>(code));
			fRepeats[code] = 0;
		} else if (!fDown.test(static_cast<size_t>(code))) {
			fDown.set(static_cast<size_t>(code));
			// The press that put the key down was never seen here, so it is counted as past: the
			// next one makes this 2. Keys already noted as down keep their count.
			fRepeats[code] = 1;
		}
	}
	free(reply);
}

bool Keyboard::_LoadKeymap()
{
	xkb_keymap* keymap =
	    xkb_x11_keymap_new_from_device(fContext, fConnection, fDevice, XKB_KEYMAP_COMPILE_NO_FLAGS);
	if (keymap == nullptr)
		return false;
	// The new state starts from the server's current modifiers and groups, so a modifier held
	// during a keymap change is not lost. Both objects exist before the old pair is dropped; on
	// failure the old pair stays in use.
	xkb_state* state = xkb_x11_state_new_from_device(keymap, fConnection, fDevice);
	if (state == nullptr) {
		xkb_keymap_unref(keymap);
		return false;
	}
	xkb_state_unref(fState);
	xkb_keymap_unref(fKeymap);
	fKeymap = keymap;
	fState = state;
	return true;
}

void Keyboard::HandleEvent(const xcb_generic_event_t* event)
{
	auto any = reinterpret_cast<const XkbAnyEvent*>(event);
	if (fState == nullptr || any->deviceID != fDevice)
		return;
	switch (any->xkbType) {
		case XCB_XKB_NEW_KEYBOARD_NOTIFY: {
			auto notify = reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t*>(event);
			if (notify->changed & XCB_XKB_NKN_DETAIL_KEYCODES)
				_LoadKeymap();
			break;
		}
		case XCB_XKB_MAP_NOTIFY:
			_LoadKeymap();
			break;
		case XCB_XKB_STATE_NOTIFY: {
			auto notify = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
			// Each notice carries the complete state, so it replaces the old masks and groups
			// instead of adding to them.
			xkb_state_update_mask(fState, notify->baseMods, notify->latchedMods, notify->lockedMods,
			    static_cast<xkb_layout_index_t>(notify->baseGroup),
			    static_cast<xkb_layout_index_t>(notify->latchedGroup), notify->lockedGroup);
			break;
		}
	}
}

uint32 Keyboard::Modifiers() const
{
	return ModifiersOf(fState);
}

uint32 ModifiersOf(xkb_state* state)
{
	if (state == nullptr)
		return 0;
	auto active = [state](const char* name) {
		// Effective covers held, latched and locked modifiers, so Caps Lock counts while it is on.
		// The call gives -1 for a name the keymap lacks, which reads as not active.
		return xkb_state_mod_name_is_active(state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
	};
	uint32 modifiers = 0;
	if (active(XKB_MOD_NAME_SHIFT))
		modifiers |= B_SHIFT_KEY;
	if (active(XKB_MOD_NAME_CTRL))
		modifiers |= B_CONTROL_KEY;
	if (active(XKB_MOD_NAME_ALT))
		modifiers |= B_COMMAND_KEY;
	if (active(XKB_MOD_NAME_LOGO))
		modifiers |= B_OPTION_KEY;
	if (active(XKB_MOD_NAME_CAPS))
		modifiers |= B_CAPS_LOCK;
	return modifiers;
}

char KeyCodeForKeysym(uint32 keysym)
{
	switch (keysym) {
		case XKB_KEY_BackSpace:
			return B_BACKSPACE;
		case XKB_KEY_Delete:
		case XKB_KEY_KP_Delete:
			return B_DELETE;
		case XKB_KEY_Left:
		case XKB_KEY_KP_Left:
			return B_LEFT_ARROW;
		case XKB_KEY_Right:
		case XKB_KEY_KP_Right:
			return B_RIGHT_ARROW;
		case XKB_KEY_Up:
		case XKB_KEY_KP_Up:
			return B_UP_ARROW;
		case XKB_KEY_Down:
		case XKB_KEY_KP_Down:
			return B_DOWN_ARROW;
		case XKB_KEY_Home:
		case XKB_KEY_KP_Home:
			return B_HOME;
		case XKB_KEY_End:
		case XKB_KEY_KP_End:
			return B_END;
		case XKB_KEY_Page_Up:
		case XKB_KEY_KP_Page_Up:
			return B_PAGE_UP;
		case XKB_KEY_Page_Down:
		case XKB_KEY_KP_Page_Down:
			return B_PAGE_DOWN;
		case XKB_KEY_Insert:
		case XKB_KEY_KP_Insert:
			return B_INSERT;
		case XKB_KEY_Return:
		case XKB_KEY_KP_Enter:
			return B_ENTER;
		case XKB_KEY_Tab:
		// What Shift with Tab usually gives; the shift itself is told by the modifiers.
		case XKB_KEY_ISO_Left_Tab:
		case XKB_KEY_KP_Tab:
			return B_TAB;
		case XKB_KEY_Escape:
			return B_ESCAPE;
	}
	// All function keys share one code; Key::key tells them apart.
	if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35)
		return B_FUNCTION_KEY;
	return 0;
}

// Without a state the key is left untouched. Otherwise all fields but bytes are filled even when
// this returns false, and XWindow::_HandleKey relies on that to report modifier keys.
bool Keyboard::Translate(xcb_keycode_t code, Key* key) const
{
	if (fState == nullptr)
		return false;
	key->modifiers = Modifiers();
	// The evdev scan code, which is what the X key code is offset from.
	key->key = code >= 8 ? code - 8 : 0;
	// Gives 0 when the key has no keysym, or several, at the current level.
	xkb_keysym_t keysym = xkb_state_key_get_one_sym(fState, code);
	key->keysym = keysym;
	char name[64];
	key->name = xkb_keysym_get_name(keysym, name, sizeof(name)) > 0 ? name : "";
	return KeyBytesForKeysym(keysym, &key->bytes);
}

bool KeyBytesForKeysym(uint32 keysym, std::string* bytes)
{
	// Must come first: Backspace, Tab, Enter and Escape have control characters as their text,
	// which the test below turns away.
	char special = KeyCodeForKeysym(keysym);
	if (special != 0) {
		bytes->assign(1, special);
		return true;
	}
	// The keysym's own character, so that Control with a letter gives the
	// letter (with B_CONTROL_KEY), not a control code.
	char buffer[16];
	int length = xkb_keysym_to_utf8(keysym, buffer, sizeof(buffer));
	// The length counts the closing zero: "a" gives 2 and one byte is kept, "é" gives 3 and two
	// are kept. 0 means no character, a negative value a buffer too small.
	if (length <= 1)
		return false;
	// The cast matters where char is signed: the lead byte 0xC3 of "é" would be -61 and pass for a
	// control character.
	if (static_cast<unsigned char>(buffer[0]) < 0x20 || buffer[0] == 0x7f)
		return false;
	bytes->assign(buffer, static_cast<size_t>(length - 1));
	return true;
}

} // namespace platform::x11
