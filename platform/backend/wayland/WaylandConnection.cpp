/*
 * Opens the connection, binds the compositor's globals and serves the socket from an event loop.
 * The opening thread first makes two blocking roundtrips, and only then do the loop's hooks take
 * over. _Prepare() runs before a wait: it dispatches what is queued, announces a read and flushes.
 * _Serve() runs after it, to read and dispatch what came. fReading records that a read is
 * announced, and each announcement must end in exactly one read or cancel. Teardown and a lost
 * compositor both set fEnded under fTaskLock, after which tasks are refused and both hooks return
 * at once.
 */
#include "WaylandConnection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include <Application.h>
#include <platform/DisplayLost.h>

#include <application/EventLoop.h>
#include <interface/DisplayScale.h>

#include "WaylandClipboard.h"
#include "WaylandCursor.h"
#include "WaylandSurfaceScale.h"
#include "WaylandWindow.h"
#include "fractional-scale-v1-client-protocol.h"
#include "keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h"
#include "primary-selection-unstable-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform::wayland {

namespace {

// The versions the backend speaks; a compositor that offers less gives less.
constexpr uint32 kCompositorVersion = 4; // wl_surface.damage_buffer
// Raising one of these versions lets the compositor send the events added up to it; libwayland
// aborts on an event whose listener entry is null, so the listeners must grow first.
constexpr uint32 kShmVersion = 1;
constexpr uint32 kWmBaseVersion = 1;
constexpr uint32 kSeatVersion = 5;
constexpr uint32 kLayerShellVersion = 4; // on-demand keyboard, destroy
constexpr uint32 kDataDeviceManagerVersion = 3;

template <typename T>
T* Bind(wl_registry* registry, uint32 name, const wl_interface* interface, uint32 offered,
    uint32 wanted)
{
	// Asking for more than was offered is a protocol error that ends the connection. With 4
	// wanted, an offer of 6 binds 4 and an offer of 3 binds 3.
	return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

} // namespace

// On failure the half-built connection is destroyed here; fLoop is still null then, so the
// destructor leaves the loop alone and frees just the proxies that were bound.
std::unique_ptr<Connection> Connection::Open(const char* name, EventLoop* loop)
{
	std::unique_ptr<Connection> connection(new Connection());
	if (!connection->_Init(name))
		return nullptr;
	connection->_Attach(loop);
	return connection;
}

bool Connection::_Init(const char* name)
{
	fDisplay = wl_display_connect(name);
	if (fDisplay == nullptr)
		return false;
	static const wl_registry_listener registryListener = {
	    &Connection::_Global, &Connection::_GlobalRemove};
	fRegistry = wl_display_get_registry(fDisplay);
	// libwayland keeps the pointer to the listener and does not copy it, hence the static table.
	wl_registry_add_listener(fRegistry, &registryListener, this);
	// The globals, then what binding them sent (the output's mode, the
	// seat's capabilities, the keymap).
	for (int round = 0; round < 2; round++) {
		// Handlers run on the opening thread during these calls, as no loop watches the socket
		// yet.
		if (wl_display_roundtrip(fDisplay) < 0)
			return false;
	}
	if (fCompositor == nullptr || fShm == nullptr || fWmBase == nullptr) {
		fprintf(stderr, "the Wayland compositor offers no %s; no window can show there\n",
		    fCompositor == nullptr ? "wl_compositor"
		    : fShm == nullptr      ? "wl_shm"
		                           : "xdg_wm_base");
		return false;
	}
	// Globals are announced in any order, so the seat and the selection managers are sure to be
	// known only after the roundtrips.
	_StartClipboard();
	return true;
}

// The null checks keep the first global of a kind: a second wl_seat fails its test, falls through
// to _BindOptional(), matches nothing there and is ignored. Outputs have no such check, as several
// may exist.
void Connection::_Global(
    void* data, wl_registry* registry, uint32 name, const char* interface, uint32 version)
{
	auto self = static_cast<Connection*>(data);
	if (strcmp(interface, wl_compositor_interface.name) == 0 && self->fCompositor == nullptr) {
		self->fCompositor = Bind<wl_compositor>(
		    registry, name, &wl_compositor_interface, version, kCompositorVersion);
	} else if (strcmp(interface, wl_shm_interface.name) == 0 && self->fShm == nullptr) {
		self->fShm = Bind<wl_shm>(registry, name, &wl_shm_interface, version, kShmVersion);
	} else if (strcmp(interface, xdg_wm_base_interface.name) == 0 && self->fWmBase == nullptr) {
		self->fWmBase =
		    Bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, kWmBaseVersion);
		static const xdg_wm_base_listener listener = {&Connection::_Ping};
		xdg_wm_base_add_listener(self->fWmBase, &listener, self);
	} else if (strcmp(interface, wl_seat_interface.name) == 0 && self->fSeat == nullptr) {
		self->fSeat = Bind<wl_seat>(registry, name, &wl_seat_interface, version, kSeatVersion);
		// Listening starts with the bind, so that the capabilities the second roundtrip brings
		// find a listener.
		self->_ListenToSeat();
	} else if (strcmp(interface, wl_output_interface.name) == 0) {
		self->fOutputs->Add(registry, name, version);
	} else if (strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
		self->fOutputs->AddXdgOutputManager(registry, name, version);
	} else {
		self->_BindOptional(registry, name, interface, version);
	}
}

