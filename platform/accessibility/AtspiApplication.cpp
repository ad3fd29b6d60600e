// org.a11y.atspi.Application: the root, as the process that the registry
// knows (its toolkit, and the id the registry gives it).
#include "AtspiInterfaces.h"

namespace platform::accessibility::atspi {

namespace {

// The root is what Find() gives without a node. Interfaces that ask for a node, such as Action and
// Component, therefore never share an object with this one.
bool IsRoot(const Found& found)
{
	return found.node == nullptr;
}

int GetToolkitName(
    sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
{
	return sd_bus_message_append(reply, "s", kToolkitName);
}

int GetVersion(
    sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
{
	return sd_bus_message_append(reply, "s", "1.0");
}

int GetAtspiVersion(
    sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
{
	return sd_bus_message_append(reply, "s", "2.1");
}

// The id is kept in AtspiObjects, so a read gives back what SetId() last stored there.
int GetId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
    sd_bus_error*)
{
	return sd_bus_message_append(reply, "i", Objects(userdata).ApplicationId());
}

int SetId(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* userdata,
    sd_bus_error*)
{
	int32 id = 0;
	int result = sd_bus_message_read(value, "i", &id);
	// Only a value that was read is stored. After a failed read the old id stays and the negative
	// result goes back to sd-bus as the error.
	if (result >= 0)
		Objects(userdata).SetApplicationId(id);
	return result;
}

// The call's "u" argument is left unread, since the answer is the same locale whatever it says.
int GetLocale(sd_bus_message* m, void*, sd_bus_error*)
{
	return sd_bus_reply_method_return(m, "s", kLocale);
}

// Id is the one writable entry, hence the one property with a setter and the unprivileged flag.
const sd_bus_vtable kTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("ToolkitName", "s", GetToolkitName, 0, 0),
    SD_BUS_PROPERTY("Version", "s", GetVersion, 0, 0),
    SD_BUS_PROPERTY("AtspiVersion", "s", GetAtspiVersion, 0, 0),
    SD_BUS_WRITABLE_PROPERTY("Id", "i", GetId, SetId, 0, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLocale", "u", "s", GetLocale, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

const Interface kApplication = {"org.a11y.atspi.Application", kTable, IsRoot, FindObject<IsRoot>};

} // namespace platform::accessibility::atspi
