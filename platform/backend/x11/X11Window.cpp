#include "X11Window.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/shm.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <InterfaceDefs.h>

#include "X11Connection.h"
#include "X11Keyboard.h"
#include "render/Canvas.h"

namespace platform::x11 {

namespace {

// Motif hints: what the window manager lets the user do with a window,
// and which parts of the frame it draws.
enum : uint32 {
	kMotifFunctions = 1,
	kMotifDecorations = 2,
	kMotifResize = 2,
	kMotifMove = 4,
	kMotifMinimize = 8,
	kMotifMaximize = 16,
	kMotifClose = 32,
	kMotifBorder = 2,
	kMotifResizeHandles = 4,
	kMotifTitle = 8,
	kMotifMenu = 16,
	kMotifMinimizeButton = 32,
	kMotifMaximizeButton = 64,
};

// WM_NORMAL_HINTS flags.
enum : uint32 {
	kHintUserPosition = 1,
	kHintProgramPosition = 4,
	kHintProgramSize = 8,
	kHintMinSize = 16,
	kHintMaxSize = 32,
};

enum : uint32 {
	kXembedMapped = 1,
	kXembedEmbeddedNotify = 0,
	kTrayRequestDock = 0,
};

// A second press of the same button this soon and this near counts as a
// double click.
constexpr xcb_timestamp_t kDoubleClickMs = 500;
constexpr int32 kDoubleClickDistance = 4;

// A tray that has not taken the icon by then is not going to: the icon
// shows in its own window rather than nowhere.
constexpr std::chrono::milliseconds kDockTimeout(2000);

const uint32 kWindowEvents = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                             XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                             XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS |
                             XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE |
                             XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_PROPERTY_CHANGE;

int32 Side(float length)
{
	return std::max<int32>(1, static_cast<int32>(std::lround(length)) + 1);
}

uint32 ButtonBit(uint8 detail)
{
	switch (detail) {
		case 1:
			return B_PRIMARY_MOUSE_BUTTON;
		case 2:
			return B_TERTIARY_MOUSE_BUTTON;
		case 3:
			return B_SECONDARY_MOUSE_BUTTON;
	}
	return 0;
}

uint32 ButtonsHeld(uint16 state)
{
	uint32 buttons = 0;
	if (state & XCB_BUTTON_MASK_1)
		buttons |= B_PRIMARY_MOUSE_BUTTON;
	if (state & XCB_BUTTON_MASK_2)
		buttons |= B_TERTIARY_MOUSE_BUTTON;
	if (state & XCB_BUTTON_MASK_3)
		buttons |= B_SECONDARY_MOUSE_BUTTON;
	return buttons;
}

uint32 ModifiersOf(uint16 state)
{
	uint32 modifiers = 0;
	if (state & XCB_MOD_MASK_SHIFT)
		modifiers |= B_SHIFT_KEY;
	if (state & XCB_MOD_MASK_LOCK)
		modifiers |= B_CAPS_LOCK;
	if (state & XCB_MOD_MASK_CONTROL)
		modifiers |= B_CONTROL_KEY;
	if (state & XCB_MOD_MASK_1)
		modifiers |= B_COMMAND_KEY;
	if (state & XCB_MOD_MASK_4)
		modifiers |= B_OPTION_KEY;
	return modifiers;
}

// WM_NAME is Latin-1 by tradition: the title as such when it can be, else
// the UTF-8 bytes (with UTF8_STRING as type, which window managers read).
bool ToLatin1(const char* utf8, std::string* latin1)
{
	latin1->clear();
	for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p != 0; p++) {
		if (*p < 0x80) {
			latin1->push_back(static_cast<char>(*p));
		} else if ((*p == 0xc2 || *p == 0xc3) && (p[1] & 0xc0) == 0x80) {
			latin1->push_back(static_cast<char>(((*p & 0x03) << 6) | (p[1] & 0x3f)));
			p++;
		} else {
			return false;
		}
	}
	return true;
}

std::string ProgramName()
{
	char name[64] = {};
	FILE* file = fopen("/proc/self/comm", "r");
	if (file != nullptr) {
		if (fgets(name, sizeof(name), file) == nullptr)
			name[0] = 0;
		fclose(file);
	}
	std::string result(name);
	while (!result.empty() && (result.back() == '\n' || result.back() == ' '))
		result.pop_back();
	return result.empty() ? std::string("bplatform") : result;
}

} // namespace

XWindow::XWindow(Connection& connection, const NativeWindowSpec& spec)
    : fConnection(connection), fSpec(spec)
{
	fLeft = static_cast<int32>(std::lround(spec.frame.left));
	fTop = static_cast<int32>(std::lround(spec.frame.top));
	fWidth = Side(spec.frame.Width());
	fHeight = Side(spec.frame.Height());
}

