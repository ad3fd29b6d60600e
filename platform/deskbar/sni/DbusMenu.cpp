/*
 * Serves a menu over D-Bus from a copy of its rows, fMenu, and passes clicks on to those rows. A
 * question that needs the view's current menu is parked in fPending by _Wait(), which has fWanted
 * called; SetMenu() brings the rows, raises fRevision if they look different and answers what
 * waits. If it does not come in time, Expire() answers from the old copy, so its caller has to run
 * it by NextDeadline(). Item ids are row positions plus one, and so hold only for the current
 * copy. No lock guards this state: calls must not overlap.
 */
#include "DbusMenu.h"

#include <cstring>

#include <OS.h>

#include <support/MonotonicClock.h>

#include "Reply.h"

namespace platform::sni {

namespace {

constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
// Bounds on what a caller may ask for at once.
constexpr int32 kMaxNames = 64;
constexpr int32 kMaxIds = 256;

DbusMenu* Self(void* data)
{
	return static_cast<DbusMenu*>(data);
}

// An empty list means no filter: a caller that names no property gets each one the item has.
bool Wanted(const std::vector<std::string>& names, const char* name)
{
	if (names.empty())
		return true;
	for (const std::string& wanted : names) {
		if (wanted == name)
			return true;
	}
	return false;
}

// Reads an "as" argument, with a bound on its length.
int ReadNames(sd_bus_message* call, std::vector<std::string>* names)
{
	int result = sd_bus_message_enter_container(call, 'a', "s");
	if (result < 0)
		return result;
	const char* name = nullptr;
	while ((result = sd_bus_message_read(call, "s", &name)) > 0) {
		// Checked before the push, so 64 names pass and a 65th ends the call with -E2BIG. The read
		// gives 0 at the end of the array.
		if (names->size() >= static_cast<size_t>(kMaxNames))
			return -E2BIG;
		names->push_back(name);
	}
	if (result < 0)
		return result;
	return sd_bus_message_exit_container(call);
}

// Works as ReadNames() does, for up to 256 ids. Reading moves the message on, so a second reader
// of the same call must rewind it first.
int ReadIds(sd_bus_message* call, std::vector<int32>* ids)
{
	int result = sd_bus_message_enter_container(call, 'a', "i");
	if (result < 0)
		return result;
	int32 id = 0;
	while ((result = sd_bus_message_read(call, "i", &id)) > 0) {
		if (ids->size() >= static_cast<size_t>(kMaxIds))
			return -E2BIG;
		ids->push_back(id);
	}
	if (result < 0)
		return result;
	return sd_bus_message_exit_container(call);
}

// One property of a menu item, as an entry of its a{sv}.
int AppendString(sd_bus_message* reply, const char* name, const char* value)
{
	return sd_bus_message_append(reply, "{sv}", name, "s", value);
}

int AppendBool(sd_bus_message* reply, const char* name, bool value)
{
	return sd_bus_message_append(reply, "{sv}", name, "b", static_cast<int>(value));
}

int AppendInt(sd_bus_message* reply, const char* name, int32 value)
{
	return sd_bus_message_append(reply, "{sv}", name, "i", value);
}

// Compares what a client is shown. A row that differs in something else counts as the same, so
// that clients are not told to fetch the layout again.
bool SameMenu(const std::vector<PresentedMenuItem>& a, const std::vector<PresentedMenuItem>& b)
{
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); i++) {
		if (a[i].label != b[i].label || a[i].separator != b[i].separator ||
		    a[i].enabled != b[i].enabled || a[i].marked != b[i].marked)
			return false;
	}
	return true;
}

} // namespace

// A single underscore marks the access key in a dbusmenu label, so it is doubled to show as
// itself: "a_b" becomes "a__b". A null label gives an empty string.
BString EscapeMenuLabel(const char* label)
{
	BString escaped;
	for (const char* c = label; c != nullptr && *c != '\0'; c++) {
		if (*c == '_')
			escaped += '_';
		escaped += *c;
	}
	return escaped;
}

DbusMenu::DbusMenu(sd_bus* bus, std::function<void()> wanted)
    : fBus(bus), fWanted(std::move(wanted))
{
}

