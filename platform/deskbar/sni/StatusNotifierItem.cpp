/*
 * Answers a panel's property reads from state kept in the item, and passes its clicks and menu
 * questions to the owner. Joining takes two asynchronous steps: _Export() puts the objects on the
 * connection and sends a question, and its answer yields the unique name that a registration
 * carries. Register() may come before or after that answer; whichever comes second sends the
 * registration. The callbacks get the item's address as their data, so the item must stay where it
 * is while its slots live.
 */
#include "StatusNotifierItem.h"

#include <cstring>

#include <InterfaceDefs.h>

namespace platform::sni {

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// Serves as the interface of the registration call; the message itself is addressed to the unique
// name given to Register().
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

StatusNotifierItem* Self(void* data)
{
	return static_cast<StatusNotifierItem*>(data);
}

} // namespace

// #pragma mark - life

std::unique_ptr<StatusNotifierItem> StatusNotifierItem::Create(int32 id, const BString& name,
    const BString& title, ItemOwner* owner, std::unique_ptr<dbus::Bus> bus, std::string* why)
{
	// The constructor is private, so std::make_unique could not reach it.
	std::unique_ptr<StatusNotifierItem> item(
	    new StatusNotifierItem(id, name, title, owner, std::move(bus)));
	int result = item->_Export();
	// sd-bus reports failure as a negative errno, hence the minus for strerror(). Returning null
	// destroys the item and with it the connection it was given.
	if (result < 0) {
		*why = std::string("cannot offer the item on the bus: ") + strerror(-result);
		return nullptr;
	}
	return item;
}

// fMenu is built from fBus->Get(), so fBus must stay declared before fMenu: members are
// initialised in the order of their declaration, not of this list. The lambda keeps `this`, one
// more reason the class cannot be copied.
StatusNotifierItem::StatusNotifierItem(int32 id, const BString& name, const BString& title,
    ItemOwner* owner, std::unique_ptr<dbus::Bus> bus)
    : fId(id), fName(name), fTitle(title), fOwner(owner), fBus(std::move(bus)),
      fMenu(fBus->Get(), [this] { _MenuWanted(); })
{
}

// The order described inside comes from the members being destroyed in reverse order of
// declaration; moving fBus below the slots or fMenu would break it.
StatusNotifierItem::~StatusNotifierItem()
{
	// The questions still waiting, the objects and the calls out go before
	// the connection. The connection closes with the bus: its name and the
	// registration go with it, and the watcher hears so from the bus.
}

