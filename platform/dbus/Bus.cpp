#include "Bus.h"

#include <poll.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <support/MonotonicClock.h>

namespace platform::dbus {

namespace {

// Every loop that handles messages has a bound: what is left waits for the
// next turn of the owner's loop, which polls again at once.
constexpr int kMaxMessagesPerTurn = 64;
// The longest the owner's loop waits for the bus without input, in
// milliseconds.
constexpr int kLongestWait = 60000;

} // namespace

std::unique_ptr<Bus> Bus::_Started(sd_bus* bus, int result, const char* what, std::string* why)
{
	if (result < 0) {
		if (why != nullptr)
			*why = std::string(what) + ": " + strerror(-result);
		sd_bus_unref(bus);
		return nullptr;
	}
	return std::unique_ptr<Bus>(new Bus(bus));
}

std::unique_ptr<Bus> Bus::OpenSession(std::string* why)
{
	sd_bus* bus = nullptr;
	// sd_bus_open_user() looks at DBUS_SESSION_BUS_ADDRESS, else at
	// $XDG_RUNTIME_DIR/bus; it connects but waits for no answer.
	int result = sd_bus_open_user(&bus);
	return _Started(bus, result, "no session bus", why);
}

std::unique_ptr<Bus> Bus::OpenAddress(const char* address, std::string* why)
{
	sd_bus* bus = nullptr;
	int result = sd_bus_new(&bus);
	if (result >= 0)
		result = sd_bus_set_address(bus, address);
	if (result >= 0)
		result = sd_bus_set_bus_client(bus, 1);
	if (result >= 0)
		result = sd_bus_start(bus);
	return _Started(bus, result, "cannot connect to the bus", why);
}

Bus::~Bus()
{
	sd_bus_flush_close_unref(fBus);
}

bool Bus::IsOpen() const
{
	return sd_bus_is_open(fBus) > 0;
}

int Bus::Fd() const
{
	return sd_bus_get_fd(fBus);
}

short Bus::Events() const
{
	int events = sd_bus_get_events(fBus);
	return events < 0 ? 0 : static_cast<short>(events);
}

int Bus::Timeout() const
{
	// Process() left messages that are ready: the poll must not sleep on
	// them.
	if (fMore)
		return 0;
	uint64_t deadline = 0;
	if (sd_bus_get_timeout(fBus, &deadline) < 0 || deadline == UINT64_MAX)
		return -1;
	// sd-bus gives its deadline on CLOCK_MONOTONIC and expires its calls by
	// that clock, so it is read on the same one: MonotonicNow(), never
	// system_time(), which stands still on a test's virtual clock and would
	// keep a call that timed out waiting for up to the longest wait.
	int wait = PollTimeout(static_cast<bigtime_t>(deadline), MonotonicNow());
	return std::min(wait, kLongestWait);
}

bool Bus::Process()
{
	fMore = false;
	for (int i = 0; i < kMaxMessagesPerTurn; i++) {
		int result = sd_bus_process(fBus, nullptr);
		if (result < 0)
			return false;
		if (result == 0)
			return IsOpen();
	}
	fMore = true;
	return IsOpen();
}

} // namespace platform::dbus