void Connection::_BindOptional(
    wl_registry* registry, uint32 name, const char* interface, uint32 version)
{
	// Globals that only add a feature: the first of each kind is kept.
	auto bindOnce = [&](auto*& held, const wl_interface* wanted, uint32 speaks) {
		using Held = std::remove_reference_t<decltype(*held)>;
		// The proxy type comes from the member passed in, so member and interface must belong
		// together; the cast in Bind() would hide a mismatch.
		if (strcmp(interface, wanted->name) == 0 && held == nullptr)
			held = Bind<Held>(registry, name, wanted, version, speaks);
	};
	bindOnce(fLayerShell, &zwlr_layer_shell_v1_interface, kLayerShellVersion);
	bindOnce(fActivation, &xdg_activation_v1_interface, 1);
	bindOnce(fDecorationManager, &zxdg_decoration_manager_v1_interface, 1);
	bindOnce(fViewporter, &wp_viewporter_interface, 1);
	bindOnce(fFractionalScale, &wp_fractional_scale_manager_v1_interface, 1);
	bindOnce(fShortcutsInhibitor, &zwp_keyboard_shortcuts_inhibit_manager_v1_interface, 1);
	bindOnce(fDataDeviceManager, &wl_data_device_manager_interface, kDataDeviceManagerVersion);
	bindOnce(fPrimarySelectionManager, &zwp_primary_selection_device_manager_v1_interface, 1);
}

void Connection::_GlobalRemove(void* data, wl_registry* /*registry*/, uint32 name)
{
	// An output that goes is let go; a seat that goes keeps its proxy until
	// the connection ends, and the compositor sends it nothing more.
	static_cast<Connection*>(data)->fOutputs->Remove(name);
}

void Connection::_Ping(void* /*data*/, xdg_wm_base* base, uint32 serial)
{
	// The pong must carry the ping's own serial; a compositor may treat a client that does not
	// answer as hung.
	xdg_wm_base_pong(base, serial);
}

int32 Connection::ScaleFactor() const
{
	const int32 asked = ScaleAskedByEnvironment();
	// Zero from the environment means that no scale was asked for there.
	return asked != 0 ? asked : fOutputs->MainScale();
}

void Connection::_Attach(EventLoop* loop)
{
	if (loop == nullptr) {
		fOwnLoop = std::make_unique<EventLoop>();
		loop = fOwnLoop.get();
	}
	fLoop = loop;
	// Both hooks capture this, so the destructor has to take them out of the loop before the
	// object goes. They are registered before the thread starts, so its first wait already has
	// them.
	fLoop->Watch(wl_display_get_fd(fDisplay), POLLIN, [this](short revents) { _Serve(revents); });
	fPrepare = fLoop->AddPrepare([this](bigtime_t) { return _Prepare(); });
	if (fOwnLoop)
		fThread = std::thread([this] { fOwnLoop->Run(); });
}

