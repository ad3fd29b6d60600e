#include "Bus.h"

#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <support/MonotonicClock.h>

namespace platform::dbus {

namespace {

// The longest the owner's loop waits for the bus without input, in
// milliseconds.
constexpr int kLongestWait = 60000;
// The client that a call with no sender is put down to (a connection to a
// peer, not to a bus daemon).
constexpr const char* kNoSender = "(no sender)";
// How many calls and replies the clients must have left waiting or unsent
// at once for the memory they took to be given back once they are gone.
constexpr size_t kGiveBackAfter = 64;
// The socket's own buffer for what is written to the bus daemon, in bytes
// (the kernel doubles it for its bookkeeping).
constexpr int kSendBuffer = 32 * 1024;

} // namespace

struct Bus::Callbacks {
	static int Filter(sd_bus_message* message, void* data, sd_bus_error*)
	{
		return static_cast<Bus*>(data)->_Filter(message);
	}
	static int Answered(sd_bus_message* reply, void* data, sd_bus_error*)
	{
		auto* question = static_cast<Question*>(data);
		question->bus->_Answered(question, reply);
		return 0;
	}
};

std::unique_ptr<Bus> Bus::_Started(sd_bus* bus, int result, const char* what, std::string* why)
{
	if (result < 0) {
		if (why != nullptr)
			*why = std::string(what) + ": " + strerror(-result);
		sd_bus_unref(bus);
		return nullptr;
	}
	// sd-bus asks for a socket buffer of megabytes each way. Whatever is in
	// the outgoing one waits for the bus daemon to read it, in order, and
	// under a flood the daemon reads a few kilobytes a turn of its own: an
	// answer to anybody would wait behind megabytes of answers to the
	// flooder there, out of sight of the bounds here. A small one keeps
	// what waits in the write queue, where it is counted and bounded.
	int sendBuffer = kSendBuffer;
	setsockopt(sd_bus_get_fd(bus), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer));
	std::unique_ptr<Bus> started(new Bus(bus));
	// Every call of a client passes the filter first, before sd-bus hands
	// it to an object.
	result = sd_bus_add_filter(bus, started->fFilter.Put(), Callbacks::Filter, started.get());
	if (result < 0) {
		if (why != nullptr)
			*why = std::string("cannot watch the bus's calls: ") + strerror(-result);
		return nullptr;
	}
	return started;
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
	// The filter and the calls held go before the connection they are of.
	fFilter.Reset();
	fQuestions.clear();
	fServed.clear();
	fAdmitted.clear();
	fShares.Clear();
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
	fMoved = false;
	_Follow(nullptr);
	_Admit();
	int steps = 0;
	for (; steps < kMaxStepsPerTurn; steps++) {
		int result = sd_bus_process(fBus, nullptr);
		_Follow(fServing.empty() ? nullptr : &fServing);
		fServing.clear();
		if (result < 0) {
			fQuestions.clear();
			fAdmitted.clear();
			fShares.Clear();
			return false;
		}
		if (result == 0)
			break;
		fMoved = true;
	}
	fBusiest = std::max(fBusiest, fShares.Waiting() + fShares.Unsent());
	// Calls left waiting while the write queue has room are handled at the
	// next turn; with the queue full, the loop waits until it can write.
	fMore = steps == kMaxStepsPerTurn ||
	        (fShares.Waiting() > 0 && fShares.Unsent() < kMaxUnsentToServe);
	_GiveBackAfterFlood();
	return IsOpen();
}

// Every call of a client comes here first. A call whose turn came goes on
// to its object; any other waits for its turn, or is refused or dropped.
// Whatever else comes (replies to this connection's calls, signals) goes on
// at once.
int Bus::_Filter(sd_bus_message* message)
{
	if (sd_bus_message_is_method_call(message, nullptr, nullptr) <= 0)
		return 0;
	const char* sender = sd_bus_message_get_sender(message);
	std::string client = sender != nullptr && sender[0] != '\0' ? sender : kNoSender;
	if (_WasAdmitted(message)) {
		fServing = std::move(client);
		return 0;
	}
	ClientShares::Verdict verdict = fShares.Take(Message::Ref(message), client, system_time());
	// A client past its share may be one that does not read at all.
	if (verdict == ClientShares::Verdict::kRefused)
		_AskWhetherItReads(client);
	if (verdict != ClientShares::Verdict::kQueued && !fFloodTold) {
		// Once a flood, until its memory is given back.
		fFloodTold = true;
		fprintf(stderr,
		    "bus: %s calls faster than its calls are answered or read: what it sends "
		    "beyond its share is refused or dropped\n",
		    client.c_str());
	}
	switch (verdict) {
		case ClientShares::Verdict::kQueued:
			break;
		case ClientShares::Verdict::kRefused:
			// The error, should it stay in the write queue, is the client's.
			fServing = std::move(client);
			sd_bus_reply_method_errorf(
			    message, SD_BUS_ERROR_LIMITS_EXCEEDED, "too many calls at once; try again later");
			break;
		case ClientShares::Verdict::kDropped:
			break;
	}
	return 1;
}

