/*
 * Holds one xkbcommon keymap with its state and answers key questions from them. Until SetKeymap()
 * has succeeded once, SetModifiers() does nothing and Translate() and Repeats() return false.
 * After that Translate() reads both the keysym and the modifiers from the state that
 * SetModifiers() last updated.
 */
#include "WaylandKeyboard.h"

#include <xkbcommon/xkbcommon.h>

#include <InterfaceDefs.h>

#include "X11Keyboard.h"

namespace platform::wayland {

namespace {

// xkbcommon numbers keys as X does: the evdev code plus 8.
constexpr uint32 kEvdevOffset = 8;

} // namespace

Keyboard::~Keyboard()
{
	xkb_state_unref(fState);
	xkb_keymap_unref(fKeymap);
	xkb_context_unref(fContext);
}

bool Keyboard::SetKeymap(const char* text, size_t length)
{
	if (fContext == nullptr)
		fContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
	if (fContext == nullptr || text == nullptr || length == 0)
		return false;
	// The compositor's text ends with a NUL, which is not part of the keymap.
	while (length > 0 && text[length - 1] == '\0')
		length--;
	xkb_keymap* keymap = xkb_keymap_new_from_buffer(
	    fContext, text, length, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
	if (keymap == nullptr)
		return false;
	xkb_state* state = xkb_state_new(keymap);
	if (state == nullptr) {
		xkb_keymap_unref(keymap);
		return false;
	}
	// The old pair goes only once both new objects exist, so every failure above leaves the
	// keyboard working as before. The fresh state has no modifiers set until the next
	// SetModifiers().
	xkb_state_unref(fState);
	xkb_keymap_unref(fKeymap);
	fKeymap = keymap;
	fState = state;
	return true;
}

void Keyboard::SetModifiers(uint32 depressed, uint32 latched, uint32 locked, uint32 group)
{
	// The two zeros are the depressed and latched layouts; the compositor's single group goes in
	// as the locked one.
	if (fState != nullptr)
		xkb_state_update_mask(fState, depressed, latched, locked, 0, 0, group);
}

uint32 Keyboard::Modifiers() const
{
	return x11::ModifiersOf(fState);
}

bool Keyboard::Repeats(uint32 code) const
{
	return fKeymap != nullptr && xkb_keymap_key_repeats(fKeymap, code + kEvdevOffset) != 0;
}

bool Keyboard::Translate(uint32 code, Key* key) const
{
	if (fState == nullptr)
		return false;
	key->modifiers = Modifiers();
	key->key = static_cast<int32>(code);
	xkb_keysym_t keysym = xkb_state_key_get_one_sym(fState, code + kEvdevOffset);
	return x11::KeyBytesForKeysym(keysym, &key->bytes);
}

} // namespace platform::wayland
