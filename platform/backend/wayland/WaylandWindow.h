// A BWindow on the compositor: an xdg-shell toplevel whose pixels are the
// window's canvas, copied into wl_shm buffers; a window that stays in front
// of every window (its feel says so) is a layer surface instead, where the
// compositor offers the layer shell (WaylandLayer.h).
//
// Window is the front the interface kit talks to, on the window's thread:
// it keeps the latest frame and hands every request to the loop's thread.
// Surface lives there and owns the Wayland objects. A toplevel is committed
// once without a buffer and shown from the compositor's first configure;
// two buffers take turns, and a frame is committed only after the
// compositor's frame callback for the one before, so a window that redraws
// fast shows its latest pixels without queuing stale ones.
#pragma once

#include <wayland-client.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <interface/Backend.h>

#include "WaylandFeel.h"

#include "WaylandDecoration.h"
#include "WaylandSurfaceScale.h"

struct xdg_surface;
struct xdg_toplevel;

namespace platform::wayland {

class Connection;
class LayerSurface;
struct LayerPlacement;
class Shield;
class Popup;

// The latest frame of a window, shared between its two sides.
struct Frame {
	std::mutex lock;
	std::vector<uint32> pixels; // 0xAARRGGBB, row after row
	int32 width = 0;
	int32 height = 0;
	int32 scale = 1;     // device pixels per unit the pixels were drawn at
	bool posted = false; // a commit is on its way to the loop
	// The platform's own frame around the latest buffer, in units: where the
	// canvas starts in it and its size; a width of 0 for none.
	int32 canvasLeft = 0;
	int32 canvasTop = 0;
	int32 framedWidth = 0;
	int32 framedHeight = 0;
};

class Surface : public std::enable_shared_from_this<Surface> {
public:
	Surface(Connection& connection, const NativeWindowSpec& spec, std::shared_ptr<Frame> frame);
	~Surface();

	// Loop thread only.
	void Map();
	void Unmap();
	void SetTitle(const BString& title);
	void SetSpec(const NativeWindowSpec& spec);
	// A menu's: the window it was opened from and the point it opens at
	// (WaylandPopup.h).
	void SetOpener(std::weak_ptr<Surface> opener, BPoint where);
	// A menu's: closes it without a choice, as a click outside does.
	void Dismiss();
	// A menu's: the point (x, y) of its opener's surface (units) in the
	// menu's own device pixels, once the compositor has placed it.
	bool FromOpener(const Surface* opener, float x, float y, BPoint* where) const;
	// The frame changed: commit it once the compositor is ready.
	void Commit();

	const NativeWindowSpec& Spec() const { return fSpec; }
	wl_surface* WlSurface() const { return fSurface; }
	xdg_toplevel* Toplevel() const { return fToplevel; }
	// Device pixels per unit of what the surface shows.
	int32 Scale() const { return fShownScale; }
	// Input for the window, with the backend's rules (WaylandInput.cpp).
	void Post(const BMessage& message);
	void Activated(bool active);
	void CloseRequested();
	// Pointer input at `where` (the surface's device pixels), `buttons`
	// held after it: true when the window's own frame took it, else
	// `where` is moved into the canvas (WaylandDecoration.cpp).
	bool FrameTakesPointer(uint32 what, BPoint* where, uint32 buttons, uint32 serial);
	// Where the canvas starts in the window as the compositor counts it, in
	// the surface's units: inside the window's own frame, or at the origin.
	int32 CanvasLeft() const;
	int32 CanvasTop() const;

private:
	struct Buffer {
		wl_buffer* buffer = nullptr;
		uint32* pixels = nullptr;
		size_t bytes = 0;
		int32 width = 0;
		int32 height = 0;
		uint32 format = 0;
		bool busy = false;
	};

	Buffer* _FreeBuffer(int32 width, int32 height);
	bool _MakeBuffer(Buffer* buffer, int32 width, int32 height);
	static void _DropBuffer(Buffer* buffer);
	void _ApplySize();
	int32 _FrameScale() const;
	void _TryCommit();
	bool _MapLayer();
	void _HoldShield(const LayerPlacement& placement);
	// The layer the window shows on where the compositor has layers, if
	// any (its icon's own window's: WaylandStatusIcon.cpp).
	std::optional<LayerPlacement> _LayerPlacement() const;
	void _Configured();
	void _LayerClosed();
	void _MapToplevel();
	// On screen: configured, with a buffer.
	bool _Shows() const { return fConfigured && fAttached; }

