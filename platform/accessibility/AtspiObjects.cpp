#include "AtspiObjects.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Bus.h"
#include "Holders.h"
#include "Reply.h"

namespace platform::accessibility {

namespace {

constexpr const char* kPrefix = "/org/a11y/atspi/accessible";
constexpr const char* kRoot = "/org/a11y/atspi/accessible/root";
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kEditableText = "org.a11y.atspi.EditableText";
constexpr const char* kValue = "org.a11y.atspi.Value";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kObjectEvent = "org.a11y.atspi.Event.Object";
constexpr const char* kWindowEvent = "org.a11y.atspi.Event.Window";
constexpr const char* kClick = "click";

// Coordinates a client may ask for.
enum CoordType : uint32 {
	kScreen = 0,
	kWindow = 1,
	kParent = 2,
};

// Text boundaries a client may ask for.
enum Boundary : uint32 {
	kChar = 0,
	kWordStart = 1,
	kWordEnd = 2,
};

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

// UTF-8: the protocol counts characters, the views bytes.
bool IsContinuation(char c)
{
	return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

int32 CharCount(const std::string& text)
{
	int32 count = 0;
	for (char c : text)
		count += IsContinuation(c) ? 0 : 1;
	return count;
}

size_t ByteOffset(const std::string& text, int32 chars)
{
	if (chars <= 0)
		return 0;
	int32 seen = 0;
	for (size_t i = 0; i < text.size(); i++) {
		if (!IsContinuation(text[i])) {
			if (seen == chars)
				return i;
			seen++;
		}
	}
	return text.size();
}

int32 CharOffset(const std::string& text, int32 bytes)
{
	size_t end = std::min(text.size(), static_cast<size_t>(std::max(bytes, 0)));
	return CharCount(text.substr(0, end));
}

// Characters [start, end) of the text; end -1 is the end.
std::string Substring(const std::string& text, int32 start, int32 end)
{
	int32 count = CharCount(text);
	if (end < 0 || end > count)
		end = count;
	start = std::clamp(start, 0, end);
	size_t from = ByteOffset(text, start);
	return text.substr(from, ByteOffset(text, end) - from);
}

AtspiObjects* Self(void* userdata)
{
	return static_cast<AtspiObjects*>(userdata);
}

// Asked of an object that has just gone, a client is told so.
void SetGone(sd_bus_error* error)
{
	sd_bus_error_set_const(error, "org.freedesktop.DBus.Error.UnknownObject", "gone");
}

// The object at a path; one that has just gone answers as an error.
bool FindAt(const char* path, void* userdata, AtspiObjects::Found* found, sd_bus_error* error)
{
	if (!Self(userdata)->Find(path, found)) {
		SetGone(error);
		return false;
	}
	return true;
}

// The object a message is for, likewise.
bool FindFor(sd_bus_message* m, void* userdata, AtspiObjects::Found* found, sd_bus_error* error)
{
	return FindAt(sd_bus_message_get_path(m), userdata, found, error);
}

int AppendReference(sd_bus_message* m, const std::string& name, const std::string& path)
{
	return sd_bus_message_append(m, "(so)", name.c_str(), path.c_str());
}

int AppendNull(sd_bus_message* m)
{
	return sd_bus_message_append(m, "(so)", "", kNullPath);
}

// The references of an object's children.
std::vector<std::string> ChildPaths(const AtspiObjects& objects, const AtspiObjects::Found& found)
{
	std::vector<std::string> paths;
	if (found.node == nullptr) {
		for (const WindowTree* tree : objects.Windows())
			paths.push_back(objects.PathOf(tree->nodes.front().id));
		return paths;
	}
	for (uint32 child : found.node->children)
		paths.push_back(objects.PathOf(child));
	return paths;
}

BRect Extents(const AtspiObjects::Found& found, uint32 coordType)
{
	BRect rect = found.node->extents;
	if (coordType == kWindow || coordType == kParent) {
		BRect window = found.tree->nodes.front().extents;
		rect.OffsetBy(-window.left, -window.top);
	}
	return rect;
}

int32 Pixels(float extent)
{
	return static_cast<int32>(std::lround(extent));
}

// A rectangle as x, y, width and height, bare ("iiii") or as a struct ("(iiii)").
int ReplyExtents(sd_bus_message* m, const char* types, const BRect& rect)
{
	return sd_bus_reply_method_return(m, types, Pixels(rect.left), Pixels(rect.top),
	    Pixels(rect.Width() + 1), Pixels(rect.Height() + 1));
}

// #pragma mark - Accessible

int GetName(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply,
    void* userdata, sd_bus_error* error)
{
	AtspiObjects::Found found;
	if (!FindAt(path, userdata, &found, error))
		return -ENOENT;
	std::string name = found.node != nullptr ? found.node->name : Self(userdata)->ApplicationName();
	return sd_bus_message_append(reply, "s", name.c_str());
}

int GetEmpty(
    sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
{
	return sd_bus_message_append(reply, "s", "");
}

int GetLocale(
    sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
{
	return sd_bus_message_append(reply, "s", "en_US");
}

int AppendParent(sd_bus_message* reply, AtspiObjects* self, const AtspiObjects::Found& found)
{
	if (found.node == nullptr)
		return AppendReference(reply, self->DesktopName(), self->DesktopPath());
	if (found.node->parent == 0)
		return AppendReference(reply, self->UniqueName(), kRoot);
	return AppendReference(reply, self->UniqueName(), self->PathOf(found.node->parent));
}

int GetParent(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply,
    void* userdata, sd_bus_error* error)
{
	AtspiObjects::Found found;
	if (!FindAt(path, userdata, &found, error))
		return -ENOENT;
	return AppendParent(reply, Self(userdata), found);
}

int GetChildCount(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply,
    void* userdata, sd_bus_error* error)
{
	AtspiObjects::Found found;
	if (!FindAt(path, userdata, &found, error))
		return -ENOENT;
	return sd_bus_message_append(
	    reply, "i", static_cast<int32>(ChildPaths(*Self(userdata), found).size()));
}

int GetChildAtIndex(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	AtspiObjects::Found found;
	if (!FindFor(m, userdata, &found, error))
		return -ENOENT;
	int32 index = -1;
	int result = sd_bus_message_read(m, "i", &index);
	if (result < 0)
		return result;
	std::vector<std::string> paths = ChildPaths(*Self(userdata), found);
	return dbus::SendReply(m, [&](sd_bus_message* reply) {
		if (index >= 0 && static_cast<size_t>(index) < paths.size())
			return AppendReference(reply, Self(userdata)->UniqueName(), paths[index]);
		return AppendNull(reply);
	});
}

int GetChildren(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	AtspiObjects::Found found;
	if (!FindFor(m, userdata, &found, error))
		return -ENOENT;
	return dbus::SendReply(m, [&](sd_bus_message* reply) {
		int result = sd_bus_message_open_container(reply, 'a', "(so)");
		for (const std::string& path : ChildPaths(*Self(userdata), found)) {
			if (result >= 0)
				result = AppendReference(reply, Self(userdata)->UniqueName(), path);
		}
		if (result >= 0)
			result = sd_bus_message_close_container(reply);
		return result;
	});
}

int GetIndexInParent(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	AtspiObjects::Found found;
	if (!FindFor(m, userdata, &found, error))
		return -ENOENT;
	AtspiObjects* self = Self(userdata);
	int32 index = -1;
	if (found.node != nullptr) {
		std::string path = self->PathOf(found.node->id);
		AtspiObjects::Found parent;
		if (found.node->parent != 0)
			self->Find(self->PathOf(found.node->parent).c_str(), &parent);
		std::vector<std::string> siblings = ChildPaths(*self, parent);
		auto at = std::find(siblings.begin(), siblings.end(), path);
		if (at != siblings.end())
			index = static_cast<int32>(at - siblings.begin());
	}
	return sd_bus_reply_method_return(m, "i", index);
}

int GetRelationSet(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	AtspiObjects::Found found;
	if (!FindFor(m, userdata, &found, error))
		return -ENOENT;
	return dbus::SendReply(
	    m, [](sd_bus_message* reply) { return sd_bus_message_append(reply, "a(ua(so))", 0); });
}

uint32 RoleOf(const AtspiObjects::Found& found)
{
	return found.node != nullptr ? found.node->role : kRoleApplication;
}

int GetRole(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	AtspiObjects::Found found;
	if (!FindFor(m, userdata, &found, error))
		return -ENOENT;
	return sd_bus_reply_method_return(m, "u", RoleOf(found));
}

int GetRoleName(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	AtspiObjects::Found found;
	if (!FindFor(m, userdata, &found, error))
		return -ENOENT;
	return sd_bus_reply_method_return(m, "s", RoleName(RoleOf(found)));
}

int GetState(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	AtspiObjects::Found found;
	if (!FindFor(m, userdata, &found, error))
		return -ENOENT;
	uint64_t states = found.node != nullptr ? found.node->states : 0;
	return sd_bus_reply_method_return(
	    m, "au", 2, static_cast<uint32>(states & 0xffffffffu), static_cast<uint32>(states >> 32));
}

int GetAttributes(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	AtspiObjects::Found found;
	if (!FindFor(m, userdata, &found, error))
		return -ENOENT;
	return sd_bus_reply_method_return(m, "a{ss}", 1, "toolkit", "bplatform");
}

int GetApplication(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	AtspiObjects::Found found;
	if (!FindFor(m, userdata, &found, error))
		return -ENOENT;
	return sd_bus_reply_method_return(m, "(so)", Self(userdata)->UniqueName().c_str(), kRoot);
}

int GetInterfaces(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	AtspiObjects::Found found;
	if (!FindFor(m, userdata, &found, error))
		return -ENOENT;
	std::vector<const char*> names = {kAccessible};
	const Node* node = found.node;
	if (node == nullptr) {
		names.push_back(kApplication);
	} else {
		names.push_back(kComponent);
		if (node->action != ActionKind::kNone)
			names.push_back(kAction);
		if (node->hasText)
			names.push_back(kText);
		if (node->hasText && node->editable)
			names.push_back(kEditableText);
		if (node->hasValue)
			names.push_back(kValue);
	}
	return dbus::SendReply(m, [&](sd_bus_message* reply) {
		int result = sd_bus_message_open_container(reply, 'a', "s");
		for (const char* name : names) {
			if (result >= 0)
				result = sd_bus_message_append(reply, "s", name);
		}
		if (result >= 0)
			result = sd_bus_message_close_container(reply);
		return result;
	});
}

const sd_bus_vtable kAccessibleTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Name", "s", GetName, 0, 0),
    SD_BUS_PROPERTY("Description", "s", GetEmpty, 0, 0),
    SD_BUS_PROPERTY("Parent", "(so)", GetParent, 0, 0),
    SD_BUS_PROPERTY("ChildCount", "i", GetChildCount, 0, 0),
    SD_BUS_PROPERTY("Locale", "s", GetLocale, 0, 0),
    SD_BUS_PROPERTY("AccessibleId", "s", GetEmpty, 0, 0),
    SD_BUS_PROPERTY("HelpText", "s", GetEmpty, 0, 0),
    SD_BUS_METHOD("GetChildAtIndex", "i", "(so)", GetChildAtIndex, 0),
    SD_BUS_METHOD("GetChildren", "", "a(so)", GetChildren, 0),
    SD_BUS_METHOD("GetIndexInParent", "", "i", GetIndexInParent, 0),
    SD_BUS_METHOD("GetRelationSet", "", "a(ua(so))", GetRelationSet, 0),
    SD_BUS_METHOD("GetRole", "", "u", GetRole, 0),
    SD_BUS_METHOD("GetRoleName", "", "s", GetRoleName, 0),
    SD_BUS_METHOD("GetLocalizedRoleName", "", "s", GetRoleName, 0),
    SD_BUS_METHOD("GetState", "", "au", GetState, 0),
    SD_BUS_METHOD("GetAttributes", "", "a{ss}", GetAttributes, 0),
    SD_BUS_METHOD("GetApplication", "", "(so)", GetApplication, 0),
    SD_BUS_METHOD("GetInterfaces", "", "as", GetInterfaces, 0),
    SD_BUS_VTABLE_END,
};

// #pragma mark - Application

int GetToolkitName(
    sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
{
	return sd_bus_message_append(reply, "s", "bplatform");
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

int GetId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
    sd_bus_error*)
{
	return sd_bus_message_append(reply, "i", Self(userdata)->ApplicationId());
}

int SetId(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* userdata,
    sd_bus_error*)
{
	int32 id = 0;
	int result = sd_bus_message_read(value, "i", &id);
	if (result >= 0)
		Self(userdata)->SetApplicationId(id);
	return result;
}

int GetApplicationLocale(sd_bus_message* m, void*, sd_bus_error*)
{
	return sd_bus_reply_method_return(m, "s", "en_US");
}

const sd_bus_vtable kApplicationTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("ToolkitName", "s", GetToolkitName, 0, 0),
    SD_BUS_PROPERTY("Version", "s", GetVersion, 0, 0),
    SD_BUS_PROPERTY("AtspiVersion", "s", GetAtspiVersion, 0, 0),
    SD_BUS_WRITABLE_PROPERTY("Id", "i", GetId, SetId, 0, 0),
    SD_BUS_METHOD("GetLocale", "u", "s", GetApplicationLocale, 0),
    SD_BUS_VTABLE_END,
};

// #pragma mark - Component

int Contains(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	AtspiObjects::Found found;
	if (!FindFor(m, userdata, &found, error) || found.node == nullptr)
		return -ENOENT;
	int32 x = 0;
	int32 y = 0;
	uint32 coordType = 0;
	int result = sd_bus_message_read(m, "iiu", &x, &y, &coordType);
	if (result < 0)
		return result;
	bool inside = Extents(found, coordType).Contains(BPoint(x, y));
	return sd_bus_reply_method_return(m, "b", inside);
}

int GetAccessibleAtPoint(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	AtspiObjects::Found found;
	if (!FindFor(m, userdata, &found, error) || found.node == nullptr)
		return -ENOENT;
	int32 x = 0;
	int32 y = 0;
	uint32 coordType = 0;
	int result = sd_bus_message_read(m, "iiu", &x, &y, &coordType);
	if (result < 0)
		return result;
	// The deepest showing object under the point, the last child on top.
	AtspiObjects* self = Self(userdata);
	const Node* hit = nullptr;
	AtspiObjects::Found at = found;
	for (int depth = 0; depth < 64 && at.node != nullptr; depth++) {
		const Node* next = nullptr;
		for (auto child = at.node->children.rbegin(); child != at.node->children.rend(); child++) {
			AtspiObjects::Found candidate;
			if (!self->Find(self->PathOf(*child).c_str(), &candidate))
				continue;
			if ((candidate.node->states & StateBit(kStateShowing)) != 0 &&
			    Extents(candidate, coordType).Contains(BPoint(x, y))) {
				next = candidate.node;
				at = candidate;
				break;
			}
		}
		if (next == nullptr)
			break;
		hit = next;
	}
	return dbus::SendReply(m, [&](sd_bus_message* reply) {
		if (hit != nullptr)
			return AppendReference(reply, self->UniqueName(), self->PathOf(hit->id));
		return AppendNull(reply);
	});
}

int GetExtents(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	AtspiObjects::Found found;
	if (!FindFor(m, userdata, &found, error) || found.node == nullptr)
		return -ENOENT;
	uint32 coordType = 0;
	int result = sd_bus_message_read(m, "u", &coordType);
	if (result < 0)
		return result;
	return ReplyExtents(m, "(iiii)", Extents(found, coordType));
}

int GetPosition(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	AtspiObjects::Found found;
	if (!FindFor(m, userdata, &found, error) || found.node == nullptr)
		return -ENOENT;
	uint32 coordType = 0;
	int result = sd_bus_message_read(m, "u", &coordType);
	if (result < 0)
		return result;
	BRect rect = Extents(found, coordType);
	return sd_bus_reply_method_return(m, "ii", Pixels(rect.left), Pixels(rect.top));
}

int GetSize(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	AtspiObjects::Found found;
	if (!FindFor(m, userdata, &found, error) || found.node == nullptr)
		return -ENOENT;
	BRect rect = found.node->extents;
	return sd_bus_reply_method_return(m, "ii", Pixels(rect.Width() + 1), Pixels(rect.Height() + 1));
}

int GetLayer(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	AtspiObjects::Found found;
	if (!FindFor(m, userdata, &found, error) || found.node == nullptr)
		return -ENOENT;
	// A window is of the window layer, what is in it of the widget layer.
	return sd_bus_reply_method_return(m, "u", found.node->parent == 0 ? 7u : 3u);
}

int GetMDIZOrder(sd_bus_message* m, void*, sd_bus_error*)
{
	return sd_bus_reply_method_return(m, "n", static_cast<int16_t>(0));
}

int GrabFocus(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	AtspiObjects::Found found;
	if (!FindFor(m, userdata, &found, error) || found.node == nullptr)
		return -ENOENT;
	bool asked = (found.node->states & StateBit(kStateFocusable)) != 0 &&
	             accessibility::GrabFocus(*found.tree, *found.node);
	return sd_bus_reply_method_return(m, "b", asked);
}

int GetAlpha(sd_bus_message* m, void*, sd_bus_error*)
{
	return sd_bus_reply_method_return(m, "d", 1.0);
}

// Moving and sizing is the window manager's and the program's.
int Refuse(sd_bus_message* m, void*, sd_bus_error*)
{
	return sd_bus_reply_method_return(m, "b", false);
}

const sd_bus_vtable kComponentTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Contains", "iiu", "b", Contains, 0),
    SD_BUS_METHOD("GetAccessibleAtPoint", "iiu", "(so)", GetAccessibleAtPoint, 0),
    SD_BUS_METHOD("GetExtents", "u", "(iiii)", GetExtents, 0),
    SD_BUS_METHOD("GetPosition", "u", "ii", GetPosition, 0),
    SD_BUS_METHOD("GetSize", "", "ii", GetSize, 0),
    SD_BUS_METHOD("GetLayer", "", "u", GetLayer, 0),
    SD_BUS_METHOD("GetMDIZOrder", "", "n", GetMDIZOrder, 0),
    SD_BUS_METHOD("GrabFocus", "", "b", GrabFocus, 0),
    SD_BUS_METHOD("GetAlpha", "", "d", GetAlpha, 0),
    SD_BUS_METHOD("SetExtents", "iiiiu", "b", Refuse, 0),
    SD_BUS_METHOD("SetPosition", "iiu", "b", Refuse, 0),
    SD_BUS_METHOD("SetSize", "ii", "b", Refuse, 0),
    SD_BUS_METHOD("ScrollTo", "u", "b", Refuse, 0),
    SD_BUS_METHOD("ScrollToPoint", "uii", "b", Refuse, 0),
    SD_BUS_VTABLE_END,
};

// #pragma mark - Action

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
	AtspiObjects::Found found;
	if (!FindFor(m, userdata, &found, error) || found.node == nullptr)
		return -ENOENT;
	int32 index = -1;
	int result = sd_bus_message_read(m, "i", &index);
	if (result < 0)
		return result;
	bool done = index == 0 && (found.node->states & StateBit(kStateSensitive)) != 0 &&
	            accessibility::DoAction(*found.tree, *found.node);
	return sd_bus_reply_method_return(m, "b", done);
}

const sd_bus_vtable kActionTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("NActions", "i", GetNActions, 0, 0),
    SD_BUS_METHOD("GetDescription", "i", "s", ActionNothing, 0),
    SD_BUS_METHOD("GetName", "i", "s", ActionName, 0),
    SD_BUS_METHOD("GetLocalizedName", "i", "s", ActionName, 0),
    SD_BUS_METHOD("GetKeyBinding", "i", "s", ActionNothing, 0),
    SD_BUS_METHOD("GetActions", "", "a(sss)", GetActions, 0),
    SD_BUS_METHOD("DoAction", "i", "b", DoAction, 0),
    SD_BUS_VTABLE_END,
};

// #pragma mark - Text

const Node* TextNode(const char* path, void* userdata, AtspiObjects::Found* found)
{
	if (!Self(userdata)->Find(path, found) || found->node == nullptr || !found->node->hasText)
		return nullptr;
	return found->node;
}

int GetCharacterCount(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply,
    void* userdata, sd_bus_error*)
{
	AtspiObjects::Found found;
	const Node* node = TextNode(path, userdata, &found);
	return sd_bus_message_append(reply, "i", node != nullptr ? CharCount(node->text) : 0);
}

int GetCaretOffset(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply,
    void* userdata, sd_bus_error*)
{
	AtspiObjects::Found found;
	const Node* node = TextNode(path, userdata, &found);
	return sd_bus_message_append(
	    reply, "i", node != nullptr ? CharOffset(node->text, node->caret) : 0);
}

// The text object a message is for; where it is in its tree goes into
// `found` when asked for.
const Node* TextFor(
    sd_bus_message* m, void* userdata, sd_bus_error* error, AtspiObjects::Found* found = nullptr)
{
	AtspiObjects::Found own;
	const Node* node =
	    TextNode(sd_bus_message_get_path(m), userdata, found != nullptr ? found : &own);
	if (node == nullptr)
		SetGone(error);
	return node;
}

int GetText(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	const Node* node = TextFor(m, userdata, error);
	if (node == nullptr)
		return -ENOENT;
	int32 start = 0;
	int32 end = -1;
	int result = sd_bus_message_read(m, "ii", &start, &end);
	if (result < 0)
		return result;
	return sd_bus_reply_method_return(m, "s", Substring(node->text, start, end).c_str());
}

// The piece of text around `offset` for a boundary: a character, a word,
// or (for lines, sentences and paragraphs) the whole of a one-line text.
void Around(const std::string& text, int32 offset, uint32 boundary, int32* start, int32* end)
{
	int32 count = CharCount(text);
	offset = std::clamp(offset, 0, count);
	if (boundary == kChar) {
		*start = offset;
		*end = std::min(offset + 1, count);
		return;
	}
	if (boundary == kWordStart || boundary == kWordEnd) {
		auto space = [&](int32 at) { return Substring(text, at, at + 1) == " "; };
		*start = offset;
		while (*start > 0 && !space(*start - 1))
			(*start)--;
		*end = offset;
		while (*end < count && !space(*end))
			(*end)++;
		while (*end < count && space(*end))
			(*end)++;
		return;
	}
	*start = 0;
	*end = count;
}

int TextPiece(sd_bus_message* m, void* userdata, sd_bus_error* error, int32 shift)
{
	const Node* node = TextFor(m, userdata, error);
	if (node == nullptr)
		return -ENOENT;
	int32 offset = 0;
	uint32 boundary = 0;
	int result = sd_bus_message_read(m, "iu", &offset, &boundary);
	if (result < 0)
		return result;
	int32 start = 0;
	int32 end = 0;
	Around(node->text, offset, boundary, &start, &end);
	if (shift < 0 && start > 0)
		Around(node->text, start - 1, boundary, &start, &end);
	else if (shift < 0)
		end = start;
	else if (shift > 0 && end < CharCount(node->text))
		Around(node->text, end, boundary, &start, &end);
	else if (shift > 0)
		start = end;
	return sd_bus_reply_method_return(
	    m, "sii", Substring(node->text, start, end).c_str(), start, end);
}

int GetTextAtOffset(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return TextPiece(m, userdata, error, 0);
}

int GetTextBeforeOffset(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return TextPiece(m, userdata, error, -1);
}

int GetTextAfterOffset(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return TextPiece(m, userdata, error, 1);
}

int GetStringAtOffset(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return TextPiece(m, userdata, error, 0);
}

int GetCharacterAtOffset(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	const Node* node = TextFor(m, userdata, error);
	if (node == nullptr)
		return -ENOENT;
	int32 offset = 0;
	int result = sd_bus_message_read(m, "i", &offset);
	if (result < 0)
		return result;
	std::string character = Substring(node->text, offset, offset + 1);
	// The code point of the UTF-8 character.
	int32 code = 0;
	if (!character.empty()) {
		auto lead = static_cast<unsigned char>(character[0]);
		int extra = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;
		code = extra == 0 ? lead : lead & (0x3f >> extra);
		for (size_t i = 1; i < character.size(); i++)
			code = (code << 6) | (static_cast<unsigned char>(character[i]) & 0x3f);
	}
	return sd_bus_reply_method_return(m, "i", code);
}

int GetNSelections(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	const Node* node = TextFor(m, userdata, error);
	if (node == nullptr)
		return -ENOENT;
	return sd_bus_reply_method_return(m, "i", node->selectionStart != node->selectionEnd ? 1 : 0);
}

int GetSelection(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	const Node* node = TextFor(m, userdata, error);
	if (node == nullptr)
		return -ENOENT;
	int32 start = CharOffset(node->text, std::min(node->selectionStart, node->selectionEnd));
	int32 end = CharOffset(node->text, std::max(node->selectionStart, node->selectionEnd));
	return sd_bus_reply_method_return(m, "ii", start, end);
}

int NoAttributes(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	const Node* node = TextFor(m, userdata, error);
	if (node == nullptr)
		return -ENOENT;
	return sd_bus_reply_method_return(m, "a{ss}", 0);
}

int GetAttributeRun(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	const Node* node = TextFor(m, userdata, error);
	if (node == nullptr)
		return -ENOENT;
	return sd_bus_reply_method_return(m, "a{ss}ii", 0, 0, CharCount(node->text));
}

int GetAttributeValue(sd_bus_message* m, void*, sd_bus_error*)
{
	return sd_bus_reply_method_return(m, "s", "");
}

// Characters are placed within the whole control: good enough to follow
// the caret with a magnifier.
int GetCharacterExtents(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	AtspiObjects::Found found;
	if (TextFor(m, userdata, error, &found) == nullptr)
		return -ENOENT;
	int32 offset = 0;
	uint32 coordType = 0;
	int result = sd_bus_message_read(m, "iu", &offset, &coordType);
	if (result < 0)
		return result;
	return ReplyExtents(m, "iiii", Extents(found, coordType));
}

int GetRangeExtents(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	AtspiObjects::Found found;
	if (TextFor(m, userdata, error, &found) == nullptr)
		return -ENOENT;
	int32 start = 0;
	int32 end = 0;
	uint32 coordType = 0;
	int result = sd_bus_message_read(m, "iiu", &start, &end, &coordType);
	if (result < 0)
		return result;
	return ReplyExtents(m, "iiii", Extents(found, coordType));
}

int GetOffsetAtPoint(sd_bus_message* m, void*, sd_bus_error*)
{
	return sd_bus_reply_method_return(m, "i", -1);
}

// The caret and the selection follow the person's input, not the client.
int RefuseText(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	if (TextFor(m, userdata, error) == nullptr)
		return -ENOENT;
	return sd_bus_reply_method_return(m, "b", false);
}

const sd_bus_vtable kTextTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("CharacterCount", "i", GetCharacterCount, 0, 0),
    SD_BUS_PROPERTY("CaretOffset", "i", GetCaretOffset, 0, 0),
    SD_BUS_METHOD("GetStringAtOffset", "iu", "sii", GetStringAtOffset, 0),
    SD_BUS_METHOD("GetText", "ii", "s", GetText, 0),
    SD_BUS_METHOD("SetCaretOffset", "i", "b", RefuseText, 0),
    SD_BUS_METHOD("GetTextBeforeOffset", "iu", "sii", GetTextBeforeOffset, 0),
    SD_BUS_METHOD("GetTextAtOffset", "iu", "sii", GetTextAtOffset, 0),
    SD_BUS_METHOD("GetTextAfterOffset", "iu", "sii", GetTextAfterOffset, 0),
    SD_BUS_METHOD("GetCharacterAtOffset", "i", "i", GetCharacterAtOffset, 0),
    SD_BUS_METHOD("GetAttributeValue", "is", "s", GetAttributeValue, 0),
    SD_BUS_METHOD("GetAttributes", "i", "a{ss}ii", GetAttributeRun, 0),
    SD_BUS_METHOD("GetDefaultAttributes", "", "a{ss}", NoAttributes, 0),
    SD_BUS_METHOD("GetCharacterExtents", "iu", "iiii", GetCharacterExtents, 0),
    SD_BUS_METHOD("GetOffsetAtPoint", "iiu", "i", GetOffsetAtPoint, 0),
    SD_BUS_METHOD("GetNSelections", "", "i", GetNSelections, 0),
    SD_BUS_METHOD("GetSelection", "i", "ii", GetSelection, 0),
    SD_BUS_METHOD("AddSelection", "ii", "b", RefuseText, 0),
    SD_BUS_METHOD("RemoveSelection", "i", "b", RefuseText, 0),
    SD_BUS_METHOD("SetSelection", "iii", "b", RefuseText, 0),
    SD_BUS_METHOD("GetRangeExtents", "iiu", "iiii", GetRangeExtents, 0),
    SD_BUS_METHOD("GetAttributeRun", "ib", "a{ss}ii", GetAttributeRun, 0),
    SD_BUS_METHOD("GetDefaultAttributeSet", "", "a{ss}", NoAttributes, 0),
    SD_BUS_VTABLE_END,
};