XWindow::~XWindow()
{
	_ReleaseShm();
}

// #pragma mark - the X window

void XWindow::Create()
{
	_CreateX(fConnection.Screen()->root_visual, fConnection.Screen()->root_depth, IsMenu());
	_SetProperties();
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
	uint32 mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY |
	              XCB_CW_OVERRIDE_REDIRECT | XCB_CW_SAVE_UNDER | XCB_CW_EVENT_MASK;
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
	xcb_connection_t* c = fConnection.Xcb();
	_ReleaseShm();
	xcb_free_gc(c, fGc);
	xcb_destroy_window(c, fId);
	if (fColormap != XCB_NONE)
		xcb_free_colormap(c, fColormap);
	fColormap = XCB_NONE;
	xcb_window_t id = fId;
	fId = XCB_NONE;
	fGc = XCB_NONE;
	fMapped = false;
	fViewable = false;
	fTray = TrayState::kHidden;
	fDockedTo = XCB_NONE;
	fConnection.RemoveWindow(id);
}

void XWindow::Destroy()
{
	fShown = false;
	// Keeps this alive until the end, since the connection drops its
	// reference in _DestroyX().
	std::shared_ptr<XWindow> self = shared_from_this();
	_DestroyX();
	fConnection.UpdateGrab();
}

// #pragma mark - properties

void XWindow::_SetProperty32(xcb_atom_t property, xcb_atom_t type, const uint32* data, uint32 count)
{
	xcb_change_property(
	    fConnection.Xcb(), XCB_PROP_MODE_REPLACE, fId, property, type, 32, count, data);
}

void XWindow::_SetProperties()
{
	xcb_connection_t* c = fConnection.Xcb();
	const Atoms& atoms = fConnection.GetAtoms();
	_SetTitleProperties();

	// WM_CLASS: instance and class, each ending in a zero byte.
	std::string instance = ProgramName();
	std::string klass = instance;
	klass[0] = static_cast<char>(toupper(static_cast<unsigned char>(klass[0])));
	std::string wmClass = instance + '\0' + klass + '\0';
	xcb_change_property(c, XCB_PROP_MODE_REPLACE, fId, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
	    static_cast<uint32>(wmClass.size()), wmClass.data());

	// WM_DELETE_WINDOW always: a window manager may kill a client whose
	// window lacks it, and with it every window of the process.
	const uint32 protocols[] = {atoms.wmDeleteWindow, atoms.netWmPing};
	_SetProperty32(atoms.wmProtocols, XCB_ATOM_ATOM, protocols, 2);
	const uint32 pid = static_cast<uint32>(getpid());
	_SetProperty32(atoms.netWmPid, XCB_ATOM_CARDINAL, &pid, 1);
	char host[256] = {};
	if (gethostname(host, sizeof(host) - 1) == 0) {
		xcb_change_property(c, XCB_PROP_MODE_REPLACE, fId, XCB_ATOM_WM_CLIENT_MACHINE,
		    XCB_ATOM_STRING, 8, static_cast<uint32>(strlen(host)), host);
	}
	// WM_HINTS: takes the focus unless asked not to; starts in normal state.
	const uint32 hints[9] = {
	    1 | 2, (fSpec.flags & B_AVOID_FOCUS) != 0 ? 0u : 1u, 1, 0, 0, 0, 0, 0, 0};
	_SetProperty32(XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, hints, 9);
	_SetSizeHints();
	_SetMotifHints();
	_SetWindowType();
	_SetNetState();
}

void XWindow::_SetTitleProperties()
{
	xcb_connection_t* c = fConnection.Xcb();
	const Atoms& atoms = fConnection.GetAtoms();
	const char* title = fSpec.title.String();
	std::string latin1;
	if (ToLatin1(title, &latin1)) {
		xcb_change_property(c, XCB_PROP_MODE_REPLACE, fId, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
		    static_cast<uint32>(latin1.size()), latin1.data());
	} else {
		xcb_change_property(c, XCB_PROP_MODE_REPLACE, fId, XCB_ATOM_WM_NAME, atoms.utf8String, 8,
		    static_cast<uint32>(strlen(title)), title);
	}
	xcb_change_property(c, XCB_PROP_MODE_REPLACE, fId, atoms.netWmName, atoms.utf8String, 8,
	    static_cast<uint32>(strlen(title)), title);
}

