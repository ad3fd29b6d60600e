/*
 * Joins two sd-bus connections over one socket and moves them by turns. The constructor listens,
 * opens the client end, accepts the other end as a server, and turns both until the client's Hello
 * has been answered from the kDaemon table. After that NewCall() builds a call and Call() sends
 * it, turning until Answered() has put the reply in the caller's holder. Limits on turns, not
 * clocks, decide here when to give up.
 */
#include "FuzzPeer.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzCheck.h"

namespace fuzz {

namespace {

constexpr const char* kDaemonName = "org.freedesktop.DBus";
// What the objects' side is called, as the bus would name it.
constexpr const char* kObjectsName = ":1.7";
constexpr const char* kPeerName = ":1.8";
// Turns of both ends without an answer before a call counts as unanswered:
// every answer here takes a handful.
constexpr int kMaxTurns = 64;

// The bus daemon's answers, from the bus's own name.
int Answer(sd_bus_message* call, const char* types, ...)
{
	platform::dbus::Message reply;
	int result = sd_bus_message_new_method_return(call, reply.Put());
	// No bus daemon stands between the ends to stamp the sender, so it is set by hand.
	if (result >= 0)
		result = sd_bus_message_set_sender(reply.Get(), kDaemonName);
	if (result >= 0 && types != nullptr) {
		va_list values;
		va_start(values, types);
		result = sd_bus_message_appendv(reply.Get(), types, values);
		va_end(values);
	}
	if (result >= 0)
		result = sd_bus_send(nullptr, reply.Get(), nullptr);
	// A positive result ends sd-bus's search for a handler; a negative one becomes an error reply.
	return result < 0 ? result : 1;
}

int Hello(sd_bus_message* call, void*, sd_bus_error*)
{
	return Answer(call, "s", kObjectsName);
}

int RequestName(sd_bus_message* call, void*, sd_bus_error*)
{
	// The primary owner.
	return Answer(call, "u", 1u);
}

int ReleaseName(sd_bus_message* call, void*, sd_bus_error*)
{
	return Answer(call, "u", 1u);
}

int Nothing(sd_bus_message* call, void*, sd_bus_error*)
{
	return Answer(call, nullptr);
}

// The setter returns a negative errno for the error it sets, which makes sd-bus send that error as
// the reply.
int NoOwner(sd_bus_message*, void*, sd_bus_error* error)
{
	return sd_bus_error_set_const(
	    error, "org.freedesktop.DBus.Error.NameHasNoOwner", "no such name");
}

const sd_bus_vtable kDaemon[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Hello", "", "s", Hello, 0),
    SD_BUS_METHOD("RequestName", "su", "u", RequestName, 0),
    SD_BUS_METHOD("ReleaseName", "s", "u", ReleaseName, 0),
    SD_BUS_METHOD("AddMatch", "s", "", Nothing, 0),
    SD_BUS_METHOD("RemoveMatch", "s", "", Nothing, 0),
    SD_BUS_METHOD("GetNameOwner", "s", "s", NoOwner, 0),
    SD_BUS_VTABLE_END,
};

// LW_FUZZ_TRACE set: each call and its answer on stderr, to see what an
// input of a corpus does (`fuzz_tray_item tests/fuzz/corpus/fuzz_tray_item/x`).
const bool sTrace = getenv("LW_FUZZ_TRACE") != nullptr;

void Trace(sd_bus_message* call, sd_bus_message* answer)
{
	const char* interface = sd_bus_message_get_interface(call);
	fprintf(stderr, "%s %s.%s (%s): ", sd_bus_message_get_path(call),
	    interface != nullptr ? interface : "", sd_bus_message_get_member(call),
	    sd_bus_message_get_signature(call, 1));
	const sd_bus_error* error = answer != nullptr ? sd_bus_message_get_error(answer) : nullptr;
	if (answer == nullptr)
		fprintf(stderr, "no answer\n");
	else if (error != nullptr)
		fprintf(stderr, "%s\n", error->name);
	else
		fprintf(stderr, "(%s)\n", sd_bus_message_get_signature(answer, 1));
}

// Runs for error replies too, so an error counts as an answer. The reference keeps the reply past
// this callback.
int Answered(sd_bus_message* reply, void* data, sd_bus_error*)
{
	*static_cast<platform::dbus::Message*>(data) = platform::dbus::Message::Ref(reply);
	return 1;
}

} // namespace

Peer::Peer()
{
	// An abstract socket, so that nothing is left on disk.
	static std::atomic<int> sCount{0};
	// The pid and the counter keep parallel processes and successive peers apart: process 4242's
	// first is "lw-fuzz-4242-0".
	std::string name = "lw-fuzz-" + std::to_string(getpid()) + "-" + std::to_string(sCount++);
	int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	FUZZ_CHECK(listener >= 0);
	sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	// The first byte stays zero, which marks the name as abstract.
	memcpy(address.sun_path + 1, name.data(), name.size());
	// Every byte within the length belongs to an abstract name, so it must end with the text: 2 +
	// 1 + 14 = 17 for the name above.
	socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
	FUZZ_CHECK(bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0);
	// Once this listens, the client can connect before accept4() runs, which a single thread
	// needs.
	FUZZ_CHECK(listen(listener, 1) == 0);

	std::string why;
	fOwned = platform::dbus::Bus::OpenAddress(("unix:abstract=" + name).c_str(), &why);
	if (fOwned == nullptr)
		fprintf(stderr, "no connection: %s\n", why.c_str());
	FUZZ_CHECK(fOwned != nullptr);
	fObjects = fOwned.get();
	int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
	FUZZ_CHECK(fd >= 0);
	close(listener);

	sd_id128_t id = {};
	FUZZ_CHECK(sd_id128_randomize(&id) >= 0);
	FUZZ_CHECK(sd_bus_new(&fPeer) >= 0);
	FUZZ_CHECK(sd_bus_set_fd(fPeer, fd, fd) >= 0);
	FUZZ_CHECK(sd_bus_set_server(fPeer, 1, id) >= 0);
	FUZZ_CHECK(sd_bus_add_object_vtable(
	               fPeer, fDaemon.Put(), "/org/freedesktop/DBus", kDaemonName, kDaemon, this) >= 0);
	FUZZ_CHECK(sd_bus_start(fPeer) >= 0);
	for (int turn = 0; turn < kMaxTurns && sd_bus_is_ready(fObjects->Get()) <= 0; turn++)
		_Turn();
	FUZZ_CHECK(sd_bus_is_ready(fObjects->Get()) > 0);
}

Peer::~Peer()
{
	// The slot holds a reference to its connection, so it goes first.
	fDaemon.Reset();
	sd_bus_flush_close_unref(fPeer);
}

// fObjects keeps pointing at the connection, so the new owner must keep it alive during later
// turns. A second call gives null.
std::unique_ptr<platform::dbus::Bus> Peer::TakeObjects()
{
	return std::move(fOwned);
}

int Peer::NewCall(platform::dbus::Message* call, const char* path, const char* interface,
    const char* member) const
{
	int result =
	    sd_bus_message_new_method_call(fPeer, call->Put(), kObjectsName, path, interface, member);
	if (result >= 0)
		result = sd_bus_message_set_sender(call->Get(), kPeerName);
	return result;
}

// One turn of each end; whether anything moved.
bool Peer::_Turn()
{
	// The objects' side as its owner's loop serves it, the calls taken in
	// turn.
	FUZZ_CHECK(fObjects->Process());
	// Takes at most one step, so a call and its answer need several turns.
	int result = sd_bus_process(fPeer, nullptr);
	FUZZ_CHECK(result >= 0);
	return fObjects->Moved() || result > 0;
}

// Aborts at the 1024th turn (64 * 16) that still moves something, so two ends that keep each other
// busy cannot hang the run.
void Peer::Settle()
{
	int turn = 0;
	while (_Turn())
		FUZZ_CHECK(++turn < kMaxTurns * 16);
}

bool Peer::Call(
    sd_bus_message* call, platform::dbus::Message* answer, const std::function<void()>& stalled)
{
	answer->Reset();
	// Leaving the function drops this slot and with it the callback, so a late reply cannot write
	// to `answer`.
	platform::dbus::Slot pending;
	if (sd_bus_call_async(fPeer, pending.Put(), call, Answered, answer, 0) < 0)
		return false;
	bool nudged = false;
	for (int turn = 0; turn < kMaxTurns && !*answer; turn++) {
		// The first idle turn without an answer runs `stalled`, the second gives up.
		if (!_Turn() && !*answer) {
			if (nudged || stalled == nullptr)
				break;
			stalled();
			nudged = true;
		}
	}
	// The callback is still in place here, so an answer that arrives while settling counts.
	Settle();
	if (sTrace)
		Trace(call, answer->Get());
	return static_cast<bool>(*answer);
}

} // namespace fuzz
