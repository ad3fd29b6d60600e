// org.a11y.atspi.Accessible: what every object is (its name, role and
// states) and where it is in the tree, the application's root included.
#include <algorithm>
#include <vector>

#include "AtspiInterfaces.h"
#include "Reply.h"

namespace platform::accessibility::atspi {

namespace {

// The filter for this interface, used in every lookup below and in the interface's entry at the
// end. It accepts whatever was found, including the application's root, for which `found.node` is
// null. Handlers that run behind it must therefore check the node before reading it.
bool Any(const Found&)
{
	return true;
}

// kRolePanel has no case of its own and gets its name from the default. A role added to the enum
// without a case here would also be called "panel", while GetRole would still send its real
// number.
const char* RoleName(uint32 role)
{
	switch (role) {
		case kRoleAlert:
			return "alert";
		case kRoleCheckBox:
			return "check box";
		case kRoleDialog:
			return "dialog";
		case kRoleFrame:
			return "frame";
		case kRoleLabel:
			return "label";
		case kRoleMenu:
			return "menu";
		case kRoleMenuItem:
			return "menu item";
		case kRolePageTab:
			return "page tab";
		case kRolePageTabList:
			return "page tab list";
		case kRoleProgressBar:
			return "progress bar";
		case kRolePushButton:
			return "push button";
		case kRoleText:
			return "text";
		case kRoleWindow:
			return "window";
		case kRoleApplication:
			return "application";
		default:
			return "panel";
	}
}

uint32 RoleOf(const Found& found)
{
	return found.node != nullptr ? found.node->role : kRoleApplication;
}

// The paths of an object's children.
std::vector<std::string> ChildPaths(const AtspiObjects& objects, const Found& found)
{
	// The count, the list, the lookup by index and the index in the parent all come from this one
	// list, so its order is what keeps their answers consistent with each other.
	std::vector<std::string> paths;
	// No node means the root, whose children are the windows. A window's own object is the first
	// node of its tree, so a tree must never be without nodes here: front() on an empty vector is
	// undefined.
	if (found.node == nullptr) {
		for (const WindowTree* tree : objects.Windows())
			paths.push_back(objects.PathOf(tree->nodes.front().id));
		return paths;
	}
	for (uint32 child : found.node->children)
		paths.push_back(objects.PathOf(child));
	return paths;
}

int AppendParent(sd_bus_message* reply, const AtspiObjects& objects, const Found& found)
{
	// The root's parent is the desktop, which is reached by a different bus name from the objects
	// of this process.
	if (found.node == nullptr)
		return AppendReference(reply, objects.DesktopName(), objects.DesktopPath());
	// A parent of 0 marks a window. It is no object's id, so it must become the root's path here
	// and not go through PathOf.
	if (found.node->parent == 0)
		return AppendReference(reply, objects.UniqueName(), kRootPath);
	return AppendReference(reply, objects.UniqueName(), objects.PathOf(found.node->parent));
}

// #pragma mark - properties

int GetName(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply,
    void* userdata, sd_bus_error* error)
{
	return WithNode<Any>(path, userdata, error, [&](AtspiObjects& objects, const Found& found) {
		std::string name = found.node != nullptr ? found.node->name : objects.ApplicationName();
		return sd_bus_message_append(reply, "s", name.c_str());
	});
}

int GetDescription(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply,
    void* userdata, sd_bus_error* error)
{
	return WithNode<Any>(path, userdata, error, [&](AtspiObjects&, const Found& found) {
		const char* description = found.node != nullptr ? found.node->description.c_str() : "";
		return sd_bus_message_append(reply, "s", description);
	});
}

// Answers for both AccessibleId and HelpText. The value is the same for every object, so the path
// is not looked up.
int GetEmpty(
    sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
{
	return sd_bus_message_append(reply, "s", "");
}

int GetLocale(
    sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
{
	return sd_bus_message_append(reply, "s", kLocale);
}

int GetParent(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply,
    void* userdata, sd_bus_error* error)
{
	return WithNode<Any>(path, userdata, error, [&](AtspiObjects& objects, const Found& found) {
		return AppendParent(reply, objects, found);
	});
}

int GetChildCount(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply,
    void* userdata, sd_bus_error* error)
{
	return WithNode<Any>(path, userdata, error, [&](AtspiObjects& objects, const Found& found) {
		// The "i" format takes a 32-bit integer from the variable arguments, so the size_t must be
		// narrowed before it is passed.
		return sd_bus_message_append(
		    reply, "i", static_cast<int32>(ChildPaths(objects, found).size()));
	});
}

// #pragma mark - methods

int GetChildAtIndex(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<Any>(m, userdata, error, [&](AtspiObjects& objects, const Found& found) {
		// The argument is read before any reply is built, so a message that can't be read returns
		// its error with nothing half written.
		int32 index = -1;
		int result = sd_bus_message_read(m, "i", &index);
		if (result < 0)
			return result;
		std::vector<std::string> paths = ChildPaths(objects, found);
		return dbus::SendReply(m, [&](sd_bus_message* reply) {
			// An index out of range gets a normal reply holding the null reference, not an error.
			// With three children, 0 to 2 give a child, while -1 and 3 give null. The sign is
			// tested before the cast to an unsigned type.
			if (index >= 0 && static_cast<size_t>(index) < paths.size())
				return AppendReference(reply, objects.UniqueName(), paths[index]);
			return AppendNull(reply);
		});
	});
}

int GetChildren(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<Any>(m, userdata, error, [&](AtspiObjects& objects, const Found& found) {
		return dbus::SendReply(m, [&](sd_bus_message* reply) {
			// `result` carries the first failure through: once it is negative, nothing more is
			// appended and the error is returned. An object without children gives an empty array.
			int result = sd_bus_message_open_container(reply, 'a', "(so)");
			for (const std::string& path : ChildPaths(objects, found)) {
				if (result >= 0)
					result = AppendReference(reply, objects.UniqueName(), path);
			}
			if (result >= 0)
				result = sd_bus_message_close_container(reply);
			return result;
		});
	});
}

int GetIndexInParent(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<Any>(m, userdata, error, [&](AtspiObjects& objects, const Found& found) {
		// Stays -1 for the root, and for an object that its parent's list does not contain.
		int32 index = -1;
		if (found.node != nullptr) {
			std::string path = objects.PathOf(found.node->id);
			// For a window this stays as constructed, without a node, which ChildPaths takes as
			// the root. The siblings are then the windows, so the second window in that list gets
			// index 1.
			Found parent;
			if (found.node->parent != 0)
				objects.FindId(found.node->parent, &parent);
			std::vector<std::string> siblings = ChildPaths(objects, parent);
			auto at = std::find(siblings.begin(), siblings.end(), path);
			if (at != siblings.end())
				index = static_cast<int32>(at - siblings.begin());
		}
		return sd_bus_reply_method_return(m, "i", index);
	});
}

// Which objects label or describe this one, and which it labels or
// describes; a target that is not in the tree is left out.
int GetRelationSet(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<Any>(m, userdata, error, [&](AtspiObjects& objects, const Found& found) {
		return dbus::SendReply(m, [&](sd_bus_message* reply) {
			int result = sd_bus_message_open_container(reply, 'a', "(ua(so))");
			// A named empty vector lets the reference below bind to a real object in both cases,
			// without copying the node's relations. It must live as long as the loop.
			const std::vector<Relation> none;
			const std::vector<Relation>& relations =
			    found.node != nullptr ? found.node->relations : none;
			for (const Relation& relation : relations) {
				if (result >= 0)
					result = sd_bus_message_open_container(reply, 'r', "ua(so)");
				if (result >= 0)
					result = sd_bus_message_append(reply, "u", relation.type);
				if (result >= 0)
					result = sd_bus_message_open_container(reply, 'a', "(so)");
				for (uint32 target : relation.targets) {
					// A relation whose targets are all missing is still sent, with its type and an
					// empty array.
					Found object;
					if (result >= 0 && objects.FindId(target, &object))
						result =
						    AppendReference(reply, objects.UniqueName(), objects.PathOf(target));
				}
				// Containers close from the inside out: first the array of targets, then the
				// struct of this relation. The outer array closes after the loop.
				if (result >= 0)
					result = sd_bus_message_close_container(reply);
				if (result >= 0)
					result = sd_bus_message_close_container(reply);
			}
			if (result >= 0)
				result = sd_bus_message_close_container(reply);
			return result;
		});
	});
}

int GetRole(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<Any>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		return sd_bus_reply_method_return(m, "u", RoleOf(found));
	});
}

// Also registered as GetLocalizedRoleName, so both methods give the same English name.
int GetRoleName(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<Any>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		return sd_bus_reply_method_return(m, "s", RoleName(RoleOf(found)));
	});
}

