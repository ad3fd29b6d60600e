// A connection to the user's session bus, made to live inside somebody
// else's poll loop.
//
// The bus is opened without waiting for anything: a missing bus is an
// answer (null, and why), and a bus that does not answer only makes calls
// time out later. The owner polls Fd() for Events() with at most Timeout()
// and then calls Process(), which handles everything that is ready without
// blocking. All use is from one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "BusTypes.h"

namespace platform::dbus {

class Bus {
public:
	// The session bus, or null with the reason in `why` when there is none
	// (no address, nothing at the default place, or it refused us).
	static std::unique_ptr<Bus> OpenSession(std::string* why);
	// A bus at an address, for tests.
	static std::unique_ptr<Bus> OpenAddress(const char* address, std::string* why);
	~Bus();
	Bus(const Bus&) = delete;
	Bus& operator=(const Bus&) = delete;

	sd_bus* Get() const { return fBus; }
	bool IsOpen() const;

	int Fd() const;
	short Events() const;
	// Milliseconds until the bus needs Process() even without input (a call
	// timing out), on the real monotonic clock whatever system_time() says;
	// -1 for none.
	int Timeout() const;
	// Handles what is ready: incoming messages, replies, timeouts, output,
	// up to a bound a turn (Timeout() is 0 while more is left). False once
	// the connection has gone.
	bool Process();

private:
	explicit Bus(sd_bus* bus) : fBus(bus) {}
	static std::unique_ptr<Bus> _Started(
	    sd_bus* bus, int result, const char* what, std::string* why);

	sd_bus* fBus;
	bool fMore = false; // Process() stopped at its bound with work left
};

// The microseconds a call may wait for its answer before it counts as
// failed: a peer that does not answer in that time is treated as absent.
// Like every bound on a peer's answer, it is in real time.
constexpr uint64_t kCallTimeout = 1000000;

} // namespace platform::dbus