// #pragma mark - EditableText

// Every edit becomes a new text, typed by the window over the old one.
int EditTo(sd_bus_message* m, void* userdata, sd_bus_error* error, const std::string& text)
{
	AtspiObjects::Found found;
	const Node* node = TextFor(m, userdata, error, &found);
	if (node == nullptr)
		return -ENOENT;
	bool asked = node->editable && (node->states & StateBit(kStateSensitive)) != 0 &&
	             accessibility::SetText(*found.tree, *node, text);
	return sd_bus_reply_method_return(m, "b", asked);
}

int SetTextContents(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	const char* text = nullptr;
	int result = sd_bus_message_read(m, "s", &text);
	if (result < 0)
		return result;
	return EditTo(m, userdata, error, text);
}

int InsertText(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	const Node* node = TextFor(m, userdata, error);
	if (node == nullptr)
		return -ENOENT;
	int32 position = 0;
	const char* text = nullptr;
	int32 length = 0;
	int result = sd_bus_message_read(m, "isi", &position, &text, &length);
	if (result < 0)
		return result;
	std::string inserted = Substring(text, 0, length < 0 ? -1 : length);
	std::string now = node->text;
	now.insert(ByteOffset(now, std::clamp(position, 0, CharCount(now))), inserted);
	return EditTo(m, userdata, error, now);
}

