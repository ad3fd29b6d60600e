// What the platform's own pieces reach in a BWindow that a program may not:
// the canvas its views draw into, the native window that shows it, how many
// device pixels one of its units is across, and what the platform's own
// windows (menus, alerts, the tray's icon) tell the display about themselves.
//
// The views, the controls' look, the accessible trees, the menus, the alerts
// and the tray host's window use these; use them only on the window's thread
// or while the window is locked (or, for SetRole(), before it first shows).
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <String.h>
#include <SupportDefs.h>
#include <Window.h>

#include <interface/Backend.h>
#include <interface/DisplayScale.h>

namespace platform {

class Canvas;
class NativeWindow;

class WindowPrivate {
public:
	WindowPrivate() = delete;

	// The canvas of the window's size, or null before the window has one.
	static Canvas* CanvasOf(const BWindow* window) { return window->fCanvas.get(); }
	// The window on the display, or null before it is made and once it is
	// gone.
	static NativeWindow* NativeOf(const BWindow* window) { return window->fNative.get(); }
	// Device pixels per unit of the window, 1 ... kMaxScale; convert with
	// ToDevice() and FromDevice() (interface/DisplayScale.h).
	static int32 ScaleOf(const BWindow* window) { return window->_Scale(); }

	// Tells the display what the window is and which choices it offers (an
	// alert's buttons, a menu's items).
	static void SetRole(BWindow* window, WindowRole role, const std::vector<BString>& choices)
	{
		window->_SetRole(role, choices);
	}
	static WindowRole RoleOf(const BWindow* window) { return window->fRole; }
	// Tells the display which window a pop-up menu was opened from, and
	// the point on the screen it opens at; on the opener's thread, before
	// the menu first shows.
	static void SetOpener(BWindow* menu, BWindow* opener, BPoint where)
	{
		if (menu->fNative && opener->fNative)
			menu->fNative->SetOpener(opener->fNative.get(), ToDevice(where, menu->_Scale()));
	}
	// Runs `callback` at the very end of the window's destructor, once it is
	// off the display: how Go() learns that an alert or menu is gone.
	static void WhenDestroyed(BWindow* window, std::function<void()> callback)
	{
		window->_WhenDestroyed(std::move(callback));
	}
};

} // namespace platform
