// Who draws a toplevel's title bar and border.
//
// Where the compositor offers zxdg_decoration_manager_v1 (sway, KWin), a
// titled toplevel asks it for its decorations (server side), and a toplevel
// without a title look asks for none (client side, and draws none either).
// The compositor has the last word in its configure: one that answers
// client side, and one without the manager (weston, mutter), leaves the
// title bar to the window, which then draws the platform's own frame.
//
// DrawnFrame is that frame, in the platform's classic look: a yellow tab
// with the title (grey while another window is active) and the close box
// where the window may be closed, above a bevelled border around the
// window's canvas. It draws in device pixels at the window's scale and
// tells what the pointer does on it (a press on the tab moves the window,
// a release inside the close box closes it); pointer input on the frame
// never reaches the window's views. It knows nothing of Wayland.
#pragma once

#include <memory>

#include <interface/Backend.h>

struct xdg_toplevel;
struct zxdg_decoration_manager_v1;
struct zxdg_toplevel_decoration_v1;

namespace platform {
class Canvas;
class Painter;
} // namespace platform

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
	// Whether a window has a close control (the close box, the compositor's
	// close): a pop-up and the tray's icon never; an alert always, since
	// its close is the answer Escape gives; any other unless made not
	// closable.
	static bool Closable(const NativeWindowSpec& spec);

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

class DrawnFrame {
public:
	DrawnFrame();
	~DrawnFrame();

	// What the frame shows; each returns whether that changed the pixels.
	bool SetTitle(const BString& title);
	bool SetActive(bool active);
	bool SetClosable(bool closable);
	// Device pixels per unit.
	bool SetScale(int32 scale);
	// The canvas inside, in device pixels.
	bool SetContentSize(int32 width, int32 height);

	// The whole frame with the canvas, in device pixels.
	int32 Width() const;
	int32 Height() const;
	// Where the canvas starts in it.
	int32 Left() const;
	int32 Top() const;
	// The parts that show, in device pixels: the tab, and the border with
	// the canvas inside it. Beside the tab the frame is see-through.
	BRect Tab() const;
	BRect Body() const;

	enum class Part { kNone, kContent, kBorder, kTab, kCloseBox };
	Part PartAt(BPoint where) const;

	// The frame and the canvas into `target`, Width() x Height() pixels of
	// 0xAARRGGBB; `content` holds the canvas, row after row.
	void Draw(uint32* target, const uint32* content);

	// What a pointer event asks of the window.
	enum class Action {
		kNone,    // the frame took it
		kContent, // the views', at the point moved into the canvas
		kRedraw,  // the frame took it and looks different
		kMove,    // the user drags the window by its tab
		kClose,   // the close box was clicked: the window's close
	};
	// `what` is B_MOUSE_DOWN, B_MOUSE_UP or B_MOUSE_MOVED; `where` in the
	// frame's device pixels, and on kContent in the canvas's; `buttons`
	// those held after the event.
	Action Pointer(uint32 what, BPoint* where, uint32 buttons);

private:
	// The tab's measures, in units.
	struct Metrics {
		float border = 0;
		float tabHeight = 0;
		float tabWidth = 0;
		BRect closeBox;
		float titleLeft = 0;
		float baseline = 0;
		BString title; // as it fits on the tab
	};
	void _Measure();
	void _Paint();
	void _PaintBorder(Painter& painter, BRect frame);
	void _PaintTab(Painter& painter);
	BRect _ToDevice(BRect units) const;
	Action _ToContent(BPoint* where, Part part);

	BString fTitle;
	bool fActive = false;
	bool fClosable = true;
	int32 fScale = 1;
	int32 fContentWidth = 0;
	int32 fContentHeight = 0;
	// The pointer: what its buttons were first pressed on, whether a press
	// on the close box is still over it, whether the views have it.
	Part fPressed = Part::kNone;
	bool fPrimary = false; // the gesture began with the primary button alone
	bool fCloseArmed = false;
	bool fInContent = false;
	// The frame's own pixels, drawn again when what it shows changes.
	Metrics fMetrics;
	std::unique_ptr<Canvas> fPixels;
	bool fStale = true;
};

} // namespace platform::wayland
