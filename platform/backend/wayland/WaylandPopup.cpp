#include "WaylandPopup.h"

#include <algorithm>
#include <cmath>

#include <AppDefs.h>
#include <InterfaceDefs.h>
#include <OS.h>

#include <application/EventLoop.h>
#include <interface/Backend.h>

#include "WaylandConnection.h"
#include "WaylandLayer.h"
#include "WaylandWindow.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform::wayland {

namespace {

// A press let go this long ago still opens its menu with a grab: the menu
// of a quick click maps after the release.
constexpr bigtime_t kFreshPress = 1000000;

// The whole units that `extent` device pixels (a frame's Width() + 1) take.
int32 Units(float extent, int32 scale)
{
	return std::max<int32>(1, static_cast<int32>(std::ceil(extent / static_cast<float>(scale))));
}

constexpr uint32 kKeepOnOutput =
    XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_X | XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_Y |
    XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X | XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y;

} // namespace

PopupPlacement PlaceAtPoint(BRect menu, BPoint where, BRect opener, int32 scale)
{
	scale = std::max<int32>(scale, 1);
	PopupPlacement placement;
	placement.popupWidth = Units(menu.Width() + 1, scale);
	placement.popupHeight = Units(menu.Height() + 1, scale);
	// The point as a rectangle of one unit, inside the parent as the
	// positioner wants it.
	const int32 parentWidth = Units(opener.Width() + 1, scale);
	const int32 parentHeight = Units(opener.Height() + 1, scale);
	const auto inside = [scale](float at, float start, int32 extent) {
		const auto unit = static_cast<int32>(std::floor((at - start) / static_cast<float>(scale)));
		return std::clamp<int32>(unit, 0, extent - 1);
	};
	placement.x = inside(where.x, opener.left, parentWidth);
	placement.y = inside(where.y, opener.top, parentHeight);
	// On the side of the point the program put it, its corner at the point:
	// the menu's first column and row hold the pointer, or its last ones.
	const bool right = menu.left + menu.Width() / 2 >= where.x;
	const bool below = menu.top + menu.Height() / 2 >= where.y;
	if (below) {
		placement.anchor = right ? XDG_POSITIONER_ANCHOR_TOP_LEFT : XDG_POSITIONER_ANCHOR_TOP_RIGHT;
		placement.gravity =
		    right ? XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT : XDG_POSITIONER_GRAVITY_BOTTOM_LEFT;
	} else {
		placement.anchor =
		    right ? XDG_POSITIONER_ANCHOR_BOTTOM_LEFT : XDG_POSITIONER_ANCHOR_BOTTOM_RIGHT;
		placement.gravity =
		    right ? XDG_POSITIONER_GRAVITY_TOP_RIGHT : XDG_POSITIONER_GRAVITY_TOP_LEFT;
	}
	placement.adjustment = kKeepOnOutput;
	return placement;
}

PopupPlacement PlaceBesideIcon(BRect menu, BRect icon, int32 scale)
{
	scale = std::max<int32>(scale, 1);
	PopupPlacement placement;
	placement.popupWidth = Units(menu.Width() + 1, scale);
	placement.popupHeight = Units(menu.Height() + 1, scale);
	placement.width = Units(icon.Width() + 1, scale);
	placement.height = Units(icon.Height() + 1, scale);
	// Below the icon from its left edge; the compositor flips it to end at
	// the icon's right edge, or to lie above it, where the output ends.
	placement.anchor = XDG_POSITIONER_ANCHOR_BOTTOM_LEFT;
	placement.gravity = XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT;
	placement.adjustment = kKeepOnOutput;
	return placement;
}

// #pragma mark - Popup

Popup::Popup(xdg_wm_base* base, xdg_surface* surface, xdg_surface* parent,
    zwlr_layer_surface_v1* layer, const PopupPlacement& placement, Listener listener)
    : fListener(std::move(listener))
{
	xdg_positioner* positioner = xdg_wm_base_create_positioner(base);
	xdg_positioner_set_size(positioner, placement.popupWidth, placement.popupHeight);
	xdg_positioner_set_anchor_rect(
	    positioner, placement.x, placement.y, placement.width, placement.height);
	xdg_positioner_set_anchor(positioner, placement.anchor);
	xdg_positioner_set_gravity(positioner, placement.gravity);
	xdg_positioner_set_constraint_adjustment(positioner, placement.adjustment);
	fPopup = xdg_surface_get_popup(surface, parent, positioner);
	if (parent == nullptr && layer != nullptr)
		zwlr_layer_surface_v1_get_popup(layer, fPopup);
	xdg_positioner_destroy(positioner);
	static const xdg_popup_listener popupListener = {&Popup::_Configure, &Popup::_Done, nullptr};
	xdg_popup_add_listener(fPopup, &popupListener, this);
}