int DeleteText(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	const Node* node = TextFor(m, userdata, error);
	if (node == nullptr)
		return -ENOENT;
	int32 start = 0;
	int32 end = 0;
	int result = sd_bus_message_read(m, "ii", &start, &end);
	if (result < 0)
		return result;
	std::string now = node->text;
	int32 count = CharCount(now);
	start = std::clamp(start, 0, count);
	end = std::clamp(end < 0 ? count : end, start, count);
	size_t from = ByteOffset(now, start);
	now.erase(from, ByteOffset(now, end) - from);
	return EditTo(m, userdata, error, now);
}

int CopyText(sd_bus_message* m, void*, sd_bus_error*)
{
	return sd_bus_reply_method_return(m, nullptr);
}

const sd_bus_vtable kEditableTextTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("SetTextContents", "s", "b", SetTextContents, 0),
    SD_BUS_METHOD("InsertText", "isi", "b", InsertText, 0),
    SD_BUS_METHOD("CopyText", "ii", "", CopyText, 0),
    SD_BUS_METHOD("CutText", "ii", "b", RefuseText, 0),
    SD_BUS_METHOD("DeleteText", "ii", "b", DeleteText, 0),
    SD_BUS_METHOD("PasteText", "i", "b", RefuseText, 0),
    SD_BUS_VTABLE_END,
};

