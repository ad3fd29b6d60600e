// The keyboard through xkbcommon: the keymap the compositor hands over and
// the modifier state it reports, and the translation of a key into what a
// text control edits with (UTF-8 text, or one of the key codes of
// InterfaceDefs.h), as the X11 backend translates it.
#pragma once

#include <string>

#include <SupportDefs.h>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace platform::wayland {

class Keyboard {
public:
	Keyboard() = default;
	~Keyboard();
	Keyboard(const Keyboard&) = delete;
	Keyboard& operator=(const Keyboard&) = delete;

	// A keymap in the text format of xkbcommon (as wl_keyboard.keymap sends
	// it); false, and the old keymap kept, when it does not compile.
	bool SetKeymap(const char* text, size_t length);
	void SetModifiers(uint32 depressed, uint32 latched, uint32 locked, uint32 group);

	struct Key {
		std::string bytes;
		int32 key = 0;
		uint32 modifiers = 0;
	};
	// `code` is the evdev scan code wl_keyboard.key gives. False for a key
	// that gives nothing to type (a modifier key alone) or without a keymap.
	bool Translate(uint32 code, Key* key) const;
	// Whether the keymap says the key repeats while held.
	bool Repeats(uint32 code) const;
	uint32 Modifiers() const;

private:
	xkb_context* fContext = nullptr;
	xkb_keymap* fKeymap = nullptr;
	xkb_state* fState = nullptr;
};

} // namespace platform::wayland
