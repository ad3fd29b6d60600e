// What a window's feel asks of its toplevel: the part of the feels that a
// toplevel can have. Where the compositor offers the layer shell, windows
// in front of every window are layer surfaces instead (WaylandLayer.h); on
// the others (mutter, weston) this is all there is:
// - an alert, and a window of B_MODAL_ALL_WINDOW_FEEL, asks for the focus
//   through xdg-activation with the latest input's serial, so that it gets
//   it where the compositor allows it (the compositor may only mark it as
//   wanting attention when the user was in another program); an alert is
//   the child of the program's window that had the keyboard, so that it
//   stays above it;
// - a window of B_MODAL_ALL_WINDOW_FEEL holds back the compositor's own
//   keyboard shortcuts while it has the focus, and one that is no alert (a
//   break that blocks input) is fullscreen on the main output, every other
//   output covered in black (WaylandShield.h).
// What this leaves to the user is written in the README. Loop thread only.
#pragma once

#include <wayland-client.h>

#include <memory>

#include <interface/Backend.h>

struct xdg_toplevel;
struct xdg_activation_token_v1;
struct zwp_keyboard_shortcuts_inhibitor_v1;

namespace platform::wayland {

class Connection;
class Shield;

class ToplevelFeel {
public:
	explicit ToplevelFeel(Connection& connection) : fConnection(connection) {}
	~ToplevelFeel() { Detach(); }

	ToplevelFeel(const ToplevelFeel&) = delete;
	ToplevelFeel& operator=(const ToplevelFeel&) = delete;

	// `toplevel` of `surface` was made and not yet committed.
	void Attach(wl_surface* surface, xdg_toplevel* toplevel, const NativeWindowSpec& spec);
	// `surface` is a layer surface instead (WaylandLayer.h): a window that
	// blocks the desktop holds back the compositor's shortcuts there too.
	void AttachLayer(wl_surface* surface, const NativeWindowSpec& spec);
	void Detach();

private:
	void _HoldShortcuts(wl_surface* surface);
	void _AskFocus();
	static void _TokenDone(void* data, xdg_activation_token_v1* token, const char* name);

	Connection& fConnection;
	wl_surface* fSurface = nullptr;
	zwp_keyboard_shortcuts_inhibitor_v1* fInhibitor = nullptr;
	xdg_activation_token_v1* fToken = nullptr;
	std::shared_ptr<Shield> fShield; // the other outputs' covers
};

} // namespace platform::wayland
