// The interfaces of the accessibility protocol on AtspiObjects' objects,
// one file each (AtspiAccessible.cpp, AtspiComponent.cpp, ...), and what
// their handlers share.
//
// Each object interface is a fallback under /org/a11y/atspi/accessible,
// and its `find` lets sd-bus offer it only on the objects that have it. A
// handler finds the object it is asked about once, through WithNode(),
// which answers org.freedesktop.DBus.Error.UnknownObject, with the path,
// for an object that is not there (or not one with the interface). All of
// it runs on the thread that serves the bus.
//
// Every method and settable property is marked SD_BUS_VTABLE_UNPRIVILEGED:
// the accessibility bus is the user's own, and the handlers decide what a
// caller may have done. Unmarked, sd-bus would first ask the bus daemon
// who the caller is, with a call that blocks the loop until the daemon
// answers (for as long as a call's timeout when it is busy), for every call.
#pragma once

#include <systemd/sd-bus.h>

#include <cmath>
#include <span>
#include <string>
#include <utility>

#include <Rect.h>

#include "AtspiObjects.h"

namespace platform::accessibility::atspi {

using Found = AtspiObjects::Found;
// Whether an object has an interface.
using Has = bool (*)(const Found&);

constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kCachePath = "/org/a11y/atspi/cache";
constexpr const char* kUnknownObject = "org.freedesktop.DBus.Error.UnknownObject";
// What the objects say of themselves in more than one interface: the
// toolkit they come from, and the one locale they are in.
constexpr const char* kToolkitName = "bplatform";
constexpr const char* kLocale = "en_US";

struct Interface {
	const char* name;
	const sd_bus_vtable* table;
	Has has;                   // null: an object of its own, not in the tree
	sd_bus_object_find_t find; // `has` as sd-bus asks it
};

extern const Interface kAccessible;
extern const Interface kApplication;
extern const Interface kComponent;
extern const Interface kAction;
extern const Interface kText;
extern const Interface kEditableText;
extern const Interface kValue;
// The cache, at kCachePath.
extern const Interface kCache;

// The interfaces of the tree's objects, in the order an object lists its own.
std::span<const Interface* const> ObjectInterfaces();

inline AtspiObjects& Objects(void* userdata)
{
	return *static_cast<AtspiObjects*>(userdata);
}

// sd-bus's `find` for an interface of the objects that `has` says have it.
template <Has has>
int FindObject(sd_bus*, const char* path, const char*, void* userdata, void** found, sd_bus_error*)
{
	Found object;
	if (!Objects(userdata).Find(path, &object) || !has(object))
		return 0;
	*found = userdata;
	return 1;
}

// Hands the object at `path` to `answer(objects, found)` when it is there
// and has the interface; else answers UnknownObject, naming the path.
template <Has has, typename Answer>
int WithNode(const char* path, void* userdata, sd_bus_error* error, Answer&& answer)
{
	AtspiObjects& objects = Objects(userdata);
	Found found;
	if (!objects.Find(path, &found) || !has(found)) {
		return sd_bus_error_setf(error, kUnknownObject, "no accessible object at %s",
		    path != nullptr ? path : "(no path)");
	}
	return std::forward<Answer>(answer)(objects, found);
}

// The same for the object a call is for.
template <Has has, typename Answer>
int WithNode(sd_bus_message* call, void* userdata, sd_bus_error* error, Answer&& answer)
{
	return WithNode<has>(
	    sd_bus_message_get_path(call), userdata, error, std::forward<Answer>(answer));
}

// #pragma mark - what several interfaces answer

// Coordinates a client may ask for.
enum CoordType : uint32 {
	kScreen = 0,
	kWindow = 1,
	kParent = 2,
};

inline int AppendReference(sd_bus_message* m, const std::string& name, const std::string& path)
{
	return sd_bus_message_append(m, "(so)", name.c_str(), path.c_str());
}

inline int AppendNull(sd_bus_message* m)
{
	return sd_bus_message_append(m, "(so)", "", kNullPath);
}

// An object's rectangle in the coordinates asked for.
inline BRect Extents(const Found& found, uint32 coordType)
{
	BRect rect = found.node->extents;
	if (coordType == kWindow || coordType == kParent) {
		BRect window = found.tree->nodes.front().extents;
		rect.OffsetBy(-window.left, -window.top);
	}
	return rect;
}

inline int32 Pixels(float extent)
{
	return static_cast<int32>(std::lround(extent));
}

// A rectangle as x, y, width and height, bare ("iiii") or as a struct ("(iiii)").
inline int ReplyExtents(sd_bus_message* m, const char* types, const BRect& rect)
{
	return sd_bus_reply_method_return(m, types, Pixels(rect.left), Pixels(rect.top),
	    Pixels(rect.Width() + 1), Pixels(rect.Height() + 1));
}

} // namespace platform::accessibility::atspi
