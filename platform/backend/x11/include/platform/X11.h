// The X11 backend: real windows on an X server.
//
// A program that wants a display links bplatform_x11 and calls
// UseDisplayBackend() at the start of main(), before it starts threads or
// makes a window. Windows are then X windows whenever DISPLAY is set and
// BPLATFORM_BACKEND does not name another backend (BPLATFORM_BACKEND=headless
// keeps them off screen); without a display they stay headless. Programs
// that do not call it, and every test that does not ask, get the headless
// backend.
//
// The tray's icon window is marked with the window role
// platform::WindowRole::kStatusIcon (platform::WindowPrivate::SetRole(),
// before the window is first shown). It is then docked into the
// desktop's system tray, or shown as a small window of its own that stays in
// front while no tray runs, and docked when one starts.
#pragma once

#include <memory>

namespace platform {

class Backend;
class EventLoop;

// Registers "x11" and makes it the default as described above. Returns
// true when the process will use it (DISPLAY is set and nothing else was
// asked for).
bool UseDisplayBackend();

// Only registers "x11", for BPLATFORM_BACKEND=x11.
void RegisterX11Backend();

// Whether the named display (null: $DISPLAY) can be opened now: a
// connection made and dropped at once, without starting any thread (for a
// process that forks afterwards).
bool CanOpenDisplay(const char* display = nullptr);

// Opens the display now and makes it the process's "x11" backend, which
// BPLATFORM_BACKEND=x11 then selects; false when it cannot be opened, and
// nothing falls back to another backend. With a loop, the display is one of
// its sources and its owner runs it (the tray host); without one, the
// backend runs a loop on a thread of its own.
bool OpenDisplayBackend(EventLoop* loop = nullptr);

// An X11 backend on the named display (null: $DISPLAY), outside the
// process's backend choice; null when the display cannot be opened.
std::unique_ptr<Backend> CreateX11Backend(const char* display = nullptr);

} // namespace platform
