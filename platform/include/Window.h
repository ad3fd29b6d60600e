// A window: a looper whose thread runs the window's views.
//
// The window is built hidden; Show() puts it on screen and starts its
// thread, and messages posted before that wait in its queue. Input from the
// backend arrives as messages (B_MOUSE_DOWN, B_KEY_DOWN, ...) that the window
// hands to the view under the pointer or to the focused view. The window
// owns a canvas of its size and draws its views into it before it next waits
// for messages, whenever a view was invalidated. B_QUIT_REQUESTED asks
// QuitRequested() (true by default); the window then quits and is deleted on
// its own thread, and it deletes its views.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <AppDefs.h>
#include <Looper.h>
#include <Rect.h>
#include <String.h>

class BButton;
class BView;

namespace platform {
class AlertGuard;
class Canvas;
class NativeWindow;
class WindowPrivate;
enum class WindowRole;
} // namespace platform

enum window_type {
	B_UNTYPED_WINDOW = 0,
	B_TITLED_WINDOW = 1,
	B_MODAL_WINDOW = 3,
	B_DOCUMENT_WINDOW = 11,
	B_BORDERED_WINDOW = 20,
	B_FLOATING_WINDOW = 21,
};

enum window_look {
	B_BORDERED_WINDOW_LOOK = 20,
	B_NO_BORDER_WINDOW_LOOK = 19,
	B_TITLED_WINDOW_LOOK = 1,
	B_DOCUMENT_WINDOW_LOOK = 11,
	B_MODAL_WINDOW_LOOK = 3,
	B_FLOATING_WINDOW_LOOK = 7,
};

// How a window stands towards the others. A modal-all window blocks input
// to every other window while it is shown; floating windows stay in front.
enum window_feel {
	B_NORMAL_WINDOW_FEEL = 0,
	B_MODAL_APP_WINDOW_FEEL = 1,
	B_MODAL_SUBSET_WINDOW_FEEL = 2,
	B_MODAL_ALL_WINDOW_FEEL = 3,
	B_FLOATING_APP_WINDOW_FEEL = 4,
	B_FLOATING_SUBSET_WINDOW_FEEL = 5,
	B_FLOATING_ALL_WINDOW_FEEL = 6,
};

// Window flags.
enum : uint32 {
	B_NOT_MOVABLE = 0x00000001,
	B_NOT_RESIZABLE = 0x00000002,
	B_NOT_H_RESIZABLE = 0x00000004,
	B_NOT_V_RESIZABLE = 0x00000008,
	B_WILL_ACCEPT_FIRST_CLICK = 0x00000010,
	B_NOT_CLOSABLE = 0x00000020,
	B_NOT_ZOOMABLE = 0x00000040,
	B_AVOID_FRONT = 0x00000080,
	B_NO_WORKSPACE_ACTIVATION = 0x00000100,
	B_OUTLINE_RESIZE = 0x00001000,
	B_AVOID_FOCUS = 0x00002000,
	B_NOT_MINIMIZABLE = 0x00004000,
	B_NOT_ANCHORED_ON_ACTIVATE = 0x00020000,
	B_ASYNCHRONOUS_CONTROLS = 0x00080000,
	B_QUIT_ON_WINDOW_CLOSE = 0x00100000,
};

enum : uint32 {
	B_CURRENT_WORKSPACE = 0,
	B_ALL_WORKSPACES = 0xffffffffu,
};

