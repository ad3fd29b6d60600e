/*
 * Keeps two bus connections going from one loop: the session bus for the bridge's whole life, and
 * the accessibility bus from _Join() to _Leave(). The address asked for in _AskAddress() comes
 * back to Callbacks, which joins; the registry's answer to Embed then names the desktop. Windows'
 * threads leave their trees and closed windows in two lists under fLock and write to fWake, and
 * Dispatch() takes the lists on the loop's thread and hands them to the objects. When the
 * accessibility bus is lost, the bridge leaves it and asks for an address again.
 */
#include "AtspiBridge.h"

#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "AtspiKeys.h"
#include "AtspiObjects.h"
#include "Bus.h"
#include "Holders.h"

namespace platform::accessibility {

namespace {

constexpr const char* kBusName = "org.a11y.Bus";
constexpr const char* kBusPath = "/org/a11y/bus";
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";

} // namespace

// The handlers have the signature sd-bus wants and get the bridge as userdata. As a nested struct
// they may call its private methods.
struct AtspiBridge::Callbacks {
	static int AddressAnswered(sd_bus_message* reply, void* userdata, sd_bus_error* error);
	static int OwnerChanged(sd_bus_message* message, void* userdata, sd_bus_error* error);
	static int Embedded(sd_bus_message* reply, void* userdata, sd_bus_error* error);
};

std::unique_ptr<AtspiBridge> AtspiBridge::Create(std::string* why)
{
	return _Start(dbus::Bus::OpenSession(why), why);
}

std::unique_ptr<AtspiBridge> AtspiBridge::CreateAt(const char* sessionAddress, std::string* why)
{
	return _Start(dbus::Bus::OpenAddress(sessionAddress, why), why);
}

std::unique_ptr<AtspiBridge> AtspiBridge::_Start(
    std::unique_ptr<dbus::Bus> session, std::string* why)
{
	if (!session)
		return nullptr;
	// Nonblocking, because Dispatch() reads it until nothing is left and would otherwise hang on
	// the last read.
	int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	if (wake < 0) {
		*why = std::string("no eventfd: ") + strerror(errno);
		return nullptr;
	}
	// The constructor sets up the watch for the bus's name before the address is asked for, so a
	// bus that starts in between is still noticed.
	std::unique_ptr<AtspiBridge> bridge(new AtspiBridge(std::move(session), wake));
	bridge->_AskAddress();
	return bridge;
}

AtspiBridge::AtspiBridge(std::unique_ptr<dbus::Bus> session, int wake)
    : fSession(std::move(session)), fWake(wake)
{
	// A bus that comes later is joined then: its launcher takes the name.
	sd_bus_match_signal_async(fSession->Get(), fWatch.Put(), "org.freedesktop.DBus",
	    "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
	    Callbacks::OwnerChanged, nullptr, this);
}

AtspiBridge::~AtspiBridge()
{
	// Leaving comes before the close: until Listen(nullptr) has returned, a window's thread may
	// still write to fWake.
	_Leave();
	if (fWake >= 0)
		close(fWake);
}

void AtspiBridge::_AskAddress()
{
	// One question at a time, and none while joined. This lets OwnerChanged() and Dispatch() call
	// here without checking first.
	if (fAsking || fAccessibility)
		return;
	dbus::Message call;
	if (sd_bus_message_new_method_call(
	        fSession->Get(), call.Put(), kBusName, kBusPath, kBusName, "GetAddress") < 0)
		return;
	// Asking must not start the bus: without one, nobody wants it.
	sd_bus_message_set_auto_start(call.Get(), 0);
	sd_bus_call_async(fSession->Get(), fAsking.Put(), call.Get(), Callbacks::AddressAnswered, this,
	    dbus::kCallTimeout);
}

int AtspiBridge::Callbacks::AddressAnswered(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
	auto* self = static_cast<AtspiBridge*>(userdata);
	// Frees the slot whatever the answer was, as a filled slot would keep _AskAddress() from ever
	// asking again.
	self->fAsking.Reset();
	const char* address = nullptr;
	if (sd_bus_message_is_method_error(reply, nullptr) ||
	    sd_bus_message_read(reply, "s", &address) < 0 || address == nullptr || address[0] == '\0') {
		// Nothing is joined; a bus that comes later is.
		fprintf(stderr, "accessibility: no accessibility bus\n");
		return 0;
	}
	self->_Join(address);
	return 0;
}

int AtspiBridge::Callbacks::OwnerChanged(sd_bus_message* message, void* userdata, sd_bus_error*)
{
	auto* self = static_cast<AtspiBridge*>(userdata);
	const char* name = nullptr;
	const char* oldOwner = nullptr;
	const char* newOwner = nullptr;
	if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0 ||
	    strcmp(name, kBusName) != 0)
		return 0;
	// An empty new owner means the name was given up. Nothing is done then, since a joined bus
	// that ends shows up in Dispatch() when its own connection fails.
	if (newOwner[0] != '\0')
		self->_AskAddress();
	return 0;
}

