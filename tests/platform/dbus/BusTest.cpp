// The connection on a private dbus-daemon: a call that is never answered
// times out after its bound in real time, also while a test's virtual clock
// stands still, so that a loop that polls for at most Timeout() is woken to
// expire it instead of sleeping on; and a client that floods the connection
// with calls and never reads the answers, beside an honest one.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <OS.h>
#include <platform/VirtualClock.h>

#include "Bus.h"
#include "Holders.h"
#include "BoundedWait.h"
#include "MissingTool.h"
#include "PrivateBusTest.h"
#include "StandInWatcher.h"

namespace {

using platform::dbus::Bus;
using platform::dbus::ClientShares;
using platform::dbus::Message;
using platform::dbus::Slot;

TEST(BusTest, ACallNobodyAnswersTimesOutOnTheRealClockWhileTheVirtualOneStandsStill)
{
	if (access(testsupport::PrivateBus::kDaemon, X_OK) != 0)
		LW_MISSING_TOOL("dbus-daemon is not installed (scripts/install-deps installs it)");
	testsupport::PrivateBus daemon;
	ASSERT_TRUE(daemon.Start()) << "cannot start a private dbus-daemon";
	platform::ScopedVirtualClock frozen;
	std::string why;
	std::unique_ptr<Bus> bus = Bus::OpenAddress(daemon.Address().c_str(), &why);
	ASSERT_TRUE(bus) << why;
	// Until it is in, the connection waits on its start instead (this blocks
	// until the bus has let it in).
	const char* own = nullptr;
	ASSERT_GE(sd_bus_get_unique_name(bus->Get(), &own), 0);
	// A peer that is connected but never reads: its calls are never answered.
	testsupport::Connection silent(daemon.Address());
	ASSERT_TRUE(silent.Started());
	const char* peer = nullptr;
	ASSERT_GE(sd_bus_get_unique_name(silent.Get(), &peer), 0);

	constexpr uint64_t kBound = 200000;
	struct Answer {
		bool came = false;
		std::string error;
	} answer;
	auto answered = [](sd_bus_message* reply, void* data, sd_bus_error*) {
		auto* heard = static_cast<Answer*>(data);
		const sd_bus_error* error = sd_bus_message_get_error(reply);
		heard->came = true;
		heard->error = error != nullptr && error->name != nullptr ? error->name : "";
		return 0;
	};
	Slot timed;
	{
		platform::dbus::Message message;
		ASSERT_GE(sd_bus_message_new_method_call(
		              bus->Get(), message.Put(), peer, "/", "test.Silent", "AskBriefly"),
		    0);
		ASSERT_GE(
		    sd_bus_call_async(bus->Get(), timed.Put(), message.Get(), answered, &answer, kBound),
		    0);
	}
	int timeout = bus->Timeout();
	EXPECT_GE(timeout, 0);
	EXPECT_LE(timeout, static_cast<int>(kBound / 1000)) << "the wait is not the call's bound";

	// The owner's loop: poll for at most Timeout(), then Process(); the
	// test's own bound on top.
	auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (!answer.came && std::chrono::steady_clock::now() < end) {
		pollfd fd = {bus->Fd(), bus->Events(), 0};
		int wait = bus->Timeout();
		poll(&fd, 1, wait < 0 || wait > 1000 ? 1000 : wait);
		ASSERT_TRUE(bus->Process());
	}
	ASSERT_TRUE(answer.came) << "the call never timed out";
	EXPECT_EQ(answer.error, "org.freedesktop.DBus.Error.NoReply");
}

// A connection of the platform's with one object, whose Fill(u) answers
// with a string of so many bytes and notes who asked, and clients of the
// test's own beside it.
class FloodTest : public testsupport::PrivateBusTest {
protected:
	static constexpr const char* kPath = "/test/Flood";
	static constexpr const char* kInterface = "test.Flood";

	void SetUp() override
	{
		PrivateBusTest::SetUp();
		if (!BusReady())
			return;
		static const sd_bus_vtable kTable[] = {
		    SD_BUS_VTABLE_START(0),
		    SD_BUS_METHOD("Fill", "u", "s", Fill, SD_BUS_VTABLE_UNPRIVILEGED),
		    SD_BUS_VTABLE_END,
		};
		ASSERT_GE(
		    sd_bus_add_object_vtable(fBus->Get(), fObject.Put(), kPath, kInterface, kTable, this),
		    0);
	}

