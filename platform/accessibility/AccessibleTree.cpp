#include "AccessibleTree.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>

#include <Alert.h>
#include <Box.h>
#include <Button.h>
#include <CheckBox.h>
#include <Menu.h>
#include <MenuItem.h>
#include <Message.h>
#include <StatusBar.h>
#include <StringView.h>
#include <TabView.h>
#include <TextControl.h>
#include <TextView.h>
#include <View.h>
#include <Window.h>

#include <interface/Backend.h>
#include <interface/DisplayScale.h>
#include <interface/ProgramIdentity.h>
#include <interface/TextControlPrivate.h>
#include <interface/WindowPrivate.h>

#include "MenuWindow.h"

namespace platform::accessibility {

namespace {

// What a request message asks of its window.
enum Op : int32 {
	// Counting starts at 1 because HandleRequest reads a missing "op" as 0, which must match no
	// operation.
	kOpTree = 1,
	kOpClick,
	kOpFocus,
	kOpText,
};

// A window's tree holds at most this many objects; a deeper or wider one
// is cut (every loop over views has a bound).
constexpr size_t kMaxNodes = 4096;
// A window's direct children have depth 0, so depth 64 is still taken and depth 65 is cut.
constexpr int32 kMaxDepth = 64;

struct KnownWindow {
	BMessenger messenger;
	std::string program;
	// The ids given to the window's objects, by key.
	std::map<uint64_t, uint32> ids;
	// The tree the listener heard of last.
	std::shared_ptr<const WindowTree> told;
};

// Two trees of one window: its token and messenger are the same for both.
bool Same(const WindowTree& a, const WindowTree& b)
{
	return a.program == b.program && a.nodes == b.nodes;
}

// Lets WindowChanged leave without taking the lock while nobody listens. It is only a hint:
// sListener is looked at again under sLock.
std::atomic<bool> sListening{false};
// Guards the listener and the windows (and the id counter while a tree is built).
std::mutex sLock;
Listener* sListener = nullptr;
std::map<int32, KnownWindow> sWindows;
// Starts at 1 because a window's root node carries 0 as its parent. Listen does not reset it, so a
// new listener's ids go on from the old ones.
uint32 sNextId = 1;

uint64_t KeyOf(const void* object)
{
	// The address serves as an identity only; it travels in messages as an int64 and is compared,
	// not dereferenced.
	return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
}

BPoint Center(BRect rect)
{
	// Rounded down to whole units: edges 10 and 21 give 15, not 15.5.
	return BPoint(
	    std::floor((rect.left + rect.right) / 2), std::floor((rect.top + rect.bottom) / 2));
}

// Builds one window's tree on its thread.
class Builder {
public:
	Builder(BWindow* window, WindowTree* tree) : fWindow(window), fTree(tree) {}

	void Build(std::map<uint64_t, uint32>* ids);

private:
	// A view that may label, or be labelled or summed up by, its
	// neighbours on a row: its node and its frame on the screen.
	struct RowMember {
		enum Kind { kFieldLabel, kField, kString } kind;
		size_t index;
		BRect frame;
		size_t label = SIZE_MAX; // a field's own label's member
	};

	size_t _Add(uint64_t key, uint32 parent, uint32 role);
	void _AddView(BView* view, size_t parent, int32 depth);
	size_t _AddFieldLabel(BTextControl* field, size_t parent, BRect frame);
	void _RelateRow(const std::vector<RowMember>& row);
	void _Relate(size_t from, uint32 type, size_t to);
	void _ReadAsDialog();
	void _Describe(BView* view, Node& node);
	void _AddTabs(BTabView* tabs, size_t parent, int32 depth);
	void _AddMenuRows(const MenuWindow* menu, size_t parent);
	void _DescribeTrayItem(BView* view, Node& node) const;
	uint64_t _CommonStates(BView* view) const;
	BPoint _InWindow(BPoint screen) const { return fWindow->ConvertFromScreen(screen); }

