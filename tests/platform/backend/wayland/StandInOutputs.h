// A small compositor of the tests' own for what no compositor here does on
// demand: outputs that go, old or turned outputs, surfaces sent onto and off
// outputs, and a preferred fractional scale; and a client that follows its
// outputs as the backend's connection does.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <wayland-client.h>
#include <wayland-server.h>

#include "WaylandOutputs.h"
#include "fractional-scale-v1-server-protocol.h"
#include "viewporter-server-protocol.h"

// Runs both ends of a Wayland connection in one process and on one thread, joined by a socket
// pair. OutputServer holds a record for each output and surface, and its request handlers find
// that record through the resource's user data. Client binds what the registry announces, passes
// outputs to an Outputs and keeps a line of text for each change it hears of. Nothing moves
// between the two until Client::Pump() runs, which calls OutputServer::Serve() in turn. A test
// therefore changes the server, pumps, and then looks at either side.
struct wp_viewporter;
struct wp_fractional_scale_manager_v1;

namespace standin {

using platform::wayland::Output;
using platform::wayland::Outputs;

// A compositor that offers outputs, served on the test's thread; on
// request surfaces too, with viewports and fractional scale, whose requests
// it notes and to which it sends enter, leave and a preferred scale.
class OutputServer {
public:
	// A client's surface as the requests it committed left it.
	struct Surface {
		wl_resource* resource = nullptr;
		wl_resource* fractional = nullptr; // its wp_fractional_scale_v1
		int32_t bufferScale = 1;
		// Surface state is double-buffered: requests write the pending fields, and the commit
		// handler copies them over. After a scale request of 2, bufferScale is still 1 until the
		// commit makes it 2. Pending values are not reset, so a later commit with no new request
		// keeps them.
		int32_t pendingScale = 1;
		int32_t destinationWidth = -1; // -1: no viewport destination
		int32_t destinationHeight = -1;
		int32_t pendingWidth = -1;
		int32_t pendingHeight = -1;
		int32_t commits = 0;
	};

	// What an output announces, and who has bound it. _Bind reads these fields at the time of the
	// bind, so a client that binds after SetScale() gets the new scale at once.
	struct Head {
		OutputServer* server = nullptr;
		wl_global* global = nullptr;
		std::string name;
		int32_t width = 0;
		int32_t height = 0;
		int32_t scale = 1;
		int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
		// One entry for each binding, in the order they were made. libwayland owns the resources;
		// the destroy callback set in _Bind takes an entry out when its resource goes.
		std::vector<wl_resource*> resources;
	};

	OutputServer() : fDisplay(wl_display_create()) {}
	// The members outlive this body, so the Heads still exist while the clients' output resources
	// are destroyed and their callbacks edit Head::resources.
	~OutputServer()
	{
		// The clients go first, with every resource of theirs.
		wl_display_destroy_clients(fDisplay);
		wl_display_destroy(fDisplay);
	}

	// wl_compositor, and with `fractional` wp_viewporter and
	// wp_fractional_scale_manager_v1 too.
	void OfferSurfaces(bool fractional)
	{
		wl_global_create(
		    fDisplay, &wl_compositor_interface, 4, this, &OutputServer::_BindCompositor);
		if (!fractional)
			return;
		wl_global_create(
		    fDisplay, &wp_viewporter_interface, 1, this, &OutputServer::_BindViewporter);
		wl_global_create(fDisplay, &wp_fractional_scale_manager_v1_interface, 1, this,
		    &OutputServer::_BindFractional);
	}

	// The surfaces made so far, in order.
	Surface* SurfaceAt(size_t index)
	{
		return index < fSurfaces.size() ? fSurfaces[index].get() : nullptr;
	}
	void Enter(Surface* surface, Head* head)
	{
		// The client must have bound this head already, which takes a Pump() after Add(), since
		// _Bound() gives null before that. The event is queued here and Serve() flushes it.
		wl_surface_send_enter(surface->resource, _Bound(head));
	}
	void Leave(Surface* surface, Head* head)
	{
		wl_surface_send_leave(surface->resource, _Bound(head));
	}
	// False where the surface has no fractional scale object.
	bool Prefer(Surface* surface, uint32_t scale120ths)
	{
		if (surface->fractional == nullptr)
			return false;
		// The scale is counted in 120ths, so 180 means 1.5 and 120 means 1.
		wp_fractional_scale_v1_send_preferred_scale(surface->fractional, scale120ths);
		return true;
	}

	// A client's end of a new connection.
	int Connect()
	{
		int ends[2];
		if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
			return -1;
		// The new wl_client takes over ends[0] and closes it when it goes. The other end belongs
		// to the caller, and Client hands it on to its wl_display.
		wl_client_create(fDisplay, ends[0]);
		return ends[1];
	}

