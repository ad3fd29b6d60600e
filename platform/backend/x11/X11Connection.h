// The process's one connection to the X server, a source of the process's
// event loop (EventLoop.h).
//
// Every X window of the backend lives on the loop's thread: window threads
// hand their requests over as tasks (Post()), which the loop runs in order
// between events. In the tray host the connection is a source of the host's
// own loop, beside its socket and buses; in a process that runs no loop of
// its own, the connection runs one on a thread of its own. The loop wakes for
// time only while a pointer grab waits to be retried, or a window waits a
// bounded time for the server. The connection also tracks the system tray's
// manager and decides which window holds the input grab: the newest pop-up
// menu on screen, else the newest modal-all window.
//
// When the display goes away under the process (the server ended, the
// connection broke), be_app is told with platform::kDisplayLost and decides
// what to do; BApplication quits.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include <Rect.h>
#include <SupportDefs.h>

namespace platform {
class EventLoop;
}

namespace platform::x11 {

class Clipboard;
class Keyboard;
class XWindow;

struct Atoms {
	xcb_atom_t utf8String;
	xcb_atom_t wmProtocols;
	xcb_atom_t wmDeleteWindow;
	xcb_atom_t wmState;
	xcb_atom_t netWmName;
	xcb_atom_t netWmPid;
	xcb_atom_t netWmIcon;
	xcb_atom_t netWmPing;
	xcb_atom_t netWmSyncRequest;
	xcb_atom_t netWmSyncRequestCounter;
	xcb_atom_t netWmFrameDrawn;
	xcb_atom_t netSupported;
	xcb_atom_t netWmState;
	xcb_atom_t netWmStateAbove;
	xcb_atom_t netWmStateModal;
	xcb_atom_t netWmStateSticky;
	xcb_atom_t netWmStateSkipTaskbar;
	xcb_atom_t netWmStateSkipPager;
	xcb_atom_t netWmWindowType;
	xcb_atom_t netWmWindowTypeNormal;
	xcb_atom_t netWmWindowTypeDialog;
	xcb_atom_t netWmWindowTypePopupMenu;
	xcb_atom_t netWmWindowTypeUtility;
	xcb_atom_t motifWmHints;
	xcb_atom_t manager;
	xcb_atom_t trayOpcode;
	xcb_atom_t trayVisual;
	xcb_atom_t trayOrientation;
	xcb_atom_t traySelection;       // _NET_SYSTEM_TRAY_S<screen>
	xcb_atom_t compositorSelection; // _NET_WM_CM_S<screen>
	xcb_atom_t xembed;
	xcb_atom_t xembedInfo;
};

class Connection {
public:
	// Opens the display (null: $DISPLAY) as a source of `loop`, which its
	// owner runs; without one, the connection runs a loop of its own on a
	// thread of its own. Null when the display cannot be opened.
	static std::unique_ptr<Connection> Open(const char* display, EventLoop* loop = nullptr);
	~Connection();

	Connection(const Connection&) = delete;
	Connection& operator=(const Connection&) = delete;

	xcb_connection_t* Xcb() const { return fXcb; }
	xcb_screen_t* Screen() const { return fScreen; }
	xcb_window_t Root() const { return fScreen->root; }
	const Atoms& GetAtoms() const { return fAtoms; }
	bool HasShm() const { return fShmEventBase != 0; }
	uint8 ShmCompletionEvent() const { return fShmEventBase; }
	// The largest request the server takes, in bytes.
	uint32 MaxRequestBytes() const { return fMaxRequestBytes; }
	// The 32-bit TrueColor visual with alpha, 0 when the screen has none.
	xcb_visualid_t ArgbVisual() const { return fArgbVisual; }
	// Whether a visual of the screen is a TrueColor one of depth 32, whose
	// fourth byte is alpha (a screen may list many such visuals).
	bool HasAlpha(xcb_visualid_t visual) const;
	bool ImageLsbFirst() const { return fImageLsbFirst; }
	// Whether a compositing manager runs now (owns _NET_WM_CM_S<screen>):
	// only then does a window's alpha show what lies behind it.
	bool Composited() const;
	// Whether the window manager lists `atom` in the root's _NET_SUPPORTED.
	bool WindowManagerSupports(xcb_atom_t atom) const;
	Keyboard* GetKeyboard() const { return fKeyboard.get(); }
	Clipboard* GetClipboard() const { return fClipboard.get(); }

