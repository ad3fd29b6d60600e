// The process's one connection to the Wayland compositor, a source of the
// process's event loop (EventLoop.h).
//
// Every Wayland object of the backend lives on the loop's thread: window
// threads hand their requests over as tasks (Post()), which the loop runs in
// order between events. Before each wait the loop flushes what was asked and
// prepares to read; when the socket is readable it reads and dispatches, so
// no thread but the loop's ever touches the display. In the tray host the
// connection is a source of the host's own loop; in a process that runs no
// loop of its own, the connection runs one on a thread of its own.
//
// The compositor's globals are bound once at the start, and outputs as
// they come and go too (WaylandOutputs.h). Without wl_compositor, wl_shm
// or xdg_wm_base no window can show and Open() fails; every other global
// (the seat, outputs, the layer shell, activation, decorations, viewports
// and fractional scale, the shortcuts inhibitor, the data devices) only
// adds a feature, and its accessor is null where the compositor lacks it.
//
// When the compositor goes away (it ended, the socket broke, or it ended us
// for a protocol error), be_app is told with platform::kDisplayLost, as for
// a lost X display, and decides what to do; BApplication quits.
#pragma once

#include <wayland-client.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <Rect.h>
#include <SupportDefs.h>

#include "ClickCounter.h"
#include "WaylandKeyboard.h"
#include "WaylandOutputs.h"

struct xdg_wm_base;
struct zwlr_layer_shell_v1;
struct xdg_activation_v1;
struct zxdg_decoration_manager_v1;
struct wp_viewporter;
struct wp_fractional_scale_manager_v1;
struct zwp_keyboard_shortcuts_inhibit_manager_v1;
struct zwp_primary_selection_device_manager_v1;

namespace platform {
class EventLoop;
}

namespace platform::wayland {

class Clipboard;
class Cursor;
class Shield;
class Surface;

class Connection {
public:
	// Connects to the compositor (null: the default one) as a source of
	// `loop`, which its owner runs; without one, the connection runs a loop
	// of its own on a thread of its own. Null when it cannot be reached or
	// lacks what a window needs.
	static std::unique_ptr<Connection> Open(const char* name, EventLoop* loop = nullptr);
	~Connection();

	Connection(const Connection&) = delete;
	Connection& operator=(const Connection&) = delete;

	// The main output's frame (the first output's current mode), else
	// (0, 0, 1023, 767) until an output is known. Any thread.
	BRect ScreenFrame() const { return fOutputs->MainFrame(); }
	// Device pixels per unit: BPLATFORM_SCALE, else the main output's
	// whole scale (1 ... kMaxScale). Any thread.
	int32 ScaleFactor() const;

	// Runs `task` on the loop's thread, after the tasks posted before it;
	// nothing once the compositor has gone.
	void Post(std::function<void()> task);

	// Loop thread only from here on.
	wl_compositor* Compositor() const { return fCompositor; }
	wl_shm* Shm() const { return fShm; }
	xdg_wm_base* WmBase() const { return fWmBase; }
	wl_seat* Seat() const { return fSeat; }
	// Every output, as it comes, changes and goes.
	Outputs& AllOutputs() const { return *fOutputs; }
	zwlr_layer_shell_v1* LayerShell() const { return fLayerShell; }
	xdg_activation_v1* Activation() const { return fActivation; }
	zxdg_decoration_manager_v1* DecorationManager() const { return fDecorationManager; }
	wp_viewporter* Viewporter() const { return fViewporter; }
	wp_fractional_scale_manager_v1* FractionalScale() const { return fFractionalScale; }
	zwp_keyboard_shortcuts_inhibit_manager_v1* ShortcutsInhibitor() const
	{
		return fShortcutsInhibitor;
	}
	wl_data_device_manager* DataDeviceManager() const { return fDataDeviceManager; }
	zwp_primary_selection_device_manager_v1* PrimarySelectionManager() const
	{
		return fPrimarySelectionManager;
	}
	EventLoop& Loop() const { return *fLoop; }
	// The latest press, key or enter, and our window the keyboard is in
	// (null: none), which a window that asks for the focus shows.
	uint32 InputSerial() const { return fInputSerial; }
	std::shared_ptr<Surface> KeyFocus() const { return fKeyFocus.lock(); }
	// What keeps the pointer from every other client while a window that
	// blocks the desktop shows; one for all of them (WaylandShield.h).
	std::shared_ptr<Shield> HoldShield();
	// The data devices; made with the connection (WaylandClipboard.h).
	Clipboard* GetClipboard() const { return fClipboard.get(); }
	void AddSurface(wl_surface* surface, std::shared_ptr<Surface> window);
	void RemoveSurface(wl_surface* surface);
	bool Ended() const;
	// Pop-up menus (WaylandPopup.cpp): the serial of the press that opened
	// a menu from `opener`, for its grab, while that press is fresh (the
	// latest, on `opener`, and still held or just let go); and the menus
	// that are open, which the pointer belongs to meanwhile.
	bool GrabSerial(const Surface* opener, uint32* serial) const;
	void MenuOpened(std::weak_ptr<Surface> menu);
	void MenuClosed(const Surface* menu);

private:
	Connection() = default;
	bool _Init(const char* name);
	void _Attach(EventLoop* loop);
	bigtime_t _Prepare();
	void _Serve(short revents);
	void _Lost();
	std::shared_ptr<Surface> _Find(wl_surface* surface) const;

