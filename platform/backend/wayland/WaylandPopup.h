// Pop-up menus on the compositor: an xdg_popup of the surface the menu was
// opened from, placed by an xdg_positioner that the compositor may flip or
// slide so that the menu stays on the output. A Wayland client does not know
// where its windows are, so a menu cannot be put at a point of the screen;
// it is put against its opener instead.
//
// A menu opens with a corner at the point it was opened at, on the side the
// program chose for it; one opened from a status icon's own window opens
// beside the icon (below it, or above where the output ends there; from its
// left edge onwards, or back from its right edge), as the desktop's own tray
// menus do. Either way the pointer is at most on the menu's border, so the
// release of the press that opened it finds no row.
//
// The popup takes the seat's grab with the serial of the press that opened
// it, when that press is fresh (Connection::GrabSerial()); a menu opened
// some other way opens without a grab rather than being refused. Losing the
// grab (a click outside, a key the compositor keeps, the grab refused) is
// the compositor's popup_done, which closes the menu as losing the focus
// does.
#pragma once

#include <wayland-client.h>

#include <functional>

#include <Point.h>
#include <Rect.h>
#include <SupportDefs.h>

struct xdg_wm_base;
struct xdg_surface;
struct xdg_popup;
struct zwlr_layer_surface_v1;

namespace platform::wayland {

// What an xdg_positioner is told. Surface units of the parent throughout.
struct PopupPlacement {
	// The anchor rectangle, within the parent.
	int32 x = 0;
	int32 y = 0;
	int32 width = 1;
	int32 height = 1;
	uint32 anchor = 0;     // an xdg_positioner anchor
	uint32 gravity = 0;    // an xdg_positioner gravity
	uint32 adjustment = 0; // xdg_positioner constraint adjustments
	// The popup's size.
	int32 popupWidth = 1;
	int32 popupHeight = 1;

	bool operator==(const PopupPlacement&) const = default;
};

// A menu whose frame is `menu`, opened at `where` from a window whose frame
// is `opener` (device pixels on the screen as the program sees it); `scale`
// device pixels per unit of both.
PopupPlacement PlaceAtPoint(BRect menu, BPoint where, BRect opener, int32 scale);
// A menu of frame `menu` opened from a status icon's own window of frame
// `icon`.
PopupPlacement PlaceBesideIcon(BRect menu, BRect icon, int32 scale);

// One xdg_popup and what it hears; loop thread only.
class Popup {
public:
	struct Listener {
		// Where the compositor put the popup, relative to its parent.
		std::function<void(int32 x, int32 y)> placed;
		// The compositor dismissed it.
		std::function<void()> done;
	};

	// Gives `surface` the popup role: a popup of `parent`, or, with a null
	// parent, of the layer surface `layer`.
	Popup(xdg_wm_base* base, xdg_surface* surface, xdg_surface* parent,
	    zwlr_layer_surface_v1* layer, const PopupPlacement& placement, Listener listener);
	~Popup();
	Popup(const Popup&) = delete;
	Popup& operator=(const Popup&) = delete;

	// Before the surface's first commit.
	void Grab(wl_seat* seat, uint32 serial);

private:
	static void _Configure(
	    void* data, xdg_popup* popup, int32 x, int32 y, int32 width, int32 height);
	static void _Done(void* data, xdg_popup* popup);

	xdg_popup* fPopup = nullptr;
	Listener fListener;
};

} // namespace platform::wayland
