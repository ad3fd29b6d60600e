// One BWindow on the X server.
//
// XWindow is the window's X window, on the loop's thread: it makes it, tells
// the window manager of it, maps it once it has drawn at the scale asked for
// and routes the server's events to the window as its messages. What it
// leaves to others: where a tray icon's window belongs (TrayDock), the
// shared-memory segment its pixels reach the server through (ShmPresenter)
// the counting of clicks (ClickCounter) and where a tray icon's menu opens
// (TrayMenuPlacement). The window's thread reaches it
// only through X11NativeWindow, which posts each call as a task, and through
// StorePixels(), which copies the canvas into a buffer of the backend's own
// under a lock, so that an Expose is answered without the window's thread.
#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <mutex>
#include <vector>

#include <interface/Backend.h>

#include "ClickCounter.h"
#include "FrameSync.h"
#include "ShmPresenter.h"
#include "TrayDock.h"
#include "TrayMenuPlacement.h"
#include "X11Pixels.h"

namespace platform::x11 {

class Connection;

class XWindow : public std::enable_shared_from_this<XWindow> {
public:
	XWindow(Connection& connection, const NativeWindowSpec& spec);
	~XWindow();

	// Loop thread.
	void Create();
	void Destroy();
	void Show();
	void Hide();
	void SetTitle(const BString& title);
	void SetProgram(std::shared_ptr<const ProgramIdentity> program);
	void SetFrame(BRect frame);
	void SetFeel(window_feel feel);
	void SetFlags(uint32 flags);
	void SetRole(WindowRole role, const std::vector<BString>& choices);
	// A menu's: the window it was opened from.
	void SetOpener(std::weak_ptr<XWindow> opener) { fOpener = std::move(opener); }
	void Flush();
	// A presented canvas reaches the loop's thread: it was drawn at `scale`.
	// Posted after the frame the window asked for at that scale, so once
	// it is here, the window has its size at that scale too.
	void Presented(int32 scale);
	void HandleEvent(const xcb_generic_event_t* event, uint8 type);
	void ShmCompleted();
	void TrayManagerChanged(xcb_window_t manager);
	// Another client destroyed our X window.
	void HandleDestroyed();
	// The display's scale factor changed (the desktop's Xft.dpi): the
	// window draws at the new one, a docked icon as far as its slot holds.
	void DisplayScaleChanged(int32 scale);

	// What the grab arbiter asks.
	bool WantsGrab() const;
	bool IsMenu() const { return fSpec.role == WindowRole::kMenu; }
	bool IsTray() const { return fSpec.role == WindowRole::kStatusIcon; }
	bool IsAlert() const { return fSpec.role == WindowRole::kAlert; }
	bool IsViewable() const { return fViewable; }
	// A tray icon's, docked or in its own window: its box on screen and the
	// box of the panel that holds it (its own window where there is none).
	bool TrayBoxes(Box* icon, Panel* panel) const;
	uint64 ShowSerial() const { return fShowSerial; }
	xcb_window_t Id() const { return fId; }

	// Any thread: copies the canvas within `dirty` into the backend's
	// buffer.
	void StorePixels(const Canvas& canvas, BRect dirty);

private:
	void _CreateX(xcb_visualid_t visual, uint8 depth, bool overrideRedirect);
	void _DestroyX();
	void _ForgetX();
	void _SetProperties();
	void _SetIdentity();
	void _SetTitleProperties();
	void _SetSizeHints();
	void _SetMotifHints();
	void _SetWindowType();
	void _SetNetState();
	void _ChangeNetState(bool add, xcb_atom_t state);
	void _SetProperty32(xcb_atom_t property, xcb_atom_t type, const uint32* data, uint32 count);
	bool _StaysInFront() const;
	void _MapWhenDrawn();
	void _Map();
	void _PlaceMenu();
	bool _PlaceMenuByOpener(int32* left, int32* top);
	void _TakeTrayStep(const TrayDock::Step& step);
	void _Dock(xcb_window_t manager, uint32 attempt);
	bool _HasDrawing();
	void _RequestDock();
	void _HoldDrawing();
	void _ReleaseDrawing();
	void _ShowOwnTrayWindow();
	void _AskScale(int32 scale);
	void _FitTraySlot();
	void _QueryPosition();
	void _ReportPosition(int32 left, int32 top);
	void _ReportSize(int32 width, int32 height);
	void _HandleButton(const xcb_button_press_event_t* event, bool press);
	void _HandleMotion(const xcb_motion_notify_event_t* event);
	void _HandleCrossing(const xcb_leave_notify_event_t* event);
	void _HandleKey(const xcb_key_press_event_t* event, bool press);
	void _HandleFocus(const xcb_focus_in_event_t* event, bool in);
	// The window manager's close control works: on a window that may be
	// closed, and on an alert, where it means Escape.
	bool _HasCloseControl() const;
	void _HandleClientMessage(const xcb_client_message_event_t* event);
	void _HandleSyncRequest(const xcb_client_message_event_t* event);
	void _FirstFrameShown();
	void _HandleConfigure(const xcb_configure_notify_event_t* event);
	void _HandleReparent(const xcb_reparent_notify_event_t* event);
	void _HandleExpose(const xcb_expose_event_t* event);
	bool _Inside(int32 x, int32 y) const;
	bool _PointerBlocked(int32 x, int32 y) const;
	void _DismissMenu();
	void _PutShm(const Area& area);
	void _PutBands(const Area& area);
	void _PutOverParent(const Area& area);
	void _FillMargins();
	void _Post(const BMessage& message);

