#include "X11Window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include <InterfaceDefs.h>

#include <interface/Canvas.h>

#include "X11Connection.h"

// The window's life on the server and its calls from the window's thread.
// The rest of XWindow lives by job: its properties and hints in
// X11WindowHints.cpp, the steps of the tray's docking (TrayDock decides
// them) in X11TrayDock.cpp, input in X11Input.cpp and the pixels' way to the
// server in X11Present.cpp.

namespace platform::x11 {

namespace {

const uint32 kWindowEvents = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                             XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                             XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS |
                             XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE |
                             XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_PROPERTY_CHANGE;

// A window asked to draw at a new scale while hidden waits this long at
// most, when shown, for its drawing at that scale before it maps anyway.
constexpr std::chrono::milliseconds kScaledDrawingWait(2000);

int32 Side(float length)
{
	return std::max<int32>(1, static_cast<int32>(std::lround(length)) + 1);
}

} // namespace

XWindow::XWindow(Connection& connection, const NativeWindowSpec& spec)
    : fConnection(connection), fSpec(spec), fShm(ServerSegments(connection.Xcb()))
{
	fLeft = static_cast<int32>(std::lround(spec.frame.left));
	fTop = static_cast<int32>(std::lround(spec.frame.top));
	fWidth = Side(spec.frame.Width());
	fHeight = Side(spec.frame.Height());
	fDisplayScale = std::max<int32>(spec.scale, 1);
	fScale = fDisplayScale;
	fPresentedScale = fDisplayScale;
}

XWindow::~XWindow() = default;

// #pragma mark - the X window

void XWindow::Create()
{
	fParentRelative = false;
	_CreateX(fConnection.Screen()->root_visual, fConnection.Screen()->root_depth, IsMenu());
	_SetProperties();
	// The window took the display's scale before this ran; a change in
	// between reached only the windows there were then.
	DisplayScaleChanged(fConnection.ScaleFactor());
}

void XWindow::_CreateX(xcb_visualid_t visual, uint8 depth, bool overrideRedirect)
{
	xcb_connection_t* c = fConnection.Xcb();
	xcb_screen_t* screen = fConnection.Screen();
	fId = xcb_generate_id(c);
	fDepth = depth;
	fFormat.premultiplied = depth == 32;
	fFormat.msbFirst = !fConnection.ImageLsbFirst();
	fXWidth = fWidth;
	fXHeight = fHeight;
	fOffsetX = 0;
	fOffsetY = 0;

	// A 32-bit window under a 24-bit parent needs its own colormap and a
	// border pixel, else the server refuses it.
	rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);
	uint32 background =
	    depth == 32 ? 0 : (static_cast<uint32>(panel.red) << 16) | (panel.green << 8) | panel.blue;
	uint32 mask = XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_OVERRIDE_REDIRECT |
	              XCB_CW_SAVE_UNDER | XCB_CW_EVENT_MASK;
	// A background taken from the parent (a tray's panel) where the server
	// is to paint it, else a colour of our own.
	mask |= fParentRelative ? XCB_CW_BACK_PIXMAP : XCB_CW_BACK_PIXEL;
	if (fParentRelative)
		background = XCB_BACK_PIXMAP_PARENT_RELATIVE;
	std::vector<uint32> values = {background, 0, XCB_GRAVITY_NORTH_WEST, overrideRedirect ? 1u : 0u,
	    overrideRedirect ? 1u : 0u, kWindowEvents};
	if (visual != screen->root_visual) {
		fColormap = xcb_generate_id(c);
		xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, fColormap, screen->root, visual);
		mask |= XCB_CW_COLORMAP;
		values.push_back(fColormap);
	}
	xcb_create_window(c, depth, fId, screen->root, static_cast<int16>(fLeft),
	    static_cast<int16>(fTop), static_cast<uint16>(fWidth), static_cast<uint16>(fHeight), 0,
	    XCB_WINDOW_CLASS_INPUT_OUTPUT, visual, mask, values.data());
	fGc = xcb_generate_id(c);
	const uint32 gcValues[] = {0};
	xcb_create_gc(c, fGc, fId, XCB_GC_GRAPHICS_EXPOSURES, gcValues);
	fConnection.AddWindow(fId, shared_from_this());

	// Everything drawn so far goes to the new window once it shows.
	std::lock_guard<std::mutex> lock(fPixelLock);
	fDirty = fDirty | Area{0, 0, fPixelWidth, fPixelHeight};
}

void XWindow::_DestroyX()
{
	if (fId == XCB_NONE)
		return;
	xcb_destroy_window(fConnection.Xcb(), fId);
	_ForgetX();
}