	// Sends `count` calls of Fill(size) without reading anything, and waits
	// until the bus daemon has passed them all on (it answers a call of the
	// client's own only after those it sent before; waiting for that answer
	// reads what came for the client, so `passed` false leaves it out).
	void Flood(testsupport::Connection& client, int count, uint32_t size, bool passed = true)
	{
		for (int i = 0; i < count; i++) {
			Message call;
			ASSERT_GE(sd_bus_message_new_method_call(
			              client.Get(), call.Put(), fServer.c_str(), kPath, kInterface, "Fill"),
			    0);
			ASSERT_GE(sd_bus_message_append(call.Get(), "u", size), 0);
			uint64_t cookie = 0;
			ASSERT_GE(sd_bus_send(client.Get(), call.Get(), &cookie), 0);
			if (i % 64 == 63) {
				ASSERT_GE(sd_bus_flush(client.Get()), 0);
			}
		}
		ASSERT_GE(sd_bus_flush(client.Get()), 0);
		if (!passed)
			return;
		Message reply;
		ASSERT_GE(sd_bus_call_method(client.Get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
		              "org.freedesktop.DBus", "GetId", nullptr, reply.Put(), ""),
		    0);
	}

	// Serves the platform's connection as its owner's loop does, and the
	// clients given, until `condition` holds (true) or for at most 20 s.
	bool Serve(const std::vector<sd_bus*>& clients, const std::function<bool()>& condition)
	{
		auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		while (!condition()) {
			if (std::chrono::steady_clock::now() > end)
				return false;
			std::vector<pollfd> fds = {{fBus->Fd(), fBus->Events(), 0}};
			for (sd_bus* client : clients)
				fds.push_back(
				    {sd_bus_get_fd(client), static_cast<short>(sd_bus_get_events(client)), 0});
			int wait = fBus->Timeout();
			poll(fds.data(), fds.size(), wait < 0 || wait > 10 ? 10 : wait);
			if (!fBus->Process())
				return false;
			fMostWaiting = std::max(fMostWaiting, fBus->Shares().Waiting());
			fMostUnsent = std::max(fMostUnsent, fBus->Shares().Unsent());
			for (sd_bus* client : clients) {
				while (sd_bus_process(client, nullptr) > 0) {
				}
			}
		}
		return true;
	}

	// What a client got back once it reads: answers, and the errors the
	// platform's connection sent by their names.
	struct Heard {
		int answers = 0;
		std::map<std::string, int> errors;
		int Total() const
		{
			int total = answers;
			for (const auto& [name, count] : errors)
				total += count;
			return total;
		}
	};

	static int Filter(sd_bus_message* message, void* data, sd_bus_error*)
	{
		auto* heard = static_cast<Heard*>(data);
		uint8_t type = 0;
		sd_bus_message_get_type(message, &type);
		if (type == SD_BUS_MESSAGE_METHOD_RETURN)
			heard->answers++;
		else if (type == SD_BUS_MESSAGE_METHOD_ERROR)
			heard->errors[sd_bus_message_get_error(message)->name]++;
		return 0;
	}

	static int Fill(sd_bus_message* call, void* data, sd_bus_error*)
	{
		auto* self = static_cast<FloodTest*>(data);
		uint32_t size = 0;
		int result = sd_bus_message_read(call, "u", &size);
		if (result < 0)
			return result;
		self->fHandled.push_back(sd_bus_message_get_sender(call));
		return sd_bus_reply_method_return(call, "s", std::string(size, 'x').c_str());
	}

	int HandledFrom(const std::string& client) const
	{
		return static_cast<int>(std::count(fHandled.begin(), fHandled.end(), client));
	}

	// The messages the bus daemon holds for the platform's connection, not
	// yet written to it (asked by `client`); -1 when it does not say.
	long QueuedByTheDaemon(testsupport::Connection& client) const
	{
		Message reply;
		if (sd_bus_call_method(client.Get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
		        "org.freedesktop.DBus.Debug.Stats", "GetConnectionStats", nullptr, reply.Put(), "s",
		        fServer.c_str()) < 0)
			return -1;
		long queued = -1;
		sd_bus_message_enter_container(reply.Get(), 'a', "{sv}");
		while (sd_bus_message_enter_container(reply.Get(), 'e', "sv") > 0) {
			const char* key = nullptr;
			uint32_t value = 0;
			sd_bus_message_read(reply.Get(), "s", &key);
			if (strcmp(key, "OutgoingMessages") == 0 &&
			    sd_bus_message_read(reply.Get(), "v", "u", &value) >= 0)
				queued = value;
			else
				sd_bus_message_skip(reply.Get(), "v");
			sd_bus_message_exit_container(reply.Get());
		}
		return queued;
	}

