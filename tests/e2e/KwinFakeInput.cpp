// A small client of KWin's fake input, for tests: moves the pointer to a
// point of the screen and clicks there, or presses and lets go of a key.
//
//   lw-kwin-fake-input SOCKET click X Y BUTTON
//   lw-kwin-fake-input SOCKET key KEY
//
// BUTTON and KEY are evdev codes. KWin takes fake input from any client
// when started with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1. Exit status 0 once
// KWin has taken it all.
#include <wayland-client.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fake-input-client-protocol.h"

namespace {

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
	auto input = static_cast<org_kde_kwin_fake_input**>(data);
	if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && *input == nullptr)
		*input = static_cast<org_kde_kwin_fake_input*>(
		    wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void GlobalRemove(void*, wl_registry*, uint32_t) {}

} // namespace

int main(int argc, char** argv)
{
	const bool click = argc == 6 && strcmp(argv[2], "click") == 0;
	const bool key = argc == 4 && strcmp(argv[2], "key") == 0;
	if (!click && !key) {
		fprintf(stderr, "usage: %s SOCKET click X Y BUTTON | SOCKET key KEY\n", argv[0]);
		return 2;
	}
	wl_display* display = wl_display_connect(argv[1]);
	if (display == nullptr) {
		fprintf(stderr, "cannot connect to %s\n", argv[1]);
		return 1;
	}
	org_kde_kwin_fake_input* input = nullptr;
	static const wl_registry_listener listener = {&Global, &GlobalRemove};
	wl_registry* registry = wl_display_get_registry(display);
	wl_registry_add_listener(registry, &listener, &input);
	wl_display_roundtrip(display);
	if (input == nullptr) {
		fprintf(stderr, "the compositor has no fake input\n");
		return 1;
	}
	org_kde_kwin_fake_input_authenticate(input, "lw-kwin-fake-input", "tests");
	if (click) {
		org_kde_kwin_fake_input_pointer_motion_absolute(
		    input, wl_fixed_from_int(atoi(argv[3])), wl_fixed_from_int(atoi(argv[4])));
		const uint32_t button = static_cast<uint32_t>(atoi(argv[5]));
		if (wl_display_roundtrip(display) < 0)
			return 1;
		org_kde_kwin_fake_input_button(input, button, WL_POINTER_BUTTON_STATE_PRESSED);
		org_kde_kwin_fake_input_button(input, button, WL_POINTER_BUTTON_STATE_RELEASED);
	} else {
		const uint32_t code = static_cast<uint32_t>(atoi(argv[3]));
		org_kde_kwin_fake_input_keyboard_key(input, code, WL_KEYBOARD_KEY_STATE_PRESSED);
		org_kde_kwin_fake_input_keyboard_key(input, code, WL_KEYBOARD_KEY_STATE_RELEASED);
	}
	const bool sent = wl_display_roundtrip(display) >= 0;
	wl_proxy_destroy(reinterpret_cast<wl_proxy*>(input));
	wl_registry_destroy(registry);
	wl_display_roundtrip(display);
	wl_display_disconnect(display);
	return sent ? 0 : 1;
}