// Lets go of what belongs to the X window, which is gone or going.
void XWindow::_ForgetX()
{
	if (fId == XCB_NONE)
		return;
	xcb_connection_t* c = fConnection.Xcb();
	fShm.Release();
	fFrameSync.reset();
	xcb_free_gc(c, fGc);
	if (fColormap != XCB_NONE)
		xcb_free_colormap(c, fColormap);
	fColormap = XCB_NONE;
	xcb_window_t id = fId;
	fId = XCB_NONE;
	fGc = XCB_NONE;
	fMapped = false;
	fMapWhenDrawn = false;
	fViewable = false;
	fDockWhenDrawn = false;
	fHoldsDrawing = false;
	fFirstFramePending = false;
	fConnection.RemoveWindow(id);
}

void XWindow::Destroy()
{
	fShown = false;
	fDock.Hide();
	// Keeps this alive until the end, since the connection drops its
	// reference in _DestroyX().
	std::shared_ptr<XWindow> self = shared_from_this();
	_DestroyX();
	fConnection.UpdateGrab();
}
// #pragma mark - calls from the window

void XWindow::Show()
{
	if (fShown)
		return;
	fShown = true;
	if (IsTray()) {
		_TakeTrayStep(fDock.Show(fConnection.TrayManager()));
		return;
	}
	if (fId == XCB_NONE)
		Create();
	if (IsMenu())
		_PlaceMenu();
	_MapWhenDrawn();
}

// A window asked to draw at a new scale while it was hidden is mapped once
// it has drawn at it (Presented() sees to that), so that it never shows at its
// old size first; one that takes too long is mapped all the same.
void XWindow::_MapWhenDrawn()
{
	if (fPresentedScale == fScale) {
		_Map();
		return;
	}
	fMapWhenDrawn = true;
	uint32 wait = ++fMapWait;
	std::weak_ptr<XWindow> weak = weak_from_this();
	fConnection.After(kScaledDrawingWait, [weak, wait] {
		std::shared_ptr<XWindow> window = weak.lock();
		if (window && window->fMapWhenDrawn && window->fMapWait == wait)
			window->_Map();
	});
}

void XWindow::_Map()
{
	fMapWhenDrawn = false;
	fShowSerial = fConnection.NextShowSerial();
	fMapped = true;
	xcb_map_window(fConnection.Xcb(), fId);
}

void XWindow::Hide()
{
	if (!fShown)
		return;
	fShown = false;
	if (IsTray()) {
		// Destroying the icon's window takes it out of the tray. The icon
		// keeps an unmapped window, as a new one has, so that it goes on
		// hearing of the display's scale while hidden.
		fDock.Hide();
		_DestroyX();
		Create();
		fConnection.UpdateGrab();
		return;
	}
	fMapWhenDrawn = false;
	if (fId == XCB_NONE || !fMapped)
		return;
	xcb_unmap_window(fConnection.Xcb(), fId);
	// The synthetic UnmapNotify is how a client withdraws a window (ICCCM).
	char buffer[32] = {};
	auto unmap = reinterpret_cast<xcb_unmap_notify_event_t*>(buffer);
	unmap->response_type = XCB_UNMAP_NOTIFY;
	unmap->event = fConnection.Root();
	unmap->window = fId;
	xcb_send_event(fConnection.Xcb(), 0, fConnection.Root(),
	    XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT, buffer);
	fMapped = false;
	fViewable = false;
	fFirstFramePending = false;
	fConnection.UpdateGrab();
}

void XWindow::SetTitle(const BString& title)
{
	fSpec.title = title;
	if (fId != XCB_NONE)
		_SetTitleProperties();
}

void XWindow::SetProgram(std::shared_ptr<const ProgramIdentity> program)
{
	if (!program)
		return;
	fSpec.program = std::move(program);
	if (fId != XCB_NONE)
		_SetIdentity();
}

