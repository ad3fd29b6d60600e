// org.a11y.atspi.Value: a progress bar's range and value, which only the
// program sets.
#include <cstring>

#include "AtspiInterfaces.h"

namespace platform::accessibility::atspi {

namespace {

// Admits only nodes that carry a value, so the getters below can use `node` directly; the root
// never passes.
bool HasValue(const Found& found)
{
	return found.node != nullptr && found.node->hasValue;
}

int GetValue(sd_bus*, const char* path, const char*, const char* property, sd_bus_message* reply,
    void* userdata, sd_bus_error* error)
{
	return WithNode<HasValue>(path, userdata, error, [&](AtspiObjects&, const Found& found) {
		// One getter serves four properties and tells them apart by name. MinimumIncrement matches
		// none of the tests and keeps the 1.
		double value = 1; // the increment
		if (strcmp(property, "MinimumValue") == 0)
			value = found.node->minimum;
		else if (strcmp(property, "MaximumValue") == 0)
			value = found.node->maximum;
		else if (strcmp(property, "CurrentValue") == 0)
			value = found.node->current;
		return sd_bus_message_append(reply, "d", value);
	});
}

// A progress bar shows the program's progress: no client sets it.
int SetValue(
    sd_bus*, const char*, const char*, const char*, sd_bus_message*, void*, sd_bus_error* error)
{
	// Returns a negative error code, which makes sd-bus answer the write with this error. The
	// const form does not copy the strings, so they must be literals or otherwise outlive the
	// error.
	return sd_bus_error_set_const(error, "org.freedesktop.DBus.Error.PropertyReadOnly",
	    "a progress bar is not set from outside");
}

// The text form of the value is the node's name, not a formatted number.
int GetValueText(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply,
    void* userdata, sd_bus_error* error)
{
	return WithNode<HasValue>(path, userdata, error, [&](AtspiObjects&, const Found& found) {
		return sd_bus_message_append(reply, "s", found.node->name.c_str());
	});
}

// CurrentValue is declared writable so that an attempt to set it reaches SetValue and gets its
// explanation.
const sd_bus_vtable kTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("MinimumValue", "d", GetValue, 0, 0),
    SD_BUS_PROPERTY("MaximumValue", "d", GetValue, 0, 0),
    SD_BUS_PROPERTY("MinimumIncrement", "d", GetValue, 0, 0),
    SD_BUS_WRITABLE_PROPERTY(
        "CurrentValue", "d", GetValue, SetValue, 0, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("Text", "s", GetValueText, 0, 0),
    SD_BUS_VTABLE_END,
};

} // namespace

const Interface kValue = {"org.a11y.atspi.Value", kTable, HasValue, FindObject<HasValue>};

} // namespace platform::accessibility::atspi
