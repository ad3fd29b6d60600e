#include "X11Window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <OS.h>

#include "X11Connection.h"

// A tray icon's window, carried where its TrayDock decides: docked with the
// system tray manager (XEmbed), or shown in a window of its own while there
// is no tray to take it.

namespace platform::x11 {

namespace {

enum : uint32 {
	kXembedMapped = 1,
	kTrayRequestDock = 0,
};

// How long an icon's dock request waits at most for its drawing.
constexpr std::chrono::milliseconds kDrawingWait(2000);

} // namespace

void XWindow::_TakeTrayStep(const TrayDock::Step& step)
{
	switch (step.kind) {
		case TrayDock::Step::kNothing:
			break;
		case TrayDock::Step::kDock:
			_Dock(step.manager, step.attempt);
			break;
		case TrayDock::Step::kOwnWindow:
			if (step.refused && !fToldRefused) {
				// Once: a tray that never takes the icon keeps refusing it.
				fprintf(stderr,
				    "the system tray did not take the icon, asked twice; it shows in a window "
				    "of its own\n");
				fToldRefused = true;
			}
			_ShowOwnTrayWindow();
			break;
		case TrayDock::Step::kGiveUp:
			fShown = false;
			_Post(BMessage(kWindowLost));
			break;
	}
}

void XWindow::_Dock(xcb_window_t manager, uint32 attempt)
{
	xcb_connection_t* c = fConnection.Xcb();
	const Atoms& atoms = fConnection.GetAtoms();

	// The manager may offer a visual with alpha: the icon's transparent
	// pixels then show the tray. Without one, the window's background is
	// its parent's, and only the icon's opaque pixels are drawn over it.
	xcb_visualid_t visual = fConnection.Screen()->root_visual;
	uint8 depth = fConnection.Screen()->root_depth;
	xcb_get_property_reply_t* reply = xcb_get_property_reply(
	    c, xcb_get_property(c, 0, manager, atoms.trayVisual, XCB_ATOM_VISUALID, 0, 1), nullptr);
	if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
		xcb_visualid_t offered = *static_cast<uint32*>(xcb_get_property_value(reply));
		if (fConnection.HasAlpha(offered)) {
			visual = offered;
			depth = 32;
		}
	}
	free(reply);

	_DestroyX();
	fParentRelative = depth != 32;
	_CreateX(visual, depth, false);
	_SetProperties();
	// Mapped as far as XEmbed goes, but never by us: the embedder maps it.
	const uint32 info[2] = {0, kXembedMapped};
	_SetProperty32(atoms.xembedInfo, atoms.xembedInfo, info, 2);

	// A tray may look at the icon the moment it embeds it, and pass over
	// one that shows nothing: the request waits for the icon's drawing at
	// its scale, a bounded time, as a window waits for it to map.
	fDockWhenDrawn = true;
	fDockManager = manager;
	fDockAttempt = attempt;
	if (_HasDrawing()) {
		_RequestDock();
		return;
	}
	std::weak_ptr<XWindow> weak = weak_from_this();
	fConnection.After(kDrawingWait, [weak, attempt] {
		std::shared_ptr<XWindow> window = weak.lock();
		if (window && window->fDockWhenDrawn && window->fDockAttempt == attempt)
			window->_RequestDock();
	});
}

// Drawn at the scale asked for, and not all transparent: a tray window
// shows nothing before its items are in it.
bool XWindow::_HasDrawing()
{
	std::lock_guard<std::mutex> lock(fPixelLock);
	if (fPresentedScale != fScale || fPixelWidth != fWidth || fPixelHeight != fHeight)
		return false;
	return std::any_of(
	    fPixels.begin(), fPixels.end(), [](uint32 pixel) { return pixel >> 24 != 0; });
}

void XWindow::_RequestDock()
{
	fDockWhenDrawn = false;
	const Atoms& atoms = fConnection.GetAtoms();
	_HoldDrawing();
	fConnection.SendClientMessage(fDockManager, fDockManager, atoms.trayOpcode, XCB_CURRENT_TIME,
	    kTrayRequestDock, fId, 0, 0, XCB_EVENT_MASK_NO_EVENT);
	fShowSerial = fConnection.NextShowSerial();
	std::weak_ptr<XWindow> weak = weak_from_this();
	uint32 attempt = fDockAttempt;
	auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(
	    std::chrono::microseconds(TrayDock::kDockTimeout));
	fConnection.After(timeout, [weak, attempt] {
		if (std::shared_ptr<XWindow> window = weak.lock())
			window->_TakeTrayStep(window->fDock.DockTimedOut(attempt));
	});
}