int GetState(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<Any>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		// The 64 state bits go out as an array of two 32-bit words, the low one first.
		// kStateFocused (12) is bit 12 of the first word, and kStateReadOnly (43) is bit 11 of the
		// second, since 43 - 32 = 11. The root has no states and sends two zeros.
		uint64_t states = found.node != nullptr ? found.node->states : 0;
		return sd_bus_reply_method_return(m, "au", 2, static_cast<uint32>(states & 0xffffffffu),
		    static_cast<uint32>(states >> 32));
	});
}

int GetAttributes(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<Any>(m, userdata, error, [&](AtspiObjects&, const Found&) {
		// The 1 is the number of dictionary entries that follow, each a key and a value. It must
		// change along with them.
		return sd_bus_reply_method_return(m, "a{ss}", 1, "toolkit", kToolkitName);
	});
}

int GetApplication(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<Any>(m, userdata, error, [&](AtspiObjects& objects, const Found&) {
		// The answer is the root for every object, the root itself included.
		return sd_bus_reply_method_return(m, "(so)", objects.UniqueName().c_str(), kRootPath);
	});
}

// Every interface the object has, in the order they were registered.
int GetInterfaces(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<Any>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		return dbus::SendReply(m, [&](sd_bus_message* reply) {
			int result = sd_bus_message_open_container(reply, 'a', "s");
			for (const Interface* interface : ObjectInterfaces()) {
				// Each interface decides through its own `has` whether it applies to this object,
				// so the same registered list gives different answers for, say, a label and a text
				// control.
				if (result >= 0 && interface->has(found))
					result = sd_bus_message_append(reply, "s", interface->name);
			}
			if (result >= 0)
				result = sd_bus_message_close_container(reply);
			return result;
		});
	});
}

