// The holders of sd-bus slots and messages on a private dbus-daemon: a slot
// given up stops its callback, wherever it was moved; a message held by
// reference can be answered after sd-bus's callback has returned.
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "Bus.h"
#include "Holders.h"
#include "PrivateBusTest.h"
#include "StandInWatcher.h"

namespace {

using platform::dbus::Bus;
using platform::dbus::Message;
using platform::dbus::Slot;

constexpr const char* kPath = "/test/Holders";
constexpr const char* kInterface = "test.Holders";

class HoldersTest : public testsupport::PrivateBusTest {
protected:
	// A match on one of our own signals, counted in fHeard.
	Slot Listen(const char* member)
	{
		Slot slot;
		EXPECT_GE(sd_bus_match_signal(fBus->Get(), slot.Put(), nullptr, kPath, kInterface, member,
		              Count, &fHeard[member]),
		    0);
		return slot;
	}

	// Sends the signals, then a last one that is always listened to, and
	// serves the bus until that one is back: whatever was heard of the
	// others by then is all that will be.
	void Round(std::initializer_list<const char*> members)
	{
		if (!fSentinel)
			fSentinel = Listen("Sentinel");
		for (const char* member : members)
			ASSERT_GE(sd_bus_emit_signal(fBus->Get(), kPath, kInterface, member, nullptr), 0);
		int before = fHeard["Sentinel"];
		ASSERT_GE(sd_bus_emit_signal(fBus->Get(), kPath, kInterface, "Sentinel", nullptr), 0);
		ASSERT_TRUE(Serve({}, [&] { return fHeard["Sentinel"] > before; }));
	}

	// Serves our bus and the others until `condition` holds, within a bound.
	bool Serve(const std::vector<sd_bus*>& others, const std::function<bool()>& condition)
	{
		auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (!condition()) {
			if (std::chrono::steady_clock::now() > end)
				return false;
			std::vector<pollfd> fds = {{fBus->Fd(), fBus->Events(), 0}};
			for (sd_bus* other : others)
				fds.push_back(
				    {sd_bus_get_fd(other), static_cast<short>(sd_bus_get_events(other)), 0});
			poll(fds.data(), fds.size(), 10);
			fBus->Process();
			for (sd_bus* other : others) {
				while (sd_bus_process(other, nullptr) > 0) {
				}
			}
		}
		return true;
	}

	static int Count(sd_bus_message*, void* data, sd_bus_error*)
	{
		(*static_cast<int*>(data))++;
		return 0;
	}

	std::map<std::string, int> fHeard;
	Slot fSentinel;
};

TEST_F(HoldersTest, ASlotGivenUpStopsItsCallbackWhereverItWasMoved)
{
	Slot moved;
	{
		Slot one = Listen("One");
		ASSERT_TRUE(one);
		ASSERT_NO_FATAL_FAILURE(Round({"One"}));
		EXPECT_EQ(fHeard["One"], 1);
		// Moved: the new holder keeps the match; the old one, gone at the
		// end of this scope, takes nothing with it.
		moved = std::move(one);
	}
	EXPECT_TRUE(moved);
	ASSERT_NO_FATAL_FAILURE(Round({"One"}));
	EXPECT_EQ(fHeard["One"], 2);

	// Moved onto a holder of another match: that match is given up.
	Slot two = Listen("Two");
	two = std::move(moved);
	ASSERT_NO_FATAL_FAILURE(Round({"One", "Two"}));
	EXPECT_EQ(fHeard["One"], 3);
	EXPECT_EQ(fHeard["Two"], 0);

	// Put() for a new match gives up the one held before.
	EXPECT_GE(sd_bus_match_signal(
	              fBus->Get(), two.Put(), nullptr, kPath, kInterface, "Two", Count, &fHeard["Two"]),
	    0);
	ASSERT_NO_FATAL_FAILURE(Round({"One", "Two"}));
	EXPECT_EQ(fHeard["One"], 3);
	EXPECT_EQ(fHeard["Two"], 1);

	// Reset, and the end of a holder's scope: nothing more is heard.
	two.Reset();
	EXPECT_FALSE(two);
	{
		Slot scoped = Listen("Three");
		ASSERT_NO_FATAL_FAILURE(Round({"Three"}));
	}
	ASSERT_NO_FATAL_FAILURE(Round({"One", "Two", "Three"}));
	EXPECT_EQ(fHeard["Two"], 1);
	EXPECT_EQ(fHeard["Three"], 1);
}

// A call kept past its callback, moved about, and answered later: the
// caller gets that answer.
TEST_F(HoldersTest, ACallHeldByReferenceIsAnsweredAfterItsCallbackReturned)
{
	struct Server {
		Message kept;
		static int Ask(sd_bus_message* call, void* data, sd_bus_error*)
		{
			static_cast<Server*>(data)->kept = Message::Ref(call);
			return 1;
		}
	} server;
	static const sd_bus_vtable kTable[] = {
	    SD_BUS_VTABLE_START(0),
	    SD_BUS_METHOD("Ask", "s", "s", Server::Ask, 0),
	    SD_BUS_VTABLE_END,
	};
	Slot object;
	ASSERT_GE(
	    sd_bus_add_object_vtable(fBus->Get(), object.Put(), kPath, kInterface, kTable, &server), 0);
	const char* unique = nullptr;
	ASSERT_GE(sd_bus_get_unique_name(fBus->Get(), &unique), 0);

	testsupport::Connection client(fDaemon.Address());
	ASSERT_TRUE(client.Started());
	struct Answer {
		bool came = false;
		std::string text;
	} answer;
	auto answered = [](sd_bus_message* reply, void* data, sd_bus_error*) {
		auto* heard = static_cast<Answer*>(data);
		const char* text = nullptr;
		heard->came = true;
		if (!sd_bus_message_is_method_error(reply, nullptr) &&
		    sd_bus_message_read(reply, "s", &text) >= 0)
			heard->text = text;
		return 0;
	};
	Slot call;
	ASSERT_GE(sd_bus_call_method_async(client.Get(), call.Put(), unique, kPath, kInterface, "Ask",
	              answered, &answer, "s", "question"),
	    0);
	ASSERT_TRUE(Serve({client.Get()}, [&] { return static_cast<bool>(server.kept); }));
	EXPECT_FALSE(answer.came);

	Message later = std::move(server.kept);
	EXPECT_FALSE(server.kept);
	const char* question = nullptr;
	ASSERT_GE(sd_bus_message_read(later.Get(), "s", &question), 0);
	std::string reply = std::string("answer to ") + question;
	ASSERT_GE(sd_bus_reply_method_return(later.Get(), "s", reply.c_str()), 0);
	later.Reset();
	ASSERT_TRUE(Serve({client.Get()}, [&] { return answer.came; }));
	EXPECT_EQ(answer.text, "answer to question");
}

} // namespace