void XWindow::SetFrame(BRect frame)
{
	fSpec.frame = frame;
	fLeft = static_cast<int32>(std::lround(frame.left));
	fTop = static_cast<int32>(std::lround(frame.top));
	fWidth = Side(frame.Width());
	fHeight = Side(frame.Height());
	if (fId == XCB_NONE)
		return;
	if (fDock.InTray()) {
		// The tray places and sizes the slot; the icon stays centred in it.
		// A new size (the icon drawn at another scale) moves the icon: what
		// was put at the old place is painted over, or a piece of the old
		// drawing would stay inside the new one until the icon changes.
		int32 offsetX = (fXWidth - fWidth) / 2;
		int32 offsetY = (fXHeight - fHeight) / 2;
		fMarginsExposed = true;
		if (offsetX != fOffsetX || offsetY != fOffsetY) {
			fOffsetX = offsetX;
			fOffsetY = offsetY;
			{
				std::lock_guard<std::mutex> lock(fPixelLock);
				fDirty = fDirty | Area{0, 0, fPixelWidth, fPixelHeight};
			}
			Flush();
		}
		_QueryPosition();
		return;
	}
	if (fDock.GetState() == TrayDock::State::kOwnWindow) {
		// The icon's own window keeps to the screen's top right corner.
		BRect screen = fConnection.ScreenFrame();
		int32 left = static_cast<int32>(screen.right) + 1 - fWidth;
		int32 top = static_cast<int32>(screen.top);
		_ReportPosition(left, top);
	}
	if (IsMenu() && fShown)
		_PlaceMenu();
	_SetSizeHints();
	const uint32 values[] = {static_cast<uint32>(fLeft), static_cast<uint32>(fTop),
	    static_cast<uint32>(fWidth), static_cast<uint32>(fHeight)};
	xcb_configure_window(fConnection.Xcb(), fId,
	    XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
	        XCB_CONFIG_WINDOW_HEIGHT,
	    values);
	fXWidth = fWidth;
	fXHeight = fHeight;
}

void XWindow::SetFeel(window_feel feel)
{
	bool wasInFront = _StaysInFront();
	fSpec.feel = feel;
	if (fId == XCB_NONE)
		return;
	_SetWindowType();
	if (!fMapped) {
		_SetNetState();
	} else if (wasInFront != _StaysInFront()) {
		_ChangeNetState(_StaysInFront(), fConnection.GetAtoms().netWmStateAbove);
	}
	fConnection.UpdateGrab();
}

void XWindow::SetFlags(uint32 flags)
{
	fSpec.flags = flags;
	if (fId == XCB_NONE)
		return;
	_SetSizeHints();
	_SetMotifHints();
}

void XWindow::SetRole(WindowRole role, const std::vector<BString>& choices)
{
	fSpec.role = role;
	fSpec.choices = choices;
	if (fId == XCB_NONE || IsTray())
		return;
	// A role is given before the window first shows, while it may still
	// change whether the window manager sees it.
	const uint32 overrideRedirect = IsMenu() ? 1 : 0;
	const uint32 values[] = {overrideRedirect, overrideRedirect};
	xcb_change_window_attributes(
	    fConnection.Xcb(), fId, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_SAVE_UNDER, values);
	_SetProperties();
}

bool XWindow::WantsGrab() const
{
	return fViewable && fShown && (IsMenu() || fSpec.feel == B_MODAL_ALL_WINDOW_FEEL);
}

void XWindow::_PlaceMenu()
{
	// A menu opens at the point asked for, moved only as far as it takes
	// to lie wholly on the main monitor; one opened from a tray icon opens
	// beside the icon's panel, as the desktop's own tray menus do.
	BRect screen = fConnection.ScreenFrame();
	int32 screenLeft = static_cast<int32>(screen.left);
	int32 screenTop = static_cast<int32>(screen.top);
	int32 screenRight = static_cast<int32>(screen.right) + 1;
	int32 screenBottom = static_cast<int32>(screen.bottom) + 1;
	int32 left = std::max(screenLeft, std::min(fLeft, screenRight - fWidth));
	int32 top = std::max(screenTop, std::min(fTop, screenBottom - fHeight));
	_PlaceMenuByOpener(&left, &top);
	if (left == fLeft && top == fTop)
		return;
	const uint32 values[] = {static_cast<uint32>(left), static_cast<uint32>(top)};
	xcb_configure_window(fConnection.Xcb(), fId, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
	_ReportPosition(left, top);
}

bool XWindow::_PlaceMenuByOpener(int32* left, int32* top)
{
	std::shared_ptr<XWindow> opener = fOpener.lock();
	Box icon;
	Panel panel;
	if (!opener || !opener->TrayBoxes(&icon, &panel))
		return false;
	xcb_connection_t* c = fConnection.Xcb();
	xcb_query_pointer_reply_t* pointer =
	    xcb_query_pointer_reply(c, xcb_query_pointer(c, fConnection.Root()), nullptr);
	if (pointer == nullptr)
		return false;
	Spot at{pointer->root_x, pointer->root_y};
	free(pointer);
	BRect frame = fConnection.ScreenFrame();
	Box screen{static_cast<int32>(frame.left), static_cast<int32>(frame.top),
	    static_cast<int32>(frame.Width()) + 1, static_cast<int32>(frame.Height()) + 1};
	std::optional<Spot> spot = PlaceBesidePanel(fWidth, fHeight, icon, panel, screen, at);
	if (!spot)
		return false;
	*left = spot->x;
	*top = spot->y;
	return true;
}

// #pragma mark - position

void XWindow::_QueryPosition()
{
	xcb_connection_t* c = fConnection.Xcb();
	xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
	    c, xcb_translate_coordinates(c, fId, fConnection.Root(), 0, 0), nullptr);
	if (reply == nullptr)
		return;
	_ReportPosition(reply->dst_x + fOffsetX, reply->dst_y + fOffsetY);
	free(reply);
}