// The bus daemon tells how many messages and bytes it holds for a client,
// not yet read by it (its statistics interface; a daemon without one leaves
// the client refused, not dropped).
void Bus::_AskWhetherItReads(const std::string& client)
{
	if (client == kNoSender || fQuestions.count(client) > 0 ||
	    fQuestions.size() >= ClientShares::kMaxClients)
		return;
	Question& question = fQuestions[client];
	question.bus = this;
	question.client = client;
	if (sd_bus_call_method_async(fBus, question.slot.Put(), "org.freedesktop.DBus",
	        "/org/freedesktop/DBus", "org.freedesktop.DBus.Debug.Stats", "GetConnectionStats",
	        Callbacks::Answered, &question, "s", client.c_str()) < 0)
		fQuestions.erase(client);
}

void Bus::_Answered(Question* question, sd_bus_message* reply)
{
	uint64_t bytes = 0;
	uint64_t messages = 0;
	if (!sd_bus_message_is_method_error(reply, nullptr) &&
	    sd_bus_message_enter_container(reply, 'a', "{sv}") > 0) {
		while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
			const char* key = nullptr;
			uint32_t value = 0;
			if (sd_bus_message_read(reply, "s", &key) < 0)
				break;
			uint64_t* wanted = strcmp(key, "OutgoingBytes") == 0      ? &bytes
			                   : strcmp(key, "OutgoingMessages") == 0 ? &messages
			                                                          : nullptr;
			if (wanted != nullptr && sd_bus_message_read(reply, "v", "u", &value) >= 0)
				*wanted = value;
			else if (sd_bus_message_skip(reply, "v") < 0)
				break;
			sd_bus_message_exit_container(reply);
		}
	}
	if (bytes >= kMaxUnreadBytes || messages >= kMaxUnreadMessages) {
		if (!fUnreadTold) {
			fUnreadTold = true;
			fprintf(stderr,
			    "bus: %s does not read its answers (%llu bytes wait for it): its calls "
			    "are dropped\n",
			    question->client.c_str(), static_cast<unsigned long long>(bytes));
		}
		fShares.MarkUnread(question->client, system_time() + kUnreadFor);
	}
	// The slot goes with the question, harmless from its own callback.
	fQuestions.erase(question->client);
}

bool Bus::_WasAdmitted(sd_bus_message* call)
{
	// sd-bus hands the calls back in the order they were given to it.
	for (auto admitted = fAdmitted.begin(); admitted != fAdmitted.end(); ++admitted) {
		if (admitted->Get() == call) {
			fAdmitted.erase(admitted);
			return true;
		}
	}
	return false;
}

// The calls whose turn came go back to sd-bus's read queue, which it
// handles before it reads more.
void Bus::_Admit()
{
	for (int i = 0; i < kMaxCallsPerTurn && fShares.Waiting() > 0 &&
	                fShares.Unsent() + fAdmitted.size() < kMaxUnsentToServe;
	     i++) {
		std::string client;
		Message call = fShares.Next(&client);
		_CountServed(client);
		// A connection that is closing: the call goes with it.
		if (sd_bus_enqueue_for_read(fBus, call.Get()) < 0)
			continue;
		fAdmitted.push_back(std::move(call));
	}
}

// A client whose calls keep coming is asked about now and then, since the
// calls of one that does not read are handled as long as the bus daemon
// takes what is written to it.
void Bus::_CountServed(const std::string& client)
{
	if (fServed.count(client) == 0 && fServed.size() >= ClientShares::kMaxClients)
		fServed.clear();
	if (++fServed[client] < kAskEvery)
		return;
	fServed.erase(client);
	_AskWhetherItReads(client);
}

void Bus::_Follow(const std::string* client)
{
	uint64_t queued = 0;
	if (sd_bus_get_n_queued_write(fBus, &queued) < 0)
		queued = 0;
	fShares.Follow(queued, client);
}

// A flood leaves the memory it took free but kept by the allocator, in
// pieces between what still lives; once it is over that memory goes back to
// the system.
void Bus::_GiveBackAfterFlood()
{
	if (fBusiest < kGiveBackAfter || fShares.Waiting() > 0 || fShares.Unsent() > 0 ||
	    !fAdmitted.empty())
		return;
	fBusiest = 0;
	fFloodTold = false;
	fUnreadTold = false;
	malloc_trim(0);
}

} // namespace platform::dbus
