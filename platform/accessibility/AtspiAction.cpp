// org.a11y.atspi.Action: the action ("click") of what a person can click,
// and "menu" of what opens a menu on the secondary button, asked of the
// window that shows it.
#include "AtspiInterfaces.h"

namespace platform::accessibility::atspi {

namespace {

constexpr const char* kClick = "click";
constexpr const char* kMenu = "menu";

bool Acts(const Found& found)
{
	return found.node != nullptr && found.node->action != ActionKind::kNone;
}

// Valid indexes run from 0 to one less than this: "click" is 0 and "menu", where there is one, is
// 1. NameOf(), GetActions() and DoAction() all rely on that order.
int32 CountOf(const Found& found)
{
	return found.node->menuAction ? 2 : 1;
}

int GetNActions(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply,
    void* userdata, sd_bus_error* error)
{
	return WithNode<Acts>(path, userdata, error, [&](AtspiObjects&, const Found& found) {
		return sd_bus_message_append(reply, "i", CountOf(found));
	});
}

// An index out of range gets an empty name, not an error: on a node without a menu the count is 1,
// so index 1 falls through to "".
const char* NameOf(const Found& found, int32 index)
{
	if (index == 0)
		return kClick;
	if (index == 1 && CountOf(found) > 1)
		return kMenu;
	return "";
}

int ActionName(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<Acts>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		// The object is looked up before the argument is read, so an unknown path is answered with
		// UnknownObject first.
		int32 index = -1;
		int result = sd_bus_message_read(m, "i", &index);
		if (result < 0)
			return result;
		return sd_bus_reply_method_return(m, "s", NameOf(found, index));
	});
}

int ActionNothing(sd_bus_message* m, void*, sd_bus_error*)
{
	return sd_bus_reply_method_return(m, "s", "");
}

int GetActions(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<Acts>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		// The array's length comes before its entries, three strings to each. Their positions are
		// the indexes DoAction() takes.
		if (CountOf(found) > 1)
			return sd_bus_reply_method_return(m, "a(sss)", 2, kClick, "", "", kMenu, "", "");
		return sd_bus_reply_method_return(m, "a(sss)", 1, kClick, "", "");
	});
}

// Asked to do, it is asked of the window: the reply only says that the
// window will do it, as a click's does.
int DoAction(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<Acts>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		int32 index = -1;
		int result = sd_bus_message_read(m, "i", &index);
		if (result < 0)
			return result;
		// Index 2 of a node with two actions stops at the range test, so the window is never
		// asked. The qualified name is needed, as the plain one would find this handler.
		bool done = index >= 0 && index < CountOf(found) &&
		            (found.node->states & StateBit(kStateSensitive)) != 0 &&
		            accessibility::DoAction(*found.tree, *found.node, index);
		return sd_bus_reply_method_return(m, "b", done);
	});
}

const sd_bus_vtable kTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("NActions", "i", GetNActions, 0, 0),
    SD_BUS_METHOD("GetDescription", "i", "s", ActionNothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetName", "i", "s", ActionName, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLocalizedName", "i", "s", ActionName, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetKeyBinding", "i", "s", ActionNothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetActions", "", "a(sss)", GetActions, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DoAction", "i", "b", DoAction, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

// The same test goes in twice, so that the interfaces an object lists and those sd-bus offers
// agree.
const Interface kAction = {"org.a11y.atspi.Action", kTable, Acts, FindObject<Acts>};

} // namespace platform::accessibility::atspi