	// An honest client's call, answered in full while the bus is served.
	void ExpectAnswered(testsupport::Connection& honest)
	{
		std::string answer;
		Slot asked;
		auto answered = [](sd_bus_message* reply, void* data, sd_bus_error*) {
			const char* text = nullptr;
			if (sd_bus_message_read(reply, "s", &text) > 0)
				*static_cast<std::string*>(data) = text;
			return 0;
		};
		ASSERT_GE(sd_bus_call_method_async(honest.Get(), asked.Put(), fServer.c_str(), kPath,
		              kInterface, "Fill", answered, &answer, "u", 3),
		    0);
		ASSERT_TRUE(Serve({honest.Get()}, [&] { return !answer.empty(); }));
		EXPECT_EQ(answer, "xxx");
	}

	static std::string Name(testsupport::Connection& client)
	{
		const char* name = nullptr;
		sd_bus_get_unique_name(client.Get(), &name);
		return name != nullptr ? name : "";
	}

	Slot fObject;
	// Who sent each call handled, in the order they were.
	std::vector<std::string> fHandled;
	size_t fMostWaiting = 0;
	size_t fMostUnsent = 0;
};

// Calls already read wait in one queue per client and are taken in turn:
// an honest call that came after a flood is handled second, not last.
TEST_F(FloodTest, CallsThatCameTogetherAreTakenOneClientAfterAnother)
{
	if (!BusReady())
		return;
	testsupport::Connection flooder(fDaemon.Address());
	testsupport::Connection honest(fDaemon.Address());
	ASSERT_TRUE(flooder.Started() && honest.Started());
	// The flood, then the honest call, all in the connection's socket
	// before it reads any: the bus daemon has passed them on and holds
	// nothing more for it.
	constexpr int kFlood = 100;
	ASSERT_NO_FATAL_FAILURE(Flood(flooder, kFlood, 3));
	ASSERT_NO_FATAL_FAILURE(Flood(honest, 1, 3));
	ASSERT_TRUE(testsupport::WaitUntil([&] { return QueuedByTheDaemon(honest) == 0; }));
	ASSERT_TRUE(Serve({}, [&] { return HandledFrom(Name(honest)) == 1; }));
	auto first = std::find(fHandled.begin(), fHandled.end(), Name(honest));
	EXPECT_EQ(first - fHandled.begin(), 1) << "the honest call is not the second handled";
}

// A flood of calls that are never read, behind which an honest call
// waits on the way in: the honest one is answered, the flood costs no more
// than the bounds, and once the flooder reads, every call of it has its
// answer or LimitsExceeded, bar those dropped.
TEST_F(FloodTest, AFloodThatIsNeverReadCostsNoMoreThanItsShare)
{
	if (!BusReady())
		return;
	testsupport::Connection flooder(fDaemon.Address());
	testsupport::Connection honest(fDaemon.Address());
	ASSERT_TRUE(flooder.Started() && honest.Started());
	constexpr int kFlood = 3000;
	ASSERT_NO_FATAL_FAILURE(Flood(flooder, kFlood, 16));
	ASSERT_NO_FATAL_FAILURE(ExpectAnswered(honest));

	Heard heard;
	Slot listening;
	ASSERT_GE(sd_bus_add_filter(flooder.Get(), listening.Put(), Filter, &heard), 0);
	ASSERT_TRUE(Serve({flooder.Get()},
	    [&] { return heard.Total() + static_cast<int>(fBus->Shares().Dropped()) == kFlood; }))
	    << heard.Total() << " answered, " << fBus->Shares().Dropped() << " dropped";
	EXPECT_LE(fMostWaiting, ClientShares::kMaxWaitingPerClient + 1);
	EXPECT_LE(fMostUnsent, ClientShares::kMaxUnsent + 1);
	EXPECT_EQ(heard.answers, HandledFrom(Name(flooder)));
	for (const auto& [name, count] : heard.errors)
		EXPECT_EQ(name, "org.freedesktop.DBus.Error.LimitsExceeded") << count;
	EXPECT_EQ(fBus->Shares().Clients(), 0u) << "a client is remembered after all is done";
}

// The bus daemon stops taking what the connection writes, as a busy one
// does: no more calls are handled than their answers fit the write queue's
// bound, the flood beyond is refused, and once the daemon takes again, all
// is sent and an honest call is answered.
TEST_F(FloodTest, AnswersThatCannotBeSentStopTheHandlingAndTheFloodIsRefused)
{
	if (!BusReady())
		return;
	testsupport::Connection flooder(fDaemon.Address());
	testsupport::Connection honest(fDaemon.Address());
	ASSERT_TRUE(flooder.Started() && honest.Started());
	// Answers of 32 kB: a few fill the socket.
	ASSERT_NO_FATAL_FAILURE(Flood(flooder, 2000, 32768));

	struct Stopped {
		explicit Stopped(pid_t pid) : fPid(pid) { kill(fPid, SIGSTOP); }
		~Stopped() { kill(fPid, SIGCONT); }
		pid_t fPid;
	};
	{
		Stopped stopped(fDaemon.Pid());
		// Served until the connection rests: nothing more to read, and the
		// write queue full.
		int rested = 0;
		ASSERT_TRUE(Serve({}, [&] {
			pollfd fd = {fBus->Fd(), POLLIN, 0};
			rested = fBus->Timeout() != 0 && poll(&fd, 1, 0) == 0 ? rested + 1 : 0;
			return rested >= 3;
		}));
		EXPECT_LE(HandledFrom(Name(flooder)), Bus::kMaxUnsentToServe + Bus::kMaxCallsPerTurn);
		EXPECT_GT(fBus->Shares().Refused(), 0u);
		EXPECT_LE(fBus->Shares().Unsent(), ClientShares::kMaxUnsent + 1);
	}
	ASSERT_NO_FATAL_FAILURE(ExpectAnswered(honest));
	ASSERT_TRUE(
	    Serve({}, [&] { return fBus->Shares().Unsent() == 0 && fBus->Shares().Waiting() == 0; }));
	EXPECT_LE(fMostUnsent, ClientShares::kMaxUnsent + 1);
	EXPECT_EQ(fBus->Shares().Clients(), 0u);
}

// The bus daemon says how much waits for each client: one that reads what
// it asked for, however much it asks at once, is answered or refused, and
// one that never reads has its calls dropped, which keeps the flood at the
// daemon, where it may have only so many calls unanswered.
TEST_F(FloodTest, AClientThatDoesNotReadIsDroppedAndOneThatReadsIsNot)
{
	if (!BusReady())
		return;
	// The marks last while the test's clock stands still.
	platform::ScopedVirtualClock frozen;
	testsupport::Connection flooder(fDaemon.Address());
	testsupport::Connection reader(fDaemon.Address());
	ASSERT_TRUE(flooder.Started() && reader.Started());
	Heard heard;
	auto ask = [&](int count) {
		for (int i = 0; i < count; i++) {
			ASSERT_GE(sd_bus_call_method_async(reader.Get(), nullptr, fServer.c_str(), kPath,
			              kInterface, "Fill", Filter, &heard, "u", 3),
			    0);
		}
	};

	// A flood in bursts, each taken in full before the next, until the
	// daemon holds enough for the flooder to tell.
	int sent = 0;
	auto taken = [&] {
		return HandledFrom(Name(flooder)) +
		       static_cast<int>(fBus->Shares().Refused() + fBus->Shares().Dropped());
	};
	for (int burst = 0; burst < 40 && !fBus->Shares().Unread(Name(flooder), system_time());
	     burst++) {
		ASSERT_NO_FATAL_FAILURE(Flood(flooder, 200, 3, false));
		sent += 200;
		ASSERT_TRUE(Serve({}, [&] { return taken() == sent; })) << taken() << " of " << sent;
	}
	ASSERT_TRUE(fBus->Shares().Unread(Name(flooder), system_time()))
	    << "not marked after " << sent << " calls";

	// Marked: what it sends now is dropped, and a reader that asks more
	// than its share at once has every call answered (or refused, if they
	// came together).
	uint64_t dropped = fBus->Shares().Dropped();
	ASSERT_NO_FATAL_FAILURE(Flood(flooder, 50, 3, false));
	ASSERT_NO_FATAL_FAILURE(ask(300));
	ASSERT_TRUE(Serve({reader.Get()},
	    [&] { return heard.Total() == 300 && fBus->Shares().Dropped() == dropped + 50; }))
	    << heard.Total() << " of 300 heard, " << fBus->Shares().Dropped() - dropped
	    << " of 50 dropped";
	EXPECT_EQ(heard.answers + heard.errors["org.freedesktop.DBus.Error.LimitsExceeded"], 300);
	EXPECT_FALSE(fBus->Shares().Unread(Name(reader), system_time()));
}

} // namespace