	Connection& fConnection;
	NativeWindowSpec fSpec;
	// A menu's: the window it was opened from, if the display has one.
	std::weak_ptr<XWindow> fOpener;

	// Loop thread.
	xcb_window_t fId = XCB_NONE;
	xcb_gcontext_t fGc = XCB_NONE;
	xcb_colormap_t fColormap = XCB_NONE;
	uint8 fDepth = 24;
	// The background is the parent's (a tray without an alpha visual):
	// transparent pixels are left to the server to paint.
	bool fParentRelative = false;
	bool fShown = false;
	bool fMapped = false;
	// Shown, and waiting for its drawing at the scale asked for to map.
	bool fMapWhenDrawn = false;
	uint32 fMapWait = 0;
	// The scale of the canvas last presented, as the loop's thread heard it.
	int32 fPresentedScale = 1;
	bool fViewable = false;
	// Mapped, and its first frame on screen since is still to be heard of.
	bool fFirstFramePending = false;
	// An alert's frame synchronisation with a window manager that says
	// when a frame is on screen (_NET_WM_FRAME_DRAWN); null otherwise.
	std::unique_ptr<FrameSync> fFrameSync;
	uint64 fShowSerial = 0;
	// A tray icon's: where its window belongs.
	TrayDock fDock;
	// Docking, and waiting for the icon's drawing to ask the manager.
	bool fDockWhenDrawn = false;
	xcb_window_t fDockManager = XCB_NONE;
	uint32 fDockAttempt = 0;
	// The window's background holds the icon's drawing, until its own
	// puts reach the screen.
	bool fHoldsDrawing = false;
	// The log heard that the tray does not take the icon.
	bool fToldRefused = false;
	// Where the canvas is on screen and its size, as the window last heard.
	int32 fLeft = 0;
	int32 fTop = 0;
	int32 fWidth = 1;
	int32 fHeight = 1;
	// The X window's size, and where the canvas sits in it (a tray may give
	// the icon a larger window than asked for).
	int32 fXWidth = 1;
	int32 fXHeight = 1;
	int32 fOffsetX = 0;
	int32 fOffsetY = 0;
	// Device pixels per unit: the display's, and what the window was last
	// asked to draw at (a tray icon follows its slot, up to the display's).
	int32 fDisplayScale = 1;
	int32 fScale = 1;
	// Buttons and double clicks.
	ClickCounter fClicks;
	bool fPressInside = false;

	// The canvas as last presented (0xAARRGGBB), and what of it still has
	// to reach the server. Guarded by fPixelLock.
	std::mutex fPixelLock;
	std::vector<uint32> fPixels;
	int32 fPixelWidth = 0;
	int32 fPixelHeight = 0;
	Area fDirty;

	// Loop thread: the server's format, the exposed part, and the MIT-SHM
	// segment that mirrors fPixels in that format.
	PixelFormat fFormat;
	Area fExposed;
	bool fMarginsExposed = false;
	ShmPresenter fShm;
	std::vector<uint32> fScratch;
};

// The NativeWindow the interface kit holds: forwards each call to the
// XWindow on the loop's thread.
class X11NativeWindow : public NativeWindow {
public:
	X11NativeWindow(Connection& connection, const NativeWindowSpec& spec);
	~X11NativeWindow() override;

	void Show() override;
	void Hide() override;
	void SetTitle(const char* title) override;
	void SetFrame(BRect frame) override;
	void SetFeel(window_feel feel) override;
	void SetFlags(uint32 flags) override;
	void SetRole(WindowRole role, const std::vector<BString>& choices) override;
	void SetProgram(std::shared_ptr<const ProgramIdentity> program) override;
	void SetOpener(NativeWindow* opener, BPoint where) override;
	void Present(const Canvas& canvas, BRect dirty) override;

private:
	Connection& fConnection;
	std::shared_ptr<XWindow> fWindow;
};

} // namespace platform::x11