	// The version decides which events a client gets: at 1 only geometry and mode, from 2 also
	// scale and done, from 4 the name as well.
	Head* Add(const std::string& name, int32_t width, int32_t height, int32_t scale,
	    uint32_t version = 4, int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL)
	{
		auto head = std::make_unique<Head>();
		head->server = this;
		head->name = name;
		head->width = width;
		head->height = height;
		head->scale = scale;
		head->transform = transform;
		// The global keeps this raw pointer as its bind data. It stays right when fHeads grows,
		// because the vector moves the unique_ptrs and not the Heads they point to.
		head->global = wl_global_create(fDisplay, &wl_output_interface, static_cast<int>(version),
		    head.get(), &OutputServer::_Bind);
		fHeads.push_back(std::move(head));
		return fHeads.back().get();
	}

	// Tells each existing binding of the new scale. Both scale and done came with version 2 of
	// wl_output, so this is for heads added at version 2 or later.
	void SetScale(Head* head, int32_t scale)
	{
		head->scale = scale;
		for (wl_resource* resource : head->resources) {
			wl_output_send_scale(resource, scale);
			wl_output_send_done(resource);
		}
	}

	// The output's global is withdrawn; what clients still hold of it stays
	// valid until they let it go.
	void Remove(Head* head) { wl_global_remove(head->global); }

	// The timeout of 0 handles just the requests that have already arrived. Waiting here would
	// hang the test, as the client that should send more runs on the same thread.
	void Serve()
	{
		wl_event_loop_dispatch(wl_display_get_event_loop(fDisplay), 0);
		wl_display_flush_clients(fDisplay);
	}

private:
	// The output as the one client bound it.
	static wl_resource* _Bound(Head* head)
	{
		// With several bindings this is the oldest one still alive.
		return head->resources.empty() ? nullptr : head->resources.front();
	}

