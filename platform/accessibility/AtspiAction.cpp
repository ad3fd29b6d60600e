// org.a11y.atspi.Action: the one action ("click") of what a person can
// click, asked of the window that shows it.
#include "AtspiInterfaces.h"

namespace platform::accessibility::atspi {

namespace {

constexpr const char* kClick = "click";

bool Acts(const Found& found)
{
	return found.node != nullptr && found.node->action != ActionKind::kNone;
}

int GetNActions(
    sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
{
	return sd_bus_message_append(reply, "i", 1);
}

int ActionName(sd_bus_message* m, void*, sd_bus_error*)
{
	int32 index = -1;
	int result = sd_bus_message_read(m, "i", &index);
	if (result < 0)
		return result;
	return sd_bus_reply_method_return(m, "s", index == 0 ? kClick : "");
}

int ActionNothing(sd_bus_message* m, void*, sd_bus_error*)
{
	return sd_bus_reply_method_return(m, "s", "");
}

int GetActions(sd_bus_message* m, void*, sd_bus_error*)
{
	return sd_bus_reply_method_return(m, "a(sss)", 1, kClick, "", "");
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
		bool done = index == 0 && (found.node->states & StateBit(kStateSensitive)) != 0 &&
		            accessibility::DoAction(*found.tree, *found.node);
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

const Interface kAction = {"org.a11y.atspi.Action", kTable, Acts, FindObject<Acts>};

} // namespace platform::accessibility::atspi