// The signatures here must match what the handlers read and append, as the compiler can't check
// one against the other. sd-bus refers to the table instead of copying it, so it must outlive its
// registration; being static, it does. The start and end entries must stay first and last.
const sd_bus_vtable kTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Name", "s", GetName, 0, 0),
    SD_BUS_PROPERTY("Description", "s", GetDescription, 0, 0),
    SD_BUS_PROPERTY("Parent", "(so)", GetParent, 0, 0),
    SD_BUS_PROPERTY("ChildCount", "i", GetChildCount, 0, 0),
    SD_BUS_PROPERTY("Locale", "s", GetLocale, 0, 0),
    SD_BUS_PROPERTY("AccessibleId", "s", GetEmpty, 0, 0),
    SD_BUS_PROPERTY("HelpText", "s", GetEmpty, 0, 0),
    SD_BUS_METHOD("GetChildAtIndex", "i", "(so)", GetChildAtIndex, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetChildren", "", "a(so)", GetChildren, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetIndexInParent", "", "i", GetIndexInParent, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRelationSet", "", "a(ua(so))", GetRelationSet, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRole", "", "u", GetRole, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRoleName", "", "s", GetRoleName, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLocalizedRoleName", "", "s", GetRoleName, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetState", "", "au", GetState, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAttributes", "", "a{ss}", GetAttributes, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetApplication", "", "(so)", GetApplication, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetInterfaces", "", "as", GetInterfaces, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

// The same filter serves as `has` and in FindObject, so GetInterfaces names this interface for
// just those objects that the lookup accepts. Changing one means changing the other.
const Interface kAccessible = {"org.a11y.atspi.Accessible", kTable, Any, FindObject<Any>};

} // namespace platform::accessibility::atspi