	static void _Destroy(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

	static void _BindCompositor(wl_client* client, void* data, uint32_t version, uint32_t id)
	{
		// libwayland keeps the pointer to this table and does not copy it, so it has to be static.
		// The same goes for the other tables of handlers here. The lambdas capture nothing, which
		// lets them convert to the plain function pointers the tables need.
		static const struct wl_compositor_interface implementation = {
		    [](wl_client* owner, wl_resource* compositor, uint32_t surfaceId) {
			    static_cast<OutputServer*>(wl_resource_get_user_data(compositor))
			        ->_MakeSurface(owner, wl_resource_get_version(compositor), surfaceId);
		    },
		    nullptr};
		wl_resource* resource =
		    wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
		wl_resource_set_implementation(resource, &implementation, data, nullptr);
	}

	void _MakeSurface(wl_client* client, int version, uint32_t id)
	{
		// The entries follow the order of requests in the protocol, so a handler's place decides
		// which request it serves. Only destroy, commit and the buffer scale have an effect; a
		// frame request gets no callback, so a client that waits for one before drawing would wait
		// on.
		static const struct wl_surface_interface implementation = {&OutputServer::_Destroy,
		    [](wl_client*, wl_resource*, wl_resource*, int32_t, int32_t) {},
		    [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
		    [](wl_client*, wl_resource*, uint32_t) {},
		    [](wl_client*, wl_resource*, wl_resource*) {},
		    [](wl_client*, wl_resource*, wl_resource*) {},
		    [](wl_client*, wl_resource* resource) {
			    auto surface = static_cast<Surface*>(wl_resource_get_user_data(resource));
			    surface->bufferScale = surface->pendingScale;
			    surface->destinationWidth = surface->pendingWidth;
			    surface->destinationHeight = surface->pendingHeight;
			    surface->commits++;
		    },
		    [](wl_client*, wl_resource*, int32_t) {},
		    [](wl_client*, wl_resource* resource, int32_t scale) {
			    static_cast<Surface*>(wl_resource_get_user_data(resource))->pendingScale = scale;
		    },
		    [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
		    [](wl_client*, wl_resource*, int32_t, int32_t) {}};
		auto surface = std::make_unique<Surface>();
		surface->resource = wl_resource_create(client, &wl_surface_interface, version, id);
		wl_resource_set_implementation(surface->resource, &implementation, surface.get(), nullptr);
		// The record stays in the list after the client destroys its surface, so the indexes given
		// to SurfaceAt() do not shift.
		fSurfaces.push_back(std::move(surface));
	}

	static void _BindViewporter(wl_client* client, void* data, uint32_t version, uint32_t id)
	{
		static const struct wp_viewport_interface viewport = {&OutputServer::_Destroy,
		    [](wl_client*, wl_resource*, wl_fixed_t, wl_fixed_t, wl_fixed_t, wl_fixed_t) {},
		    [](wl_client*, wl_resource* resource, int32_t width, int32_t height) {
			    // A viewport's user data is the Surface it was made for, not the server. The size
			    // goes to the pending fields and counts from that surface's next commit.
			    auto surface = static_cast<Surface*>(wl_resource_get_user_data(resource));
			    surface->pendingWidth = width;
			    surface->pendingHeight = height;
		    }};
		static const struct wp_viewporter_interface implementation = {&OutputServer::_Destroy,
		    [](wl_client* owner, wl_resource*, uint32_t viewportId, wl_resource* surface) {
			    wl_resource* made =
			        wl_resource_create(owner, &wp_viewport_interface, 1, viewportId);
			    wl_resource_set_implementation(
			        made, &viewport, wl_resource_get_user_data(surface), nullptr);
		    }};
		wl_resource* resource =
		    wl_resource_create(client, &wp_viewporter_interface, static_cast<int>(version), id);
		wl_resource_set_implementation(resource, &implementation, data, nullptr);
	}

	static void _BindFractional(wl_client* client, void* data, uint32_t version, uint32_t id)
	{
		static const struct wp_fractional_scale_v1_interface fractional = {
		    [](wl_client*, wl_resource* resource) {
			    auto surface = static_cast<Surface*>(wl_resource_get_user_data(resource));
			    // Cleared before the resource goes, so that Prefer() answers false from then on
			    // and does not send to a destroyed object.
			    surface->fractional = nullptr;
			    wl_resource_destroy(resource);
		    }};
		static const struct wp_fractional_scale_manager_v1_interface implementation = {
		    &OutputServer::_Destroy, [](wl_client* owner, wl_resource*, uint32_t fractionalId,
		                                 wl_resource* surfaceResource) {
			    auto surface = static_cast<Surface*>(wl_resource_get_user_data(surfaceResource));
			    surface->fractional =
			        wl_resource_create(owner, &wp_fractional_scale_v1_interface, 1, fractionalId);
			    wl_resource_set_implementation(surface->fractional, &fractional, surface, nullptr);
		    }};
		wl_resource* resource = wl_resource_create(
		    client, &wp_fractional_scale_manager_v1_interface, static_cast<int>(version), id);
		wl_resource_set_implementation(resource, &implementation, data, nullptr);
	}

	static void _Bind(wl_client* client, void* data, uint32_t version, uint32_t id)
	{
		static const struct wl_output_interface implementation = {
		    [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }};
		auto head = static_cast<Head*>(data);
		wl_resource* resource =
		    wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
		// This callback runs both when the client releases the output and when it disconnects, so
		// the list is kept right in either case. A client bound below version 3 has no release
		// request, and its entry stays until it disconnects.
		wl_resource_set_implementation(resource, &implementation, head, [](wl_resource* gone) {
			auto held = static_cast<Head*>(wl_resource_get_user_data(gone));
			held->resources.erase(std::remove(held->resources.begin(), held->resources.end(), gone),
			    held->resources.end());
		});
		head->resources.push_back(resource);
		wl_output_send_geometry(resource, 0, 0, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "maker",
		    "model", head->transform);
		wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT, head->width, head->height, 60000);
		if (version >= WL_OUTPUT_SCALE_SINCE_VERSION)
			wl_output_send_scale(resource, head->scale);
		// An event newer than the bound version would be unknown to the client, hence the checks.
		// done comes last because it tells the client that the set of properties is complete.
		if (version >= WL_OUTPUT_NAME_SINCE_VERSION)
			wl_output_send_name(resource, head->name.c_str());
		if (version >= WL_OUTPUT_DONE_SINCE_VERSION)
			wl_output_send_done(resource);
	}

	wl_display* fDisplay;
	// Entries are not erased, even by Remove(), because resources that clients still hold point to
	// their Head. Pointers returned by Add() thus stay valid as long as the server.
	std::vector<std::unique_ptr<Head>> fHeads;
	std::vector<std::unique_ptr<Surface>> fSurfaces;
};

// A client that holds an Outputs on its registry, as the connection does.
class Client {
public:
	// The listener and the watcher are both in place before the first Pump(), so outputs the
	// server already offers are heard of too. When the constructor returns, the globals offered so
	// far have been bound.
	explicit Client(OutputServer& server) : fServer(server)
	{
		fDisplay = wl_display_connect_to_fd(server.Connect());
		static const wl_registry_listener listener = {
		    [](void* data, wl_registry* registry, uint32_t name, const char* interface,
		        uint32_t version) {
			    auto self = static_cast<Client*>(data);
			    if (strcmp(interface, wl_output_interface.name) == 0)
				    self->fOutputs->Add(registry, name, version);
			    else if (strcmp(interface, wl_compositor_interface.name) == 0)
				    self->fCompositor = static_cast<wl_compositor*>(
				        wl_registry_bind(registry, name, &wl_compositor_interface, 4));
			    else if (strcmp(interface, wp_viewporter_interface.name) == 0)
				    self->fViewporter = static_cast<wp_viewporter*>(
				        wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
			    else if (strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0)
				    self->fFractional =
				        static_cast<wp_fractional_scale_manager_v1*>(wl_registry_bind(
				            registry, name, &wp_fractional_scale_manager_v1_interface, 1));
		    },
		    [](void* data, wl_registry*, uint32_t name) {
			    // The name of any withdrawn global is passed on, whatever its interface, as the
			    // event carries only the number.
			    static_cast<Client*>(data)->fOutputs->Remove(name);
		    }};
		fRegistry = wl_display_get_registry(fDisplay);
		wl_registry_add_listener(fRegistry, &listener, this);
		fOutputs->Watch([this](const Output& output, Outputs::Change change) {
			// The change's numeric value picks the word, so this order must match the enumerators
			// of Outputs::Change. A value of 1 for an output "A" at scale 2 is kept as "changed A
			// scale 2".
			static const char* const kChanges[] = {"added", "changed", "removed"};
			fHeard.push_back(std::string(kChanges[static_cast<int>(change)]) + " " + output.name +
			                 " scale " + std::to_string(output.scale));
		});
		Pump();
	}

	~Client()
	{
		for (wl_surface* surface : fMade)
			wl_surface_destroy(surface);
		// The globals' proxies only go: their destructors would be requests.
		for (void* global : {static_cast<void*>(fCompositor), static_cast<void*>(fViewporter),
		         static_cast<void*>(fFractional)}) {
			if (global != nullptr)
				wl_proxy_destroy(static_cast<wl_proxy*>(global));
		}
		// Reset by hand, since as a member it would otherwise be destroyed after the display is
		// disconnected, too late to let go of anything it holds on the connection.
		fOutputs.reset();
		wl_registry_destroy(fRegistry);
		wl_display_disconnect(fDisplay);
	}

	// Requests to the server and its answers, back and forth until both
	// are quiet.
	void Pump()
	{
		// One round carries requests over and answers back, but answers can set off new requests.
		// For a new client, round one brings the globals and the listener binds them; round two
		// sends those binds and brings the outputs' properties. The count is fixed, so a longer
		// exchange needs another Pump().
		for (int round = 0; round < 4; round++) {
			wl_display_flush(fDisplay);
			fServer.Serve();
			// Preparing to read fails while events are still queued, so those are dispatched
			// first. Once it succeeds it must be matched by either a read or a cancel, which the
			// two branches below do.
			while (wl_display_prepare_read(fDisplay) != 0)
				wl_display_dispatch_pending(fDisplay);
			pollfd readable = {wl_display_get_fd(fDisplay), POLLIN, 0};
			if (poll(&readable, 1, 0) > 0)
				wl_display_read_events(fDisplay);
			else
				wl_display_cancel_read(fDisplay);
			// Reading only puts events in the queue; the listeners run here.
			wl_display_dispatch_pending(fDisplay);
		}
	}

	Outputs& AllOutputs() { return *fOutputs; }
	wp_fractional_scale_manager_v1* Fractional() const { return fFractional; }
	wp_viewporter* Viewporter() const { return fViewporter; }
	// A new surface; the server's record of it is the next one.
	wl_surface* MakeSurface()
	{
		// The compositor must have been offered and bound, or fCompositor is null. The request is
		// not sent yet: the server's record appears with the next Pump() or Commit().
		wl_surface* surface = wl_compositor_create_surface(fCompositor);
		// The client destroys these surfaces in its destructor, so a test must not destroy them
		// itself.
		fMade.push_back(surface);
		return surface;
	}
	void Commit(wl_surface* surface)
	{
		// Pumping straight after means the server's record already shows the committed state when
		// this returns.
		wl_surface_commit(surface);
		Pump();
	}
	// The names in the order of List(), with a space between them: "A B" for two outputs, and an
	// empty string for none.
	std::string Names() const
	{
		std::string names;
		for (const Output& output : fOutputs->List())
			names += (names.empty() ? "" : " ") + output.name;
		return names;
	}
	const std::vector<std::string>& Heard() const { return fHeard; }

private:
	// Held by reference and used by each Pump(), so the server must outlive any pumping of this
	// client.
	OutputServer& fServer;
	wl_display* fDisplay = nullptr;
	wl_registry* fRegistry = nullptr;
	std::unique_ptr<Outputs> fOutputs = std::make_unique<Outputs>();
	wl_compositor* fCompositor = nullptr;
	// This and fFractional stay null where the server did not offer them, as after
	// OfferSurfaces(false).
	wp_viewporter* fViewporter = nullptr;
	wp_fractional_scale_manager_v1* fFractional = nullptr;
	std::vector<wl_surface*> fMade;
	std::vector<std::string> fHeard;
};

} // namespace standin