// #pragma mark - Value

int GetValueOf(const char* path, void* userdata, sd_bus_message* reply, const char* property)
{
	AtspiObjects::Found found;
	double value = 0;
	if (Self(userdata)->Find(path, &found) && found.node != nullptr && found.node->hasValue) {
		if (strcmp(property, "MinimumValue") == 0)
			value = found.node->minimum;
		else if (strcmp(property, "MaximumValue") == 0)
			value = found.node->maximum;
		else if (strcmp(property, "CurrentValue") == 0)
			value = found.node->current;
		else
			value = 1;
	}
	return sd_bus_message_append(reply, "d", value);
}

int GetValue(sd_bus*, const char* path, const char*, const char* property, sd_bus_message* reply,
    void* userdata, sd_bus_error*)
{
	return GetValueOf(path, userdata, reply, property);
}

// A progress bar shows the program's progress: no client sets it.
int SetValue(
    sd_bus*, const char*, const char*, const char*, sd_bus_message*, void*, sd_bus_error* error)
{
	return sd_bus_error_set_const(error, "org.freedesktop.DBus.Error.PropertyReadOnly",
	    "a progress bar is not set from outside");
}

int GetValueText(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply,
    void* userdata, sd_bus_error*)
{
	AtspiObjects::Found found;
	std::string text;
	if (Self(userdata)->Find(path, &found) && found.node != nullptr)
		text = found.node->name;
	return sd_bus_message_append(reply, "s", text.c_str());
}

