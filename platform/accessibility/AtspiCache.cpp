// org.a11y.atspi.Cache, one object beside the tree. Clients may ask for
// every object at once; they are told of none and ask each object instead,
// which answers from the newest tree.
#include "AtspiInterfaces.h"

namespace platform::accessibility::atspi {

namespace {

int GetItems(sd_bus_message* m, void*, sd_bus_error*)
{
	return sd_bus_reply_method_return(m, "a((so)(so)(so)iiassusau)", 0);
}

const sd_bus_vtable kTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetItems", "", "a((so)(so)(so)iiassusau)", GetItems, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

const Interface kCache = {"org.a11y.atspi.Cache", kTable, nullptr, nullptr};

} // namespace platform::accessibility::atspi
