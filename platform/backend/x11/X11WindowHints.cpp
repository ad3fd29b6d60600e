#include "X11Window.h"

#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <interface/ProgramIdentity.h>

#include "X11Connection.h"

// What the window manager is told of a window: its names, its class, its
// protocols, its size and Motif hints, its type and its state.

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

} // namespace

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

	_SetIdentity();

	// WM_DELETE_WINDOW always: a window manager may kill a client whose
	// window lacks it, and with it every window of the process.
	std::vector<uint32> protocols = {atoms.wmDeleteWindow, atoms.netWmPing};
	// An alert times its quiet start from its first frame on screen: where
	// the window manager tells that, it takes part in its frame sync.
	if (IsAlert() && !fFrameSync && fConnection.WindowManagerSupports(atoms.netWmFrameDrawn))
		fFrameSync = FrameSync::Create(c);
	if (fFrameSync) {
		protocols.push_back(atoms.netWmSyncRequest);
		const std::array<uint32, 2> counters = fFrameSync->Counters();
		_SetProperty32(atoms.netWmSyncRequestCounter, XCB_ATOM_CARDINAL, counters.data(), 2);
	}
	_SetProperty32(
	    atoms.wmProtocols, XCB_ATOM_ATOM, protocols.data(), static_cast<uint32>(protocols.size()));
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

// The program's identity, not the process's: a window of a program loaded
// into the tray host is named and shown with that program's icon, so that
// task bars and docks group it under the program.
void XWindow::_SetIdentity()
{
	xcb_connection_t* c = fConnection.Xcb();
	std::shared_ptr<const ProgramIdentity> program = fSpec.program;
	if (!program)
		program = IdentityOfProgram(CallerProgramFile());
	// WM_CLASS: instance and class, each ending in a zero byte.
	std::string wmClass = program->instance + '\0' + program->className + '\0';
	xcb_change_property(c, XCB_PROP_MODE_REPLACE, fId, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
	    static_cast<uint32>(wmClass.size()), wmClass.data());
	// All sizes in one property stays far below the smallest request limit
	// (about 24,000 pixels against 65,535 words).
	if (!program->icons.empty() && program->icons.size() * 4 + 64 < fConnection.MaxRequestBytes())
		_SetProperty32(fConnection.GetAtoms().netWmIcon, XCB_ATOM_CARDINAL, program->icons.data(),
		    static_cast<uint32>(program->icons.size()));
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
	if (_HasCloseControl())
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

} // namespace platform::x11