	BWindow* fWindow;
	WindowTree* fTree;
	std::map<uint64_t, uint32> fOld;
	std::map<uint64_t, uint32>* fIds = nullptr;
	// The views of interest to rows, by their parent's node.
	std::map<size_t, std::vector<RowMember>> fRows;
	bool fShown = false;
	// The window shows tray icons: its own views are the icons.
	bool fStatusIcon = false;
};

void Builder::Build(std::map<uint64_t, uint32>* ids)
{
	fOld.swap(*ids);
	fIds = ids;
	fShown = !fWindow->IsHidden();
	fStatusIcon = WindowPrivate::RoleOf(fWindow) == WindowRole::kStatusIcon;
	const BAlert* alert = dynamic_cast<const BAlert*>(fWindow);
	const MenuWindow* menu = dynamic_cast<const MenuWindow*>(fWindow);
	uint32 role = kRoleFrame;
	if (alert != nullptr)
		role = kRoleAlert;
	else if (menu != nullptr)
		role = kRoleWindow;
	else if (fWindow->IsModal())
		role = kRoleDialog;
	size_t index = _Add(KeyOf(fWindow), 0, role);
	Node& node = fTree->nodes[index];
	// An alert is known by what it says; its title is no sentence.
	if (alert != nullptr && alert->TextView() != nullptr)
		node.name = alert->TextView()->Text();
	else
		node.name = fWindow->Title();
	node.extents = fWindow->Frame();
	node.states = StateBit(kStateEnabled) | StateBit(kStateSensitive);
	if (fShown)
		node.states |= StateBit(kStateShowing) | StateBit(kStateVisible);
	// An open pop-up menu has the keyboard, whether or not the display
	// gave its window the focus: it is the active window while it shows.
	if (fWindow->IsActive() || (menu != nullptr && fShown))
		node.states |= StateBit(kStateActive);
	if (fWindow->IsModal() || alert != nullptr)
		node.states |= StateBit(kStateModal);
	if (menu != nullptr) {
		_AddMenuRows(menu, index);
	} else {
		for (int32 i = 0; i < fWindow->CountChildren(); i++)
			_AddView(fWindow->ChildAt(i), index, 0);
		for (const auto& [parent, row] : fRows)
			_RelateRow(row);
		if (alert == nullptr)
			_ReadAsDialog();
	}
	// Where the compositor places windows and tells no client where, the
	// window stands at the origin in its surface's own coordinates (the
	// program's units): its objects are told there whichever coordinates a
	// client asks for, as toolkits tell them there, and never at a place the
	// window was only meant to have.
	// In the platform's own frame, the window is the whole frame and the
	// canvas lies inside it.
	if (CurrentBackend().PlacesWindowsItself()) {
		const BPoint origin = fTree->nodes.front().extents.LeftTop();
		BPoint canvas(0, 0);
		BPoint size;
		const NativeWindow* native = WindowPrivate::NativeOf(fWindow);
		const bool framed = native != nullptr && native->OwnFrame(&canvas, &size);
		for (Node& each : fTree->nodes)
			each.extents.OffsetBy(canvas.x - origin.x, canvas.y - origin.y);
		if (framed)
			fTree->nodes.front().extents = BRect(0, 0, size.x - 1, size.y - 1);
		return;
	}
	// Elsewhere clients place things on the screen: in its pixels, not the
	// program's units.
	int32 scale = WindowPrivate::ScaleOf(fWindow);
	for (Node& each : fTree->nodes) {
		if (each.extents.IsValid())
			each.extents = ToDevice(each.extents, scale);
		else {
			BPoint corner = ToDevice(each.extents.LeftTop(), scale);
			each.extents = BRect(corner.x, corner.y, corner.x - 1, corner.y - 1);
		}
	}
}

// Here `parent` is an object's id, while in the methods that call this it is an index into the
// nodes. The result is an index too, because a reference would not survive the next push_back.
size_t Builder::_Add(uint64_t key, uint32 parent, uint32 role)
{
	uint32 id;
	// An object seen in the last build keeps its id, so the listener can recognise it from tree to
	// tree.
	auto known = fOld.find(key);
	if (known != fOld.end())
		id = known->second;
	else
		id = sNextId++;
	(*fIds)[key] = id;
	Node node;
	node.id = id;
	node.parent = parent;
	node.role = role;
	node.key = key;
	fTree->nodes.push_back(std::move(node));
	return fTree->nodes.size() - 1;
}

uint64_t Builder::_CommonStates(BView* view) const
{
	uint64_t states = 0;
	if (!view->IsHidden(nullptr))
		states |= StateBit(kStateVisible);
	// Showing also needs the window itself to be shown, which Build read once for the whole tree.
	if (fShown && !view->IsHidden(nullptr))
		states |= StateBit(kStateShowing);
	const BControl* control = dynamic_cast<const BControl*>(view);
	// A view that is no control cannot be disabled, so it counts as enabled.
	if (control == nullptr || control->IsEnabled())
		states |= StateBit(kStateEnabled) | StateBit(kStateSensitive);
	if ((view->Flags() & B_NAVIGABLE) != 0)
		states |= StateBit(kStateFocusable);
	// The view holding the focus is told as focusable even without B_NAVIGABLE, so that the two
	// states do not contradict each other.
	if (view->IsFocus())
		states |= StateBit(kStateFocused) | StateBit(kStateFocusable);
	return states;
}

void Builder::_AddView(BView* view, size_t parent, int32 depth)
{
	if (view == nullptr || fTree->nodes.size() >= kMaxNodes || depth > kMaxDepth)
		return;
	BRect frame = view->ConvertToScreen(view->Bounds());
	BTextControl* field = dynamic_cast<BTextControl*>(view);
	size_t label = SIZE_MAX;
	if (field != nullptr && field->Label() != nullptr)
		label = _AddFieldLabel(field, parent, frame);
	size_t index = _Add(KeyOf(view), fTree->nodes[parent].id, kRolePanel);
	fTree->nodes[parent].children.push_back(fTree->nodes[index].id);
	{
		Node& node = fTree->nodes[index];
		// What lies outside the window does not show.
		BRect shown = frame & fWindow->Frame();
		node.extents =
		    shown.IsValid() ? shown : BRect(frame.left, frame.top, frame.left - 1, frame.top - 1);
		node.states = _CommonStates(view);
		_Describe(view, node);
		if (fStatusIcon && depth == 0)
			_DescribeTrayItem(view, node);
	}
	if (field != nullptr) {
		std::vector<RowMember>& row = fRows[parent];
		size_t own = SIZE_MAX;
		if (label != SIZE_MAX) {
			own = row.size();
			row.push_back({RowMember::kFieldLabel, label, frame});
		}
		row.push_back({RowMember::kField, index, frame, own});
	} else if (dynamic_cast<BStringView*>(view) != nullptr && !fTree->nodes[index].name.empty()) {
		fRows[parent].push_back({RowMember::kString, index, frame});
	}
	if (BTabView* tabs = dynamic_cast<BTabView*>(view)) {
		_AddTabs(tabs, index, depth);
		return;
	}
	for (int32 i = 0; i < view->CountChildren(); i++)
		_AddView(view->ChildAt(i), index, depth + 1);
}

// A text control's own label is an object of its own beside it, as a
// label beside a field is, so that fields can be labelled by it.
size_t Builder::_AddFieldLabel(BTextControl* field, size_t parent, BRect frame)
{
	size_t index = _Add(KeyOf(field) + 1, fTree->nodes[parent].id, kRoleLabel);
	fTree->nodes[parent].children.push_back(fTree->nodes[index].id);
	Node& node = fTree->nodes[index];
	node.name = field->Label();
	if (field->Divider() > 0)
		frame.right = std::min(frame.right, frame.left + field->Divider() - 1);
	BRect shown = frame & fWindow->Frame();
	node.extents =
	    shown.IsValid() ? shown : BRect(frame.left, frame.top, frame.left - 1, frame.top - 1);
	node.states = _CommonStates(field) & ~(StateBit(kStateFocusable) | StateBit(kStateFocused));
	return index;
}

namespace {

bool OnOneRow(BRect a, BRect b)
{
	return a.top < b.bottom && b.top < a.bottom;
}

} // namespace

// The fields of a row as a person reads them: a field without a label of
// its own is labelled by the nearest label to its left on the row (a
// labelled field's label, or a string view) and named after it and its
// place among the fields that label holds; every field is described by
// the nearest string view to its right that labels nothing, the row's
// summary.
void Builder::_RelateRow(const std::vector<RowMember>& row)
{
	std::vector<size_t> labelOf(row.size(), SIZE_MAX);
	std::vector<bool> labels(row.size(), false);
	for (size_t i = 0; i < row.size(); i++) {
		const RowMember& field = row[i];
		if (field.kind != RowMember::kField)
			continue;
		size_t nearest = field.label;
		for (size_t k = 0; k < row.size() && field.label == SIZE_MAX; k++) {
			const RowMember& each = row[k];
			if (each.kind == RowMember::kField || !OnOneRow(each.frame, field.frame) ||
			    each.frame.right > field.frame.left)
				continue;
			if (nearest == SIZE_MAX || each.frame.right > row[nearest].frame.right)
				nearest = k;
		}
		labelOf[i] = nearest;
		if (nearest != SIZE_MAX)
			labels[nearest] = true;
	}
	for (size_t i = 0; i < row.size(); i++) {
		if (row[i].kind != RowMember::kField || labelOf[i] == SIZE_MAX)
			continue;
		// Its place among the fields of its label, from the left.
		size_t place = 1;
		size_t count = 0;
		for (size_t k = 0; k < row.size(); k++) {
			if (row[k].kind != RowMember::kField || labelOf[k] != labelOf[i])
				continue;
			count++;
			if (row[k].frame.left < row[i].frame.left)
				place++;
		}
		const RowMember& label = row[labelOf[i]];
		Node& node = fTree->nodes[row[i].index];
		if (row[i].label == SIZE_MAX) {
			node.name = fTree->nodes[label.index].name;
			if (count > 1)
				node.name += " " + std::to_string(place) + " of " + std::to_string(count);
		}
		_Relate(row[i].index, kRelationLabelledBy, label.index);
		_Relate(label.index, kRelationLabelFor, row[i].index);
	}
	for (const RowMember& field : row) {
		if (field.kind != RowMember::kField)
			continue;
		size_t summary = SIZE_MAX;
		for (size_t k = 0; k < row.size(); k++) {
			const RowMember& each = row[k];
			if (each.kind != RowMember::kString || labels[k] ||
			    !OnOneRow(each.frame, field.frame) || each.frame.left < field.frame.right)
				continue;
			if (summary == SIZE_MAX || each.frame.left < row[summary].frame.left)
				summary = k;
		}
		if (summary == SIZE_MAX)
			continue;
		fTree->nodes[field.index].description = fTree->nodes[row[summary].index].name;
		_Relate(field.index, kRelationDescribedBy, row[summary].index);
		_Relate(row[summary].index, kRelationDescriptionFor, field.index);
	}
}

void Builder::_Relate(size_t from, uint32 type, size_t to)
{
	std::vector<Relation>& relations = fTree->nodes[from].relations;
	auto found = std::find_if(relations.begin(), relations.end(),
	    [type](const Relation& relation) { return relation.type == type; });
	if (found == relations.end()) {
		relations.push_back(Relation{type, {}});
		found = relations.end() - 1;
	}
	found->targets.push_back(fTree->nodes[to].id);
}

// A window that only tells something and counts (a text, a progress bar,
// and buttons) reads as a dialog, described by its text.
void Builder::_ReadAsDialog()
{
	size_t text = SIZE_MAX;
	bool progress = false;
	for (size_t i = 1; i < fTree->nodes.size(); i++) {
		const Node& node = fTree->nodes[i];
		switch (node.role) {
			case kRoleText:
				if (node.editable || text != SIZE_MAX)
					return;
				text = i;
				break;
			case kRoleProgressBar:
				progress = true;
				break;
			case kRolePanel:
			case kRolePushButton:
				break;
			default:
				return;
		}
	}
	if (text == SIZE_MAX || !progress)
		return;
	fTree->nodes[0].role = kRoleDialog;
	fTree->nodes[0].description = fTree->nodes[text].text;
	_Relate(0, kRelationDescribedBy, text);
	_Relate(text, kRelationDescriptionFor, 0);
}

void Builder::_Describe(BView* view, Node& node)
{
	BRect bounds = node.extents;
	if (BTextControl* field = dynamic_cast<BTextControl*>(view)) {
		node.role = kRoleText;
		node.name = field->Label() != nullptr ? field->Label() : "";
		node.hasText = true;
		node.editable = field->IsEnabled();
		node.text = field->Text();
		node.caret = TextControlPrivate::CaretOf(field);
		field->GetSelection(&node.selectionStart, &node.selectionEnd);
		node.states |= StateBit(kStateSingleLine) | StateBit(kStateSelectableText);
		node.states |= node.editable ? StateBit(kStateEditable) : StateBit(kStateReadOnly);
	} else if (BCheckBox* box = dynamic_cast<BCheckBox*>(view)) {
		node.role = kRoleCheckBox;
		node.name = box->Label() != nullptr ? box->Label() : "";
		node.states |= StateBit(kStateCheckable);
		if (box->Value() != B_CONTROL_OFF)
			node.states |= StateBit(kStateChecked);
		node.action = ActionKind::kClickAt;
	} else if (BButton* button = dynamic_cast<BButton*>(view)) {
		node.role = kRolePushButton;
		node.name = button->Label() != nullptr ? button->Label() : "";
		if (button->IsDefault())
			node.states |= StateBit(kStateIsDefault);
		node.action = ActionKind::kClickAt;
		if (BAlert* alert = dynamic_cast<BAlert*>(fWindow)) {
			for (int32 i = 0; i < alert->CountButtons(); i++) {
				if (alert->ButtonAt(i) == button) {
					node.action = ActionKind::kChoice;
					node.choice = i;
				}
			}
		}
	} else if (BControl* control = dynamic_cast<BControl*>(view)) {
		node.role = kRolePushButton;
		node.name = control->Label() != nullptr ? control->Label() : "";
		node.action = ActionKind::kClickAt;
	} else if (BTextView* text = dynamic_cast<BTextView*>(view)) {
		node.role = kRoleText;
		node.hasText = true;
		node.editable = text->IsEditable();
		node.text = text->Text();
		node.caret = text->TextLength();
		node.selectionStart = node.selectionEnd = node.caret;
		node.states |= StateBit(kStateMultiLine);
		node.states |= node.editable ? StateBit(kStateEditable) : StateBit(kStateReadOnly);
		if (text->IsSelectable())
			node.states |= StateBit(kStateSelectableText);
	} else if (BStringView* label = dynamic_cast<BStringView*>(view)) {
		node.role = kRoleLabel;
		node.name = label->Text();
	} else if (BStatusBar* bar = dynamic_cast<BStatusBar*>(view)) {
		node.role = kRoleProgressBar;
		for (const char* part :
		    {bar->Label(), bar->Text(), bar->TrailingText(), bar->TrailingLabel()}) {
			if (part == nullptr || part[0] == '\0')
				continue;
			if (!node.name.empty() && node.name.back() != ' ')
				node.name += ' ';
			node.name += part;
		}
		// Its label is also its text, told as it changes.
		node.hasText = true;
		node.text = node.name;
		node.hasValue = true;
		node.maximum = bar->MaxValue();
		node.current = bar->CurrentValue();
	} else if (BBox* group = dynamic_cast<BBox*>(view)) {
		node.name = group->Label() != nullptr ? group->Label() : "";
	} else if (dynamic_cast<BTabView*>(view) != nullptr) {
		node.role = kRolePageTabList;
	}
	if (node.action == ActionKind::kClickAt)
		node.at = _InWindow(Center(bounds));
}

// A tray icon is a button named after its program, which a click uses
// and whose menu the secondary button opens, as a person does either.
void Builder::_DescribeTrayItem(BView* view, Node& node) const
{
	node.role = kRolePushButton;
	node.name = IdentityOfProgram(ProgramFileOf(view))->className;
	node.action = ActionKind::kClickAt;
	node.menuAction = true;
	node.at = _InWindow(Center(node.extents));
}

// A tab view's objects are its tabs, each with its page below it; the
// container that holds the pages is no object of its own.
void Builder::_AddTabs(BTabView* tabs, size_t parent, int32 depth)
{
	for (int32 i = 0; i < tabs->CountTabs() && fTree->nodes.size() < kMaxNodes; i++) {
		BTab* tab = tabs->TabAt(i);
		// A tab's key is the address of the BTab, not of a view; FindView answers it with the tab
		// view.
		size_t index = _Add(KeyOf(tab), fTree->nodes[parent].id, kRolePageTab);
		fTree->nodes[parent].children.push_back(fTree->nodes[index].id);
		Node& node = fTree->nodes[index];
		node.name = tab->Label() != nullptr ? tab->Label() : "";
		BRect frame = tabs->ConvertToScreen(tabs->TabFrame(i));
		node.extents = frame;
		node.states = StateBit(kStateSelectable) | StateBit(kStateFocusable);
		if (tab->IsEnabled())
			node.states |= StateBit(kStateEnabled) | StateBit(kStateSensitive);
		if (fShown && !tabs->IsHidden(nullptr))
			node.states |= StateBit(kStateShowing) | StateBit(kStateVisible);
		if (tab->IsSelected())
			node.states |= StateBit(kStateSelected);
		if (tabs->IsFocus() && tabs->FocusTab() == i)
			node.states |= StateBit(kStateFocused);
		node.action = ActionKind::kClickAt;
		node.at = _InWindow(Center(frame));
		// Adding the page may move the nodes, so `node` must not be used after this call. Pages of
		// tabs that are not selected are added as well.
		_AddView(tab->View(), index, depth + 1);
	}
}

void Builder::_AddMenuRows(const MenuWindow* menu, size_t parent)
{
	size_t list = _Add(KeyOf(&menu->Rows()), fTree->nodes[parent].id, kRoleMenu);
	fTree->nodes[parent].children.push_back(fTree->nodes[list].id);
	fTree->nodes[list].extents = fTree->nodes[parent].extents;
	fTree->nodes[list].states = fTree->nodes[parent].states & ~StateBit(kStateActive);
	// An open menu has the keyboard, so the focus, before any row is
	// highlighted: a screen reader says "menu" as it opens. The highlighted
	// row has the focus within it.
	if (fShown)
		fTree->nodes[list].states |= StateBit(kStateFocusable) | StateBit(kStateFocused);
	const int32 selected = menu->Selected();
	const std::vector<MenuWindow::Row>& rows = menu->Rows();
	for (size_t i = 0; i < rows.size() && fTree->nodes.size() < kMaxNodes; i++) {
		const MenuWindow::Row& row = rows[i];
		if (row.separator)
			continue;
		size_t index = _Add(KeyOf(&row), fTree->nodes[list].id, kRoleMenuItem);
		fTree->nodes[list].children.push_back(fTree->nodes[index].id);
		Node& node = fTree->nodes[index];
		node.name = row.label.String();
		node.extents = fWindow->ConvertToScreen(row.frame);
		node.states = StateBit(kStateSelectable);
		if (fShown)
			node.states |= StateBit(kStateShowing) | StateBit(kStateVisible);
		if (row.enabled)
			node.states |=
			    StateBit(kStateEnabled) | StateBit(kStateSensitive) | StateBit(kStateFocusable);
		if (static_cast<int32>(i) == selected)
			node.states |= StateBit(kStateFocused) | StateBit(kStateSelected);
		if (row.marked)
			node.states |= StateBit(kStateChecked);
		node.action = ActionKind::kChoice;
		node.choice = static_cast<int32>(i);
	}
}

// The view of `key` in the window, found by walking the tree: a key is
// never followed as a pointer.
BView* FindView(BView* view, uint64_t key, int32 depth)
{
	if (view == nullptr || depth > kMaxDepth)
		return nullptr;
	if (KeyOf(view) == key)
		return view;
	// A tab is not a view of its own, so its tab view stands in for it; the click point then picks
	// the tab. Other keys go on to the children, where the pages are.
	if (BTabView* tabs = dynamic_cast<BTabView*>(view)) {
		for (int32 i = 0; i < tabs->CountTabs(); i++) {
			if (KeyOf(tabs->TabAt(i)) == key)
				return tabs;
		}
	}
	for (int32 i = 0; i < view->CountChildren(); i++) {
		if (BView* found = FindView(view->ChildAt(i), key, depth + 1))
			return found;
	}
	return nullptr;
}

// Neither the window's own key nor a menu row's matches a view, so both give null and
// HandleRequest does nothing for them.
BView* FindView(BWindow* window, uint64_t key)
{
	for (int32 i = 0; i < window->CountChildren(); i++) {
		if (BView* found = FindView(window->ChildAt(i), key, 0))
			return found;
	}
	return nullptr;
}

// Adds what all requests share to the fields the caller has already put in. True means that the
// message was sent, not that the window has acted on it.
bool Send(const WindowTree& tree, const Node& node, Op op, BMessage* message)
{
	message->what = kRequest;
	message->AddInt32("op", op);
	message->AddInt64("key", static_cast<int64>(node.key));
	return tree.messenger.SendMessage(message) == B_OK;
}

void PostKey(BWindow* window, const char* bytes, uint32 modifiers = 0)
{
	BMessenger target(window);
	// Press and release go out as a pair, so that no key is left held down.
	DeliverInput(target, MakeKeyMessage(B_KEY_DOWN, bytes, 0, modifiers));
	DeliverInput(target, MakeKeyMessage(B_KEY_UP, bytes, 0, modifiers));
}

// A click where a person would click, once the view is what lies there:
// a hidden or covered view is not clicked through whatever covers it.
void Click(BWindow* window, BMessage* message, BView* view)
{
	BPoint at;
	if (view == nullptr || message->FindPoint("at", &at) != B_OK)
		return;
	BView* under = window->FindView(at);
	while (under != nullptr && under != view)
		under = under->Parent();
	if (under == nullptr)
		return;
	// Input comes in the display's pixels.
	BPoint pixel = ToDevice(at, WindowPrivate::ScaleOf(window));
	BMessenger target(window);
	// The primary button, or the secondary one that opens a menu.
	uint32 buttons = B_PRIMARY_MOUSE_BUTTON;
	if (message->GetInt32("buttons", 0) == B_SECONDARY_MOUSE_BUTTON)
		buttons = B_SECONDARY_MOUSE_BUTTON;
	DeliverInput(target, MakeMouseMessage(B_MOUSE_DOWN, pixel, buttons));
	DeliverInput(target, MakeMouseMessage(B_MOUSE_UP, pixel, 0));
}

// A new text as a person types it: the focus (which selects all), every
// character typed over the selection, or the selection deleted.
void TypeText(BWindow* window, BView* view, const std::string& text)
{
	BTextControl* field = dynamic_cast<BTextControl*>(view);
	if (field == nullptr || !field->IsEnabled())
		return;
	field->MakeFocus(true);
	// Selects the whole text, so that the first key after it, a character or Backspace, replaces
	// the old content.
	PostKey(window, "a", B_CONTROL_KEY);
	if (text.empty()) {
		const char backspace[] = {B_BACKSPACE, '\0'};
		PostKey(window, backspace);
		return;
	}
	// No more than the field holds is typed, whatever a client sends.
	size_t end = std::min(text.size(), static_cast<size_t>(BTextControl::kMaxBytes));
	for (size_t i = 0; i < end;) {
		size_t length = 1;
		// The first byte of a UTF-8 character tells its length: 0xC3, which begins "é", gives 2.
		// Without the cast a signed char would be negative and match none of the tests.
		auto lead = static_cast<unsigned char>(text[i]);
		if (lead >= 0xf0)
			length = 4;
		else if (lead >= 0xe0)
			length = 3;
		else if (lead >= 0xc0)
			length = 2;
		// A character that the limit would cut in half is left out: with `end` at 10, a two-byte
		// character at 9 stops the loop.
		if (i + length > end)
			break;
		std::string character = text.substr(i, length);
		i += length;
		if (static_cast<unsigned char>(character[0]) < 0x20)
			continue; // no control characters: they are keys of their own
		PostKey(window, character.c_str());
	}
}

} // namespace

// Replaces the listener, or removes it with null. The listener is called only under sLock, so once
// this returns the previous one is not called again. For the same reason a listener must not call
// back into Listen, WindowMade or WindowGone, which would wait for the lock its own thread holds.
void Listen(Listener* listener)
{
	std::vector<BMessenger> windows;
	{
		std::lock_guard<std::mutex> lock(sLock);
		sListener = listener;
		sListening = listener != nullptr;
		for (auto& [token, known] : sWindows) {
			// With ids and last tree forgotten, the next build cannot be taken as unchanged, and a
			// new listener hears of every window that answers.
			known.ids.clear();
			known.told.reset();
			if (listener != nullptr)
				windows.push_back(known.messenger);
		}
	}
	// Sent after the lock is released, since the windows' threads take the same lock in
	// WindowChanged when they answer.
	for (const BMessenger& window : windows) {
		BMessage request(kRequest);
		request.AddInt32("op", kOpTree);
		window.SendMessage(&request);
	}
}

bool Listening()
{
	return sListening;
}

bool DoAction(const WindowTree& tree, const Node& node, int32 index)
{
	if (index == 1 && node.menuAction && node.action == ActionKind::kClickAt) {
		BMessage message;
		message.AddPoint("at", node.at);
		message.AddInt32("buttons", B_SECONDARY_MOUSE_BUTTON);
		return Send(tree, node, kOpClick, &message);
	}
	if (index != 0)
		return false;
	if (node.action == ActionKind::kChoice) {
		BMessage click(kClickChoice);
		click.AddInt32("index", node.choice);
		return tree.messenger.SendMessage(&click) == B_OK;
	}
	if (node.action != ActionKind::kClickAt)
		return false;
	BMessage message;
	message.AddPoint("at", node.at);
	return Send(tree, node, kOpClick, &message);
}

bool GrabFocus(const WindowTree& tree, const Node& node)
{
	BMessage message;
	return Send(tree, node, kOpFocus, &message);
}

bool SetText(const WindowTree& tree, const Node& node, const std::string& text)
{
	BMessage message;
	message.AddString("text", text.c_str());
	return Send(tree, node, kOpText, &message);
}

void WindowMade(BWindow* window, const std::string& program)
{
	std::lock_guard<std::mutex> lock(sLock);
	// Until this entry exists, WindowChanged reports nothing for the window.
	KnownWindow& known = sWindows[window->Token()];
	known.messenger = BMessenger(window);
	known.program = program;
}

void WindowChanged(BWindow* window)
{
	if (!sListening)
		return;
	auto tree = std::make_shared<WindowTree>();
	tree->window = window->Token();
	tree->messenger = BMessenger(window);
	// Held while the views are read, which takes no lock of its own: ids
	// come from one counter, and the listener hears of the trees in order.
	std::lock_guard<std::mutex> lock(sLock);
	auto known = sWindows.find(window->Token());
	if (known == sWindows.end() || sListener == nullptr)
		return;
	tree->program = known->second.program;
	Builder builder(window, tree.get());
	builder.Build(&known->second.ids);
	// Most redraws change nothing that is told (a tray icon that turns):
	// the listener is not woken for those.
	if (known->second.told && Same(*known->second.told, *tree))
		return;
	// The entry and the listener share this one tree, so it must not be altered from here on.
	known->second.told = tree;
	sListener->TreeChanged(std::move(tree));
}

void WindowGone(BWindow* window)
{
	std::lock_guard<std::mutex> lock(sLock);
	sWindows.erase(window->Token());
	// Sent even if no tree of this window was ever told, so a listener must accept tokens it does
	// not know.
	if (sListener != nullptr)
		sListener->WindowGone(window->Token());
}

void HandleRequest(BWindow* window, BMessage* message)
{
	int32 op = message->GetInt32("op", 0);
	// Answered first, as it concerns the whole window and carries no key.
	if (op == kOpTree) {
		WindowChanged(window);
		return;
	}
	int64 key = 0;
	if (message->FindInt64("key", &key) != B_OK)
		return;
	// Searched among the views of this moment. One removed since the tree was told is not met, and
	// each operation below ignores null.
	BView* view = FindView(window, static_cast<uint64_t>(key));
	switch (op) {
		case kOpClick:
			Click(window, message, view);
			break;
		case kOpFocus:
			// For a tab's key this is the tab view, which takes the focus in the tab's place.
			if (view != nullptr && (view->Flags() & B_NAVIGABLE) != 0)
				view->MakeFocus(true);
			break;
		case kOpText:
			TypeText(window, view, message->GetString("text", ""));
			break;
	}
}

} // namespace platform::accessibility
