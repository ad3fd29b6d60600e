// A client that holds a selection in one type only, as wl-copy never does,
// for the tests of a paste: of an old X client's Latin-1, or of a holder
// that never finishes handing it over.
//
//   lw-hold-selection SOCKET clipboard|primary TYPE [TEXT]
//
// It offers TYPE and, to whoever asks, writes TEXT and closes the pipe;
// without TEXT it writes a few bytes and then nothing more, keeping the
// pipe open. It holds the selection until it is ended.
#include <wayland-client.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

struct Globals {
	zwlr_data_control_manager_v1* manager = nullptr;
	wl_seat* seat = nullptr;
	const char* text = nullptr; // null: the pipes are never closed
	std::vector<int> held;
};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
	auto globals = static_cast<Globals*>(data);
	if (strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
		globals->manager = static_cast<zwlr_data_control_manager_v1*>(
		    wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 2));
	else if (strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == nullptr)
		globals->seat =
		    static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}

void GlobalRemove(void*, wl_registry*, uint32_t) {}

void Send(void* data, zwlr_data_control_source_v1*, const char*, int32_t fd)
{
	auto globals = static_cast<Globals*>(data);
	const char* text = globals->text != nullptr ? globals->text : "never ";
	if (write(fd, text, strlen(text)) < 0)
		perror("write");
	if (globals->text != nullptr)
		close(fd);
	else
		globals->held.push_back(fd);
}

void Cancelled(void*, zwlr_data_control_source_v1*) {}

// The device's events: nothing of them is needed.
void DataOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
	zwlr_data_control_offer_v1_destroy(offer);
}
void Selection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}
void Finished(void*, zwlr_data_control_device_v1*) {}

} // namespace

int main(int argc, char** argv)
{
	if (argc < 4) {
		fprintf(stderr, "usage: %s SOCKET clipboard|primary TYPE [TEXT]\n", argv[0]);
		return 2;
	}
	const bool primary = strcmp(argv[2], "primary") == 0;
	wl_display* display = wl_display_connect(argv[1]);
	if (display == nullptr) {
		fprintf(stderr, "cannot connect to %s\n", argv[1]);
		return 1;
	}
	Globals globals;
	globals.text = argc > 4 ? argv[4] : nullptr;
	static const wl_registry_listener listener = {&Global, &GlobalRemove};
	wl_registry* registry = wl_display_get_registry(display);
	wl_registry_add_listener(registry, &listener, &globals);
	wl_display_roundtrip(display);
	if (globals.manager == nullptr || globals.seat == nullptr) {
		fprintf(stderr, "the compositor has no data control or no seat\n");
		return 1;
	}
	zwlr_data_control_device_v1* device =
	    zwlr_data_control_manager_v1_get_data_device(globals.manager, globals.seat);
	static const zwlr_data_control_device_v1_listener deviceListener = {
	    &DataOffer, &Selection, &Finished, &Selection};
	zwlr_data_control_device_v1_add_listener(device, &deviceListener, &globals);
	zwlr_data_control_source_v1* source =
	    zwlr_data_control_manager_v1_create_data_source(globals.manager);
	static const zwlr_data_control_source_v1_listener sourceListener = {&Send, &Cancelled};
	zwlr_data_control_source_v1_add_listener(source, &sourceListener, &globals);
	zwlr_data_control_source_v1_offer(source, argv[3]);
	if (primary)
		zwlr_data_control_device_v1_set_primary_selection(device, source);
	else
		zwlr_data_control_device_v1_set_selection(device, source);
	// Served until a signal ends it, as a test ends what it started.
	while (wl_display_dispatch(display) >= 0) {
	}
	return 1;
}