const sd_bus_vtable kValueTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("MinimumValue", "d", GetValue, 0, 0),
    SD_BUS_PROPERTY("MaximumValue", "d", GetValue, 0, 0),
    SD_BUS_PROPERTY("MinimumIncrement", "d", GetValue, 0, 0),
    SD_BUS_WRITABLE_PROPERTY("CurrentValue", "d", GetValue, SetValue, 0, 0),
    SD_BUS_PROPERTY("Text", "s", GetValueText, 0, 0),
    SD_BUS_VTABLE_END,
};

// #pragma mark - Cache

// Clients may ask for every object at once; they are told of none and
// ask each object instead, which answers from the newest tree.
int GetItems(sd_bus_message* m, void*, sd_bus_error*)
{
	return sd_bus_reply_method_return(m, "a((so)(so)(so)iiassusau)", 0);
}

const sd_bus_vtable kCacheTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetItems", "", "a((so)(so)(so)iiassusau)", GetItems, 0),
    SD_BUS_VTABLE_END,
};

// #pragma mark - which object has which interface

template <bool (*Has)(const AtspiObjects::Found&)>
int FindObject(sd_bus*, const char* path, const char*, void* userdata, void** found, sd_bus_error*)
{
	AtspiObjects::Found object;
	if (!Self(userdata)->Find(path, &object) || !Has(object))
		return 0;
	*found = userdata;
	return 1;
}

