// The shares of a connection's clients, as bookkeeping: calls handed out in
// turn and in each client's order, the bounds that refuse and drop, and the
// write queue followed message by message. The calls here are empty
// holders; the same on a real bus is in BusTest.cpp.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClientShares.h"

namespace {

using platform::dbus::ClientShares;
using platform::dbus::Message;
using Verdict = ClientShares::Verdict;

std::vector<std::string> Order(ClientShares& shares)
{
	std::vector<std::string> order;
	std::string client;
	while (shares.Waiting() > 0) {
		shares.Next(&client);
		order.push_back(client);
	}
	return order;
}

TEST(ClientSharesTest, CallsAreHandedOutOneClientAfterAnotherInTheOrderTheyCameFirst)
{
	ClientShares shares;
	for (const char* client : {":1.1", ":1.1", ":1.1", ":1.2", ":1.3", ":1.3"})
		ASSERT_EQ(shares.Take(Message(), client, 0), Verdict::kQueued);
	EXPECT_EQ(
	    Order(shares), (std::vector<std::string>{":1.1", ":1.2", ":1.3", ":1.1", ":1.3", ":1.1"}));
	// Nothing waits and nothing is unsent: nobody is remembered.
	EXPECT_EQ(shares.Clients(), 0u);
	std::string client = "untouched";
	EXPECT_FALSE(shares.Next(&client));
	EXPECT_EQ(client, "untouched");
}

TEST(ClientSharesTest, TheBoundsRefuseOrDropAndOnlyTheClientPastThem)
{
	constexpr size_t kPerClient = ClientShares::kMaxWaitingPerClient;
	struct Case {
		const char* what;
		size_t waitingOfFlooder; // calls of ":1.9" waiting
		size_t others;           // further clients ...
		size_t callsOfOthers;    // ... with so many calls waiting each
		size_t unsentToFlooder;  // replies to ":1.9" in the write queue
		Verdict flooder;         // the flooder's next call
		Verdict newcomer;        // a call of a client not known yet
	};
	const Case cases[] = {
	    {"room for all", 3, 2, 5, 0, Verdict::kQueued, Verdict::kQueued},
	    {"its queue full", kPerClient, 2, 5, 0, Verdict::kRefused, Verdict::kQueued},
	    {"its replies unsent", 1, 0, 0, ClientShares::kMaxUnsentPerClient, Verdict::kRefused,
	        Verdict::kQueued},
	    {"the write queue full", 1, 0, 0, ClientShares::kMaxUnsent, Verdict::kDropped,
	        Verdict::kDropped},
	    {"every call waiting", kPerClient, ClientShares::kMaxWaiting / kPerClient - 1, kPerClient,
	        0, Verdict::kRefused, Verdict::kRefused},
	    {"too many clients", 1, ClientShares::kMaxClients - 1, 1, 0, Verdict::kQueued,
	        Verdict::kDropped},
	};
	static_assert(ClientShares::kMaxWaiting % kPerClient == 0);
	static_assert(ClientShares::kMaxWaiting / kPerClient < ClientShares::kMaxClients);
	for (const Case& one : cases) {
		SCOPED_TRACE(one.what);
		ClientShares shares;
		for (size_t i = 0; i < one.waitingOfFlooder; i++)
			ASSERT_EQ(shares.Take(Message(), ":1.9", 0), Verdict::kQueued);
		for (size_t i = 0; i < one.others; i++) {
			for (size_t j = 0; j < one.callsOfOthers; j++)
				ASSERT_EQ(shares.Take(Message(), ":2." + std::to_string(i), 0), Verdict::kQueued);
		}
		std::string flooder = ":1.9";
		shares.Follow(one.unsentToFlooder, &flooder);
		EXPECT_EQ(shares.Take(Message(), flooder, 0), one.flooder);
		EXPECT_EQ(shares.Take(Message(), ":3.1", 0), one.newcomer);
		if (one.flooder == Verdict::kQueued || one.newcomer != Verdict::kQueued)
			continue;
		// A client that has nothing unsent and one call waiting is served
		// beside it, in its turn.
		EXPECT_EQ(shares.Take(Message(), ":1.2", 0), Verdict::kQueued);
	}
}

TEST(ClientSharesTest, AClientMarkedAsNotReadingIsDroppedUntilTheMarkRunsOut)
{
	ClientShares shares;
	shares.MarkUnread(":1.9", 1000);
	EXPECT_EQ(shares.Take(Message(), ":1.9", 999), Verdict::kDropped);
	EXPECT_EQ(shares.Take(Message(), ":1.2", 999), Verdict::kQueued);
	EXPECT_EQ(shares.Take(Message(), ":1.9", 1000), Verdict::kQueued);
	// The marks have their bound too: the oldest goes for a new one.
	for (size_t i = 0; i <= ClientShares::kMaxClients; i++)
		shares.MarkUnread(":2." + std::to_string(i), 2000 + static_cast<bigtime_t>(i));
	EXPECT_FALSE(shares.Unread(":2.0", 1500));
	EXPECT_TRUE(shares.Unread(":2.1", 1500));
	EXPECT_TRUE(shares.Unread(":2.128", 1500));
}

TEST(ClientSharesTest, TheWriteQueueIsFollowedInOrderAndForgetsWhatWasSent)
{
	ClientShares shares;
	std::string a = ":1.1";
	std::string b = ":1.2";
	shares.Follow(2, &a);      // two replies to a
	shares.Follow(3, nullptr); // a signal
	shares.Follow(5, &b);      // two replies to b
	EXPECT_EQ(shares.UnsentTo(a), 2u);
	EXPECT_EQ(shares.UnsentTo(b), 2u);
	// Sent, first first: a's and then the signal.
	shares.Follow(2, nullptr);
	EXPECT_EQ(shares.UnsentTo(a), 0u);
	EXPECT_EQ(shares.UnsentTo(b), 2u);
	EXPECT_EQ(shares.Clients(), 1u);
	// Shorter by one: b's first reply went, whoever the work was for.
	shares.Follow(1, &a);
	EXPECT_EQ(shares.UnsentTo(b), 1u);
	EXPECT_EQ(shares.Unsent(), 1u);
	shares.Follow(0, nullptr);
	EXPECT_EQ(shares.Clients(), 0u);
}

} // namespace
