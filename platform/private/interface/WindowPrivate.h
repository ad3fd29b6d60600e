// What the platform's own pieces reach in a BWindow that a program may not:
// the canvas its views draw into, the native window that shows it, and how
// many device pixels one of its units is across.
//
// The views, the controls' look, the accessible trees and the tray host's
// window read these; use them only on the window's thread or while the
// window is locked.
#pragma once

#include <SupportDefs.h>
#include <Window.h>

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
};

} // namespace platform