void AtspiBridge::_Join(const char* address)
{
	std::string why;
	std::unique_ptr<dbus::Bus> bus = dbus::Bus::OpenAddress(address, &why);
	if (!bus) {
		fprintf(stderr, "accessibility: %s\n", why.c_str());
		return;
	}
	// Bus and objects stay local until the Embed call is on its way, so an early return drops
	// them, the objects before the bus they use, and leaves the bridge unjoined.
	auto objects = std::make_unique<AtspiObjects>(*bus);
	if (!objects->Registered())
		return;
	dbus::Message call;
	if (sd_bus_message_new_method_call(
	        bus->Get(), call.Put(), kRegistry, kRootPath, "org.a11y.atspi.Socket", "Embed") < 0)
		return;
	const char* unique = nullptr;
	sd_bus_get_unique_name(bus->Get(), &unique);
	int result =
	    sd_bus_message_append(call.Get(), "(so)", unique != nullptr ? unique : "", kRootPath);
	if (result >= 0)
		result = sd_bus_call_async(bus->Get(), fEmbedding.Put(), call.Get(), Callbacks::Embedded,
		    this, 10 * dbus::kCallTimeout);
	if (result < 0)
		return;
	// Moving the pointer does not move the bus itself, so the reference the objects hold stays
	// good.
	fAccessibility = std::move(bus);
	fObjects = std::move(objects);
	fKeys = std::make_unique<AtspiKeys>(*fAccessibility, [this] { _Wake(); });
	fprintf(stderr, "accessibility: joined the accessibility bus\n");
	// From here on the windows make their trees.
	Listen(this);
}

int AtspiBridge::Callbacks::Embedded(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
	auto* self = static_cast<AtspiBridge*>(userdata);
	self->fEmbedding.Reset();
	const char* name = nullptr;
	const char* path = nullptr;
	// A refusal only leaves the desktop unset: the bus stays joined and the windows go on sending
	// trees.
	if (sd_bus_message_is_method_error(reply, nullptr)) {
		const sd_bus_error* error = sd_bus_message_get_error(reply);
		fprintf(stderr, "accessibility: the registry did not take the application: %s\n",
		    error != nullptr && error->message != nullptr ? error->message : "no answer");
		return 0;
	}
	if (self->fObjects && sd_bus_message_read(reply, "(so)", &name, &path) >= 0)
		self->fObjects->SetDesktop(name, path);
	return 0;
}

void AtspiBridge::_Leave()
{
	if (!fAccessibility)
		return;
	// No window calls in once this returns.
	Listen(nullptr);
	// The slot, the keys and the objects all use the accessibility bus, so they go before it does.
	fEmbedding.Reset();
	// Every key still waiting is let through.
	fKeys.reset();
	fObjects.reset();
	fAccessibility.reset();
	// What the windows left behind is dropped, so that a later join does not adopt trees from
	// before it.
	std::lock_guard<std::mutex> lock(fLock);
	fNewTrees.clear();
	fGoneWindows.clear();
}

void AtspiBridge::PollFds(std::vector<pollfd>* fds) const
{
	fds->push_back({fSession->Fd(), fSession->Events(), 0});
	fds->push_back({fWake, POLLIN, 0});
	if (fAccessibility)
		fds->push_back({fAccessibility->Fd(), fAccessibility->Events(), 0});
}

int AtspiBridge::Timeout() const
{
	int timeout = fSession->Timeout();
	if (fAccessibility) {
		int other = fAccessibility->Timeout();
		// A negative timeout means no limit and must not win as the smaller number: -1 and 50 give
		// 50, 20 and 50 give 20.
		if (other >= 0 && (timeout < 0 || other < timeout))
			timeout = other;
	}
	return timeout;
}

void AtspiBridge::Dispatch()
{
	uint64_t count;
	// Emptied before the lists are taken. A window that adds a tree after this read makes fWake
	// readable again, so the next poll returns at once and the tree is not left lying.
	while (read(fWake, &count, sizeof(count)) > 0) {
	}
	if (!fSession->Process()) {
		// The session is over: so is the accessibility that came with it.
		_Leave();
		return;
	}
	if (!fAccessibility)
		return;
	// Trees go in before the bus is served, so that calls handled in this round are answered from
	// the newest ones.
	_TakeTrees();
	fKeys->Send();
	if (!fAccessibility->Process()) {
		fprintf(stderr, "accessibility: the accessibility bus went away\n");
		_Leave();
		_AskAddress();
	}
}

void AtspiBridge::_TakeTrees()
{
	std::vector<std::shared_ptr<const WindowTree>> trees;
	std::vector<int32> gone;
	{
		// The lock is held only for the swaps. Adopting may take longer, and windows' threads must
		// not wait for it.
		std::lock_guard<std::mutex> lock(fLock);
		trees.swap(fNewTrees);
		gone.swap(fGoneWindows);
	}
	// In the order they came: a window gone after its last tree is gone.
	for (auto& tree : trees)
		fObjects->Adopt(std::move(tree));
	for (int32 window : gone)
		fObjects->Forget(window);
}

void AtspiBridge::TreeChanged(std::shared_ptr<const WindowTree> tree)
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		// Only the newest tree of a window counts.
		for (auto& waiting : fNewTrees) {
			if (waiting->window == tree->window) {
				// The move leaves `tree` null, which is how the test after the loop knows that a
				// waiting tree was replaced and nothing is to be appended.
				waiting = std::move(tree);
				break;
			}
		}
		if (tree)
			fNewTrees.push_back(std::move(tree));
	}
	_Wake();
}

void AtspiBridge::WindowGone(int32 window)
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		fGoneWindows.push_back(window);
	}
	_Wake();
}

void AtspiBridge::_Wake()
{
	uint64_t one = 1;
	// Wakes add up in the eventfd's counter, and one read clears them all. The result can be
	// ignored: a write fails for a full counter only when the descriptor is readable anyway.
	[[maybe_unused]] ssize_t written = write(fWake, &one, sizeof(one));
}

} // namespace platform::accessibility
