// How one connection shares its work among the clients that call it, so
// that a client calling faster than it reads its answers slows nobody but
// itself and costs a bounded amount of memory.
//
// The method calls read from the connection wait in one queue per client
// (its unique name) and are handed out in turn, one call of each client
// with calls waiting per round. The replies still in the connection's write
// queue are counted per client by following the queue's length around each
// piece of work: what the queue grew by while a client's call was handled
// is that client's, and the queue sends in order, so a shorter queue sent
// what was first. sd-bus tells how many messages it holds, not their bytes,
// so the bounds count messages. A call is refused (its sender is to get
// LimitsExceeded, without its call being handled) when its sender or the
// connection has too many calls waiting, or when too many replies to its
// sender are still unsent: the bus daemon does not take them as fast as the
// client calls. A call is dropped without an answer when its sender is
// known not to read (the owner asks the bus daemon how much it holds for
// the client, and marks it for a while), when the write queue itself is
// full, or when too many clients call at once: an error would only pile up
// beside the rest, and keep the flood coming, since the daemon lets a
// client have only so many calls unanswered. All use is from the
// connection's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

#include <SupportDefs.h>

#include "Holders.h"

namespace platform::dbus {

class ClientShares {
public:
	// The calls of one client waiting for their turn.
	static constexpr size_t kMaxWaitingPerClient = 128;
	// The calls of all clients waiting for their turn.
	static constexpr size_t kMaxWaiting = 1024;
	// The replies to one client in the write queue past which its calls are
	// refused: half of what the owner lets wait there before it handles no
	// more, so that one client never takes all of it.
	static constexpr size_t kMaxUnsentPerClient = 32;
	// The messages in the write queue past which every call is dropped.
	static constexpr size_t kMaxUnsent = 1024;
	// The clients known at once (with calls waiting or replies unsent); a
	// call from one more is dropped. Also the clients marked as not reading.
	static constexpr size_t kMaxClients = 128;

	enum class Verdict { kQueued, kRefused, kDropped };

	ClientShares() = default;
	ClientShares(const ClientShares&) = delete;
	ClientShares& operator=(const ClientShares&) = delete;

	// A call read from the connection at `now`, from `client` (a name,
	// never empty): queued for its turn, or not (refused or dropped), in
	// which case `call` is let go.
	Verdict Take(Message call, const std::string& client, bigtime_t now);
	// `client` does not read what is sent to it: its calls are dropped
	// until `until`. The oldest mark goes to make room for a new one.
	void MarkUnread(const std::string& client, bigtime_t until);
	// The next call in turn, its client in `client`; empty when none waits.
	Message Next(std::string* client);

	// The connection's write queue holds `queued` messages now, after work
	// done for `client` (null when for nobody in particular).
	void Follow(uint64_t queued, const std::string* client);

	size_t Waiting() const { return fWaiting; }
	// The messages in the write queue as last followed.
	size_t Unsent() const { return fUnsent.size(); }
	// The replies to `client` in the write queue as last followed.
	size_t UnsentTo(const std::string& client) const;
	size_t Clients() const { return fClients.size(); }
	// Whether `client` is marked as not reading at `now`.
	bool Unread(const std::string& client, bigtime_t now) const;
	// The calls refused and dropped so far.
	uint64_t Refused() const { return fRefused; }
	uint64_t Dropped() const { return fDropped; }

	// Lets every waiting call go and forgets every client.
	void Clear();

private:
	struct Client {
		std::deque<Message> waiting;
		size_t unsent = 0;
	};

	// Forgets a client that has nothing waiting and nothing unsent.
	void _ForgetIfIdle(std::unordered_map<std::string, Client>::iterator client);

	std::unordered_map<std::string, Client> fClients;
	// The clients that do not read, and until when their calls are dropped.
	std::unordered_map<std::string, bigtime_t> fUnread;
	// The clients with calls waiting, in the order they are served.
	std::deque<std::string> fTurns;
	// Whom each message in the write queue is for, first sent first; empty
	// for nobody in particular.
	std::deque<std::string> fUnsent;
	size_t fWaiting = 0;
	uint64_t fRefused = 0;
	uint64_t fDropped = 0;
};

} // namespace platform::dbus