bool Any(const AtspiObjects::Found&)
{
	return true;
}

bool IsRoot(const AtspiObjects::Found& found)
{
	return found.node == nullptr;
}

bool IsShown(const AtspiObjects::Found& found)
{
	return found.node != nullptr;
}

bool Acts(const AtspiObjects::Found& found)
{
	return found.node != nullptr && found.node->action != ActionKind::kNone;
}

bool HasText(const AtspiObjects::Found& found)
{
	return found.node != nullptr && found.node->hasText;
}

bool Edits(const AtspiObjects::Found& found)
{
	return HasText(found) && found.node->editable;
}

bool HasValue(const AtspiObjects::Found& found)
{
	return found.node != nullptr && found.node->hasValue;
}

} // namespace

AtspiObjects::AtspiObjects(dbus::Bus& bus) : fBus(bus.Get())
{
	const char* unique = nullptr;
	if (sd_bus_get_unique_name(fBus, &unique) >= 0 && unique != nullptr)
		fUniqueName = unique;
	struct Table {
		const char* interface;
		const sd_bus_vtable* vtable;
		sd_bus_object_find_t find;
	};
	const Table tables[] = {
	    {kAccessible, kAccessibleTable, FindObject<Any>},
	    {kApplication, kApplicationTable, FindObject<IsRoot>},
	    {kComponent, kComponentTable, FindObject<IsShown>},
	    {kAction, kActionTable, FindObject<Acts>},
	    {kText, kTextTable, FindObject<HasText>},
	    {kEditableText, kEditableTextTable, FindObject<Edits>},
	    {kValue, kValueTable, FindObject<HasValue>},
	};
	for (const Table& table : tables) {
		dbus::Slot slot;
		if (sd_bus_add_fallback_vtable(
		        fBus, slot.Put(), kPrefix, table.interface, table.vtable, table.find, this) < 0) {
			fSlots.clear();
			return;
		}
		fSlots.push_back(std::move(slot));
	}
	dbus::Slot cache;
	if (sd_bus_add_object_vtable(fBus, cache.Put(), "/org/a11y/atspi/cache", "org.a11y.atspi.Cache",
	        kCacheTable, this) >= 0)
		fSlots.push_back(std::move(cache));
}

