#include "X11Window.h"

#include <algorithm>
#include <chrono>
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
	fConnection.SendClientMessage(manager, manager, atoms.trayOpcode, XCB_CURRENT_TIME,
	    kTrayRequestDock, fId, 0, 0, XCB_EVENT_MASK_NO_EVENT);
	fShowSerial = fConnection.NextShowSerial();
	std::weak_ptr<XWindow> weak = weak_from_this();
	auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(
	    std::chrono::microseconds(TrayDock::kDockTimeout));
	fConnection.After(timeout, [weak, attempt] {
		if (std::shared_ptr<XWindow> window = weak.lock())
			window->_TakeTrayStep(window->fDock.DockTimedOut(attempt));
	});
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
	fParentRelative = false;
	_CreateX(fConnection.Screen()->root_visual, fConnection.Screen()->root_depth, false);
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