void XWindow::_SetSizeHints()
{
	uint32 hints[18] = {};
	hints[0] = kHintUserPosition | kHintProgramPosition | kHintProgramSize;
	hints[1] = static_cast<uint32>(fLeft);
	hints[2] = static_cast<uint32>(fTop);
	hints[3] = static_cast<uint32>(fWidth);
	hints[4] = static_cast<uint32>(fHeight);
	bool fixedWidth = IsTray() || (fSpec.flags & (B_NOT_RESIZABLE | B_NOT_H_RESIZABLE)) != 0;
	bool fixedHeight = IsTray() || (fSpec.flags & (B_NOT_RESIZABLE | B_NOT_V_RESIZABLE)) != 0;
	if (fixedWidth || fixedHeight) {
		hints[0] |= kHintMinSize | kHintMaxSize;
		hints[5] = static_cast<uint32>(fixedWidth ? fWidth : 1);
		hints[6] = static_cast<uint32>(fixedHeight ? fHeight : 1);
		hints[7] = static_cast<uint32>(fixedWidth ? fWidth : 32767);
		hints[8] = static_cast<uint32>(fixedHeight ? fHeight : 32767);
	}
	_SetProperty32(XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, hints, 18);
}

void XWindow::_SetMotifHints()
{
	uint32 flags = fSpec.flags;
	bool resizable = (flags & B_NOT_RESIZABLE) == 0 && !IsTray();
	uint32 functions = 0;
	if ((flags & B_NOT_MOVABLE) == 0)
		functions |= kMotifMove;
	if (resizable)
		functions |= kMotifResize;
	if ((flags & B_NOT_MINIMIZABLE) == 0 && !IsTray())
		functions |= kMotifMinimize;
	if ((flags & B_NOT_ZOOMABLE) == 0 && resizable)
		functions |= kMotifMaximize;
	if ((flags & B_NOT_CLOSABLE) == 0 && !IsTray())
		functions |= kMotifClose;

	uint32 decorations = 0;
	if (IsTray() || fSpec.look == B_NO_BORDER_WINDOW_LOOK) {
		decorations = 0;
	} else if (fSpec.look == B_BORDERED_WINDOW_LOOK) {
		decorations = kMotifBorder;
	} else {
		decorations = kMotifBorder | kMotifTitle | kMotifMenu;
		if (resizable)
			decorations |= kMotifResizeHandles;
		if (functions & kMotifMinimize)
			decorations |= kMotifMinimizeButton;
		if (functions & kMotifMaximize)
			decorations |= kMotifMaximizeButton;
	}
	const uint32 hints[5] = {kMotifFunctions | kMotifDecorations, functions, decorations, 0, 0};
	_SetProperty32(
	    fConnection.GetAtoms().motifWmHints, fConnection.GetAtoms().motifWmHints, hints, 5);
}

void XWindow::_SetWindowType()
{
	const Atoms& atoms = fConnection.GetAtoms();
	xcb_atom_t type = atoms.netWmWindowTypeNormal;
	if (IsMenu())
		type = atoms.netWmWindowTypePopupMenu;
	else if (fSpec.role == WindowRole::kAlert || fSpec.type == B_MODAL_WINDOW ||
	         fSpec.feel == B_MODAL_ALL_WINDOW_FEEL || fSpec.feel == B_MODAL_APP_WINDOW_FEEL ||
	         fSpec.feel == B_MODAL_SUBSET_WINDOW_FEEL)
		type = atoms.netWmWindowTypeDialog;
	else if (IsTray() || fSpec.type == B_FLOATING_WINDOW)
		type = atoms.netWmWindowTypeUtility;
	const uint32 value = type;
	_SetProperty32(atoms.netWmWindowType, XCB_ATOM_ATOM, &value, 1);
}

bool XWindow::_StaysInFront() const
{
	return IsTray() || fSpec.feel == B_FLOATING_ALL_WINDOW_FEEL ||
	       fSpec.feel == B_MODAL_ALL_WINDOW_FEEL;
}

void XWindow::_SetNetState()
{
	const Atoms& atoms = fConnection.GetAtoms();
	std::vector<uint32> states;
	if (_StaysInFront())
		states.push_back(atoms.netWmStateAbove);
	if (fSpec.feel == B_MODAL_ALL_WINDOW_FEEL || fSpec.feel == B_MODAL_APP_WINDOW_FEEL ||
	    fSpec.feel == B_MODAL_SUBSET_WINDOW_FEEL)
		states.push_back(atoms.netWmStateModal);
	if (IsTray()) {
		states.push_back(atoms.netWmStateSticky);
		states.push_back(atoms.netWmStateSkipTaskbar);
		states.push_back(atoms.netWmStateSkipPager);
	}
	_SetProperty32(
	    atoms.netWmState, XCB_ATOM_ATOM, states.data(), static_cast<uint32>(states.size()));
}