Popup::~Popup()
{
	xdg_popup_destroy(fPopup);
}

void Popup::Grab(wl_seat* seat, uint32 serial)
{
	xdg_popup_grab(fPopup, seat, serial);
}

void Popup::_Configure(
    void* data, xdg_popup* /*popup*/, int32 x, int32 y, int32 /*width*/, int32 /*height*/)
{
	auto self = static_cast<Popup*>(data);
	if (self->fListener.placed)
		self->fListener.placed(x, y);
}

void Popup::_Done(void* data, xdg_popup* /*popup*/)
{
	auto self = static_cast<Popup*>(data);
	// The listener may end this popup: a copy runs.
	std::function<void()> done = self->fListener.done;
	if (done)
		done();
}

// #pragma mark - Surface as a menu

bool Surface::_MapPopup()
{
	std::shared_ptr<Surface> opener = fOpener.lock();
	if (fSpec.role != WindowRole::kMenu || !opener || !opener->_Shows())
		return false;
	xdg_surface* parent = opener->fXdgSurface;
	zwlr_layer_surface_v1* layer = opener->fLayer ? opener->fLayer->Get() : nullptr;
	if (parent == nullptr && layer == nullptr)
		return false;
	PopupPlacement placement =
	    opener->Spec().role == WindowRole::kStatusIcon
	        ? PlaceBesideIcon(fSpec.frame, opener->Spec().frame, fScale.Asked())
	        : PlaceAtPoint(fSpec.frame, fOpenedAt, opener->Spec().frame, fScale.Asked());
	// The positioner counts from the opener's window, whose own frame holds
	// the canvas further in.
	placement.x += opener->CanvasLeft();
	placement.y += opener->CanvasTop();
	fXdgSurface = xdg_wm_base_get_xdg_surface(fConnection.WmBase(), fSurface);
	static const xdg_surface_listener surfaceListener = {&Surface::_Configure};
	xdg_surface_add_listener(fXdgSurface, &surfaceListener, this);
	std::weak_ptr<Surface> weak = weak_from_this();
	Popup::Listener listener;
	listener.placed = [weak](int32 x, int32 y) {
		if (std::shared_ptr<Surface> self = weak.lock())
			self->_PopupPlaced(x, y);
	};
	listener.done = [weak] {
		if (std::shared_ptr<Surface> self = weak.lock())
			self->_PopupDone();
	};
	fPopup = std::make_unique<Popup>(
	    fConnection.WmBase(), fXdgSurface, parent, layer, placement, std::move(listener));
	// A sub-menu grabs only where its menu did: the compositor takes a
	// grab on a popup of an ungrabbed popup for a protocol error.
	uint32 serial = 0;
	fGrabbed = fConnection.Seat() != nullptr && (!opener->fPopup || opener->fGrabbed) &&
	           fConnection.GrabSerial(opener.get(), &serial);
	if (fGrabbed)
		fPopup->Grab(fConnection.Seat(), serial);
	std::erase_if(
	    opener->fPopups, [](const std::weak_ptr<Surface>& open) { return open.expired(); });
	opener->fPopups.push_back(weak);
	fConnection.MenuOpened(weak);
	return true;
}

void Surface::_UnmapPopup()
{
	// A popup goes before the popups of its own, and before its parent.
	std::vector<std::weak_ptr<Surface>> children = std::move(fPopups);
	fPopups.clear();
	for (auto child = children.rbegin(); child != children.rend(); ++child) {
		if (std::shared_ptr<Surface> popup = child->lock())
			popup->_PopupDone();
	}
	if (!fPopup)
		return;
	fPopup.reset();
	fPlaced = false;
	fGrabbed = false;
	fConnection.MenuClosed(this);
}