// A window that is not mapped holds no pixels, and the tray maps it only
// as it embeds it: the drawing goes into the window's background, which the
// server paints the moment the window shows, before a word reaches us. The
// icon is centred in the window's size, transparent around it. Only a
// window with alpha needs this: without it, the parent's background shows
// and no tray takes it for an empty icon.
void XWindow::_HoldDrawing()
{
	if (fParentRelative || fId == XCB_NONE)
		return;
	xcb_connection_t* c = fConnection.Xcb();
	std::lock_guard<std::mutex> lock(fPixelLock);
	if (fPixelWidth <= 0 || fPixelHeight <= 0 || fXWidth <= 0 || fXHeight <= 0)
		return;
	int32 width = fXWidth;
	int32 height = fXHeight;
	int32 left = std::max<int32>(0, (width - fPixelWidth) / 2);
	int32 top = std::max<int32>(0, (height - fPixelHeight) / 2);
	std::vector<uint32> image(static_cast<size_t>(width) * height, 0);
	int32 rows = std::min(fPixelHeight, height - top);
	int32 columns = std::min(fPixelWidth, width - left);
	for (int32 y = 0; y < rows; y++) {
		ConvertPixels(fPixels.data() + static_cast<size_t>(y) * fPixelWidth,
		    image.data() + static_cast<size_t>(y + top) * width + left, columns, fFormat);
	}
	xcb_pixmap_t pixmap = xcb_generate_id(c);
	xcb_create_pixmap(
	    c, fDepth, pixmap, fId, static_cast<uint16>(width), static_cast<uint16>(height));
	std::vector<Band> bands = SplitIntoBands(
	    Area{0, 0, width, height}, fConnection.MaxRequestBytes(), sizeof(xcb_put_image_request_t));
	std::vector<uint32> piece;
	for (const Band& band : bands) {
		piece.resize(static_cast<size_t>(band.width) * band.height);
		for (int32 y = 0; y < band.height; y++) {
			const uint32* row =
			    image.data() + static_cast<size_t>(band.top + y) * width + band.left;
			std::copy(row, row + band.width, piece.data() + static_cast<size_t>(y) * band.width);
		}
		xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, fGc, static_cast<uint16>(band.width),
		    static_cast<uint16>(band.height), static_cast<int16>(band.left),
		    static_cast<int16>(band.top), 0, fDepth,
		    static_cast<uint32>(band.width) * band.height * 4,
		    reinterpret_cast<const uint8*>(piece.data()));
	}
	xcb_change_window_attributes(c, fId, XCB_CW_BACK_PIXMAP, &pixmap);
	// The window keeps the pixmap as long as it needs it.
	xcb_free_pixmap(c, pixmap);
	fHoldsDrawing = true;
}

// Once the icon's own puts reach the window on screen, the background is
// transparent again: a drawing held there would show through at every
// later exposure, however old.
void XWindow::_ReleaseDrawing()
{
	if (!fHoldsDrawing || fId == XCB_NONE)
		return;
	fHoldsDrawing = false;
	const uint32 transparent = 0;
	xcb_change_window_attributes(fConnection.Xcb(), fId, XCB_CW_BACK_PIXEL, &transparent);
}

