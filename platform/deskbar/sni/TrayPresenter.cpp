#include "TrayPresenter.h"

#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <InterfaceDefs.h>
#include <OS.h>

#include <support/MonotonicClock.h>

#include "Bus.h"
#include "Holders.h"
#include "StatusNotifierItem.h"

namespace platform::sni {

namespace {

constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// The arg0 match has the bus send just the changes of this one name, not those of each client that
// comes or goes.
constexpr const char* kOwnerRule =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.kde.StatusNotifierWatcher'";
// No sender is named here; _WatcherSignal() compares the sender with the current owner instead.
constexpr const char* kWatcherRule =
    "type='signal',interface='org.kde.StatusNotifierWatcher',path='/StatusNotifierWatcher'";

TrayPresenter* Self(void* data)
{
	return static_cast<TrayPresenter*>(data);
}

} // namespace

struct TrayPresenter::Callbacks {
	static int OwnerChanged(sd_bus_message* signal, void* data, sd_bus_error* error);
	static int OwnerAnswered(sd_bus_message* reply, void* data, sd_bus_error* error);
	static int WatcherSignal(sd_bus_message* signal, void* data, sd_bus_error* error);
	static int HostAnswered(sd_bus_message* reply, void* data, sd_bus_error* error);
	static int ListAnswered(sd_bus_message* reply, void* data, sd_bus_error* error);
};

std::unique_ptr<TrayPresenter> TrayPresenter::Create(PresenterDelegate* delegate, std::string* why)
{
	std::unique_ptr<dbus::Bus> bus = dbus::Bus::OpenSession(why);
	if (!bus)
		return nullptr;
	// The empty address stands for the session bus, and _OpenItemBus() reads it that way for the
	// items' own connections.
	std::unique_ptr<TrayPresenter> presenter(new TrayPresenter(delegate, std::move(bus), ""));
	if (presenter->_Watch() < 0) {
		*why = "cannot watch the session bus";
		return nullptr;
	}
	return presenter;
}

std::unique_ptr<TrayPresenter> TrayPresenter::Create(
    PresenterDelegate* delegate, const std::string& address, std::string* why)
{
	std::unique_ptr<dbus::Bus> bus = dbus::Bus::OpenAddress(address.c_str(), why);
	if (!bus)
		return nullptr;
	std::unique_ptr<TrayPresenter> presenter(new TrayPresenter(delegate, std::move(bus), address));
	if (presenter->_Watch() < 0) {
		*why = "cannot watch the bus";
		return nullptr;
	}
	return presenter;
}

TrayPresenter::TrayPresenter(
    PresenterDelegate* delegate, std::unique_ptr<dbus::Bus> bus, std::string address)
    : fDelegate(delegate), fBus(std::move(bus)), fAddress(std::move(address))
{
	// On failure this is -1, and each use tests for it; the inbox then waits until something else
	// wakes the loop.
	fWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

TrayPresenter::~TrayPresenter()
{
	// The items go first, each with its connection; the slots go after
	// this, before the bus.
	fItems.clear();
	if (fWake >= 0)
		close(fWake);
}

// #pragma mark - the loop

void TrayPresenter::PollFds(std::vector<pollfd>* fds) const
{
	// The wake descriptor is polled even when the bus is dead, so that a write to it is still
	// drained by Dispatch().
	if (fWake >= 0)
		fds->push_back({fWake, POLLIN, 0});
	if (fDead)
		return;
	fds->push_back({fBus->Fd(), fBus->Events(), 0});
	for (const auto& [id, entry] : fItems)
		fds->push_back({entry.item->GetBus().Fd(), entry.item->GetBus().Events(), 0});
}

int TrayPresenter::Timeout() const
{
	if (fDead)
		return -1;
	int timeout = fBus->Timeout();
	auto sooner = [&timeout](int wait) {
		if (wait >= 0 && (timeout < 0 || wait < timeout))
			timeout = wait;
	};
	bigtime_t now = MonotonicNow();
	if (!fOwnerKnown)
		sooner(PollTimeout(fFirstAnswerBy, now));
	for (const auto& [id, entry] : fItems) {
		sooner(entry.item->GetBus().Timeout());
		sooner(PollTimeout(entry.item->NextDeadline(), now));
	}
	// The watcher's list is due (on the platform's clock, which a test
	// moves) while no question about it is out.
	if (fListReadable && !fListCall && !fWatcher.empty()) {
		bigtime_t platformNow = system_time();
		for (const auto& [id, entry] : fItems) {
			if (_Awaited(entry))
				sooner(PollTimeout(entry.listBy, platformNow));
		}
	}
	return timeout;
}

void TrayPresenter::Dispatch()
{
	uint64_t count = 0;
	if (fWake >= 0 && read(fWake, &count, sizeof(count)) < 0) {
		// Nothing was written: nothing to take.
	}
	_TakeInbox();
	if (fDead)
		return;
	if (!fBus->Process()) {
		// The bus itself went: nothing is shown on it any more.
		fprintf(stderr, "bdeskbar-host: the session bus went away\n");
		fDead = true;
		fItems.clear();
		fWatcher.clear();
		_Tell(Shown::kNo);
		return;
	}
	bigtime_t now = MonotonicNow();
	// A bus that took the connection but does not answer at all (not even
	// to let us in, which no call's timeout covers): no watcher, for now.
	if (!fOwnerKnown && now >= fFirstAnswerBy)
		_WatcherIs("");
	std::vector<int32> lost;
	for (auto& [id, entry] : fItems) {
		if (!entry.item->GetBus().Process())
			lost.push_back(id);
		else
			entry.item->Expire(now);
	}
	for (int32 id : lost) {
		fItems.erase(id);
		fRegistrationFailed = true;
	}
	if (!lost.empty())
		_Decide();
	if (_ListDue(system_time()))
		_AskList();
}

void TrayPresenter::_TakeInbox()
{
	std::map<int32, ViewPixels> pixels;
	std::vector<MenuNews> menus;
	{
		// Swapping keeps the lock short; the items do their bus work after it is released, so a
		// drawing view does not wait for that. News for an id that has no item is dropped.
		std::lock_guard<std::mutex> lock(fInboxLock);
		pixels.swap(fInboxPixels);
		menus.swap(fInboxMenus);
	}
	for (auto& [id, view] : pixels) {
		auto found = fItems.find(id);
		if (found != fItems.end())
			found->second.item->SetPixels(view);
	}
	for (MenuNews& news : menus) {
		auto found = fItems.find(news.id);
		if (found != fItems.end())
			found->second.item->SetMenu(news.items, news.opened);
	}
}

void TrayPresenter::SetPixels(int32 id, ViewPixels pixels)
{
	{
		std::lock_guard<std::mutex> lock(fInboxLock);
		fInboxPixels[id] = std::move(pixels);
	}
	_Wake();
}

void TrayPresenter::SetMenu(int32 id, std::vector<PresentedMenuItem> items, bool opened)
{
	{
		std::lock_guard<std::mutex> lock(fInboxLock);
		fInboxMenus.push_back({id, std::move(items), opened});
	}
	_Wake();
}

// Wakes the owner's loop, which takes the inbox in Dispatch().
void TrayPresenter::_Wake()
{
	uint64_t one = 1;
	if (fWake >= 0 && write(fWake, &one, sizeof(one)) < 0) {
		// The counter is full: the loop is woken already.
	}
}

// #pragma mark - items

std::unique_ptr<dbus::Bus> TrayPresenter::_OpenItemBus(std::string* why) const
{
	if (fAddress.empty())
		return dbus::Bus::OpenSession(why);
	return dbus::Bus::OpenAddress(fAddress.c_str(), why);
}

void TrayPresenter::AddItem(int32 id, const BString& name, const BString& title)
{
	if (fDead || fItems.count(id) > 0)
		return;
	std::string why;
	std::unique_ptr<StatusNotifierItem> item;
	if (static_cast<int32>(fItems.size()) < kMaxItems) {
		std::unique_ptr<dbus::Bus> bus = _OpenItemBus(&why);
		if (bus)
			item = StatusNotifierItem::Create(id, name, title, this, std::move(bus), &why);
	} else {
		why = "too many items";
	}
	if (!item) {
		fprintf(stderr, "bdeskbar-host: item \"%s\" is not offered on the bus: %s\n", name.String(),
		    why.c_str());
		fRegistrationFailed = true;
		_Decide();
		return;
	}
	Entry& entry = fItems[id];
	entry.item = std::move(item);
	entry.title = title;
	if (!fWatcher.empty() && fHostRegistered)
		_Register(entry);
	// The panel will ask for the menu soon: have it ready.
	fDelegate->ItemClicked(id, B_SECONDARY_MOUSE_BUTTON, ClickMenu::kCapture, BPoint());
}

void TrayPresenter::RemoveItem(int32 id)
{
	fItems.erase(id);
	std::lock_guard<std::mutex> lock(fInboxLock);
	// Otherwise a new item given the same id before the next Dispatch() would start with the old
	// one's pixels.
	fInboxPixels.erase(id);
}

void TrayPresenter::ItemClicked(int32 id, uint32 buttons, ClickMenu menu, BPoint at)
{
	fDelegate->ItemClicked(id, buttons, menu, at);
}

void TrayPresenter::ItemRegistered(int32 id, bool registered)
{
	auto found = fItems.find(id);
	if (found == fItems.end())
		return;
	found->second.answer = registered ? Answer::kTaken : Answer::kRefused;
	// Whatever the answer, the list says whether the watcher holds it.
	_AskList();
	_Decide();
}

// #pragma mark - the watcher

int TrayPresenter::_Watch()
{
	sd_bus* bus = fBus->Get();
	int result = sd_bus_add_match_async(
	    bus, fOwnerMatch.Put(), kOwnerRule, Callbacks::OwnerChanged, nullptr, this);
	if (result >= 0)
		result = sd_bus_add_match_async(
		    bus, fWatcherMatch.Put(), kWatcherRule, Callbacks::WatcherSignal, nullptr, this);
	if (result >= 0) {
		fFirstAnswerBy = MonotonicNow() + static_cast<bigtime_t>(dbus::kCallTimeout);
		_AskOwner();
	}
	return result;
}

void TrayPresenter::_AskOwner()
{
	fOwnerCall.Reset();
	dbus::Message call;
	int result = sd_bus_message_new_method_call(fBus->Get(), call.Put(), "org.freedesktop.DBus",
	    "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner");
	if (result >= 0)
		result = sd_bus_message_append(call.Get(), "s", kWatcherName);
	if (result >= 0)
		result = sd_bus_call_async(fBus->Get(), fOwnerCall.Put(), call.Get(),
		    Callbacks::OwnerAnswered, this, dbus::kCallTimeout);
	if (result < 0)
		_WatcherIs("");
}

int TrayPresenter::Callbacks::OwnerAnswered(sd_bus_message* reply, void* data, sd_bus_error*)
{
	TrayPresenter* self = Self(data);
	self->fOwnerCall.Reset();
	const char* owner = nullptr;
	if (sd_bus_message_is_method_error(reply, nullptr) ||
	    sd_bus_message_read(reply, "s", &owner) < 0 || owner == nullptr)
		owner = "";
	self->_WatcherIs(owner);
	return 0;
}

int TrayPresenter::Callbacks::OwnerChanged(sd_bus_message* signal, void* data, sd_bus_error*)
{
	TrayPresenter* self = Self(data);
	const char* name = nullptr;
	const char* before = nullptr;
	const char* after = nullptr;
	if (sd_bus_message_read(signal, "sss", &name, &before, &after) < 0 ||
	    strcmp(name, kWatcherName) != 0)
		return 0;
	// This answer is newer than any question still out.
	self->fOwnerCall.Reset();
	self->_WatcherIs(after);
	return 0;
}

void TrayPresenter::_WatcherIs(const std::string& owner)
{
	if (fOwnerKnown && owner == fWatcher)
		return;
	fOwnerKnown = true;
	fWatcher = owner;
	fHostKnown = false;
	fHostRegistered = false;
	fRegistrationFailed = false;
	fHostCall.Reset();
	fListCall.Reset();
	fListAgain = false;
	fListReadable = true;
	for (auto& [id, entry] : fItems) {
		entry.answer = Answer::kNone;
		entry.listed = false;
		entry.sent = 0;
		entry.listBy = B_INFINITE_TIMEOUT;
		entry.givenUp = false;
		entry.item->Unregistered();
	}
	if (fWatcher.empty()) {
		_Decide();
		return;
	}
	_AskHost();
}

void TrayPresenter::_AskHost()
{
	fHostCall.Reset();
	dbus::Message call;
	int result = sd_bus_message_new_method_call(fBus->Get(), call.Put(), fWatcher.c_str(),
	    kWatcherPath, "org.freedesktop.DBus.Properties", "Get");
	if (result >= 0)
		result =
		    sd_bus_message_append(call.Get(), "ss", kWatcherName, "IsStatusNotifierHostRegistered");
	if (result >= 0)
		result = sd_bus_call_async(fBus->Get(), fHostCall.Put(), call.Get(),
		    Callbacks::HostAnswered, this, dbus::kCallTimeout);
	if (result < 0)
		_HostIs(false);
}

int TrayPresenter::Callbacks::HostAnswered(sd_bus_message* reply, void* data, sd_bus_error*)
{
	TrayPresenter* self = Self(data);
	self->fHostCall.Reset();
	int registered = 0;
	if (sd_bus_message_is_method_error(reply, nullptr) ||
	    sd_bus_message_read(reply, "v", "b", &registered) < 0)
		registered = 0;
	self->_HostIs(registered != 0);
	return 0;
}

int TrayPresenter::Callbacks::WatcherSignal(sd_bus_message* signal, void* data, sd_bus_error*)
{
	TrayPresenter* self = Self(data);
	// Only the watcher speaks for the watcher.
	const char* sender = sd_bus_message_get_sender(signal);
	if (sender == nullptr || self->fWatcher.empty() || self->fWatcher != sender)
		return 0;
	const char* member = sd_bus_message_get_member(signal);
	if (member == nullptr)
		return 0;
	if (strcmp(member, "StatusNotifierHostRegistered") == 0)
		self->_HostIs(true);
	else if (strcmp(member, "StatusNotifierHostUnregistered") == 0)
		self->_AskHost();
	else if (strcmp(member, "StatusNotifierItemRegistered") == 0 ||
	         strcmp(member, "StatusNotifierItemUnregistered") == 0)
		self->_AskList();
	return 0;
}

void TrayPresenter::_HostIs(bool registered)
{
	// Just the step from no host to a host registers the items; when a second host arrives, or a
	// repeated question is again answered yes, registrations stay as they are.
	bool was = fHostKnown && fHostRegistered;
	fHostKnown = true;
	fHostRegistered = registered;
	if (registered && !was) {
		fRegistrationFailed = false;
		_RegisterAll();
	}
	_Decide();
}

void TrayPresenter::_RegisterAll()
{
	for (auto& [id, entry] : fItems) {
		entry.listed = false;
		entry.sent = 0;
		entry.givenUp = false;
		_Register(entry);
	}
}

void TrayPresenter::_Register(Entry& entry)
{
	entry.sent++;
	entry.answer = Answer::kWaiting;
	entry.listBy = system_time() + kListedWithin;
	entry.item->Register(fWatcher);
}

// #pragma mark - the watcher's list

bool TrayPresenter::Names(const std::string& entry, const std::string& name)
{
	if (name.empty() || entry.compare(0, name.size(), name) != 0)
		return false;
	return entry.size() == name.size() || entry[name.size()] == '/' || entry[name.size()] == '@';
}

void TrayPresenter::_AskList()
{
	if (fWatcher.empty())
		return;
	if (fListCall) {
		// The answer on its way may be older than the news: ask again then.
		fListAgain = true;
		return;
	}
	dbus::Message call;
	int result = sd_bus_message_new_method_call(fBus->Get(), call.Put(), fWatcher.c_str(),
	    kWatcherPath, "org.freedesktop.DBus.Properties", "Get");
	if (result >= 0)
		result =
		    sd_bus_message_append(call.Get(), "ss", kWatcherName, "RegisteredStatusNotifierItems");
	if (result >= 0)
		result = sd_bus_call_async(fBus->Get(), fListCall.Put(), call.Get(),
		    Callbacks::ListAnswered, this, dbus::kCallTimeout);
	if (result < 0)
		_Listed(nullptr);
}

int TrayPresenter::Callbacks::ListAnswered(sd_bus_message* reply, void* data, sd_bus_error*)
{
	TrayPresenter* self = Self(data);
	self->fListCall.Reset();
	std::vector<std::string> list;
	bool read = !sd_bus_message_is_method_error(reply, nullptr) &&
	            sd_bus_message_enter_container(reply, 'v', "as") > 0 &&
	            sd_bus_message_enter_container(reply, 'a', "s") > 0;
	const char* entry = nullptr;
	// A bound on what is read: far more than any panel holds.
	while (read && list.size() < 4096 && sd_bus_message_read(reply, "s", &entry) > 0)
		list.emplace_back(entry);
	self->_Listed(read ? &list : nullptr);
	if (self->fListAgain) {
		self->fListAgain = false;
		self->_AskList();
	}
	return 0;
}

// The watcher's list as it is now; null when it could not be read, and the
// watcher's answers count instead.
void TrayPresenter::_Listed(const std::vector<std::string>* list)
{
	fListReadable = list != nullptr;
	bigtime_t now = system_time();
	for (auto& [id, entry] : fItems) {
		bool listed = false;
		for (size_t i = 0; list != nullptr && i < list->size() && !listed; i++)
			listed = Names((*list)[i], entry.item->BusName());
		if (entry.listed && !listed) {
			// Dropped after it was taken: as if registered just now.
			entry.sent = 1;
			entry.listBy = now + kListedWithin;
		}
		entry.listed = listed;
		if (listed) {
			entry.sent = 0;
			entry.givenUp = false;
		}
	}
	_CheckListed();
	_Decide();
}

// Items whose time to be listed has passed: registered once more, or
// shown another way once their registrations are spent.
void TrayPresenter::_CheckListed()
{
	if (!fListReadable)
		return;
	bigtime_t now = system_time();
	for (auto& [id, entry] : fItems) {
		if (!_Awaited(entry) || now < entry.listBy)
			continue;
		if (entry.sent < kRegistrations)
			_Register(entry);
		else
			entry.givenUp = true;
	}
}

// Whether an item's time to be listed has passed with no question out.
bool TrayPresenter::_ListDue(bigtime_t now) const
{
	if (!fListReadable || fListCall || fWatcher.empty())
		return false;
	for (const auto& [id, entry] : fItems) {
		if (_Awaited(entry) && now >= entry.listBy)
			return true;
	}
	return false;
}

// An item whose registration was answered and that is still to be listed.
bool TrayPresenter::_Awaited(const Entry& entry)
{
	return entry.answer != Answer::kNone && entry.answer != Answer::kWaiting && !entry.listed &&
	       !entry.givenUp;
}

// #pragma mark - the decision

// Shown on the bus once a watcher with a host lists every item (or took
// them, when its list cannot be read); not shown as soon as anything says
// otherwise: no watcher or host, an item that could not be offered, a
// registration refused or unanswered, an item not listed after its last
// registration. While a question is out the last answer stands (at start:
// undecided, for at most a call's timeout).
void TrayPresenter::_Decide()
{
	if (!fOwnerKnown)
		return;
	if (fWatcher.empty() || (fHostKnown && !fHostRegistered) || fRegistrationFailed) {
		_Tell(Shown::kNo);
		return;
	}
	if (!fHostKnown || fItems.empty())
		return;
	bool allShown = true;
	const Entry* unlisted = nullptr;
	bool refused = false;
	for (const auto& [id, entry] : fItems) {
		bool shown = fListReadable ? entry.listed : entry.answer == Answer::kTaken;
		allShown = allShown && shown;
		if (!shown && entry.answer == Answer::kRefused)
			refused = true;
		if (!shown && entry.givenUp && unlisted == nullptr)
			unlisted = &entry;
	}
	if (allShown)
		_Tell(Shown::kYes);
	else if (unlisted != nullptr)
		_Tell(Shown::kNo, std::string("the watcher does not list \"") + unlisted->title.String() +
		                      "\" after " + std::to_string(kRegistrations) + " registrations");
	else if (refused)
		_Tell(Shown::kNo);
}

void TrayPresenter::_Tell(Shown shown, const std::string& why)
{
	if (shown == fShown)
		return;
	fShown = shown;
	fDelegate->ShownOnBus(shown == Shown::kYes, why);
}

} // namespace platform::sni