Connection::~Connection()
{
	{
		std::lock_guard<std::mutex> lock(fTaskLock);
		fEnded = true;
	}
	// Only a loop of our own has a thread. It is joined before anything is freed, since its
	// handlers use the same proxies.
	if (fThread.joinable()) {
		fOwnLoop->Quit();
		fThread.join();
	}
	if (fLoop != nullptr) {
		fLoop->Unwatch(wl_display_get_fd(fDisplay));
		fLoop->RemovePrepare(fPrepare);
	}
	if (fReading)
		wl_display_cancel_read(fDisplay);
	_StopRepeat();
	// Goes before the seat and the managers it was built from are destroyed.
	fClipboard.reset();
	// The tasks that never ran go (and the surfaces they hold with them)
	// while the connection is still whole.
	fOwnLoop.reset();
	fLoop = nullptr;
	// Each surface leaves the map as it goes.
	std::map<wl_surface*, std::shared_ptr<Surface>> surfaces;
	// Swapped out first, so that a RemoveSurface() made while a surface is destroyed meets the
	// empty member and not the map being cleared.
	surfaces.swap(fSurfaces);
	surfaces.clear();
	fCursor.reset();
	if (fPointer != nullptr)
		wl_pointer_destroy(fPointer);
	if (fKeyboardDevice != nullptr)
		wl_keyboard_destroy(fKeyboardDevice);
	if (fSeat != nullptr)
		wl_seat_destroy(fSeat);
	fOutputs.reset();
	_DropOptional();
	if (fWmBase != nullptr)
		xdg_wm_base_destroy(fWmBase);
	if (fShm != nullptr)
		wl_shm_destroy(fShm);
	if (fCompositor != nullptr)
		wl_compositor_destroy(fCompositor);
	if (fRegistry != nullptr)
		wl_registry_destroy(fRegistry);
	// Last, because the proxies above need the display for their destruction.
	if (fDisplay != nullptr)
		wl_display_disconnect(fDisplay);
}

void Connection::_DropOptional()
{
	// The layer shell has a destructor request from version 3 on; before
	// that its proxy only goes.
	if (fLayerShell != nullptr) {
		if (zwlr_layer_shell_v1_get_version(fLayerShell) >= 3)
			zwlr_layer_shell_v1_destroy(fLayerShell);
		else
			wl_proxy_destroy(reinterpret_cast<wl_proxy*>(fLayerShell));
	}
	if (fActivation != nullptr)
		xdg_activation_v1_destroy(fActivation);
	if (fDecorationManager != nullptr)
		zxdg_decoration_manager_v1_destroy(fDecorationManager);
	if (fViewporter != nullptr)
		wp_viewporter_destroy(fViewporter);
	if (fFractionalScale != nullptr)
		wp_fractional_scale_manager_v1_destroy(fFractionalScale);
	if (fShortcutsInhibitor != nullptr)
		zwp_keyboard_shortcuts_inhibit_manager_v1_destroy(fShortcutsInhibitor);
	if (fDataDeviceManager != nullptr)
		wl_data_device_manager_destroy(fDataDeviceManager);
	if (fPrimarySelectionManager != nullptr)
		zwp_primary_selection_device_manager_v1_destroy(fPrimarySelectionManager);
}

bool Connection::Ended() const
{
	std::lock_guard<std::mutex> lock(fTaskLock);
	return fEnded;
}

void Connection::Post(std::function<void()> task)
{
	{
		// A refused task is destroyed unrun on the calling thread, with whatever it holds, so a
		// caller must not count on it having run.
		std::lock_guard<std::mutex> lock(fTaskLock);
		if (fEnded)
			return;
	}
	fLoop->Post(std::move(task));
}

