/*
 * Serves the windows' trees on the accessibility bus and tells listeners what changed in them.
 * Adopt stores a window's new tree, indexes its nodes by id and compares it with the former one,
 * sending a signal for each watched difference; Forget sends the window's last events and then
 * drops it. Protocol handlers reach nodes through Find and FindId, which read the same fIndex and
 * fTrees. fOrder gives a window its child number under the root, so a window must be listed there
 * while its coming or going is told. No lock guards these members.
 */
#include "AtspiObjects.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "AtspiInterfaces.h"
#include "Bus.h"
#include "Holders.h"
#include "Utf8Text.h"

namespace platform::accessibility {

namespace {

constexpr const char* kPrefix = "/org/a11y/atspi/accessible";
constexpr const char* kRoot = atspi::kRootPath;
constexpr const char* kObjectEvent = "org.a11y.atspi.Event.Object";
constexpr const char* kWindowEvent = "org.a11y.atspi.Event.Window";
constexpr const char* kFocusEvent = "org.a11y.atspi.Event.Focus";

} // namespace

namespace atspi {

// Each interface listed here is registered once for the whole subtree, and its find callback
// decides path by path whether an object carries it. The cache is left out because it has a path
// of its own.
std::span<const Interface* const> ObjectInterfaces()
{
	// Static, because the returned span only points at the array.
	static const std::array<const Interface*, 7> kInterfaces = {
	    &kAccessible, &kApplication, &kComponent, &kAction, &kText, &kEditableText, &kValue};
	return kInterfaces;
}

} // namespace atspi

// sd-bus receives `this` as the handlers' userdata, so the object must stay at one address for as
// long as the slots live.
AtspiObjects::AtspiObjects(dbus::Bus& bus) : fBus(bus.Get())
{
	const char* unique = nullptr;
	// The unique name is the first half of the (name, path) reference that child events carry.
	// Failing to get it does not stop the registration.
	if (sd_bus_get_unique_name(fBus, &unique) >= 0 && unique != nullptr)
		fUniqueName = unique;
	for (const atspi::Interface* interface : atspi::ObjectInterfaces()) {
		dbus::Slot slot;
		if (sd_bus_add_fallback_vtable(fBus, slot.Put(), kPrefix, interface->name, interface->table,
		        interface->find, this) < 0) {
			// All or nothing: dropping the slots gained so far leaves fSlots empty, which
			// Registered() reports as failure.
			fSlots.clear();
			return;
		}
		fSlots.push_back(std::move(slot));
	}
	dbus::Slot cache;
	// A cache that cannot be registered is simply not kept; the objects still count as registered
	// without it.
	if (sd_bus_add_object_vtable(fBus, cache.Put(), atspi::kCachePath, atspi::kCache.name,
	        atspi::kCache.table, this) >= 0)
		fSlots.push_back(std::move(cache));
}

AtspiObjects::~AtspiObjects() = default;

void AtspiObjects::SetDesktop(const std::string& name, const std::string& path)
{
	fDesktopName = name;
	fDesktopPath = path;
}

// The inverse of Find: id 42 becomes /org/a11y/atspi/accessible/42, and Find turns that back into
// 42.
std::string AtspiObjects::PathOf(uint32 id) const
{
	return std::string(kPrefix) + "/" + std::to_string(id);
}

// Returns true with a null node for the root, so a handler must test `node` before using it. Other
// paths that do not name a current object give false and an empty result.
bool AtspiObjects::Find(const char* path, Found* found) const
{
	*found = Found();
	if (path == nullptr)
		return false;
	if (strcmp(path, kRoot) == 0)
		return true;
	size_t prefix = strlen(kPrefix);
	// The slash is tested too, or a sibling path that merely begins with the prefix would pass.
	if (strncmp(path, kPrefix, prefix) != 0 || path[prefix] != '/')
		return false;
	const char* digits = path + prefix + 1;
	// Refusing a leading zero gives each object a single spelling: "7" is found, "007" and "0" are
	// not. The limit of ten digits keeps the sum below well within 64 bits.
	if (digits[0] < '1' || digits[0] > '9' || strlen(digits) > 10)
		return false;
	uint64_t id = 0;
	for (const char* at = digits; *at != '\0'; at++) {
		if (*at < '0' || *at > '9')
			return false;
		id = id * 10 + static_cast<uint64_t>(*at - '0');
	}
	// Ten digits can still exceed 32 bits: 4294967296 is refused here, where the cast alone would
	// turn it into 0.
	return id <= UINT32_MAX && FindId(static_cast<uint32>(id), found);
}

// The pointers handed out own nothing. They hold only until the window's tree is replaced by Adopt
// or dropped by Forget, so they are for use within one request.
bool AtspiObjects::FindId(uint32 id, Found* found) const
{
	*found = Found();
	auto place = fIndex.find(id);
	if (place == fIndex.end())
		return false;
	auto tree = fTrees.find(place->second.window);
	if (tree == fTrees.end() || place->second.index >= tree->second->nodes.size())
		return false;
	found->tree = tree->second.get();
	found->node = &tree->second->nodes[place->second.index];
	return true;
}

std::vector<const WindowTree*> AtspiObjects::Windows() const
{
	std::vector<const WindowTree*> windows;
	for (int32 window : fOrder) {
		auto tree = fTrees.find(window);
		if (tree != fTrees.end())
			windows.push_back(tree->second.get());
	}
	return windows;
}

// The program whose windows these are: a program that a host process loaded
// (the tray host runs its items' windows) goes before the host itself.
std::string AtspiObjects::ApplicationName() const
{
	std::string own;
	// Newest window first, so the latest window with a foreign program name decides. Windows
	// without a program name are passed over.
	for (auto window = fOrder.rbegin(); window != fOrder.rend(); window++) {
		auto tree = fTrees.find(*window);
		if (tree == fTrees.end() || tree->second->program.empty())
			continue;
		const std::string& program = tree->second->program;
		if (strcasecmp(program.c_str(), program_invocation_short_name) != 0)
			return program;
		// The process's own name is only remembered, since an older window may still name another
		// program.
		own = program;
	}
	return own.empty() ? std::string(program_invocation_short_name) : own;
}

void AtspiObjects::_Index(const WindowTree& tree)
{
	for (size_t i = 0; i < tree.nodes.size(); i++)
		fIndex[tree.nodes[i].id] = Place{tree.window, i};
}

// The tree must have at least one node, and the first must be the window itself: the comparison
// and the events read nodes.front() unchecked.
void AtspiObjects::Adopt(std::shared_ptr<const WindowTree> tree)
{
	auto old = fTrees.find(tree->window);
	std::shared_ptr<const WindowTree> previous;
	if (old != fTrees.end()) {
		// Keeps the old tree alive through _Compare, after its entry in fTrees has been
		// overwritten.
		previous = old->second;
		// Old ids go before the new ones are indexed, so an object missing from the new tree is no
		// longer found.
		for (const Node& node : previous->nodes)
			fIndex.erase(node.id);
	} else {
		// Only a window's first tree adds it to the order; later trees keep its child number.
		fOrder.push_back(tree->window);
	}
	fTrees[tree->window] = tree;
	_Index(*tree);
	_Compare(previous.get(), *tree);
}

void AtspiObjects::Forget(int32 window)
{
	auto tree = fTrees.find(window);
	if (tree == fTrees.end())
		return;
	std::shared_ptr<const WindowTree> gone = tree->second;
	std::string name = gone->nodes.front().name;
	std::string path = PathOf(gone->nodes.front().id);
	// An active window that goes (a menu closed by Escape) is no longer the
	// active one: a screen reader lets go of what had the focus in it.
	if ((gone->nodes.front().states & StateBit(kStateActive)) != 0)
		_Emit(path.c_str(), kWindowEvent, "Deactivate", "", 0, 0, 's', name.c_str());
	_Emit(path.c_str(), kWindowEvent, "Destroy", "", 0, 0, 's', name.c_str());
	// Must come before the window leaves fOrder. With windows 5, 9 and 12, removing 9 reports
	// child 1; searched after the erase, it would report 2, the end of the list.
	_EmitChildAdded(*gone, false);
	for (const Node& node : gone->nodes)
		fIndex.erase(node.id);
	fTrees.erase(tree);
	fOrder.erase(std::remove(fOrder.begin(), fOrder.end(), window), fOrder.end());
}

// Builds the body shared by these events: a detail string, two numbers, a variant and a
// dictionary. `type` says what `value` points to: 's' a C string, 'd' a double, 'o' a std::string
// with an object path. Any other type ignores `value` and sends the integer 0.
void AtspiObjects::_Emit(const char* path, const char* interface, const char* member,
    const char* detail, int32 detail1, int32 detail2, char type, const void* value)
{
	dbus::Message message;
	if (sd_bus_message_new_signal(fBus, message.Put(), path, interface, member) < 0)
		return;
	sd_bus_message* signal = message.Get();
	int result = sd_bus_message_append(signal, "sii", detail, detail1, detail2);
	switch (type) {
		case 's':
			if (result >= 0)
				result = sd_bus_message_append(signal, "v", "s", static_cast<const char*>(value));
			break;
		case 'd':
			if (result >= 0)
				result =
				    sd_bus_message_append(signal, "v", "d", *static_cast<const double*>(value));
			break;
		case 'o': {
			const auto* object = static_cast<const std::string*>(value);
			if (result >= 0)
				result = sd_bus_message_append(
				    signal, "v", "(so)", fUniqueName.c_str(), object->c_str());
			break;
		}
		default:
			if (result >= 0)
				result = sd_bus_message_append(signal, "v", "i", 0);
			break;
	}
	// The dictionary is sent with no entries, but must be present to complete the signature. After
	// a failed append the later ones are skipped and nothing is sent.
	if (result >= 0)
		result = sd_bus_message_append(signal, "a{sv}", 0);
	if (result >= 0)
		sd_bus_send(fBus, signal, nullptr);
}

void AtspiObjects::_EmitChildAdded(const WindowTree& tree, bool added)
{
	auto at = std::find(fOrder.begin(), fOrder.end(), tree.window);
	int32 index = static_cast<int32>(at - fOrder.begin());
	std::string child = PathOf(tree.nodes.front().id);
	_Emit(kRoot, kObjectEvent, "ChildrenChanged", added ? "add" : "remove", index, 0, 'o', &child);
}

void AtspiObjects::_EmitFocusedOnArrival(const Node& node)
{
	if ((node.states & StateBit(kStateFocused)) == 0)
		return;
	std::string path = PathOf(node.id);
	_Emit(path.c_str(), kObjectEvent, "StateChanged", "focused", 1, 0, 'i', nullptr);
}

// What changed between two trees of a window, told as events.
void AtspiObjects::_Compare(const WindowTree* old, const WindowTree& tree)
{
	const Node& window = tree.nodes.front();
	std::string windowPath = PathOf(window.id);
	if (old == nullptr) {
		_EmitChildAdded(tree, true);
		_Emit(windowPath.c_str(), kWindowEvent, "Create", "", 0, 0, 's', window.name.c_str());
		if ((window.states & StateBit(kStateActive)) != 0)
			_Emit(windowPath.c_str(), kWindowEvent, "Activate", "", 0, 0, 's', window.name.c_str());
		// A window whose first tree already holds the focus (given as it
		// was activated) tells it, as a later move of the focus is told:
		// a screen reader reads the focused control from that event.
		for (size_t i = 1; i < tree.nodes.size(); i++)
			_EmitFocusedOnArrival(tree.nodes[i]);
		return;
	}
	// Nodes are matched by id, not by position, so an object that merely moved within the tree is
	// still compared with itself.
	std::map<uint32, const Node*> before;
	for (const Node& node : old->nodes)
		before[node.id] = &node;
	struct Watched {
		State state;
		const char* name;
	};
	// Changes in states outside this list send no event. Each name is the detail string of its
	// StateChanged event.
	const Watched watched[] = {{kStateFocused, "focused"}, {kStateChecked, "checked"},
	    {kStateSelected, "selected"}, {kStateActive, "active"}, {kStateShowing, "showing"},
	    {kStateSensitive, "sensitive"}, {kStateEnabled, "enabled"}, {kStateEditable, "editable"},
	    {kStateReadOnly, "read-only"}};
	for (const Node& node : tree.nodes) {
		auto found = before.find(node.id);
		if (found == before.end()) {
			_EmitFocusedOnArrival(node);
			continue;
		}
		const Node& was = *found->second;
		std::string path = PathOf(node.id);
		// Exclusive or leaves exactly the bits that differ, whether set or cleared.
		uint64_t changed = was.states ^ node.states;
		for (const Watched& state : watched) {
			if ((changed & StateBit(state.state)) == 0)
				continue;
			bool now = (node.states & StateBit(state.state)) != 0;
			// Only the window node gets the window event, and it comes ahead of the general
			// "active" change.
			if (&node == &window && state.state == kStateActive)
				_Emit(path.c_str(), kWindowEvent, now ? "Activate" : "Deactivate", "", 0, 0, 's',
				    node.name.c_str());
			_Emit(path.c_str(), kObjectEvent, "StateChanged", state.name, now ? 1 : 0, 0, 'i',
			    nullptr);
			// A menu's highlight is the focus moving, told as the focus too.
			if (state.state == kStateFocused && now && node.role == kRoleMenuItem)
				_Emit(path.c_str(), kFocusEvent, "Focus", "", 0, 0, 'i', nullptr);
		}
		if (was.name != node.name)
			_Emit(path.c_str(), kObjectEvent, "PropertyChange", "accessible-name", 0, 0, 's',
			    node.name.c_str());
		if (was.description != node.description)
			_Emit(path.c_str(), kObjectEvent, "PropertyChange", "accessible-description", 0, 0, 's',
			    node.description.c_str());
		if (node.hasValue && was.current != node.current)
			_Emit(path.c_str(), kObjectEvent, "PropertyChange", "accessible-value", 0, 0, 'd',
			    &node.current);
		if (node.hasText && was.text != node.text) {
			// The part that changed: what is the same at both ends stays.
			int32 oldCount = CharCount(was.text);
			int32 newCount = CharCount(node.text);
			// From "abcd" to "abXd", head stops at 2 and tail at 1, so "c" is deleted and "X"
			// inserted, both at 2.
			int32 head = 0;
			while (head < oldCount && head < newCount &&
			       Substring(was.text, head, head + 1) == Substring(node.text, head, head + 1))
				head++;
			int32 tail = 0;
			// The tail may not run into the head. From "aa" to "aaa" the head takes 2, leaving no
			// old characters for the tail, so one "a" is inserted at 2.
			while (tail < oldCount - head && tail < newCount - head &&
			       Substring(was.text, oldCount - tail - 1, oldCount - tail) ==
			           Substring(node.text, newCount - tail - 1, newCount - tail))
				tail++;
			std::string removed = Substring(was.text, head, oldCount - tail);
			std::string inserted = Substring(node.text, head, newCount - tail);
			// The deletion is told before the insertion, so a client replaying them in order
			// arrives at the new text.
			if (!removed.empty())
				_Emit(path.c_str(), kObjectEvent, "TextChanged", "delete", head, CharCount(removed),
				    's', removed.c_str());
			if (!inserted.empty())
				_Emit(path.c_str(), kObjectEvent, "TextChanged", "insert", head,
				    CharCount(inserted), 's', inserted.c_str());
		}
		if (node.hasText && was.caret != node.caret)
			_Emit(path.c_str(), kObjectEvent, "TextCaretMoved", "",
			    CharOffset(node.text, node.caret), 0, 'i', nullptr);
	}
}

} // namespace platform::accessibility