int StatusNotifierItem::_Export()
{
	// Static because sd-bus keeps a pointer to the table and does not copy it. The offsets of 0
	// hand `this` to the callbacks unchanged, as Self() needs. IconPixmap alone lacks the CONST
	// flag, since its value changes with SetPixels(); the other values are fixed once the item is
	// constructed.
	static const sd_bus_vtable kItem[] = {
	    SD_BUS_VTABLE_START(0),
	    SD_BUS_PROPERTY("Category", "s", _GetString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	    SD_BUS_PROPERTY("Id", "s", _GetString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	    SD_BUS_PROPERTY("Title", "s", _GetString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	    SD_BUS_PROPERTY("Status", "s", _GetString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	    SD_BUS_PROPERTY("WindowId", "i", _GetValue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	    SD_BUS_PROPERTY("IconName", "s", _GetString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	    SD_BUS_PROPERTY("IconThemePath", "s", _GetString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", _GetIconPixmap, 0, 0),
	    SD_BUS_PROPERTY("OverlayIconName", "s", _GetString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", _GetValue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	    SD_BUS_PROPERTY("AttentionIconName", "s", _GetString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	    SD_BUS_PROPERTY(
	        "AttentionIconPixmap", "a(iiay)", _GetValue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	    SD_BUS_PROPERTY("AttentionMovieName", "s", _GetString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", _GetToolTip, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	    SD_BUS_PROPERTY("ItemIsMenu", "b", _GetValue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	    SD_BUS_PROPERTY("Menu", "o", _GetValue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	    SD_BUS_METHOD("Activate", "ii", "", _Activate, SD_BUS_VTABLE_UNPRIVILEGED),
	    SD_BUS_METHOD(
	        "SecondaryActivate", "ii", "", _SecondaryActivate, SD_BUS_VTABLE_UNPRIVILEGED),
	    SD_BUS_METHOD("ContextMenu", "ii", "", _ContextMenu, SD_BUS_VTABLE_UNPRIVILEGED),
	    SD_BUS_METHOD("Scroll", "is", "", _Scroll, SD_BUS_VTABLE_UNPRIVILEGED),
	    SD_BUS_SIGNAL("NewTitle", "", 0),
	    SD_BUS_SIGNAL("NewIcon", "", 0),
	    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
	    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
	    SD_BUS_SIGNAL("NewToolTip", "", 0),
	    SD_BUS_SIGNAL("NewStatus", "s", 0),
	    SD_BUS_VTABLE_END,
	};
	sd_bus* bus = fBus->Get();
	// Each step runs only if the one before succeeded, so the join question goes out last, with
	// both objects already in place.
	int result =
	    sd_bus_add_object_vtable(bus, fItemSlot.Put(), kItemPath, kItemInterface, kItem, this);
	if (result >= 0)
		result = fMenu.Export();
	// Any answer from the bus comes after the one that lets the connection
	// in, which holds its unique name: a cheap question tells when.
	if (result >= 0)
		result = sd_bus_call_method_async(bus, fJoinCall.Put(), "org.freedesktop.DBus",
		    "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", _JoinAnswered, this, "");
	return result;
}

// The panel asks about the menu: the view opens it for the item, not on
// screen.
void StatusNotifierItem::_MenuWanted()
{
	// Nothing is returned here: the menu comes back later through SetMenu().
	fOwner->ItemClicked(fId, B_SECONDARY_MOUSE_BUTTON, ClickMenu::kCapture, BPoint());
}

// #pragma mark - registration

void StatusNotifierItem::Register(const std::string& watcher)
{
	// Kept even when it cannot be used yet: _JoinAnswered() sends it once the name is known. A
	// second call before then replaces the first.
	fRegisterWanted = watcher;
	if (!fBusName.empty())
		_SendRegistration();
}

void StatusNotifierItem::Unregistered()
{
	// Clearing the name keeps a late _JoinAnswered() from registering with the watcher that went;
	// resetting the slot cancels the answer still out.
	fRegisterWanted.clear();
	fRegisterCall.Reset();
}

void StatusNotifierItem::_SendRegistration()
{
	// Happens when the bus let the connection in before anyone called Register().
	if (fRegisterWanted.empty())
		return;
	// Drops an earlier call's answer, so the owner hears only about the latest registration.
	fRegisterCall.Reset();
	dbus::Message call;
	int result = sd_bus_message_new_method_call(fBus->Get(), call.Put(), fRegisterWanted.c_str(),
	    kWatcherPath, kWatcherName, "RegisterStatusNotifierItem");
	if (result >= 0)
		result = sd_bus_message_append(call.Get(), "s", fBusName.c_str());
	if (result >= 0)
		result = sd_bus_call_async(fBus->Get(), fRegisterCall.Put(), call.Get(), _RegisterAnswered,
		    this, dbus::kCallTimeout);
	// A call that could not be sent is reported at once, from within Register() when the name was
	// known. The owner must therefore note that it is waiting before it calls Register(), or it
	// would overwrite this answer.
	if (result < 0)
		fOwner->ItemRegistered(fId, false);
}

int StatusNotifierItem::_JoinAnswered(sd_bus_message* reply, void* data, sd_bus_error*)
{
	StatusNotifierItem* self = Self(data);
	self->fJoinCall.Reset();
	const char* unique = nullptr;
	if (sd_bus_message_is_method_error(reply, nullptr) ||
	    sd_bus_get_unique_name(self->fBus->Get(), &unique) < 0 || unique == nullptr) {
		// A connection the bus did not let in cannot be shown.
		self->fOwner->ItemRegistered(self->fId, false);
		return 0;
	}
	// From here on Register() sends at once; a watcher named earlier is served by the next line.
	self->fBusName = unique;
	self->_SendRegistration();
	return 0;
}

int StatusNotifierItem::_RegisterAnswered(sd_bus_message* reply, void* data, sd_bus_error*)
{
	StatusNotifierItem* self = Self(data);
	// Cleared before the owner is told: if the owner registers again from within ItemRegistered(),
	// a later reset would cancel that new call. A timeout arrives as a method error too and counts
	// as not registered.
	self->fRegisterCall.Reset();
	self->fOwner->ItemRegistered(self->fId, !sd_bus_message_is_method_error(reply, nullptr));
	return 0;
}

// #pragma mark - the icon

void StatusNotifierItem::SetPixels(const ViewPixels& pixels)
{
	// An unchanged drawing sends no signal, which spares panels from reading all the images again.
	if (pixels == fPixels)
		return;
	fPixels = pixels;
	// Rebuilt before the signal, as a panel answers NewIcon by reading IconPixmap. A view that
	// MakeIconPixmaps() turns down leaves the list empty.
	fIcons = MakeIconPixmaps(fPixels);
	sd_bus_emit_signal(fBus->Get(), kItemPath, kItemInterface, "NewIcon", nullptr);
}

int StatusNotifierItem::_AppendIcons(sd_bus_message* reply) const
{
	// After the first failure every later step is skipped and that error is returned. Without
	// icons the array is opened and closed again, which is a valid empty value.
	int result = sd_bus_message_open_container(reply, 'a', "(iiay)");
	for (const IconImage& icon : fIcons) {
		if (result >= 0)
			result = sd_bus_message_open_container(reply, 'r', "iiay");
		if (result >= 0)
			result = sd_bus_message_append(reply, "ii", icon.width, icon.height);
		// A 16 x 16 image goes out as 16, 16 and 1024 bytes.
		if (result >= 0)
			result = sd_bus_message_append_array(reply, 'y', icon.bytes.data(), icon.bytes.size());
		if (result >= 0)
			result = sd_bus_message_close_container(reply);
	}
	if (result >= 0)
		result = sd_bus_message_close_container(reply);
	return result;
}

// #pragma mark - the item's properties

int StatusNotifierItem::_GetString(sd_bus*, const char*, const char*, const char* property,
    sd_bus_message* reply, void* data, sd_bus_error*)
{
	StatusNotifierItem* self = Self(data);
	// The icon and movie names have no branch below and are answered with this empty string; a new
	// string property in the table would be too until it gets one.
	const char* value = "";
	if (strcmp(property, "Category") == 0)
		value = "ApplicationStatus";
	else if (strcmp(property, "Id") == 0)
		value = self->fName.String();
	else if (strcmp(property, "Title") == 0)
		value = self->fTitle.String();
	else if (strcmp(property, "Status") == 0)
		value = "Active";
	return sd_bus_message_append(reply, "s", value);
}

int StatusNotifierItem::_GetValue(sd_bus*, const char*, const char*, const char* property,
    sd_bus_message* reply, void*, sd_bus_error*)
{
	// Each branch must append exactly the type the table declares. The last return fits only the
	// two pixmap arrays, so a property of another type needs a branch of its own.
	if (strcmp(property, "WindowId") == 0)
		return sd_bus_message_append(reply, "i", 0);
	if (strcmp(property, "ItemIsMenu") == 0)
		return sd_bus_message_append(reply, "b", 0);
	if (strcmp(property, "Menu") == 0)
		return sd_bus_message_append(reply, "o", DbusMenu::kPath);
	// The overlay and attention icons: none.
	return sd_bus_message_append(reply, "a(iiay)", 0);
}

int StatusNotifierItem::_GetIconPixmap(sd_bus*, const char*, const char*, const char*,
    sd_bus_message* reply, void* data, sd_bus_error*)
{
	return Self(data)->_AppendIcons(reply);
}

int StatusNotifierItem::_GetToolTip(sd_bus*, const char*, const char*, const char*,
    sd_bus_message* reply, void* data, sd_bus_error*)
{
	StatusNotifierItem* self = Self(data);
	// Inside the struct, the 0 is the array's element count: no elements follow it, and the next
	// argument is already the title.
	int result = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
	if (result >= 0)
		result = sd_bus_message_append(reply, "sa(iiay)ss", "", 0, self->fTitle.String(), "");
	if (result >= 0)
		result = sd_bus_message_close_container(reply);
	return result;
}

// #pragma mark - the item's methods

// A click the panel passes on, with where it was: only the context menu
// opens at that place, the other buttons act as the view's own clicks do.
int StatusNotifierItem::_Clicked(sd_bus_message* call, void* data, uint32 buttons)
{
	StatusNotifierItem* self = Self(data);
	int32 x = 0;
	int32 y = 0;
	// A message that cannot be read returns the error to sd-bus, and the owner hears of no click.
	int result = sd_bus_message_read(call, "ii", &x, &y);
	if (result < 0)
		return result;
	ClickMenu menu = ClickMenu::kAsDrawn;
	BPoint at;
	// ContextMenu(0, 5) opens at that point, ContextMenu(0, 0) at the pointer. For the other
	// buttons `at` keeps its default and the panel's coordinates are dropped.
	if (buttons == B_SECONDARY_MOUSE_BUTTON) {
		// (0, 0) is what a panel passes when it does not know where it is.
		menu = x == 0 && y == 0 ? ClickMenu::kAtPointer : ClickMenu::kAt;
		at = BPoint(x, y);
	}
	// ItemClicked() returns nothing, so the reply says only that the click was passed on, not that
	// the view acted on it.
	self->fOwner->ItemClicked(self->fId, buttons, menu, at);
	return sd_bus_reply_method_return(call, nullptr);
}

int StatusNotifierItem::_Activate(sd_bus_message* call, void* data, sd_bus_error*)
{
	return _Clicked(call, data, B_PRIMARY_MOUSE_BUTTON);
}

int StatusNotifierItem::_SecondaryActivate(sd_bus_message* call, void* data, sd_bus_error*)
{
	// The protocol's secondary activation is the middle click; the secondary button belongs to
	// ContextMenu.
	return _Clicked(call, data, B_TERTIARY_MOUSE_BUTTON);
}

int StatusNotifierItem::_ContextMenu(sd_bus_message* call, void* data, sd_bus_error*)
{
	return _Clicked(call, data, B_SECONDARY_MOUSE_BUTTON);
}

int StatusNotifierItem::_Scroll(sd_bus_message* call, void*, sd_bus_error*)
{
	int32 delta = 0;
	const char* orientation = nullptr;
	int result = sd_bus_message_read(call, "is", &delta, &orientation);
	if (result < 0)
		return result;
	// The arguments are read but not used, and the owner is not told; the empty reply keeps the
	// panel's call from ending in an error.
	return sd_bus_reply_method_return(call, nullptr);
}

} // namespace platform::sni
