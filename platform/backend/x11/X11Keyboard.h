// The keyboard through xkbcommon: the server's keymap and modifier state,
// and the translation of a key press into what a text control edits with
// (UTF-8 text, or one of the key codes of InterfaceDefs.h).
#pragma once

#include <xcb/xcb.h>

#include <bitset>
#include <string>

#include <SupportDefs.h>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace platform::x11 {

class Keyboard {
public:
	Keyboard() = default;
	~Keyboard();
	Keyboard(const Keyboard&) = delete;
	Keyboard& operator=(const Keyboard&) = delete;

	// Sets up the XKB extension and reads the keymap. False when the
	// server has no usable XKB; keys are then not translated.
	bool Init(xcb_connection_t* connection);
	// The event code all XKB events arrive with.
	uint8 FirstEvent() const { return fFirstEvent; }
	void HandleEvent(const xcb_generic_event_t* event);

	struct Key {
		std::string bytes;
		int32 key = 0;
		uint32 modifiers = 0;
		// The keysym and its name, also for a key that types nothing.
		uint32 keysym = 0;
		std::string name;
	};
	// False for a key that gives nothing to type (a modifier key alone).
	bool Translate(xcb_keycode_t code, Key* key) const;
	uint32 Modifiers() const;

	// Notes a key going down or up; for a press, how many presses of the
	// key came since it went down (0 for a new press, 1 and up for the
	// server's key repeat, which XKB's detectable auto-repeat sends as
	// presses without releases).
	int32 NoteKey(xcb_keycode_t code, bool press);
	// Reads which keys are down right now (pressed while another program
	// had the focus): their next presses count as repeats.
	void NoteHeldKeys();

private:
	bool _LoadKeymap();

	xcb_connection_t* fConnection = nullptr;
	int32 fDevice = -1;
	uint8 fFirstEvent = 0;
	xkb_context* fContext = nullptr;
	xkb_keymap* fKeymap = nullptr;
	xkb_state* fState = nullptr;
	// Keys down, and the presses of each since it went down.
	std::bitset<256> fDown;
	int32 fRepeats[256] = {};
};

// The key code for a keysym that has no text of its own (B_BACKSPACE,
// B_LEFT_ARROW, ...), or 0.
char KeyCodeForKeysym(uint32 keysym);
// What a key of `keysym` types: one of those key codes, else its UTF-8
// character; false for a key that types nothing (a modifier, a control
// character).
bool KeyBytesForKeysym(uint32 keysym, std::string* bytes);
// The interface kit's modifier bits for what is held in `state` (null: none),
// shared with the other backends that read the keyboard through xkbcommon.
uint32 ModifiersOf(xkb_state* state);

} // namespace platform::x11