bigtime_t Connection::_Prepare()
{
	if (Ended())
		return B_INFINITE_TIMEOUT;
	// What was read while waiting for a roundtrip, and what the tasks asked
	// for, before the loop waits on the socket.
	if (fReading) {
		// The last wait may have ended for another source or a timer, leaving the read announced.
		// A second announcement on top would make wl_display_read_events() wait for a reader that
		// never comes.
		wl_display_cancel_read(fDisplay);
		fReading = false;
	}
	// Announcing fails while events are still queued, so they are dispatched until the queue is
	// empty; otherwise the loop could sleep on events already read.
	while (wl_display_prepare_read(fDisplay) != 0) {
		if (wl_display_dispatch_pending(fDisplay) < 0) {
			_Lost();
			return B_INFINITE_TIMEOUT;
		}
	}
	fReading = true;
	const int fd = wl_display_get_fd(fDisplay);
	if (wl_display_flush(fDisplay) < 0) {
		if (errno != EAGAIN) {
			_Lost();
			return B_INFINITE_TIMEOUT;
		}
		// The socket is full: what is left goes once it drains.
		fLoop->SetEvents(fd, POLLIN | POLLOUT);
	} else {
		// Drops POLLOUT again once all is sent; a writable socket would otherwise wake the loop
		// without end.
		fLoop->SetEvents(fd, POLLIN);
	}
	// The connection sets no deadline of its own on the loop's wait.
	return B_INFINITE_TIMEOUT;
}

void Connection::_Serve(short revents)
{
	if (Ended())
		return;
	// An error or hang-up is also taken to the read, whose failure then leads to _Lost().
	if ((revents & (POLLIN | POLLERR | POLLHUP)) != 0 && fReading) {
		// Cleared before the call, because the read uses up the announcement even when it fails;
		// _Lost() must not cancel it again.
		fReading = false;
		if (wl_display_read_events(fDisplay) < 0) {
			_Lost();
			return;
		}
	}
	// Reading only queues the events; the listeners run here.
	if (wl_display_dispatch_pending(fDisplay) < 0) {
		_Lost();
		return;
	}
	if ((revents & POLLOUT) != 0 && wl_display_flush(fDisplay) < 0 && errno != EAGAIN)
		_Lost();
}

// Reached from both hooks. No proxy is freed here: they stay valid for their holders until the
// destructor.
void Connection::_Lost()
{
	if (fReading) {
		wl_display_cancel_read(fDisplay);
		fReading = false;
	}
	{
		std::lock_guard<std::mutex> lock(fTaskLock);
		// Only the first call gets past this, so the loss is reported and be_app told once.
		if (fEnded)
			return;
		fEnded = true;
	}
	_StopRepeat();
	// The loop serves the rest of the process on; the socket, which stays
	// readable for ever, leaves it.
	fLoop->Unwatch(wl_display_get_fd(fDisplay));
	const wl_interface* interface = nullptr;
	uint32 id = 0;
	const int error = wl_display_get_error(fDisplay);
	if (error == EPROTO) {
		// EPROTO means the compositor rejected a request; the code's meaning depends on the
		// interface named with it.
		const uint32 code = wl_display_get_protocol_error(fDisplay, &interface, &id);
		fprintf(stderr, "the Wayland compositor ended the connection: protocol error %u on %s@%u\n",
		    code, interface != nullptr ? interface->name : "an unknown object", id);
	} else {
		fprintf(stderr, "the Wayland compositor went away\n");
	}
	// The application decides what a process without its display does;
	// BApplication quits.
	if (be_app != nullptr)
		be_app->PostMessage(kDisplayLost);
}

void Connection::AddSurface(wl_surface* surface, std::shared_ptr<Surface> window)
{
	// The map shares ownership, so a window stays alive until it is removed here or the connection
	// ends.
	fSurfaces[surface] = std::move(window);
}

void Connection::RemoveSurface(wl_surface* surface)
{
	// May drop the last reference and so destroy the window within this call.
	fSurfaces.erase(surface);
}

// Hands back a shared reference, which keeps the window alive while its event is handled even if
// it is removed meanwhile; null for a surface not in the map.
std::shared_ptr<Surface> Connection::_Find(wl_surface* surface) const
{
	auto found = fSurfaces.find(surface);
	return found != fSurfaces.end() ? found->second : nullptr;
}

} // namespace platform::wayland