	static void _Global(
	    void* data, wl_registry* registry, uint32 name, const char* interface, uint32 version);
	static void _GlobalRemove(void* data, wl_registry* registry, uint32 name);
	void _BindOptional(wl_registry* registry, uint32 name, const char* interface, uint32 version);
	void _DropOptional();
	static void _Ping(void* data, xdg_wm_base* base, uint32 serial);

	// Input (WaylandInput.cpp).
	void _ListenToSeat();
	friend struct SeatListeners;

	wl_display* fDisplay = nullptr;
	wl_registry* fRegistry = nullptr;
	wl_compositor* fCompositor = nullptr;
	wl_shm* fShm = nullptr;
	xdg_wm_base* fWmBase = nullptr;
	wl_seat* fSeat = nullptr;
	zwlr_layer_shell_v1* fLayerShell = nullptr;
	xdg_activation_v1* fActivation = nullptr;
	zxdg_decoration_manager_v1* fDecorationManager = nullptr;
	wp_viewporter* fViewporter = nullptr;
	wp_fractional_scale_manager_v1* fFractionalScale = nullptr;
	zwp_keyboard_shortcuts_inhibit_manager_v1* fShortcutsInhibitor = nullptr;
	wl_data_device_manager* fDataDeviceManager = nullptr;
	zwp_primary_selection_device_manager_v1* fPrimarySelectionManager = nullptr;
	std::unique_ptr<Outputs> fOutputs = std::make_unique<Outputs>();

	// Pointer and keyboard (loop thread).
	wl_pointer* fPointer = nullptr;
	wl_keyboard* fKeyboardDevice = nullptr;
	Keyboard fKeyboard;
	std::weak_ptr<Surface> fPointerFocus;
	std::weak_ptr<Surface> fKeyFocus;
	float fPointerX = 0;
	float fPointerY = 0;
	uint32 fButtons = 0;
	uint32 fHeldBefore = 0; // the buttons held before the latest event
	// The latest press, and when the last button was let go.
	uint32 fPressSerial = 0;
	std::weak_ptr<Surface> fPressFocus;
	bigtime_t fReleasedAt = 0;
	std::vector<std::weak_ptr<Surface>> fMenus; // open, the latest last
	bool _MenuTakes(uint32 what, const Surface* focus);
	std::shared_ptr<Surface> _KeyTarget(std::shared_ptr<Surface> focus);
	x11::ClickCounter fClicks;
	std::unique_ptr<Cursor> fCursor; // made at the pointer's first enter
	uint32 fInputSerial = 0;         // the latest press, key or enter
	std::unique_ptr<Clipboard> fClipboard;
	void _StartClipboard();
	// Key repeat, from the compositor's repeat_info.
	int32 fRepeatRate = 25;
	int32 fRepeatDelay = 600;
	uint32 fRepeatKey = 0;
	int32 fRepeats = 0;
	uint64 fRepeatTimer = 0; // an EventLoop::TimerId, 0 for none
	void _ShowCursor(uint32 serial);
	void _PointerEvent(uint32 what, uint32 time);
	void _Key(uint32 key, bool press);
	void _Repeat();
	void _StopRepeat();

	// The loop the connection is a source of, and the one it runs itself
	// when its process runs none.
	EventLoop* fLoop = nullptr;
	std::unique_ptr<EventLoop> fOwnLoop;
	std::thread fThread;
	int32 fPrepare = 0;
	bool fReading = false;
	mutable std::mutex fTaskLock;
	bool fEnded = false;

	std::map<wl_surface*, std::shared_ptr<Surface>> fSurfaces;
	std::weak_ptr<Shield> fShield; // held by the surfaces that block
};

} // namespace platform::wayland