int DbusMenu::Export()
{
	// Static because sd-bus keeps a pointer to the table, not a copy. The object goes along as the
	// user data that Self() turns back, so it must neither move nor go while it is registered.
	static const sd_bus_vtable kTable[] = {
	    SD_BUS_VTABLE_START(0),
	    SD_BUS_PROPERTY("Version", "u", _GetValue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	    SD_BUS_PROPERTY("TextDirection", "s", _GetValue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	    SD_BUS_PROPERTY("Status", "s", _GetValue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	    SD_BUS_PROPERTY("IconThemePath", "as", _GetValue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", _GetLayout, SD_BUS_VTABLE_UNPRIVILEGED),
	    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", _GetGroupProperties,
	        SD_BUS_VTABLE_UNPRIVILEGED),
	    SD_BUS_METHOD("GetProperty", "is", "v", _GetProperty, SD_BUS_VTABLE_UNPRIVILEGED),
	    SD_BUS_METHOD("Event", "isvu", "", _Event, SD_BUS_VTABLE_UNPRIVILEGED),
	    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", _EventGroup, SD_BUS_VTABLE_UNPRIVILEGED),
	    SD_BUS_METHOD("AboutToShow", "i", "b", _AboutToShow, SD_BUS_VTABLE_UNPRIVILEGED),
	    SD_BUS_METHOD(
	        "AboutToShowGroup", "ai", "aiai", _AboutToShowGroup, SD_BUS_VTABLE_UNPRIVILEGED),
	    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
	    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
	    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
	    SD_BUS_VTABLE_END,
	};
	return sd_bus_add_object_vtable(fBus, fSlot.Put(), kPath, kInterface, kTable, this);
}

// #pragma mark - the view's menu

void DbusMenu::SetMenu(const std::vector<PresentedMenuItem>& items, bool opened)
{
	// The request to the view is settled, even when the menu was not opened, so the next question
	// that waits asks again.
	fAsked = false;
	// Compared before fMenu is overwritten. The first menu counts as a change even when it is
	// empty, as fKnown is still false.
	bool changed = opened && (!fKnown || !SameMenu(items, fMenu));
	if (opened) {
		// Taken even with the same rows: the messages and targets of the
		// latest are the ones a click sends.
		fMenu = items;
		fKnown = true;
	}
	// Raised before the answers go out: a question asked at revision 4 now finds 5, so an
	// AboutToShow reply says true and a layout reply carries 5.
	if (changed)
		fRevision++;
	_AnswerAll();
	// Sent after the replies. Parent 0 is the root, so clients take the whole tree as changed.
	if (changed)
		sd_bus_emit_signal(fBus, kPath, kInterface, "LayoutUpdated", "ui", fRevision, 0);
}

// A question that waits for the view's menu, answered by SetMenu() or, at
// the latest, by Expire().
int DbusMenu::_Wait(sd_bus_message* call, Pending::Kind kind)
{
	Pending pending;
	pending.call = dbus::Message::Ref(call);
	pending.kind = kind;
	pending.deadline = MonotonicNow() + kWait;
	pending.revision = fRevision;
	// Queued before the view is asked, so that a fWanted that leads straight to SetMenu() finds
	// the question and answers it.
	fPending.push_back(std::move(pending));
	_AskForMenu();
	// A positive result tells sd-bus that the call is handled; the reply follows later.
	return 1;
}

void DbusMenu::_AskForMenu()
{
	if (fAsked)
		return;
	// Set before the call: should fWanted() lead straight to SetMenu(), the flag cleared there
	// must not be set again afterwards.
	fAsked = true;
	fWanted();
}

void DbusMenu::_AnswerAll()
{
	// Swapped out first, so that fPending is empty while the replies go out and a question is not
	// answered twice.
	std::vector<Pending> pending;
	pending.swap(fPending);
	for (Pending& one : pending)
		_Answer(one);
}

void DbusMenu::_Answer(Pending& pending)
{
	bool changed = fRevision != pending.revision;
	switch (pending.kind) {
		case Pending::kLayout:
			_ReplyLayout(pending.call.Get());
			break;
		case Pending::kAboutToShow:
			_ReplyAboutToShow(pending.call.Get(), changed);
			break;
		case Pending::kAboutToShowGroup:
			_ReplyAboutToShowGroup(pending.call.Get(), changed);
			break;
	}
	pending.call.Reset();
}

bigtime_t DbusMenu::NextDeadline() const
{
	bigtime_t next = B_INFINITE_TIMEOUT;
	for (const Pending& pending : fPending) {
		if (pending.deadline < next)
			next = pending.deadline;
	}
	return next;
}

void DbusMenu::Expire(bigtime_t now)
{
	// The view did not answer in time (its thread is busy, or input is
	// blocked by a modal window): the menu as it was known.
	if (NextDeadline() > now)
		return;
	// One overdue question has the later ones answered too, as they wait for the same request to
	// the view. If no menu was ever seen, a layout reply shows a root without rows; fKnown stays
	// false, so the next GetLayout waits again.
	fAsked = false;
	_AnswerAll();
}

// With 3 rows the ids 0 to 3 are valid, and the root is valid even without rows. Check this before
// id - 1 is used as an index.
bool DbusMenu::_ValidId(int32 id) const
{
	return id >= 0 && static_cast<size_t>(id) <= fMenu.size();
}

// Item ids: 0 is the root, 1 ... n the menu's rows in order.
int DbusMenu::_AppendProperties(
    sd_bus_message* reply, int32 id, const std::vector<std::string>& names) const
{
	// The id must be valid, as fMenu is indexed unchecked below. After a failed append the later
	// steps are skipped and the error is returned, with the reply left half built.
	int result = sd_bus_message_open_container(reply, 'a', "{sv}");
	if (id == 0) {
		if (result >= 0 && Wanted(names, "children-display"))
			result = AppendString(reply, "children-display", "submenu");
	} else {
		const PresentedMenuItem& item = fMenu[static_cast<size_t>(id - 1)];
		if (item.separator) {
			if (result >= 0 && Wanted(names, "type"))
				result = AppendString(reply, "type", "separator");
		} else {
			if (result >= 0 && Wanted(names, "label"))
				result =
				    AppendString(reply, "label", EscapeMenuLabel(item.label.String()).String());
			if (result >= 0 && Wanted(names, "enabled"))
				result = AppendBool(reply, "enabled", item.enabled);
			// A marked row "Mute" gets label, enabled, toggle-type, toggle-state 1 and visible; an
			// unmarked one has no toggle properties at all.
			if (result >= 0 && item.marked && Wanted(names, "toggle-type"))
				result = AppendString(reply, "toggle-type", "checkmark");
			if (result >= 0 && item.marked && Wanted(names, "toggle-state"))
				result = AppendInt(reply, "toggle-state", 1);
		}
		if (result >= 0 && Wanted(names, "visible"))
			result = AppendBool(reply, "visible", true);
	}
	if (result >= 0)
		result = sd_bus_message_close_container(reply);
	return result;
}

// Writes one struct of id, properties and children. It calls itself one level deep at most, since
// rows have ids above 0 and therefore an empty array of children.
int DbusMenu::_AppendNode(
    sd_bus_message* reply, int32 id, int32 depth, const std::vector<std::string>& names) const
{
	int result = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
	if (result >= 0)
		result = sd_bus_message_append(reply, "i", id);
	if (result >= 0)
		result = _AppendProperties(reply, id, names);
	if (result >= 0)
		result = sd_bus_message_open_container(reply, 'a', "v");
	// Only the root has children; depth 0 asks for none, -1 (any negative
	// depth, the most negative too) for all.
	if (id == 0 && depth != 0) {
		// Depth 2 becomes 1, and 1 becomes 0. A negative depth gives -1 rather than depth - 1,
		// which would overflow for the smallest int32.
		const int32 below = depth > 0 ? depth - 1 : -1;
		for (size_t i = 0; i < fMenu.size() && result >= 0; i++) {
			result = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
			if (result >= 0)
				result = _AppendNode(reply, static_cast<int32>(i + 1), below, names);
			if (result >= 0)
				result = sd_bus_message_close_container(reply);
		}
	}
	if (result >= 0)
		result = sd_bus_message_close_container(reply);
	if (result >= 0)
		result = sd_bus_message_close_container(reply);
	return result;
}

int DbusMenu::_ReplyLayout(sd_bus_message* call)
{
	sd_bus_message_rewind(call, 1);
	int32 parent = 0;
	int32 depth = -1;
	std::vector<std::string> names;
	int result = sd_bus_message_read(call, "ii", &parent, &depth);
	if (result >= 0)
		result = ReadNames(call, &names);
	// Errors are sent as replies, not returned: when the answer comes from SetMenu() or Expire(),
	// no sd-bus handler is running that would turn a negative result into one.
	if (result < 0)
		return sd_bus_reply_method_errno(call, -result, nullptr);
	if (!_ValidId(parent))
		return sd_bus_reply_method_errorf(call, kInvalidArgs, "no menu item %d", parent);
	return dbus::SendReply(call, [&](sd_bus_message* reply) {
		int appended = sd_bus_message_append(reply, "u", fRevision);
		if (appended >= 0)
			appended = _AppendNode(reply, parent, depth, names);
		return appended;
	});
}

int DbusMenu::_ReplyAboutToShow(sd_bus_message* call, bool changed)
{
	return sd_bus_reply_method_return(call, "b", static_cast<int>(changed));
}

int DbusMenu::_ReplyAboutToShowGroup(sd_bus_message* call, bool changed)
{
	// _AboutToShowGroup() has read the ids once already; without the rewind ReadIds() would start
	// behind them.
	sd_bus_message_rewind(call, 1);
	std::vector<int32> ids;
	int result = ReadIds(call, &ids);
	if (result < 0)
		return sd_bus_reply_method_errno(call, -result, nullptr);
	std::vector<int32> updates;
	std::vector<int32> errors;
	// With 3 rows, a changed menu and the ids 0, 2 and 9, updates gets 0 and errors gets 9. Id 2
	// goes into neither, as a row has no submenu of its own.
	for (int32 id : ids) {
		if (!_ValidId(id))
			errors.push_back(id);
		else if (id == 0 && changed)
			updates.push_back(id);
	}
	return dbus::SendReply(call, [&](sd_bus_message* reply) {
		int appended = sd_bus_message_append_array(reply, 'i', updates.data(), updates.size() * 4);
		if (appended >= 0)
			appended = sd_bus_message_append_array(reply, 'i', errors.data(), errors.size() * 4);
		return appended;
	});
}

int DbusMenu::_GetValue(sd_bus*, const char*, const char*, const char* property,
    sd_bus_message* reply, void*, sd_bus_error*)
{
	if (strcmp(property, "Version") == 0)
		return sd_bus_message_append(reply, "u", 3);
	if (strcmp(property, "TextDirection") == 0)
		return sd_bus_message_append(reply, "s", "ltr");
	if (strcmp(property, "Status") == 0)
		return sd_bus_message_append(reply, "s", "normal");
	return sd_bus_message_append(reply, "as", 0);
}

int DbusMenu::_GetLayout(sd_bus_message* call, void* data, sd_bus_error*)
{
	DbusMenu* self = Self(data);
	// Once a menu has been seen, the copy is sent without asking the view; AboutToShow for the
	// root is what brings a fresh one.
	if (self->fKnown)
		return self->_ReplyLayout(call);
	// Not seen yet: the answer waits for the view, with a bound.
	if (self->fPending.size() >= kMaxPending)
		return sd_bus_reply_method_errorf(
		    call, "org.freedesktop.DBus.Error.LimitsExceeded", "too many questions at once");
	return self->_Wait(call, Pending::kLayout);
}

int DbusMenu::_GetGroupProperties(sd_bus_message* call, void* data, sd_bus_error*)
{
	DbusMenu* self = Self(data);
	std::vector<int32> ids;
	std::vector<std::string> names;
	int result = ReadIds(call, &ids);
	if (result >= 0)
		result = ReadNames(call, &names);
	if (result < 0)
		return result;
	result = dbus::SendReply(call, [&](sd_bus_message* reply) {
		int appended = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
		for (int32 id : ids) {
			// Unknown ids are left out, as dbusmenu's own servers do.
			if (!self->_ValidId(id))
				continue;
			if (appended >= 0)
				appended = sd_bus_message_open_container(reply, 'r', "ia{sv}");
			if (appended >= 0)
				appended = sd_bus_message_append(reply, "i", id);
			if (appended >= 0)
				appended = self->_AppendProperties(reply, id, names);
			if (appended >= 0)
				appended = sd_bus_message_close_container(reply);
		}
		if (appended >= 0)
			appended = sd_bus_message_close_container(reply);
		return appended;
	});
	return result < 0 ? result : 1;
}

int DbusMenu::_GetProperty(sd_bus_message* call, void* data, sd_bus_error* error)
{
	DbusMenu* self = Self(data);
	int32 id = 0;
	const char* name = nullptr;
	int result = sd_bus_message_read(call, "is", &id, &name);
	if (result < 0)
		return result;
	if (!self->_ValidId(id))
		return sd_bus_error_setf(error, kInvalidArgs, "no menu item %d", id);
	// Null stands for the root, and the tests below tell by it which properties the item has.
	const PresentedMenuItem* item = id == 0 ? nullptr : &self->fMenu[static_cast<size_t>(id - 1)];
	if (strcmp(name, "label") == 0 && item != nullptr && !item->separator)
		return sd_bus_reply_method_return(
		    call, "v", "s", EscapeMenuLabel(item->label.String()).String());
	if (strcmp(name, "enabled") == 0 && item != nullptr && !item->separator)
		return sd_bus_reply_method_return(call, "v", "b", static_cast<int>(item->enabled));
	if (strcmp(name, "visible") == 0 && item != nullptr)
		return sd_bus_reply_method_return(call, "v", "b", 1);
	if (strcmp(name, "type") == 0 && item != nullptr && item->separator)
		return sd_bus_reply_method_return(call, "v", "s", "separator");
	if (strcmp(name, "children-display") == 0 && item == nullptr)
		return sd_bus_reply_method_return(call, "v", "s", "submenu");
	return sd_bus_error_setf(error, kInvalidArgs, "menu item %d has no property %s", id, name);
}

int DbusMenu::_Event(sd_bus_message* call, void* data, sd_bus_error* error)
{
	DbusMenu* self = Self(data);
	int32 id = 0;
	const char* event = nullptr;
	int result = sd_bus_message_read(call, "is", &id, &event);
	if (result >= 0)
		result = sd_bus_message_skip(call, "v");
	uint32 timestamp = 0;
	if (result >= 0)
		result = sd_bus_message_read(call, "u", &timestamp);
	if (result < 0)
		return result;
	// Past this check id - 1 is a valid index: id 3 chooses fMenu[2].
	if (id <= 0 || !self->_ValidId(id))
		return sd_bus_error_setf(error, kInvalidArgs, "no menu item %d", id);
	// Only a click chooses; hovering, opening and closing change nothing.
	if (strcmp(event, "clicked") == 0)
		InvokePresentedItem(self->fMenu[static_cast<size_t>(id - 1)], id - 1);
	return sd_bus_reply_method_return(call, nullptr);
}

int DbusMenu::_EventGroup(sd_bus_message* call, void* data, sd_bus_error*)
{
	DbusMenu* self = Self(data);
	int result = sd_bus_message_enter_container(call, 'a', "(isvu)");
	if (result < 0)
		return result;
	std::vector<int32> errors;
	// Clicks are gathered here and carried out after the reading, so that a malformed entry
	// further on fails the call before an item was chosen.
	std::vector<int32> clicked;
	for (int32 count = 0; count < kMaxIds; count++) {
		result = sd_bus_message_enter_container(call, 'r', "isvu");
		if (result == 0)
			break;
		if (result < 0)
			return result;
		int32 id = 0;
		const char* event = nullptr;
		uint32 timestamp = 0;
		result = sd_bus_message_read(call, "is", &id, &event);
		if (result >= 0)
			result = sd_bus_message_skip(call, "v");
		if (result >= 0)
			result = sd_bus_message_read(call, "u", &timestamp);
		if (result >= 0)
			result = sd_bus_message_exit_container(call);
		if (result < 0)
			return result;
		if (id <= 0 || !self->_ValidId(id))
			errors.push_back(id);
		else if (strcmp(event, "clicked") == 0)
			clicked.push_back(id);
	}
	for (int32 id : clicked)
		InvokePresentedItem(self->fMenu[static_cast<size_t>(id - 1)], id - 1);
	result = dbus::SendReply(call, [&](sd_bus_message* reply) {
		return sd_bus_message_append_array(reply, 'i', errors.data(), errors.size() * 4);
	});
	return result < 0 ? result : 1;
}

int DbusMenu::_AboutToShow(sd_bus_message* call, void* data, sd_bus_error* error)
{
	DbusMenu* self = Self(data);
	int32 id = 0;
	int result = sd_bus_message_read(call, "i", &id);
	if (result < 0)
		return result;
	if (!self->_ValidId(id))
		return sd_bus_error_setf(error, kInvalidArgs, "no menu item %d", id);
	// A row has no submenu that could have changed, so there is nothing to wait for.
	if (id != 0)
		return self->_ReplyAboutToShow(call, false);
	// The root is about to open: look at the view's menu afresh.
	if (self->fPending.size() >= kMaxPending)
		return self->_ReplyAboutToShow(call, false);
	return self->_Wait(call, Pending::kAboutToShow);
}

int DbusMenu::_AboutToShowGroup(sd_bus_message* call, void* data, sd_bus_error*)
{
	DbusMenu* self = Self(data);
	std::vector<int32> ids;
	int result = ReadIds(call, &ids);
	if (result < 0)
		return result;
	bool root = false;
	for (int32 id : ids)
		root = root || id == 0;
	// Only the root needs the view's answer; without it "unchanged" is reported at once, with
	// unknown ids still listed as errors. A full queue is answered in the same way, which keeps
	// fPending bounded.
	if (!root || self->fPending.size() >= kMaxPending)
		return self->_ReplyAboutToShowGroup(call, false);
	return self->_Wait(call, Pending::kAboutToShowGroup);
}

} // namespace platform::sni
