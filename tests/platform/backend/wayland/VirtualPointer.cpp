// A small client of the compositor's virtual pointer, for tests: moves the
// pointer to a point of the output and clicks or turns the wheel there.
//
//   lw-virtual-pointer SOCKET WIDTH HEIGHT X Y [BUTTON | wheel:STEPS | stay]...
//
// WIDTH and HEIGHT are the output's, X and Y the point on it; BUTTON is the
// evdev code of a button to click, wheel:STEPS turns the wheel by STEPS
// notches (negative: up), and stay keeps the pointer (the compositor hides
// its cursor once no pointer is left) until the tool is ended. Exit status
// 0 once the compositor has taken it all.
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

struct Globals {
	zwlr_virtual_pointer_manager_v1* manager = nullptr;
	wl_seat* seat = nullptr;
};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
	auto globals = static_cast<Globals*>(data);
	if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
		globals->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
		    wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
	else if (strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == nullptr)
		globals->seat =
		    static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}

void GlobalRemove(void*, wl_registry*, uint32_t) {}

} // namespace

int main(int argc, char** argv)
{
	if (argc < 6) {
		fprintf(stderr, "usage: %s SOCKET WIDTH HEIGHT X Y [BUTTON]\n", argv[0]);
		return 2;
	}
	wl_display* display = wl_display_connect(argv[1]);
	if (display == nullptr) {
		fprintf(stderr, "cannot connect to %s\n", argv[1]);
		return 1;
	}
	Globals globals;
	static const wl_registry_listener listener = {&Global, &GlobalRemove};
	wl_registry* registry = wl_display_get_registry(display);
	wl_registry_add_listener(registry, &listener, &globals);
	wl_display_roundtrip(display);
	if (globals.manager == nullptr) {
		fprintf(stderr, "the compositor has no virtual pointer\n");
		return 1;
	}
	const uint32_t width = static_cast<uint32_t>(atoi(argv[2]));
	const uint32_t height = static_cast<uint32_t>(atoi(argv[3]));
	const uint32_t x = static_cast<uint32_t>(atoi(argv[4]));
	const uint32_t y = static_cast<uint32_t>(atoi(argv[5]));
	zwlr_virtual_pointer_v1* pointer =
	    zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, globals.seat);
	zwlr_virtual_pointer_v1_motion_absolute(pointer, 0, x, y, width, height);
	zwlr_virtual_pointer_v1_frame(pointer);
	if (wl_display_roundtrip(display) < 0)
		return 1;
	// The new pointer reaches the clients of the compositor only after
	// they hear of the seat's new capability and ask for it: a click sent
	// at once would go before they listen.
	if (argc > 6)
		usleep(500000);
	bool stay = false;
	for (int i = 6; i < argc; i++) {
		if (strcmp(argv[i], "stay") == 0) {
			stay = true;
		} else if (strncmp(argv[i], "wheel:", 6) == 0) {
			// One notch is 15 units of scrolling, as libinput reports a
			// mouse's wheel.
			const int32_t steps = atoi(argv[i] + 6);
			zwlr_virtual_pointer_v1_axis_source(pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
			zwlr_virtual_pointer_v1_axis_discrete(
			    pointer, 1, WL_POINTER_AXIS_VERTICAL_SCROLL, wl_fixed_from_int(15 * steps), steps);
			zwlr_virtual_pointer_v1_frame(pointer);
		} else {
			const uint32_t button = static_cast<uint32_t>(atoi(argv[i]));
			zwlr_virtual_pointer_v1_button(pointer, 1, button, WL_POINTER_BUTTON_STATE_PRESSED);
			zwlr_virtual_pointer_v1_frame(pointer);
			zwlr_virtual_pointer_v1_button(pointer, 2, button, WL_POINTER_BUTTON_STATE_RELEASED);
			zwlr_virtual_pointer_v1_frame(pointer);
		}
	}
	bool sent = wl_display_roundtrip(display) >= 0;
	// Ended by a signal, as a test ends what it started.
	while (stay && sent)
		pause();
	zwlr_virtual_pointer_v1_destroy(pointer);
	zwlr_virtual_pointer_manager_v1_destroy(globals.manager);
	if (globals.seat != nullptr)
		wl_seat_destroy(globals.seat);
	wl_registry_destroy(registry);
	wl_display_roundtrip(display);
	wl_display_disconnect(display);
	return sent ? 0 : 1;
}