void XWindow::_ReportPosition(int32 left, int32 top)
{
	if (left == fLeft && top == fTop)
		return;
	fLeft = left;
	fTop = top;
	BMessage moved(B_WINDOW_MOVED);
	moved.AddPoint("where", BPoint(left, top));
	DeliverWindowEvent(fSpec.target, moved);
}

void XWindow::_ReportSize(int32 width, int32 height)
{
	if (width == fWidth && height == fHeight)
		return;
	fWidth = width;
	fHeight = height;
	BMessage resized(B_WINDOW_RESIZED);
	resized.AddFloat("width", static_cast<float>(width - 1));
	resized.AddFloat("height", static_cast<float>(height - 1));
	DeliverWindowEvent(fSpec.target, resized);
}

// Input and the display's own news for the window; what calls the program's
// hooks goes by DeliverWindowEvent() (Backend.h).
void XWindow::_Post(const BMessage& message)
{
	DeliverInput(fSpec.target, message);
}
// #pragma mark - X11NativeWindow

X11NativeWindow::X11NativeWindow(Connection& connection, const NativeWindowSpec& spec)
    : fConnection(connection), fWindow(std::make_shared<XWindow>(connection, spec))
{
	std::shared_ptr<XWindow> window = fWindow;
	fConnection.Post([window] { window->Create(); });
}

X11NativeWindow::~X11NativeWindow()
{
	std::shared_ptr<XWindow> window = fWindow;
	fConnection.Post([window] { window->Destroy(); });
}

void X11NativeWindow::Show()
{
	std::shared_ptr<XWindow> window = fWindow;
	fConnection.Post([window] { window->Show(); });
}

void X11NativeWindow::Hide()
{
	std::shared_ptr<XWindow> window = fWindow;
	fConnection.Post([window] { window->Hide(); });
}

void X11NativeWindow::SetTitle(const char* title)
{
	std::shared_ptr<XWindow> window = fWindow;
	BString copy(title != nullptr ? title : "");
	fConnection.Post([window, copy] { window->SetTitle(copy); });
}

void X11NativeWindow::SetProgram(std::shared_ptr<const ProgramIdentity> program)
{
	std::shared_ptr<XWindow> window = fWindow;
	fConnection.Post([window, program] { window->SetProgram(program); });
}

void X11NativeWindow::SetFrame(BRect frame)
{
	std::shared_ptr<XWindow> window = fWindow;
	fConnection.Post([window, frame] { window->SetFrame(frame); });
}

void X11NativeWindow::SetFeel(window_feel feel)
{
	std::shared_ptr<XWindow> window = fWindow;
	fConnection.Post([window, feel] { window->SetFeel(feel); });
}

void X11NativeWindow::SetFlags(uint32 flags)
{
	std::shared_ptr<XWindow> window = fWindow;
	fConnection.Post([window, flags] { window->SetFlags(flags); });
}

void X11NativeWindow::SetRole(WindowRole role, const std::vector<BString>& choices)
{
	std::shared_ptr<XWindow> window = fWindow;
	fConnection.Post([window, role, choices] { window->SetRole(role, choices); });
}

void X11NativeWindow::SetOpener(NativeWindow* opener, BPoint /*where*/)
{
	auto* native = dynamic_cast<X11NativeWindow*>(opener);
	if (native == nullptr)
		return;
	std::shared_ptr<XWindow> window = fWindow;
	std::weak_ptr<XWindow> weak = native->fWindow;
	fConnection.Post([window, weak] { window->SetOpener(weak); });
}

void X11NativeWindow::Present(const Canvas& canvas, BRect dirty)
{
	// The copy is made now, while the window is locked; the loop's thread
	// shows it.
	fWindow->StorePixels(canvas, dirty);
	std::shared_ptr<XWindow> window = fWindow;
	int32 scale = canvas.Scale();
	fConnection.Post([window, scale] { window->Presented(scale); });
}

} // namespace platform::x11