	// As a pop-up menu (WaylandPopup.cpp).
	bool _MapPopup();
	void _UnmapPopup();
	void _PopupPlaced(int32 x, int32 y);
	void _PopupDone();

	// The window's own frame, where the compositor draws none
	// (WaylandDecoration.cpp).
	bool _Framed() const;
	uint32 _BufferFormat() const;
	void _AddFrame(int32* width, int32* height, int32 scale);
	// A free buffer with the latest frame in it, and the frame around it;
	// with fFrame->lock held.
	Buffer* _FillBuffer(int32 width, int32 height);
	void _Shape(bool framed, int32 width, int32 height, int32 scale);
	void _ToplevelStates(const wl_array* states);
	bool _FrameConfigured();

	static void _Configure(void* data, xdg_surface* surface, uint32 serial);
	static void _ToplevelConfigure(
	    void* data, xdg_toplevel* toplevel, int32 width, int32 height, wl_array* states);
	static void _Close(void* data, xdg_toplevel* toplevel);
	static void _Release(void* data, wl_buffer* buffer);
	static void _FrameDone(void* data, wl_callback* callback, uint32 time);

	Connection& fConnection;
	NativeWindowSpec fSpec;
	std::shared_ptr<Frame> fFrame;
	wl_surface* fSurface = nullptr;
	xdg_surface* fXdgSurface = nullptr;
	xdg_toplevel* fToplevel = nullptr;
	Decoration fDecoration;
	ToplevelFeel fFeel;
	std::unique_ptr<LayerSurface> fLayer; // instead of the toplevel
	std::shared_ptr<Shield> fShield;      // while it blocks the desktop
	wl_output* fLayerOutput = nullptr;
	int32 fLayerRemakes = 0; // closed by the compositor before it showed
	SurfaceScale fScale;
	int32 fShownScale = 1; // the scale of the latest buffer
	DrawnFrame fDrawnFrame;
	bool fFrameShown = false; // the latest buffer carries the frame
	bool fActive = false;     // as the latest configure said
	bool fPendingActive = false;
	int32 fShapeWidth = 0; // the buffer's size that the shape was set for
	int32 fShapeHeight = 0;
	wl_callback* fFrameCallback = nullptr;
	bool fConfigured = false;
	bool fAttached = false; // a buffer was committed since the map
	bool fFirstFrame = false;
	bool fDirty = false; // a frame waits to be committed
	int32 fSizeWidth = 0;
	int32 fSizeHeight = 0;
	Buffer fBuffers[2];

	// A menu's opener and its popup; the menus open from this surface.
	std::weak_ptr<Surface> fOpener;
	BPoint fOpenedAt;
	std::unique_ptr<Popup> fPopup;
	bool fGrabbed = false; // the popup took the seat's grab
	bool fPlaced = false;  // where the compositor put the popup, in its parent's units
	int32 fPlacedX = 0;
	int32 fPlacedY = 0;
	std::vector<std::weak_ptr<Surface>> fPopups;
};

class Window : public NativeWindow {
public:
	Window(Connection& connection, const NativeWindowSpec& spec);
	~Window() override;

	void Show() override;
	void Hide() override;
	void SetTitle(const char* title) override;
	void SetFrame(BRect frame) override;
	void SetFeel(window_feel feel) override;
	void SetFlags(uint32 flags) override;
	void SetRole(WindowRole role, const std::vector<BString>& choices) override;
	void SetOpener(NativeWindow* opener, BPoint where) override;
	bool OwnFrame(BPoint* canvas, BPoint* size) const override;
	void Present(const Canvas& canvas, BRect dirty) override;

private:
	void _Update();

	Connection& fConnection;
	NativeWindowSpec fSpec;
	std::shared_ptr<Frame> fFrame;
	std::shared_ptr<Surface> fSurface;
};

} // namespace platform::wayland