class BWindow : public BLooper {
public:
	BWindow(BRect frame, const char* title, window_type type, uint32 flags,
	    uint32 workspace = B_CURRENT_WORKSPACE);
	BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
	    uint32 workspace = B_CURRENT_WORKSPACE);
	// Detaches and deletes the views, then takes the window off screen.
	~BWindow() override;

	void DispatchMessage(BMessage* message, BHandler* handler) override;
	void MessageReceived(BMessage* message) override;

	// The first Show() starts the window's thread. Show() and Hide() nest.
	virtual void Show();
	virtual void Hide();
	bool IsHidden() const;

	// Hooks.
	virtual void FrameMoved(BPoint newPosition);
	virtual void FrameResized(float newWidth, float newHeight);
	virtual void WindowActivated(bool active);

	// The views. The window's own children sit under a top view that
	// covers its bounds.
	void AddChild(BView* child, BView* before = nullptr);
	bool RemoveChild(BView* child);
	int32 CountChildren() const;
	BView* ChildAt(int32 index) const;
	BView* FindView(const char* name) const;
	// The deepest shown view under a point in window coordinates.
	BView* FindView(BPoint point) const;
	BView* CurrentFocus() const { return fFocus; }

	// Geometry: the frame is in screen coordinates, the bounds start at 0, 0.
	BRect Bounds() const;
	BRect Frame() const { return fFrame; }
	void MoveTo(BPoint where);
	void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
	void MoveBy(float dx, float dy);
	void ResizeTo(float width, float height);
	void ResizeBy(float dx, float dy);
	void CenterOnScreen();
	BPoint ConvertToScreen(BPoint point) const;
	void ConvertToScreen(BPoint* point) const;
	BRect ConvertToScreen(BRect rect) const;
	void ConvertToScreen(BRect* rect) const;
	BPoint ConvertFromScreen(BPoint point) const;
	void ConvertFromScreen(BPoint* point) const;
	BRect ConvertFromScreen(BRect rect) const;
	void ConvertFromScreen(BRect* rect) const;

	const char* Title() const { return fTitle.String(); }
	void SetTitle(const char* title);
	uint32 Flags() const { return fFlags; }
	status_t SetFlags(uint32 flags);
	window_type Type() const { return fType; }
	window_look Look() const { return fLook; }
	status_t SetLook(window_look look);
	window_feel Feel() const { return fFeel; }
	status_t SetFeel(window_feel feel);
	uint32 Workspaces() const { return fWorkspaces; }
	void SetWorkspaces(uint32 workspaces) { fWorkspaces = workspaces; }
	bool IsModal() const;
	bool IsFloating() const;

	void Activate(bool active = true);
	bool IsActive() const { return fActive; }

	// The button that Enter presses when no focused view takes the key.
	void SetDefaultButton(BButton* button);
	BButton* DefaultButton() const { return fDefaultButton; }

	// Draws what was invalidated now, on the calling (window's) thread.
	void UpdateIfNeeded();
	bool NeedsUpdate() const;

protected:
	// Called on the window's thread after the canvas was redrawn within
	// `dirty` (window coordinates) and handed to the display: how the tray
	// host sees what its views drew.
	virtual void _CanvasPresented(BRect /*dirty*/) {}

private:
	friend class BView;
	// The platform's own pieces reach the canvas, the native window, the
	// scale, the role and the destroy callback through it (a private
	// header).
	friend class platform::WindowPrivate;

	void _InitData(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
	    uint32 workspace);
	void _Invalidate(BRect windowRect);
	void _Drawn(BRect windowRect);
	void _PostUpdate();
	void _SetScale(int32 scale);
	// Device pixels per unit: the canvas's scale, 1 before there is one.
	int32 _Scale() const;
	void _SetRole(platform::WindowRole role, const std::vector<BString>& choices);
	void _WhenDestroyed(std::function<void()> callback);
	void _HandleUpdate();
	void _Redraw(BRect dirty);
	void _DrawView(BView* view, BRect dirty);
	BRect _UpdateClip() const;
	void _SetFocus(BView* view);
	void _ForgetView(BView* view);
	void _HandleMouse(BMessage* message);
	bool _TakesFirst(BMessage* message, BHandler* handler) override;
	void _HandleKey(BMessage* message);
	bool _FocusNext(bool backwards);
	void _FocusFirst();
	BButton* _EscapeButton() const;
	bool _AcceptsInput() const;
	void _FrameChanged(BRect frame, bool fromBackend);
	void _UpdateModalState();

	BString fTitle;
	BRect fFrame;
	window_type fType = B_TITLED_WINDOW;
	window_look fLook = B_TITLED_WINDOW_LOOK;
	window_feel fFeel = B_NORMAL_WINDOW_FEEL;
	uint32 fFlags = 0;
	uint32 fWorkspaces = B_CURRENT_WORKSPACE;
	BView* fTopView = nullptr;
	BView* fFocus = nullptr;
	BView* fMouseView = nullptr;
	BView* fLastMouseMovedView = nullptr;
	BButton* fDefaultButton = nullptr;
	int32 fShowLevel = 1;
	bool fActive = false;
	bool fEverShown = false;
	platform::WindowRole fRole;

	// The mouse as the last mouse message reported it.
	BPoint fMousePoint;
	uint32 fMouseButtons = 0;

	std::unique_ptr<platform::Canvas> fCanvas;
	std::unique_ptr<platform::NativeWindow> fNative;
	// Keeps a key typed as the window appears from pressing its Cancel.
	std::unique_ptr<platform::AlertGuard> fKeyGuard;
	struct UpdateState;
	std::unique_ptr<UpdateState> fUpdate;
	bool fInRedraw = false;
	BRect fRedrawClip;
};
