// lw-stand-in-compositor: a compositor of the tests' own, for the edges of
// the protocol that no real compositor shows on purpose.
//
//   lw-stand-in-compositor SOCKET [--refuse-commits]
//
// It listens on SOCKET (a path) and offers only what every window needs:
// wl_compositor, wl_shm and xdg_wm_base; no seat, no output, nothing
// optional. Every request of every object goes through one dispatcher that
// makes the objects a request creates and drops the ones it destroys, so
// that a client may ask anything of these interfaces. A toplevel is
// configured once at its first commit and shown at its first commit with a
// buffer, which it says on standard output:
//   ready
//   shown APP_ID WIDTHxHEIGHT TITLE
// With --refuse-commits, the first commit of any surface is answered with a
// protocol error on that wl_surface, which ends the client's connection:
//   refused wl_surface@ID
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <wayland-server.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "xdg-shell-server-protocol.h"

namespace {

constexpr int kBacklog = 8;

bool sRefuseCommits = false;

// What the stand-in keeps of one of a client's objects.
struct Object {
	wl_resource* resource = nullptr;
	// A buffer's size.
	int32_t width = 0;
	int32_t height = 0;
	// A surface's pending buffer and frame callbacks, and its roles.
	wl_resource* buffer = nullptr;
	std::vector<wl_resource*> frames;
	wl_resource* xdgSurface = nullptr;
	wl_resource* toplevel = nullptr;
	bool configured = false;
	bool shown = false;
	// An xdg_surface's or toplevel's wl_surface.
	wl_resource* surface = nullptr;
	// A toplevel's.
	std::string title;
	std::string appId;
};

std::set<Object*> sObjects;
uint32_t sSerial = 0;

Object* Of(wl_resource* resource)
{
	return resource != nullptr ? static_cast<Object*>(wl_resource_get_user_data(resource))
	                           : nullptr;
}

void Forget(wl_resource* resource)
{
	Object* gone = Of(resource);
	sObjects.erase(gone);
	for (Object* object : sObjects) {
		for (wl_resource** link :
		    {&object->buffer, &object->xdgSurface, &object->toplevel, &object->surface}) {
			if (*link == resource)
				*link = nullptr;
		}
		std::erase(object->frames, resource);
	}
	delete gone;
}

int Dispatch(const void*, void* target, uint32_t, const wl_message*, wl_argument*);

wl_resource* Make(wl_client* client, const wl_interface* interface, int version, uint32_t id)
{
	wl_resource* resource = wl_resource_create(client, interface, version, id);
	if (resource == nullptr) {
		wl_client_post_no_memory(client);
		return nullptr;
	}
	auto object = new Object();
	object->resource = resource;
	sObjects.insert(object);
	wl_resource_set_dispatcher(resource, &Dispatch, nullptr, object, &Forget);
	return resource;
}

bool Is(wl_resource* resource, const wl_interface& interface)
{
	return resource != nullptr && strcmp(wl_resource_get_class(resource), interface.name) == 0;
}

void Commit(wl_resource* surfaceResource)
{
	Object* surface = Of(surfaceResource);
	if (sRefuseCommits) {
		printf("refused wl_surface@%u\n", wl_resource_get_id(surfaceResource));
		wl_resource_post_error(surfaceResource, WL_SURFACE_ERROR_INVALID_SIZE,
		    "the stand-in compositor refuses every commit");
		return;
	}
	Object* toplevel = Of(surface->toplevel);
	if (toplevel != nullptr && !surface->configured) {
		// The first commit of a toplevel is answered with its configure.
		surface->configured = true;
		wl_array states;
		wl_array_init(&states);
		xdg_toplevel_send_configure(surface->toplevel, 0, 0, &states);
		wl_array_release(&states);
		xdg_surface_send_configure(surface->xdgSurface, ++sSerial);
	}
	Object* buffer = Of(surface->buffer);
	if (buffer != nullptr) {
		if (toplevel != nullptr && !surface->shown) {
			surface->shown = true;
			printf("shown %s %dx%d %s\n", toplevel->appId.c_str(), buffer->width, buffer->height,
			    toplevel->title.c_str());
		}
		// Nothing is kept of the pixels: the buffer is free again at once.
		wl_buffer_send_release(surface->buffer);
		surface->buffer = nullptr;
	}
	std::vector<wl_resource*> frames;
	frames.swap(surface->frames);
	for (wl_resource* frame : frames) {
		wl_callback_send_done(frame, 0);
		wl_resource_destroy(frame);
	}
}

// What a request means to the stand-in, beyond the objects it makes.
void Handle(wl_resource* resource, const char* request, const std::vector<wl_resource*>& made,
    wl_argument* args)
{
	Object* object = Of(resource);
	const bool isSurface = Is(resource, wl_surface_interface);
	if (Is(resource, wl_shm_pool_interface) && strcmp(request, "create_buffer") == 0) {
		Of(made.at(0))->width = args[2].i;
		Of(made.at(0))->height = args[3].i;
	} else if (isSurface && strcmp(request, "attach") == 0) {
		object->buffer = reinterpret_cast<wl_resource*>(args[0].o);
	} else if (isSurface && strcmp(request, "frame") == 0) {
		object->frames.push_back(made.at(0));
	} else if (isSurface && strcmp(request, "commit") == 0) {
		Commit(resource);
	} else if (Is(resource, xdg_wm_base_interface) && strcmp(request, "get_xdg_surface") == 0) {
		auto surface = reinterpret_cast<wl_resource*>(args[1].o);
		Of(made.at(0))->surface = surface;
		Of(surface)->xdgSurface = made.at(0);
	} else if (Is(resource, xdg_surface_interface) && strcmp(request, "get_toplevel") == 0) {
		Of(made.at(0))->surface = object->surface;
		if (Object* surface = Of(object->surface))
			surface->toplevel = made.at(0);
	} else if (Is(resource, xdg_toplevel_interface) && strcmp(request, "set_title") == 0) {
		object->title = args[0].s != nullptr ? args[0].s : "";
	} else if (Is(resource, xdg_toplevel_interface) && strcmp(request, "set_app_id") == 0) {
		object->appId = args[0].s != nullptr ? args[0].s : "";
	}
}

int Dispatch(const void*, void* target, uint32_t, const wl_message* message, wl_argument* args)
{
	auto resource = static_cast<wl_resource*>(target);
	wl_client* client = wl_resource_get_client(resource);
	// The signature's letters, one an argument; digits say since which
	// version, "?" that an object may be null.
	std::vector<wl_resource*> made;
	int index = 0;
	for (const char* type = message->signature; *type != '\0'; type++) {
		if ((*type >= '0' && *type <= '9') || *type == '?')
			continue;
		if (*type == 'n') {
			made.push_back(Make(
			    client, message->types[index], wl_resource_get_version(resource), args[index].n));
			if (made.back() == nullptr)
				return -1;
		} else if (*type == 'h') {
			close(args[index].h);
		}
		index++;
	}
	Handle(resource, message->name, made, args);
	fflush(stdout);
	if (strcmp(message->name, "destroy") == 0 || strcmp(message->name, "release") == 0)
		wl_resource_destroy(resource);
	return 0;
}

void BindGlobal(wl_client* client, void* data, uint32_t version, uint32_t id)
{
	auto interface = static_cast<const wl_interface*>(data);
	wl_resource* resource = Make(client, interface, static_cast<int>(version), id);
	if (resource != nullptr && interface == &wl_shm_interface) {
		wl_shm_send_format(resource, WL_SHM_FORMAT_ARGB8888);
		wl_shm_send_format(resource, WL_SHM_FORMAT_XRGB8888);
	}
}

int Listen(const char* path)
{
	sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	if (strlen(path) >= sizeof(address.sun_path))
		return -1;
	strcpy(address.sun_path, path);
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return -1;
	if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
	    listen(fd, kBacklog) != 0) {
		close(fd);
		return -1;
	}
	return fd;
}

} // namespace

int main(int argc, char** argv)
{
	if (argc < 2 || (argc == 3 && strcmp(argv[2], "--refuse-commits") != 0) || argc > 3) {
		fprintf(stderr, "usage: lw-stand-in-compositor SOCKET [--refuse-commits]\n");
		return 2;
	}
	sRefuseCommits = argc == 3;
	wl_display* display = wl_display_create();
	int fd = Listen(argv[1]);
	if (display == nullptr || fd < 0 || wl_display_add_socket_fd(display, fd) != 0) {
		fprintf(stderr, "lw-stand-in-compositor: cannot listen on %s\n", argv[1]);
		return 1;
	}
	wl_global_create(display, &wl_compositor_interface, 4,
	    const_cast<wl_interface*>(&wl_compositor_interface), &BindGlobal);
	wl_global_create(
	    display, &wl_shm_interface, 1, const_cast<wl_interface*>(&wl_shm_interface), &BindGlobal);
	wl_global_create(display, &xdg_wm_base_interface, 1,
	    const_cast<wl_interface*>(&xdg_wm_base_interface), &BindGlobal);
	printf("ready\n");
	fflush(stdout);
	wl_display_run(display);
	wl_display_destroy(display);
	return 0;
}