void XWindow::_ChangeNetState(bool add, xcb_atom_t state)
{
	// Once mapped, the window manager owns _NET_WM_STATE: ask it.
	const uint32 mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
	fConnection.SendClientMessage(fConnection.Root(), fId, fConnection.GetAtoms().netWmState,
	    add ? 1 : 0, state, 0, 1, 0, mask);
}

// #pragma mark - calls from the window

void XWindow::Show()
{
	if (fShown)
		return;
	fShown = true;
	if (IsTray()) {
		if (fConnection.TrayManager() != XCB_NONE)
			_Dock(fConnection.TrayManager());
		else
			_ShowOwnTrayWindow();
		return;
	}
	if (fId == XCB_NONE)
		Create();
	if (IsMenu())
		_PlaceMenu();
	_Map();
}

void XWindow::_Map()
{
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
		// Destroying the icon's window takes it out of the tray.
		_DestroyX();
		fConnection.UpdateGrab();
		return;
	}
	if (fId == XCB_NONE)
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
	fConnection.UpdateGrab();
}

void XWindow::SetTitle(const BString& title)
{
	fSpec.title = title;
	if (fId != XCB_NONE)
		_SetTitleProperties();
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
	if (fTray == TrayState::kDocking || fTray == TrayState::kDocked) {
		// The tray places and sizes the slot; the icon stays centred in it.
		fOffsetX = (fXWidth - fWidth) / 2;
		fOffsetY = (fXHeight - fHeight) / 2;
		fMarginsExposed = true;
		_QueryPosition();
		return;
	}
	if (fTray == TrayState::kOwnWindow) {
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
	// to lie wholly on the main monitor.
	BRect screen = fConnection.ScreenFrame();
	int32 screenLeft = static_cast<int32>(screen.left);
	int32 screenTop = static_cast<int32>(screen.top);
	int32 screenRight = static_cast<int32>(screen.right) + 1;
	int32 screenBottom = static_cast<int32>(screen.bottom) + 1;
	int32 left = std::max(screenLeft, std::min(fLeft, screenRight - fWidth));
	int32 top = std::max(screenTop, std::min(fTop, screenBottom - fHeight));
	if (left == fLeft && top == fTop)
		return;
	const uint32 values[] = {static_cast<uint32>(left), static_cast<uint32>(top)};
	xcb_configure_window(fConnection.Xcb(), fId, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
	_ReportPosition(left, top);
}

// #pragma mark - the tray

void XWindow::_Dock(xcb_window_t manager)
{
	xcb_connection_t* c = fConnection.Xcb();
	const Atoms& atoms = fConnection.GetAtoms();

	// The manager may offer a visual with alpha; without one the icon is
	// drawn opaque on the default visual.
	xcb_visualid_t visual = fConnection.Screen()->root_visual;
	uint8 depth = fConnection.Screen()->root_depth;
	xcb_get_property_reply_t* reply = xcb_get_property_reply(
	    c, xcb_get_property(c, 0, manager, atoms.trayVisual, XCB_ATOM_VISUALID, 0, 1), nullptr);
	if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
		xcb_visualid_t offered = *static_cast<uint32*>(xcb_get_property_value(reply));
		if (offered != 0 && offered == fConnection.ArgbVisual()) {
			visual = offered;
			depth = 32;
		}
	}
	free(reply);

	// A fresh window for every docking: one the tray had before may have
	// been reparented or mapped by the server when its manager went.
	_DestroyX();
	_CreateX(visual, depth, false);
	_SetProperties();
	// Mapped as far as XEmbed goes, but never by us: the embedder maps it.
	const uint32 info[2] = {0, kXembedMapped};
	_SetProperty32(atoms.xembedInfo, atoms.xembedInfo, info, 2);
	fConnection.SendClientMessage(manager, manager, atoms.trayOpcode, XCB_CURRENT_TIME,
	    kTrayRequestDock, fId, 0, 0, XCB_EVENT_MASK_NO_EVENT);
	fTray = TrayState::kDocking;
	fDockedTo = manager;
	fShowSerial = fConnection.NextShowSerial();
	uint32 attempt = ++fDockAttempt;
	std::weak_ptr<XWindow> weak = weak_from_this();
	fConnection.After(kDockTimeout, [weak, attempt] {
		if (std::shared_ptr<XWindow> window = weak.lock())
			window->_DockTimedOut(attempt);
	});
}

void XWindow::_DockTimedOut(uint32 attempt)
{
	if (fShown && fTray == TrayState::kDocking && attempt == fDockAttempt)
		_ShowOwnTrayWindow();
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
	_CreateX(fConnection.Screen()->root_visual, fConnection.Screen()->root_depth, false);
	_SetProperties();
	_Map();
	fTray = TrayState::kOwnWindow;
	if (fLeft != reportedLeft || fTop != reportedTop) {
		// The window has to hear where it is, for its views' screen points.
		int32 left = fLeft;
		int32 top = fTop;
		fLeft = reportedLeft;
		fTop = reportedTop;
		_ReportPosition(left, top);
	}
}

void XWindow::TrayManagerChanged(xcb_window_t manager)
{
	if (!fShown)
		return;
	if (manager == XCB_NONE) {
		if (fTray != TrayState::kOwnWindow)
			_ShowOwnTrayWindow();
	} else if (fDockedTo != manager) {
		_Dock(manager);
	}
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
	_Post(moved);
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
	_Post(resized);
}

void XWindow::_Post(const BMessage& message)
{
	DeliverInput(fSpec.target, message);
}

// #pragma mark - events

void XWindow::HandleEvent(const xcb_generic_event_t* event, uint8 type)
{
	switch (type) {
		case XCB_EXPOSE:
			_HandleExpose(reinterpret_cast<const xcb_expose_event_t*>(event));
			break;
		case XCB_BUTTON_PRESS:
		case XCB_BUTTON_RELEASE:
			_HandleButton(
			    reinterpret_cast<const xcb_button_press_event_t*>(event), type == XCB_BUTTON_PRESS);
			break;
		case XCB_MOTION_NOTIFY:
			_HandleMotion(reinterpret_cast<const xcb_motion_notify_event_t*>(event));
			break;
		case XCB_LEAVE_NOTIFY:
			_HandleCrossing(reinterpret_cast<const xcb_leave_notify_event_t*>(event));
			break;
		case XCB_KEY_PRESS:
		case XCB_KEY_RELEASE:
			_HandleKey(
			    reinterpret_cast<const xcb_key_press_event_t*>(event), type == XCB_KEY_PRESS);
			break;
		case XCB_FOCUS_IN:
		case XCB_FOCUS_OUT:
			_HandleFocus(
			    reinterpret_cast<const xcb_focus_in_event_t*>(event), type == XCB_FOCUS_IN);
			break;
		case XCB_CONFIGURE_NOTIFY:
			_HandleConfigure(reinterpret_cast<const xcb_configure_notify_event_t*>(event));
			break;
		case XCB_REPARENT_NOTIFY:
			_HandleReparent(reinterpret_cast<const xcb_reparent_notify_event_t*>(event));
			break;
		case XCB_MAP_NOTIFY:
			fViewable = true;
			_QueryPosition();
			fConnection.UpdateGrab();
			break;
		case XCB_UNMAP_NOTIFY:
			fViewable = false;
			fConnection.UpdateGrab();
			break;
		case XCB_CLIENT_MESSAGE:
			_HandleClientMessage(reinterpret_cast<const xcb_client_message_event_t*>(event));
			break;
	}
}

bool XWindow::_Inside(int32 x, int32 y) const
{
	return x >= 0 && y >= 0 && x < fWidth && y < fHeight;
}

bool XWindow::_PointerBlocked(int32 x, int32 y) const
{
	// Under our grab, pointer input from outside the window belongs to the
	// windows it blocks, unless it continues a press that began inside.
	return fConnection.GrabActive(this) && !_Inside(x, y) && !fPressInside;
}

void XWindow::_HandleButton(const xcb_button_press_event_t* event, bool press)
{
	uint32 bit = ButtonBit(event->detail);
	if (bit == 0)
		return; // the wheel and extra buttons
	int32 x = event->event_x - fOffsetX;
	int32 y = event->event_y - fOffsetY;
	// The event tells where the window is now, also when a parent (a
	// tray's panel) moved without a word to us: keeps screen conversions
	// right for the view that handles this very click.
	if (event->same_screen && !fConnection.GrabActive(this))
		_ReportPosition(
		    event->root_x - event->event_x + fOffsetX, event->root_y - event->event_y + fOffsetY);

	uint32 held = ButtonsHeld(event->state);
	uint32 modifiers = ModifiersOf(event->state);
	if (press) {
		if (_PointerBlocked(x, y)) {
			if (IsMenu())
				_DismissMenu();
			return;
		}
		bool again = event->detail == fLastButton &&
		             event->time - fLastPressTime <= kDoubleClickMs &&
		             std::abs(x - fLastPressX) <= kDoubleClickDistance &&
		             std::abs(y - fLastPressY) <= kDoubleClickDistance;
		fClicks = again ? fClicks + 1 : 1;
		fLastButton = event->detail;
		fLastPressTime = event->time;
		fLastPressX = x;
		fLastPressY = y;
		if (held == 0)
			fPressInside = _Inside(x, y);
		_Post(MakeMouseMessage(B_MOUSE_DOWN, BPoint(x, y), held | bit, fClicks, modifiers));
		return;
	}
	if (_PointerBlocked(x, y))
		return;
	uint32 left = held & ~bit;
	if (left == 0)
		fPressInside = false;
	_Post(MakeMouseMessage(B_MOUSE_UP, BPoint(x, y), left, fClicks, modifiers));
}

void XWindow::_HandleMotion(const xcb_motion_notify_event_t* event)
{
	int32 x = event->event_x - fOffsetX;
	int32 y = event->event_y - fOffsetY;
	if (_PointerBlocked(x, y))
		return;
	_Post(MakeMouseMessage(
	    B_MOUSE_MOVED, BPoint(x, y), ButtonsHeld(event->state), 0, ModifiersOf(event->state)));
}

void XWindow::_HandleCrossing(const xcb_leave_notify_event_t* event)
{
	// Leaving shows as a move to the point outside, so that views hear
	// that the pointer left them.
	if (event->mode != XCB_NOTIFY_MODE_NORMAL)
		return;
	int32 x = event->event_x - fOffsetX;
	int32 y = event->event_y - fOffsetY;
	if (_PointerBlocked(x, y))
		return;
	_Post(MakeMouseMessage(
	    B_MOUSE_MOVED, BPoint(x, y), ButtonsHeld(event->state), 0, ModifiersOf(event->state)));
}

void XWindow::_HandleKey(const xcb_key_press_event_t* event, bool press)
{
	Keyboard* keyboard = fConnection.GetKeyboard();
	Keyboard::Key key;
	if (keyboard == nullptr || !keyboard->Translate(event->detail, &key))
		return;
	_Post(MakeKeyMessage(press ? B_KEY_DOWN : B_KEY_UP, key.bytes.c_str(), key.key, key.modifiers));
}

void XWindow::_HandleFocus(const xcb_focus_in_event_t* event, bool in)
{
	// Focus that moves for a grab (a menu's, a modal window's) and focus
	// within the window are not activation.
	if (event->mode == XCB_NOTIFY_MODE_GRAB || event->mode == XCB_NOTIFY_MODE_UNGRAB)
		return;
	if (event->detail == XCB_NOTIFY_DETAIL_INFERIOR || event->detail == XCB_NOTIFY_DETAIL_POINTER ||
	    event->detail == XCB_NOTIFY_DETAIL_POINTER_ROOT || event->detail == XCB_NOTIFY_DETAIL_NONE)
		return;
	BMessage activated(B_WINDOW_ACTIVATED);
	activated.AddBool("active", in);
	_Post(activated);
}

void XWindow::_HandleClientMessage(const xcb_client_message_event_t* event)
{
	const Atoms& atoms = fConnection.GetAtoms();
	if (event->type == atoms.wmProtocols && event->format == 32) {
		xcb_atom_t protocol = event->data.data32[0];
		if (protocol == atoms.wmDeleteWindow) {
			// Refused for a window that has no close control.
			if ((fSpec.flags & B_NOT_CLOSABLE) == 0 && !IsTray() && !IsMenu())
				_Post(BMessage(B_QUIT_REQUESTED));
		} else if (protocol == atoms.netWmPing) {
			char buffer[32];
			memcpy(buffer, event, sizeof(buffer));
			reinterpret_cast<xcb_client_message_event_t*>(buffer)->window = fConnection.Root();
			xcb_send_event(fConnection.Xcb(), 0, fConnection.Root(),
			    XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT, buffer);
		}
	} else if (event->type == atoms.xembed && event->format == 32) {
		if (event->data.data32[1] == kXembedEmbeddedNotify && IsTray()) {
			fTray = TrayState::kDocked;
			_QueryPosition();
		}
	}
}

void XWindow::_HandleConfigure(const xcb_configure_notify_event_t* event)
{
	if (event->window != fId)
		return;
	if (event->width != fXWidth || event->height != fXHeight) {
		fXWidth = event->width;
		fXHeight = event->height;
		if (IsTray()) {
			// The tray chose the size: the icon stays its size, centred.
			fOffsetX = (fXWidth - fWidth) / 2;
			fOffsetY = (fXHeight - fHeight) / 2;
			std::lock_guard<std::mutex> lock(fPixelLock);
			fDirty = fDirty | Area{0, 0, fPixelWidth, fPixelHeight};
		} else {
			_ReportSize(fXWidth, fXHeight);
		}
	}
	// A window manager's synthetic notice gives root coordinates; a real one
	// is relative to the parent, which may be a frame or a tray.
	if ((event->response_type & 0x80) != 0 && !IsTray())
		_ReportPosition(event->x, event->y);
	else
		_QueryPosition();
}

void XWindow::_HandleReparent(const xcb_reparent_notify_event_t* event)
{
	if (event->window != fId)
		return;
	if (IsTray() && fTray == TrayState::kDocking && event->parent != fConnection.Root())
		fTray = TrayState::kDocked;
	_QueryPosition();
}

void XWindow::_DismissMenu()
{
	// A click outside closes a menu without a choice, as Escape does.
	char escape[2] = {B_ESCAPE, 0};
	_Post(MakeKeyMessage(B_KEY_DOWN, escape));
	_Post(MakeKeyMessage(B_KEY_UP, escape));
}

// #pragma mark - pixels

void XWindow::StorePixels(const Canvas& canvas, BRect dirty)
{
	int32 width = canvas.Width();
	int32 height = canvas.Height();
	const uint32* source = canvas.Pixels();
	if (width <= 0 || height <= 0 || source == nullptr)
		return;
	Area area{static_cast<int32>(std::floor(dirty.left)), static_cast<int32>(std::floor(dirty.top)),
	    static_cast<int32>(std::floor(dirty.right)) + 1,
	    static_cast<int32>(std::floor(dirty.bottom)) + 1};
	std::lock_guard<std::mutex> lock(fPixelLock);
	if (width != fPixelWidth || height != fPixelHeight) {
		fPixels.assign(static_cast<size_t>(width) * height, 0);
		fPixelWidth = width;
		fPixelHeight = height;
		area = Area{0, 0, width, height};
	}
	area = area & Area{0, 0, width, height};
	if (area.IsEmpty())
		return;
	for (int32 y = area.top; y < area.bottom; y++) {
		size_t offset = static_cast<size_t>(y) * width + area.left;
		memcpy(fPixels.data() + offset, source + offset, static_cast<size_t>(area.Width()) * 4);
	}
	fDirty = fDirty | area;
}

void XWindow::_HandleExpose(const xcb_expose_event_t* event)
{
	Area exposed{event->x - fOffsetX, event->y - fOffsetY, event->x + event->width - fOffsetX,
	    event->y + event->height - fOffsetY};
	fExposed = fExposed | exposed;
	if (fXWidth > fWidth || fXHeight > fHeight)
		fMarginsExposed = true;
	if (event->count == 0)
		Flush();
}

void XWindow::Flush()
{
	if (fId == XCB_NONE || !fViewable)
		return;
	if (fShmBusy) {
		// The server still reads the segment: the next put follows its
		// completion.
		fFlushPending = true;
		return;
	}
	if (fMarginsExposed) {
		_FillMargins();
		fMarginsExposed = false;
	}
	Area area;
	{
		std::lock_guard<std::mutex> lock(fPixelLock);
		Area whole{0, 0, fPixelWidth, fPixelHeight};
		area = (fDirty | fExposed) & whole;
		fDirty = Area();
		fExposed = Area();
		if (area.IsEmpty())
			return;
		if (fConnection.HasShm() && _EnsureShm(fPixelWidth, fPixelHeight)) {
			for (int32 y = area.top; y < area.bottom; y++) {
				size_t offset = static_cast<size_t>(y) * fPixelWidth + area.left;
				ConvertPixels(fPixels.data() + offset, fShmAddress + offset, area.Width(), fFormat);
			}
		} else {
			_ReleaseShm();
			fScratch.resize(static_cast<size_t>(area.Width()) * area.Height());
			for (int32 y = area.top; y < area.bottom; y++) {
				ConvertPixels(fPixels.data() + static_cast<size_t>(y) * fPixelWidth + area.left,
				    fScratch.data() + static_cast<size_t>(y - area.top) * area.Width(),
				    area.Width(), fFormat);
			}
		}
	}
	if (fShmAddress != nullptr)
		_PutShm(area);
	else
		_PutBands(area);
}

void XWindow::ShmCompleted()
{
	fShmBusy = false;
	if (fFlushPending) {
		fFlushPending = false;
		Flush();
	}
}

bool XWindow::_EnsureShm(int32 width, int32 height)
{
	if (fShmAddress != nullptr && fShmWidth == width && fShmHeight == height)
		return true;
	_ReleaseShm();
	size_t bytes = static_cast<size_t>(width) * height * 4;
	int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
	if (id < 0)
		return false;
	void* address = shmat(id, nullptr, 0);
	if (address == reinterpret_cast<void*>(-1)) {
		shmctl(id, IPC_RMID, nullptr);
		return false;
	}
	xcb_connection_t* c = fConnection.Xcb();
	uint32 segment = xcb_generate_id(c);
	xcb_generic_error_t* error =
	    xcb_request_check(c, xcb_shm_attach_checked(c, segment, static_cast<uint32>(id), 0));
	// Marked for removal now: it goes once both sides have let go.
	shmctl(id, IPC_RMID, nullptr);
	if (error != nullptr) {
		free(error);
		shmdt(address);
		return false;
	}
	fShmId = id;
	fShmAddress = static_cast<uint32*>(address);
	fShmSegment = segment;
	fShmWidth = width;
	fShmHeight = height;
	// A new segment holds nothing yet: convert all of it.
	for (int32 y = 0; y < height; y++) {
		size_t offset = static_cast<size_t>(y) * width;
		ConvertPixels(fPixels.data() + offset, fShmAddress + offset, width, fFormat);
	}
	return true;
}

void XWindow::_ReleaseShm()
{
	if (fShmAddress == nullptr)
		return;
	xcb_connection_t* c = fConnection.Xcb();
	xcb_shm_detach(c, fShmSegment);
	// The detach must be done before the memory goes.
	free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
	shmdt(fShmAddress);
	fShmAddress = nullptr;
	fShmId = -1;
	fShmWidth = 0;
	fShmHeight = 0;
	fShmBusy = false;
}

void XWindow::_PutShm(const Area& area)
{
	xcb_shm_put_image(fConnection.Xcb(), fId, fGc, static_cast<uint16>(fShmWidth),
	    static_cast<uint16>(fShmHeight), static_cast<uint16>(area.left),
	    static_cast<uint16>(area.top), static_cast<uint16>(area.Width()),
	    static_cast<uint16>(area.Height()), static_cast<int16>(area.left + fOffsetX),
	    static_cast<int16>(area.top + fOffsetY), fDepth, XCB_IMAGE_FORMAT_Z_PIXMAP, 1, fShmSegment,
	    0);
	fShmBusy = true;
}

void XWindow::_PutBands(const Area& area)
{
	// A request beyond the server's limit would close the connection: the
	// image goes in bands that fit. fScratch holds the area, row by row.
	std::vector<Band> bands = SplitIntoBands(Area{0, 0, area.Width(), area.Height()},
	    fConnection.MaxRequestBytes(), sizeof(xcb_put_image_request_t));
	std::vector<uint32> piece;
	for (const Band& band : bands) {
		const uint32* data = fScratch.data() + static_cast<size_t>(band.top) * area.Width();
		if (band.width != area.Width()) {
			piece.assign(data + band.left, data + band.left + band.width);
			data = piece.data();
		}
		xcb_put_image(fConnection.Xcb(), XCB_IMAGE_FORMAT_Z_PIXMAP, fId, fGc,
		    static_cast<uint16>(band.width), static_cast<uint16>(band.height),
		    static_cast<int16>(area.left + band.left + fOffsetX),
		    static_cast<int16>(area.top + band.top + fOffsetY), 0, fDepth,
		    static_cast<uint32>(band.width) * band.height * 4,
		    reinterpret_cast<const uint8*>(data));
	}
}

void XWindow::_FillMargins()
{
	// Around an icon smaller than its tray slot: transparent where the
	// window has alpha, else the colour of the icon's corner.
	uint32 colour = 0;
	if (fDepth != 32) {
		std::lock_guard<std::mutex> lock(fPixelLock);
		if (!fPixels.empty())
			ConvertPixels(&fPixels[0], &colour, 1, fFormat);
		colour &= 0x00ffffff;
	}
	xcb_connection_t* c = fConnection.Xcb();
	const uint32 values[] = {colour};
	xcb_change_gc(c, fGc, XCB_GC_FOREGROUND, values);
	int32 right = fOffsetX + fWidth;
	int32 bottom = fOffsetY + fHeight;
	auto rect = [](int32 x, int32 y, int32 w, int32 h) {
		return xcb_rectangle_t{static_cast<int16>(x), static_cast<int16>(y),
		    static_cast<uint16>(std::max(0, w)), static_cast<uint16>(std::max(0, h))};
	};
	const xcb_rectangle_t rects[] = {
	    rect(0, 0, fXWidth, fOffsetY),
	    rect(0, bottom, fXWidth, fXHeight - bottom),
	    rect(0, fOffsetY, fOffsetX, fHeight),
	    rect(right, fOffsetY, fXWidth - right, fHeight),
	};
	xcb_poly_fill_rectangle(c, fId, fGc, 4, rects);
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

void X11NativeWindow::Present(const Canvas& canvas, BRect dirty)
{
	// The copy is made now, while the window is locked; the event thread
	// shows it.
	fWindow->StorePixels(canvas, dirty);
	std::shared_ptr<XWindow> window = fWindow;
	fConnection.Post([window] { window->Flush(); });
}

} // namespace platform::x11