void Surface::_PopupPlaced(int32 x, int32 y)
{
	// Where the menu is on the screen as the program sees it, so that its
	// points convert right: its opener's place and the offset the
	// compositor chose.
	fPlaced = true;
	fPlacedX = x;
	fPlacedY = y;
	std::shared_ptr<Surface> opener = fOpener.lock();
	if (!opener)
		return;
	const BRect parent = opener->Spec().frame;
	x -= opener->CanvasLeft();
	y -= opener->CanvasTop();
	const BPoint where(parent.left + static_cast<float>(x * opener->fScale.Asked()),
	    parent.top + static_cast<float>(y * opener->fScale.Asked()));
	if (where == fSpec.frame.LeftTop())
		return;
	fSpec.frame.OffsetTo(where);
	BMessage moved(B_WINDOW_MOVED);
	moved.AddPoint("where", where);
	DeliverWindowEvent(fSpec.target, moved);
}

void Surface::_PopupDone()
{
	// Off the screen at once, and closed as by a click outside.
	if (fSurface == nullptr)
		return;
	Unmap();
	Dismiss();
}

bool Surface::FromOpener(const Surface* opener, float x, float y, BPoint* where) const
{
	if (!fPopup || !fPlaced || fOpener.lock().get() != opener)
		return false;
	const auto scale = static_cast<float>(Scale());
	*where = BPoint(std::floor((x - static_cast<float>(fPlacedX)) * scale),
	    std::floor((y - static_cast<float>(fPlacedY)) * scale));
	return true;
}

void Surface::Dismiss()
{
	// Closed by its own rule, without a choice, as by a click outside: the
	// menu may never have had the keyboard, so losing it would tell it
	// nothing.
	char escape[2] = {B_ESCAPE, 0};
	Post(MakeKeyMessage(B_KEY_DOWN, escape));
	Post(MakeKeyMessage(B_KEY_UP, escape));
}

// #pragma mark - Connection's menus

bool Connection::GrabSerial(const Surface* opener, uint32* serial) const
{
	std::shared_ptr<Surface> pressed = fPressFocus.lock();
	if (fPressSerial == 0 || pressed.get() != opener)
		return false;
	if (fButtons == 0 && EventLoop::Now() - fReleasedAt > kFreshPress)
		return false;
	*serial = fPressSerial;
	return true;
}

void Connection::MenuOpened(std::weak_ptr<Surface> menu)
{
	fMenus.push_back(std::move(menu));
}

void Connection::MenuClosed(const Surface* menu)
{
	std::erase_if(fMenus, [menu](const std::weak_ptr<Surface>& open) {
		std::shared_ptr<Surface> held = open.lock();
		return !held || held.get() == menu;
	});
}

bool Connection::_MenuTakes(uint32 what, const Surface* focus)
{
	// While a menu is open the pointer is the menu's, as under its grab on
	// other displays: a press on another window of ours closes the menu
	// without a choice and reaches nothing, and nothing else reaches those
	// windows meanwhile.
	std::erase_if(fMenus, [](const std::weak_ptr<Surface>& open) { return open.expired(); });
	if (fMenus.empty())
		return false;
	for (const std::weak_ptr<Surface>& open : fMenus) {
		if (open.lock().get() == focus)
			return false;
	}
	if (what == B_MOUSE_DOWN) {
		for (auto open = fMenus.rbegin(); open != fMenus.rend(); ++open) {
			if (std::shared_ptr<Surface> menu = open->lock())
				menu->Dismiss();
		}
		return true;
	}
	// A compositor may keep the pointer on the window that had the press
	// until its release: the press that opened the menu, dragged onto it
	// and let go there, is the menu's, as where the menu has the pointer.
	std::shared_ptr<Surface> latest = fMenus.back().lock();
	BPoint where;
	if (fHeldBefore != 0 && latest && latest->FromOpener(focus, fPointerX, fPointerY, &where)) {
		const int32 clicks = what == B_MOUSE_UP ? fClicks.Clicks() : 0;
		latest->Post(MakeMouseMessage(what, where, fButtons, clicks, fKeyboard.Modifiers()));
	}
	return true;
}

std::shared_ptr<Surface> Connection::_KeyTarget(std::shared_ptr<Surface> focus)
{
	// The keys are the latest menu's while one is open, as under its grab
	// on other displays: a compositor keeps the keyboard's focus on the
	// window the menu was opened from, and it is ours to hand them on.
	if (!focus)
		return focus;
	std::erase_if(fMenus, [](const std::weak_ptr<Surface>& open) { return open.expired(); });
	for (auto open = fMenus.rbegin(); open != fMenus.rend(); ++open) {
		if (std::shared_ptr<Surface> menu = open->lock())
			return menu;
	}
	return focus;
}

} // namespace platform::wayland