bool XWindow::TrayBoxes(Box* icon, Panel* panel) const
{
	bool placed = fDock.InTray() || fDock.GetState() == TrayDock::State::kOwnWindow;
	if (!IsTray() || fId == XCB_NONE || !fViewable || !placed)
		return false;
	xcb_connection_t* c = fConnection.Xcb();
	auto boxOf = [&](xcb_window_t window, int32 width, int32 height, Box* box) {
		xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
		    c, xcb_translate_coordinates(c, window, fConnection.Root(), 0, 0), nullptr);
		if (reply == nullptr)
			return false;
		*box = Box{reply->dst_x, reply->dst_y, width, height};
		free(reply);
		return true;
	};
	if (!boxOf(fId, fXWidth, fXHeight, icon))
		return false;
	// The panel is the top-level window (a child of the root) that holds
	// the icon: the tray's, or the window manager's frame around it.
	xcb_window_t top = fId;
	constexpr int32 kMaxDepth = 32;
	for (int32 depth = 0; depth < kMaxDepth; depth++) {
		xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr);
		if (tree == nullptr)
			return false;
		xcb_window_t parent = tree->parent;
		free(tree);
		if (parent == fConnection.Root() || parent == XCB_NONE)
			break;
		top = parent;
	}
	if (top == fId) {
		*panel = Panel{*icon, std::nullopt};
		return true;
	}
	xcb_get_geometry_reply_t* geometry =
	    xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr);
	if (geometry == nullptr)
		return false;
	int32 width = geometry->width;
	int32 height = geometry->height;
	free(geometry);
	if (!boxOf(top, width, height, &panel->box))
		return false;
	panel->horizontal.reset();
	xcb_get_property_reply_t* reply = xcb_get_property_reply(c,
	    xcb_get_property(
	        c, 0, fDockManager, fConnection.GetAtoms().trayOrientation, XCB_ATOM_CARDINAL, 0, 1),
	    nullptr);
	if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
		panel->horizontal = *static_cast<uint32*>(xcb_get_property_value(reply)) == 0;
	free(reply);
	return true;
}

void XWindow::_AskScale(int32 scale)
{
	scale = std::clamp<int32>(scale, 1, fDisplayScale);
	if (scale == fScale)
		return;
	fScale = scale;
	// The window answers with SetFrame() at its new size.
	BMessage message(kScaleChanged);
	message.AddInt32("scale", scale);
	_Post(message);
}

// The tray chose the slot's size: the icon is drawn at the largest whole
// scale that fits it (up to the display's).
void XWindow::_FitTraySlot()
{
	int32 unitWidth = std::max<int32>(1, fWidth / fScale);
	int32 unitHeight = std::max<int32>(1, fHeight / fScale);
	_AskScale(std::min(fXWidth / unitWidth, fXHeight / unitHeight));
}

void XWindow::DisplayScaleChanged(int32 scale)
{
	if (scale == fDisplayScale)
		return;
	fDisplayScale = std::max<int32>(scale, 1);
	if (IsTray() && fDock.InTray()) {
		_FitTraySlot();
		return;
	}
	_AskScale(fDisplayScale);
}

void XWindow::_ShowOwnTrayWindow()
{
	// No tray to dock in: a small window of our own, in front of the others
	// at the main monitor's top right, keeps the icon in sight.
	_DestroyX();
	BRect screen = fConnection.ScreenFrame();
	int32 reportedLeft = fLeft;
	int32 reportedTop = fTop;
	fLeft = static_cast<int32>(screen.right) + 1 - fWidth;
	fTop = static_cast<int32>(screen.top);
	// The icon stands on the desktop, as it would on a panel: transparent
	// where a compositing manager shows what lies behind a window with
	// alpha, else on the root window's own background, never on a box of
	// the view's colour.
	xcb_visualid_t visual = fConnection.Screen()->root_visual;
	uint8 depth = fConnection.Screen()->root_depth;
	if (fConnection.ArgbVisual() != 0 && fConnection.Composited()) {
		visual = fConnection.ArgbVisual();
		depth = 32;
	}
	fParentRelative = depth != 32;
	_CreateX(visual, depth, false);
	_SetProperties();
	_AskScale(fDisplayScale);
	_MapWhenDrawn();
	if (fLeft != reportedLeft || fTop != reportedTop) {
		// The window has to hear where it is, for its views' screen points.
		int32 left = fLeft;
		int32 top = fTop;
		fLeft = reportedLeft;
		fTop = reportedTop;
		_ReportPosition(left, top);
	}
}

void XWindow::HandleDestroyed()
{
	// Only the tray's window is made again; what belonged to the X window
	// goes with it.
	if (!IsTray())
		return;
	std::shared_ptr<XWindow> self = shared_from_this();
	_ForgetX();
	// Counted on the platform's clock, so that a test can let the minute
	// pass instead of waiting for it.
	_TakeTrayStep(fDock.Destroyed(fConnection.TrayManager(), system_time()));
}

void XWindow::TrayManagerChanged(xcb_window_t manager)
{
	_TakeTrayStep(fDock.ManagerChanged(manager));
}

} // namespace platform::x11