AtspiObjects::~AtspiObjects() = default;

void AtspiObjects::SetDesktop(const std::string& name, const std::string& path)
{
	fDesktopName = name;
	fDesktopPath = path;
}

std::string AtspiObjects::PathOf(uint32 id) const
{
	return std::string(kPrefix) + "/" + std::to_string(id);
}

bool AtspiObjects::Find(const char* path, Found* found) const
{
	*found = Found();
	if (path == nullptr)
		return false;
	if (strcmp(path, kRoot) == 0)
		return true;
	size_t prefix = strlen(kPrefix);
	if (strncmp(path, kPrefix, prefix) != 0 || path[prefix] != '/')
		return false;
	const char* digits = path + prefix + 1;
	if (digits[0] < '1' || digits[0] > '9' || strlen(digits) > 10)
		return false;
	uint64_t id = 0;
	for (const char* at = digits; *at != '\0'; at++) {
		if (*at < '0' || *at > '9')
			return false;
		id = id * 10 + static_cast<uint64_t>(*at - '0');
	}
	auto place = fIndex.find(static_cast<uint32>(id));
	if (id > UINT32_MAX || place == fIndex.end())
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
	for (auto window = fOrder.rbegin(); window != fOrder.rend(); window++) {
		auto tree = fTrees.find(*window);
		if (tree == fTrees.end() || tree->second->program.empty())
			continue;
		const std::string& program = tree->second->program;
		if (strcasecmp(program.c_str(), program_invocation_short_name) != 0)
			return program;
		own = program;
	}
	return own.empty() ? std::string(program_invocation_short_name) : own;
}

