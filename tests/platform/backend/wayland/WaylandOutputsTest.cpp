// The compositor's outputs as the connection follows them on a headless
// sway: each one with its name, place, mode and scale, one made while the
// connection is open, and a change of scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "MissingTool.h"
#include "SwaySession.h"
#include "TestEnvironment.h"
#include "WaylandConnection.h"

using namespace std::chrono_literals;
using platform::wayland::Connection;
using platform::wayland::Output;
using platform::wayland::Outputs;
using waylandtest::SwaySession;

namespace {

// What a watcher heard, in order: "added HEADLESS-1 scale 1" and so on.
class Heard {
public:
	void Add(const Output& output, Outputs::Change change)
	{
		static const char* const kChanges[] = {"added", "changed", "removed"};
		std::lock_guard<std::mutex> lock(fLock);
		fLines.push_back(std::string(kChanges[static_cast<int>(change)]) + " " + output.name +
		                 " scale " + std::to_string(output.scale));
	}
	bool Has(const std::string& line)
	{
		std::lock_guard<std::mutex> lock(fLock);
		return std::find(fLines.begin(), fLines.end(), line) != fLines.end();
	}
	std::string All()
	{
		std::lock_guard<std::mutex> lock(fLock);
		std::string all;
		for (const std::string& line : fLines)
			all += line + "\n";
		return all;
	}

private:
	std::mutex fLock;
	std::vector<std::string> fLines;
};

// The outputs as the loop's thread lists them.
std::vector<Output> ListOnLoop(Connection& connection)
{
	auto listed = std::make_shared<std::promise<std::vector<Output>>>();
	std::future<std::vector<Output>> future = listed->get_future();
	connection.Post([&connection, listed] { listed->set_value(connection.AllOutputs().List()); });
	if (future.wait_for(10s) != std::future_status::ready)
		return {};
	return future.get();
}

std::string Names(const std::vector<Output>& outputs)
{
	std::string names;
	for (const Output& output : outputs)
		names += (names.empty() ? "" : " ") + output.name;
	return names;
}

TEST(WaylandOutputsTest, OutputsAreFollowedAsTheyComeChangeAndGo)
{
	std::string missing = SwaySession::Missing();
	if (!missing.empty())
		LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
	testsupport::ScopedEnv scale("BPLATFORM_SCALE", std::nullopt);
	SwaySession sway;
	ASSERT_TRUE(sway.Start()) << sway.Log();
	std::unique_ptr<Connection> connection = Connection::Open(sway.SocketPath().c_str());
	ASSERT_NE(connection, nullptr);
	auto heard = std::make_shared<Heard>();
	std::promise<void> watching;
	connection->Post([&connection, heard, &watching] {
		connection->AllOutputs().Watch(
		    [heard](const Output& output, Outputs::Change change) { heard->Add(output, change); });
		watching.set_value();
	});
	ASSERT_EQ(watching.get_future().wait_for(10s), std::future_status::ready);

	// The output there was at the start, described in full.
	std::vector<Output> outputs = ListOnLoop(*connection);
	ASSERT_EQ(outputs.size(), 1u);
	EXPECT_EQ(outputs[0].name, "HEADLESS-1");
	EXPECT_EQ(outputs[0].width, SwaySession::kWidth);
	EXPECT_EQ(outputs[0].height, SwaySession::kHeight);
	EXPECT_EQ(outputs[0].scale, 1);
	EXPECT_EQ(
	    connection->ScreenFrame(), BRect(0, 0, SwaySession::kWidth - 1, SwaySession::kHeight - 1));

	// A second one, made while the connection is open, comes after the
	// main one, beside it.
	ASSERT_EQ(sway.Tool({"swaymsg", "create_output"}), 0);
	ASSERT_TRUE(e2e::WaitUntil([&] { return ListOnLoop(*connection).size() == 2; }, 10s))
	    << heard->All();
	outputs = ListOnLoop(*connection);
	EXPECT_EQ(Names(outputs), "HEADLESS-1 HEADLESS-2");
	EXPECT_EQ(outputs[1].x, SwaySession::kWidth);
	EXPECT_EQ(outputs[1].y, 0);
	EXPECT_EQ(outputs[1].logicalWidth, SwaySession::kWidth);
	EXPECT_TRUE(heard->Has("added HEADLESS-2 scale 1")) << heard->All();

	// A change of the main output's scale is the display's at once.
	ASSERT_EQ(sway.Tool({"swaymsg", "output", "HEADLESS-1", "scale", "2"}), 0);
	EXPECT_TRUE(e2e::WaitUntil([&] { return connection->ScaleFactor() == 2; }, 10s));
	EXPECT_TRUE(e2e::WaitUntil([&] { return heard->Has("changed HEADLESS-1 scale 2"); }, 10s))
	    << heard->All();
	// Its mode stays what it was: the screen keeps its device pixels, and
	// holds half as many units across.
	EXPECT_EQ(
	    connection->ScreenFrame(), BRect(0, 0, SwaySession::kWidth - 1, SwaySession::kHeight - 1));
	outputs = ListOnLoop(*connection);
	ASSERT_EQ(outputs.size(), 2u);
	EXPECT_EQ(outputs[0].logicalWidth, SwaySession::kWidth / 2);
	EXPECT_EQ(outputs[0].logicalHeight, SwaySession::kHeight / 2);

	connection.reset();
}

} // namespace
