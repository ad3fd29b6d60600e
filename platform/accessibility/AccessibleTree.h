// What assistive technology may know of the process's windows: for each
// window, a copy of its tree of accessible objects (role, name, states,
// extents, text, value, action), made on the window's own thread.
//
// Windows call in at a few points (made, changed on screen, activated,
// gone); while nobody listens that costs one load of a flag and nothing
// is kept. A listener (the accessibility bridge, platform/accessibility/
// AtspiBridge.h) gets a fresh copy of a window's tree after every redraw,
// so that it can answer from the copy on its own thread without touching
// a view, and tell what changed by comparing copies. What a client asks
// to be done (a click, the focus, a new text) goes back to the window as a
// message, handled on the window's thread through the same paths as a
// person's input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <Messenger.h>
#include <Point.h>
#include <Rect.h>
#include <SupportDefs.h>

class BMessage;
class BWindow;

namespace platform::accessibility {

// The roles and states of the accessibility protocol, by their numbers.
enum Role : uint32 {
	kRoleAlert = 2,
	kRoleCheckBox = 7,
	kRoleDialog = 16,
	kRoleFrame = 23,
	kRoleLabel = 29,
	kRoleMenu = 33,
	kRoleMenuItem = 35,
	kRolePageTab = 37,
	kRolePageTabList = 38,
	kRolePanel = 39,
	kRoleProgressBar = 42,
	kRolePushButton = 43,
	kRoleText = 61,
	kRoleWindow = 69,
	kRoleApplication = 75,
};

enum State : uint32 {
	kStateActive = 1,
	kStateChecked = 4,
	kStateEditable = 7,
	kStateEnabled = 8,
	kStateFocusable = 11,
	kStateFocused = 12,
	kStateModal = 16,
	kStateMultiLine = 17,
	kStateSelectable = 22,
	kStateSelected = 23,
	kStateSensitive = 24,
	kStateShowing = 25,
	kStateSingleLine = 26,
	kStateVisible = 30,
	kStateSelectableText = 38,
	kStateIsDefault = 39,
	kStateCheckable = 41,
	kStateReadOnly = 43,
};

// The relations between objects that clients read names and descriptions
// from, by their numbers.
enum RelationType : uint32 {
	kRelationLabelFor = 1,
	kRelationLabelledBy = 2,
	kRelationDescriptionFor = 17,
	kRelationDescribedBy = 18,
};

struct Relation {
	uint32 type = 0;
	std::vector<uint32> targets; // ids of the window's objects

	bool operator==(const Relation&) const = default;
};

constexpr uint64_t StateBit(State state)
{
	return uint64_t{1} << static_cast<uint32>(state);
}

// What "click" does on an object.
enum class ActionKind : uint8 {
	kNone,
	kClickAt, // a press and release of the primary button at `at`
	kChoice,  // the window's choice `choice` (an alert's button, a menu's row)
};

struct Node {
	uint32 id = 0;
	uint32 parent = 0; // 0: the window is a child of the application
	std::vector<uint32> children;
	uint32 role = kRolePanel;
	std::string name;
	std::string description;
	std::vector<Relation> relations;
	uint64_t states = 0;
	// Screen coordinates in device pixels; the window's own in units (its
	// left-top at the origin) where the compositor places windows itself.
	BRect extents;
	// Text controls: the text (UTF-8), the caret and the selection as
	// byte offsets.
	bool hasText = false;
	bool editable = false;
	std::string text;
	int32 caret = 0;
	int32 selectionStart = 0;
	int32 selectionEnd = 0;
	// Progress bars.
	bool hasValue = false;
	double minimum = 0;
	double maximum = 0;
	double current = 0;
	ActionKind action = ActionKind::kNone;
	BPoint at; // window coordinates
	// A second action, "menu": a click of the secondary button at `at`
	// (what opens a tray icon's menu).
	bool menuAction = false;
	int32 choice = -1;
	// Identifies the view (or tab, or row) to its window; only compared
	// there, never followed.
	uint64_t key = 0;

	bool operator==(const Node&) const = default;
};

struct WindowTree {
	int32 window = 0; // the window's token
	BMessenger messenger;
	std::string program; // the name of the program the window belongs to
	// The window first, then its objects, parents before children.
	std::vector<Node> nodes;
};

// Told of every window's tree, from the windows' threads. Calls never
// overlap Listen(nullptr)'s return.
class Listener {
public:
	virtual ~Listener() = default;
	virtual void TreeChanged(std::shared_ptr<const WindowTree> tree) = 0;
	virtual void WindowGone(int32 window) = 0;
};

// Starts (or with null, stops) telling `listener`; starting asks every
// window for its tree.
void Listen(Listener* listener);
bool Listening();

// Asks a window to do on its thread what a person would: the node's
// action (0, "click", or 1, "menu" where it has one), taking the focus, or
// a new text for a text control (typed over the old one). False when the
// window has gone or the node has no such action.
//
// A click is a press and release posted as the display's input, once the
// window finds the object under the point (a hidden or covered one is not
// clicked), so it meets what a click meets: a disabled control, a modal
// window that blocks the others. An alert's button and a menu's row are
// chosen by name instead, as tests choose them: the alert's guard against
// stray keys and clicks in its first moments does not hold such a choice
// back, since a client can only name the button of an alert it has read.
bool DoAction(const WindowTree& tree, const Node& node, int32 index = 0);
bool GrabFocus(const WindowTree& tree, const Node& node);
bool SetText(const WindowTree& tree, const Node& node, const std::string& text);

// For BWindow: the window's lifetime and changes, on its thread (made and
// gone may be on its creator's).
void WindowMade(BWindow* window, const std::string& program);
void WindowChanged(BWindow* window);
void WindowGone(BWindow* window);
// A request message (kRequest) sent to the window, on its thread.
void HandleRequest(BWindow* window, BMessage* message);
constexpr uint32 kRequest = '_A11';

} // namespace platform::accessibility
