// The connection's own timeout on a private dbus-daemon: a call that is
// never answered times out after its bound in real time, also while a
// test's virtual clock stands still, so that a loop that polls for at most
// Timeout() is woken to expire it instead of sleeping on.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <platform/VirtualClock.h>

#include "Bus.h"
#include "Holders.h"
#include "MissingTool.h"
#include "StandInWatcher.h"

namespace {

using platform::dbus::Bus;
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

} // namespace
