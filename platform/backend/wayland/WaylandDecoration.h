// Who draws a toplevel's title bar and border.
//
// Where the compositor offers zxdg_decoration_manager_v1 (sway, KWin), a
// titled toplevel asks it for its decorations (server side), and a toplevel
// without a title look asks for none (client side, and draws none either).
// The compositor has the last word in its configure: one that answers
// client side, and one without the manager (weston, mutter), leaves the
// title bar to the window, which then draws the platform's own frame.
#pragma once

#include <interface/Backend.h>

struct xdg_toplevel;
struct zxdg_decoration_manager_v1;
struct zxdg_toplevel_decoration_v1;

namespace platform::wayland {

class Decoration {
public:
	Decoration() = default;
	~Decoration();
	Decoration(const Decoration&) = delete;
	Decoration& operator=(const Decoration&) = delete;

	// Whether a window shows a title bar and border at all: a titled look,
	// and none of the windows that stand alone on the screen (a menu, the
	// tray's icon, a break that floats over everything or blocks it).
	static bool Titled(const NativeWindowSpec& spec);

	// Loop thread only from here on. Before the toplevel's first commit:
	// asks the compositor (`manager` may be null) for decorations or none.
	void Attach(zxdg_decoration_manager_v1* manager, xdg_toplevel* toplevel, bool titled);
	// Before the toplevel goes.
	void Detach();
	// The toplevel's configure came: the mode the compositor chose last
	// holds from now on. True when that changes who draws the frame.
	bool Configured();
	// Whether the window draws its own frame: titled, and the compositor
	// draws none.
	bool OwnFrame() const { return fTitled && !fServerSide; }
	bool ServerSide() const { return fServerSide; }

private:
	static void _Mode(void* data, zxdg_toplevel_decoration_v1* decoration, uint32 mode);

	zxdg_toplevel_decoration_v1* fObject = nullptr;
	bool fTitled = false;
	bool fServerSide = false;
	bool fPendingServerSide = false;
};

} // namespace platform::wayland
