// The Wayland backend: windows as xdg-shell toplevels on a Wayland
// compositor, drawn by the same software renderer as every backend.
//
// A process that wants it links bplatform_wayland. OpenWaylandBackend()
// connects now and makes it the process's "wayland" backend (the tray host,
// whose loop then serves the connection); RegisterWaylandBackend() only
// makes BPLATFORM_BACKEND=wayland select it at the first window.
#pragma once

#include <memory>

namespace platform {

class Backend;
class EventLoop;

// Whether the named compositor (null: $WAYLAND_DISPLAY, else wayland-0 in
// $XDG_RUNTIME_DIR; a name with a slash is a socket's path) answers now: a
// connection made and dropped at once, without starting any thread.
bool CanConnectCompositor(const char* name = nullptr);

// Connects now and makes the connection the process's "wayland" backend,
// which BPLATFORM_BACKEND=wayland then selects; false when the compositor
// cannot be reached. With a loop, the connection is one of its sources and
// its owner runs it; without one, the backend runs a loop on a thread of
// its own.
bool OpenWaylandBackend(EventLoop* loop = nullptr);

// Only registers "wayland", for BPLATFORM_BACKEND=wayland.
void RegisterWaylandBackend();

// A Wayland backend on the named compositor, outside the process's backend
// choice; null when it cannot be reached or lacks what windows need.
std::unique_ptr<Backend> CreateWaylandBackend(const char* name = nullptr);

} // namespace platform
