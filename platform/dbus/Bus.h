// A connection to the user's session bus, made to live inside somebody
// else's poll loop.
//
// The bus is opened without waiting for anything: a missing bus is an
// answer (null, and why), and a bus that does not answer only makes calls
// time out later. The owner polls Fd() for Events() with at most Timeout()
// and then calls Process(), which handles what is ready without blocking, up
// to a bound a turn.
//
// The calls that clients make are shared among them (ClientShares.h): read
// as they come, they wait in one queue per client and are handled in turn,
// a bounded number a turn, so that a client sending calls by the thousand
// delays another by one round, not by its thousands. No more calls are
// handled while the bus daemon has not taken the answers before them. A
// client that sends more than its share, or whose answers the daemon does
// not take as fast as it calls, gets LimitsExceeded; with the write queue
// full, calls are dropped. Replies to the connection's own calls and
// signals are handled as they come. Once such a
// flood is over, the memory it took is given back to the system. All use is
// from one thread.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "BusTypes.h"
#include "ClientShares.h"
#include "Holders.h"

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
	// Handles what is ready: the calls whose turn came, incoming messages,
	// replies, timeouts, output, up to a bound a turn (Timeout() is 0 while
	// more is left). False once the connection has gone.
	bool Process();
	// Whether the last Process() did anything at all (a loop that serves
	// both ends of a connection of its own runs until nothing moves).
	bool Moved() const { return fMoved; }

	// Steps of sd-bus a turn: each reads one message, handles one, or
	// writes what the socket takes.
	static constexpr int kMaxStepsPerTurn = 256;
	// Calls of clients handled a turn, taken from their queues in turn.
	static constexpr int kMaxCallsPerTurn = 32;
	// Messages in the write queue past which no more calls are handled
	// until the bus daemon has taken some.
	static constexpr size_t kMaxUnsentToServe = 64;
	// A client for which the bus daemon holds this much unread is taken not
	// to read, and its calls are dropped for a while (on the platform's
	// clock: how long is the host's choice, not a peer's answer).
	static constexpr uint64_t kMaxUnreadBytes = 8 * 1024 * 1024;
	static constexpr uint64_t kMaxUnreadMessages = 1024;
	static constexpr bigtime_t kUnreadFor = 1000000;
	// The calls of one client handled between two questions whether it
	// reads (a client refused is asked about at once).
	static constexpr uint32_t kAskEvery = 512;
	// What the calls of clients left waiting or unsent, for tests.
	const ClientShares& Shares() const { return fShares; }

private:
	explicit Bus(sd_bus* bus) : fBus(bus) {}
	static std::unique_ptr<Bus> _Started(
	    sd_bus* bus, int result, const char* what, std::string* why);

	// sd-bus's callback, where sd-bus is (Bus.cpp).
	struct Callbacks;
	int _Filter(sd_bus_message* message);
	// A question to the bus daemon about how much it holds for a client.
	struct Question {
		Bus* bus;
		std::string client;
		Slot slot;
	};
	void _AskWhetherItReads(const std::string& client);
	void _Answered(Question* question, sd_bus_message* reply);
	bool _WasAdmitted(sd_bus_message* call);
	void _Admit();
	void _CountServed(const std::string& client);
	void _Follow(const std::string* client);
	void _GiveBackAfterFlood();

	sd_bus* fBus;
	Slot fFilter;
	ClientShares fShares;
	// The questions out, by client.
	std::map<std::string, Question> fQuestions;
	// The calls of each client handled since it was last asked about.
	std::unordered_map<std::string, uint32_t> fServed;
	// The calls handed back to sd-bus whose turn came, in order.
	std::deque<Message> fAdmitted;
	// The client whose call the step under way handles, or refuses.
	std::string fServing;
	// The most calls and replies the clients left waiting or unsent at
	// once, since memory was last given back.
	size_t fBusiest = 0;
	bool fFloodTold = false;  // the log says a client floods the bus
	bool fUnreadTold = false; // the log says a client does not read
	bool fMore = false;       // Process() stopped at its bound with work left
	bool fMoved = false;      // Process() did something
};

// The microseconds a call may wait for its answer before it counts as
// failed: a peer that does not answer in that time is treated as absent.
// Like every bound on a peer's answer, it is in real time.
constexpr uint64_t kCallTimeout = 1000000;

} // namespace platform::dbus