void AtspiObjects::_Index(const WindowTree& tree)
{
	for (size_t i = 0; i < tree.nodes.size(); i++)
		fIndex[tree.nodes[i].id] = Place{tree.window, i};
}

void AtspiObjects::Adopt(std::shared_ptr<const WindowTree> tree)
{
	auto old = fTrees.find(tree->window);
	std::shared_ptr<const WindowTree> previous;
	if (old != fTrees.end()) {
		previous = old->second;
		for (const Node& node : previous->nodes)
			fIndex.erase(node.id);
	} else {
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
	_Emit(PathOf(gone->nodes.front().id).c_str(), kWindowEvent, "Destroy", "", 0, 0, 's',
	    name.c_str());
	_EmitChildAdded(*gone, false);
	for (const Node& node : gone->nodes)
		fIndex.erase(node.id);
	fTrees.erase(tree);
	fOrder.erase(std::remove(fOrder.begin(), fOrder.end(), window), fOrder.end());
}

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
			const auto* path = static_cast<const std::string*>(value);
			if (result >= 0)
				result =
				    sd_bus_message_append(signal, "v", "(so)", fUniqueName.c_str(), path->c_str());
			break;
		}
		default:
			if (result >= 0)
				result = sd_bus_message_append(signal, "v", "i", 0);
			break;
	}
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
		return;
	}
	std::map<uint32, const Node*> before;
	for (const Node& node : old->nodes)
		before[node.id] = &node;
	struct Watched {
		State state;
		const char* name;
	};
	const Watched watched[] = {{kStateFocused, "focused"}, {kStateChecked, "checked"},
	    {kStateSelected, "selected"}, {kStateActive, "active"}, {kStateShowing, "showing"},
	    {kStateSensitive, "sensitive"}, {kStateEnabled, "enabled"}};
	for (const Node& node : tree.nodes) {
		auto found = before.find(node.id);
		if (found == before.end())
			continue;
		const Node& was = *found->second;
		std::string path = PathOf(node.id);
		uint64_t changed = was.states ^ node.states;
		for (const Watched& state : watched) {
			if ((changed & StateBit(state.state)) == 0)
				continue;
			bool now = (node.states & StateBit(state.state)) != 0;
			if (&node == &window && state.state == kStateActive)
				_Emit(path.c_str(), kWindowEvent, now ? "Activate" : "Deactivate", "", 0, 0, 's',
				    node.name.c_str());
			_Emit(path.c_str(), kObjectEvent, "StateChanged", state.name, now ? 1 : 0, 0, 'i',
			    nullptr);
		}
		if (was.name != node.name)
			_Emit(path.c_str(), kObjectEvent, "PropertyChange", "accessible-name", 0, 0, 's',
			    node.name.c_str());
		if (node.hasValue && was.current != node.current)
			_Emit(path.c_str(), kObjectEvent, "PropertyChange", "accessible-value", 0, 0, 'd',
			    &node.current);
		if (node.hasText && was.text != node.text) {
			// The part that changed: what is the same at both ends stays.
			int32 oldCount = CharCount(was.text);
			int32 newCount = CharCount(node.text);
			int32 head = 0;
			while (head < oldCount && head < newCount &&
			       Substring(was.text, head, head + 1) == Substring(node.text, head, head + 1))
				head++;
			int32 tail = 0;
			while (tail < oldCount - head && tail < newCount - head &&
			       Substring(was.text, oldCount - tail - 1, oldCount - tail) ==
			           Substring(node.text, newCount - tail - 1, newCount - tail))
				tail++;
			std::string removed = Substring(was.text, head, oldCount - tail);
			std::string inserted = Substring(node.text, head, newCount - tail);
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
