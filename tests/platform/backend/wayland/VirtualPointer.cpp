// A small client of the compositor's virtual pointer, for tests: moves the
// pointer to a point of the output and clicks or turns the wheel there, or
// takes the steps it is given one after the other.
//
//   lw-virtual-pointer SOCKET WIDTH HEIGHT X Y [STEP]...
//   lw-virtual-pointer SOCKET WIDTH HEIGHT STEP...
//
// WIDTH and HEIGHT are the output's, X and Y the point on it. A STEP is
// BUTTON, the evdev code of a button to click; wheel:STEPS, which turns the
// wheel by STEPS notches (negative: up); move:X,Y; press:BUTTON and
// release:BUTTON; await:PATH, which waits (at most 20 seconds) until the
// file PATH exists: how a test holds a button down until it has seen what
// the press did; and stay, which keeps the pointer (the compositor hides
// its cursor once no pointer is left) until the tool is ended. Exit status
// 0 once the compositor has taken it all.
#include <linux/input-event-codes.h>
#include <sys/stat.h>
#include <wayland-client.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

struct Step {
	enum Kind { kMove, kClick, kPress, kRelease, kWheel, kAwait, kStay } kind = kMove;
	uint32_t x = 0;
	uint32_t y = 0;
	int32_t value = 0; // the button, or the wheel's notches
	std::string path;
};

bool ParseStep(const std::string& step, Step* parsed)
{
	const size_t colon = step.find(':');
	const std::string kind = step.substr(0, colon);
	const std::string value = colon == std::string::npos ? "" : step.substr(colon + 1);
	unsigned x = 0;
	unsigned y = 0;
	if (colon == std::string::npos && kind == "stay") {
		parsed->kind = Step::kStay;
	} else if (colon == std::string::npos && !kind.empty()) {
		parsed->kind = Step::kClick;
		parsed->value = atoi(kind.c_str());
	} else if (kind == "move" && sscanf(value.c_str(), "%u,%u", &x, &y) == 2) {
		parsed->kind = Step::kMove;
		parsed->x = x;
		parsed->y = y;
	} else if ((kind == "press" || kind == "release" || kind == "wheel") && !value.empty()) {
		parsed->kind = kind == "press"     ? Step::kPress
		               : kind == "release" ? Step::kRelease
		                                   : Step::kWheel;
		parsed->value = atoi(value.c_str());
	} else if (kind == "await" && !value.empty()) {
		parsed->kind = Step::kAwait;
		parsed->path = value;
	} else {
		return false;
	}
	return true;
}

// The steps of either form of the command line; false when one is not
// understood.
bool ParseSteps(int argc, char** argv, std::vector<Step>* steps)
{
	int first = 4;
	if (argc > 4 && strchr(argv[4], ':') == nullptr) {
		if (argc < 6)
			return false;
		Step move;
		move.x = static_cast<uint32_t>(atoi(argv[4]));
		move.y = static_cast<uint32_t>(atoi(argv[5]));
		steps->push_back(move);
		first = 6;
	}
	for (int i = first; i < argc; i++) {
		Step step;
		if (!ParseStep(argv[i], &step)) {
			fprintf(stderr, "not a step: %s\n", argv[i]);
			return false;
		}
		steps->push_back(step);
	}
	return !steps->empty();
}

uint32_t Milliseconds()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

bool Await(const std::string& path)
{
	struct stat status;
	for (int tries = 0; tries < 400; tries++) {
		if (stat(path.c_str(), &status) == 0)
			return true;
		usleep(50000);
	}
	fprintf(stderr, "%s never came\n", path.c_str());
	return false;
}

void Button(zwlr_virtual_pointer_v1* pointer, int32_t button, bool press)
{
	zwlr_virtual_pointer_v1_button(pointer, Milliseconds(), static_cast<uint32_t>(button),
	    press ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
	zwlr_virtual_pointer_v1_frame(pointer);
}

} // namespace

int main(int argc, char** argv)
{
	std::vector<Step> steps;
	if (argc < 5 || !ParseSteps(argc, argv, &steps)) {
		fprintf(stderr, "usage: %s SOCKET WIDTH HEIGHT [X Y] [STEP]...\n", argv[0]);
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
	const auto width = static_cast<uint32_t>(atoi(argv[2]));
	const auto height = static_cast<uint32_t>(atoi(argv[3]));
	zwlr_virtual_pointer_v1* pointer =
	    zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, globals.seat);
	bool heard = false;
	bool stay = false;
	bool sent = true;
	const Step* moved = nullptr; // the latest move
	for (const Step& step : steps) {
		if (!heard && step.kind != Step::kMove && step.kind != Step::kStay) {
			// The new pointer reaches the clients of the compositor only
			// after they hear of the seat's new capability and ask for it:
			// a button sent at once would go before they listen.
			sent = sent && wl_display_roundtrip(display) >= 0;
			usleep(500000);
			heard = true;
			// sway 1.7 tells a client that asked late nothing of the
			// surface the pointer is already over: the pointer leaves it
			// (for the output's corner) and comes back.
			if (moved != nullptr) {
				zwlr_virtual_pointer_v1_motion_absolute(
				    pointer, Milliseconds(), 0, 0, width, height);
				zwlr_virtual_pointer_v1_frame(pointer);
				zwlr_virtual_pointer_v1_motion_absolute(
				    pointer, Milliseconds(), moved->x, moved->y, width, height);
				zwlr_virtual_pointer_v1_frame(pointer);
			}
		}
		switch (step.kind) {
			case Step::kMove:
				zwlr_virtual_pointer_v1_motion_absolute(
				    pointer, Milliseconds(), step.x, step.y, width, height);
				zwlr_virtual_pointer_v1_frame(pointer);
				moved = &step;
				break;
			case Step::kClick:
				Button(pointer, step.value, true);
				Button(pointer, step.value, false);
				break;
			case Step::kPress:
			case Step::kRelease:
				Button(pointer, step.value, step.kind == Step::kPress);
				break;
			case Step::kWheel:
				// One notch is 15 units of scrolling, as libinput reports a
				// mouse's wheel.
				zwlr_virtual_pointer_v1_axis_source(pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
				zwlr_virtual_pointer_v1_axis_discrete(pointer, Milliseconds(),
				    WL_POINTER_AXIS_VERTICAL_SCROLL, wl_fixed_from_int(15 * step.value),
				    step.value);
				zwlr_virtual_pointer_v1_frame(pointer);
				break;
			case Step::kAwait:
				sent = sent && wl_display_roundtrip(display) >= 0 && Await(step.path);
				break;
			case Step::kStay:
				stay = true;
				break;
		}
	}
	sent = sent && wl_display_roundtrip(display) >= 0;
	// Ended by a signal, as a test ends what it started.
	if (stay && sent) {
		for (;;)
			pause();
	}
	zwlr_virtual_pointer_v1_destroy(pointer);
	zwlr_virtual_pointer_manager_v1_destroy(globals.manager);
	if (globals.seat != nullptr)
		wl_seat_destroy(globals.seat);
	wl_registry_destroy(registry);
	wl_display_roundtrip(display);
	wl_display_disconnect(display);
	return sent ? 0 : 1;
}