	// The main monitor's frame (RandR's primary monitor, else the first,
	// else the root window). Any thread.
	BRect ScreenFrame() const;
	// The display's scale factor: BPLATFORM_SCALE, GDK_SCALE, else the
	// Xft.dpi of the resource database as the server last had it (windows
	// on screen hear of a change). Any thread.
	int32 ScaleFactor() const;

	// Runs `task` on the loop's thread, after the tasks posted before it;
	// nothing once the display has gone.
	void Post(std::function<void()> task);

	// Loop thread: runs `task` on it once `delay` has passed on the
	// platform's clock. The loop only wakes for time while such a task
	// waits.
	void After(std::chrono::milliseconds delay, std::function<void()> task);

	// Loop thread only from here on.
	void AddWindow(xcb_window_t id, std::shared_ptr<XWindow> window);
	void RemoveWindow(xcb_window_t id);
	uint64 NextShowSerial() { return ++fShowSerial; }
	// Gives the input grab to the window that should hold it now.
	void UpdateGrab();
	bool GrabActive(const XWindow* window) const { return fGrabber == window && fGrabbed; }
	const XWindow* Grabber() const { return fGrabbed ? fGrabber : nullptr; }
	xcb_window_t TrayManager() const { return fTrayManager; }
	void SendClientMessage(xcb_window_t destination, xcb_window_t window, xcb_atom_t type,
	    uint32 d0, uint32 d1, uint32 d2, uint32 d3, uint32 d4, uint32 eventMask);

private:
	Connection() = default;
	bool _Init(const char* display);
	void _InternAtoms();
	void _FindArgbVisual();
	void _ReadResources();
	void _ProbeShm();
	BRect _PrimaryOutputFrame(BRect fallback) const;
	void _Attach(EventLoop* loop);
	void _Serve(bool read);
	void _DisplayLost();
	void _Dispatch(xcb_generic_event_t* event);
	std::shared_ptr<XWindow> _Find(xcb_window_t id) const;
	xcb_window_t _EventWindow(const xcb_generic_event_t* event) const;
	void _WatchTrayManager();
	void _TrayManagerChanged(xcb_window_t owner);
	bool _TryGrab(XWindow* window);

	xcb_connection_t* fXcb = nullptr;
	xcb_screen_t* fScreen = nullptr;
	int fScreenNumber = 0;
	Atoms fAtoms{};
	uint8 fShmEventBase = 0;
	uint32 fMaxRequestBytes = 0;
	xcb_visualid_t fArgbVisual = 0;
	bool fImageLsbFirst = true;
	bool fHasRandr = false;
	std::unique_ptr<Keyboard> fKeyboard;
	std::unique_ptr<Clipboard> fClipboard;
	// RESOURCE_MANAGER on the root window.
	mutable std::mutex fResourceLock;
	std::string fResources;
	// The scale factor the windows were last told of (loop thread).
	int32 fScale = 1;

	// The loop the connection is a source of, and the one it runs itself
	// when its process runs none.
	EventLoop* fLoop = nullptr;
	std::unique_ptr<EventLoop> fOwnLoop;
	std::thread fThread;
	int32 fPrepare = 0;
	std::mutex fTaskLock;
	bool fEnded = false; // the display has gone: nothing more is posted

	// Loop thread state.
	std::map<xcb_window_t, std::shared_ptr<XWindow>> fWindows;
	uint64 fShowSerial = 0;
	XWindow* fGrabber = nullptr;
	bool fGrabbed = false;
	int32 fGrabAttempts = 0;
	bool fGrabRetryPending = false;
	xcb_window_t fTrayManager = XCB_NONE;
};

} // namespace platform::x11
