// lw-xtool: looks at an X display for scripts (the guided tour, the idle
// probe) the way the end-to-end tests do.
//
//   lw-xtool shot FILE [X Y W H]       the screen (or a part) as a PNG file
//   lw-xtool wait NAME [SECONDS]       waits until a window of that name shows
//                                      what it drew; prints
//                                      "ID X Y WIDTH HEIGHT PARENT"
//   lw-xtool docked NAME [SECONDS]     the same for a window docked into another
//                                      (a tray icon inside the tray)
//   lw-xtool gone NAME [SECONDS]       waits until no window of that name shows
//   lw-xtool owner SELECTION [SECONDS] waits until someone owns the selection;
//                                      prints the owner's window id
//   lw-xtool close NAME                asks the window to close (WM_DELETE_WINDOW)
//   lw-xtool grabbed [SECONDS]         waits until another client grabs the pointer
//   lw-xtool background RRGGBB         paints the screen's background
//
// The display is $DISPLAY. Waits are bounded (default 10 seconds); the exit
// status is 0 on success, 1 when the wait ran out or the window is missing,
// 2 on wrong use or when the display does not answer.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "XClient.h"

namespace {

int Usage()
{
	fprintf(stderr,
	    "usage: lw-xtool shot FILE [X Y W H] | wait NAME [SECONDS] | docked NAME [SECONDS] |\n"
	    "       gone NAME [SECONDS] |\n"
	    "       owner SELECTION [SECONDS] | close NAME | grabbed [SECONDS] |\n"
	    "       background RRGGBB\n");
	return 2;
}

bool WaitUntil(double seconds, const std::function<bool()>& condition)
{
	auto deadline = std::chrono::steady_clock::now() +
	                std::chrono::milliseconds(static_cast<long>(seconds * 1000));
	for (;;) {
		if (condition())
			return true;
		if (std::chrono::steady_clock::now() >= deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
}

double Seconds(int argc, char** argv, int index)
{
	if (index >= argc)
		return 10;
	char* end = nullptr;
	double value = strtod(argv[index], &end);
	if (end == argv[index] || *end != '\0' || value < 0 || value > 3600)
		return -1;
	return value;
}

bool Integer(const char* text, int* value)
{
	char* end = nullptr;
	long number = strtol(text, &end, 10);
	if (end == text || *end != '\0' || number < -100000 || number > 100000)
		return false;
	*value = static_cast<int>(number);
	return true;
}

} // namespace

int main(int argc, char** argv)
{
	if (argc < 2)
		return Usage();
	const char* display = getenv("DISPLAY");
	if (display == nullptr || display[0] == '\0') {
		fprintf(stderr, "lw-xtool: DISPLAY is not set\n");
		return 2;
	}
	std::unique_ptr<e2e::XClient> x = e2e::XClient::Connect(display);
	if (!x) {
		fprintf(stderr, "lw-xtool: the display %s does not answer\n", display);
		return 2;
	}
	std::string command = argv[1];

	if (command == "shot" && (argc == 3 || argc == 7)) {
		int area[4] = {0, 0, x->ScreenWidth(), x->ScreenHeight()};
		for (int i = 0; argc == 7 && i < 4; i++) {
			if (!Integer(argv[3 + i], &area[i]))
				return Usage();
		}
		if (!x->Screenshot(argv[2], area[0], area[1], area[2], area[3])) {
			fprintf(stderr, "lw-xtool: cannot write %s\n", argv[2]);
			return 1;
		}
		return 0;
	}
	if ((command == "wait" || command == "docked" || command == "gone") &&
	    (argc == 3 || argc == 4)) {
		double seconds = Seconds(argc, argv, 3);
		if (seconds < 0)
			return Usage();
		std::string name = argv[2];
		std::optional<e2e::WindowInfo> found;
		bool wantShown = command != "gone";
		bool wantDocked = command == "docked";
		bool done = WaitUntil(seconds, [&] {
			found = x->FindViewable(name);
			if (!wantShown)
				return !found.has_value();
			return found.has_value() && (!wantDocked || found->parent != x->Root()) &&
			       x->ShowsDrawing(*found);
		});
		if (!done)
			return 1;
		if (wantShown) {
			printf("%u %d %d %d %d %u\n", found->id, found->x, found->y, found->width,
			    found->height, found->parent);
		}
		return 0;
	}
	if (command == "owner" && (argc == 3 || argc == 4)) {
		double seconds = Seconds(argc, argv, 3);
		if (seconds < 0)
			return Usage();
		xcb_window_t owner = XCB_NONE;
		if (!WaitUntil(seconds, [&] { return (owner = x->SelectionOwner(argv[2])) != XCB_NONE; }))
			return 1;
		printf("%u\n", owner);
		return 0;
	}
	if (command == "close" && argc == 3) {
		std::optional<e2e::WindowInfo> found = x->FindViewable(argv[2]);
		if (!found || !x->SendDeleteWindow(found->id))
			return 1;
		x->Sync();
		return 0;
	}
	if (command == "grabbed" && (argc == 2 || argc == 3)) {
		double seconds = Seconds(argc, argv, 2);
		if (seconds < 0)
			return Usage();
		return WaitUntil(seconds, [&] { return x->PointerGrabbedByOther(); }) ? 0 : 1;
	}
	if (command == "background" && argc == 3) {
		char* end = nullptr;
		unsigned long rgb = strtoul(argv[2], &end, 16);
		if (strlen(argv[2]) != 6 || *end != '\0')
			return Usage();
		x->SetBackground(static_cast<uint32_t>(rgb));
		return 0;
	}
	return Usage();
}
