// An item's menu as a dbusmenu object on a private dbus-daemon, asked by a
// client of the test's, with the view played by the test: a question that
// needs the view's menu waits for it, is answered when it comes, and at
// the latest when its deadline passes, in real time even while a test's
// virtual clock stands still; too many at once are refused.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdarg>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <OS.h>
#include <platform/VirtualClock.h>

#include <support/MonotonicClock.h>

#include "Bus.h"
#include "DbusMenu.h"
#include "Holders.h"
#include "PrivateBusTest.h"
#include "StandInWatcher.h"

namespace {

using platform::PresentedMenuItem;
using platform::dbus::Message;
using platform::dbus::Slot;
using platform::sni::DbusMenu;

std::vector<PresentedMenuItem> Rows(std::initializer_list<const char*> labels)
{
	std::vector<PresentedMenuItem> rows;
	for (const char* label : labels) {
		PresentedMenuItem row;
		row.label = label;
		row.separator = label[0] == '\0';
		rows.push_back(row);
	}
	return rows;
}

class DbusMenuTest : public testsupport::PrivateBusTest {
protected:
	void SetUp() override
	{
		PrivateBusTest::SetUp();
		if (!BusReady())
			return;
		fMenu = std::make_unique<DbusMenu>(fBus->Get(), [this] { fWanted++; });
		ASSERT_GE(fMenu->Export(), 0);
		fClient = std::make_unique<testsupport::Connection>(fDaemon.Address());
		ASSERT_TRUE(fClient->Started());
		ASSERT_GE(sd_bus_match_signal(fClient->Get(), fLayoutMatch.Put(), fServer.c_str(),
		              DbusMenu::kPath, DbusMenu::kInterface, "LayoutUpdated", Updated, this),
		    0);
	}

	struct Answer {
		bool came = false;
		std::string error; // its name; "" for a method return
		Message reply;
		Slot call;
	};

	// Sends a call to the menu; its answer is filled in as Serve() turns.
	Answer& Send(const char* member, const char* types, ...)
	{
		fAnswers.push_back(std::make_unique<Answer>());
		Answer& answer = *fAnswers.back();
		Message call;
		EXPECT_GE(sd_bus_message_new_method_call(fClient->Get(), call.Put(), fServer.c_str(),
		              DbusMenu::kPath, DbusMenu::kInterface, member),
		    0);
		va_list arguments;
		va_start(arguments, types);
		EXPECT_GE(sd_bus_message_appendv(call.Get(), types, arguments), 0);
		va_end(arguments);
		EXPECT_GE(sd_bus_call_async(
		              fClient->Get(), answer.call.Put(), call.Get(), Answered, &answer, 5000000),
		    0);
		return answer;
	}

	// Turns both ends until `condition` holds, within a bound.
	bool Serve(const std::function<bool()>& condition)
	{
		auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (!condition()) {
			if (std::chrono::steady_clock::now() > end)
				return false;
			pollfd fds[] = {{fBus->Fd(), fBus->Events(), 0},
			    {sd_bus_get_fd(fClient->Get()),
			        static_cast<short>(sd_bus_get_events(fClient->Get())), 0}};
			poll(fds, 2, 10);
			fBus->Process();
			while (sd_bus_process(fClient->Get(), nullptr) > 0) {
			}
		}
		return true;
	}

	// A question answered at once, sent after whatever the menu has sent:
	// once it is back, so is everything the menu sent before it.
	void RoundTrip()
	{
		Answer& property = Send("GetProperty", "is", 0, "children-display");
		ASSERT_TRUE(Serve([&] { return property.came; }));
	}

	// The revision and the labels of the rows of a GetLayout answer.
	static std::vector<std::string> Labels(Answer& answer, uint32* revision)
	{
		testsupport::MenuNode root;
		std::vector<std::string> labels;
		if (sd_bus_message_read(answer.reply.Get(), "u", revision) < 0 ||
		    !testsupport::ReadMenuNode(answer.reply.Get(), &root))
			return {"<unreadable>"};
		for (const testsupport::MenuNode& row : root.children)
			labels.push_back(row.type == "separator" ? "-" : row.label);
		return labels;
	}

	static int Answered(sd_bus_message* reply, void* data, sd_bus_error*)
	{
		auto* answer = static_cast<Answer*>(data);
		answer->came = true;
		const sd_bus_error* error = sd_bus_message_get_error(reply);
		if (error != nullptr)
			answer->error = error->name != nullptr ? error->name : "?";
		answer->reply = Message::Ref(reply);
		return 0;
	}

	static int Updated(sd_bus_message* signal, void* data, sd_bus_error*)
	{
		uint32 revision = 0;
		sd_bus_message_read(signal, "u", &revision);
		static_cast<DbusMenuTest*>(data)->fUpdates.push_back(revision);
		return 0;
	}

	std::unique_ptr<DbusMenu> fMenu;
	int fWanted = 0;
	std::unique_ptr<testsupport::Connection> fClient;
	Slot fLayoutMatch;
	std::vector<uint32> fUpdates;
	std::vector<std::unique_ptr<Answer>> fAnswers;
};

TEST_F(DbusMenuTest, AQuestionBeforeTheMenuIsKnownWaitsForTheViewsMenu)
{
	Answer& layout = Send("GetLayout", "iias", 0, -1, 0);
	Answer& about = Send("AboutToShow", "i", 0);
	ASSERT_TRUE(Serve([&] { return fMenu->NextDeadline() != B_INFINITE_TIMEOUT; }));
	ASSERT_NO_FATAL_FAILURE(RoundTrip());
	EXPECT_FALSE(layout.came);
	EXPECT_FALSE(about.came);
	EXPECT_EQ(fWanted, 1) << "the view is asked once for both questions";

	fMenu->SetMenu(Rows({"Settings...", "", "About"}), true);
	ASSERT_TRUE(Serve([&] { return layout.came && about.came; }));
	ASSERT_EQ(layout.error, "");
	uint32 revision = 0;
	EXPECT_EQ(Labels(layout, &revision), (std::vector<std::string>{"Settings...", "-", "About"}));
	EXPECT_EQ(revision, 2u);
	int changed = 0;
	ASSERT_GE(sd_bus_message_read(about.reply.Get(), "b", &changed), 0);
	EXPECT_TRUE(changed) << "the menu changed since the panel asked";
	ASSERT_TRUE(Serve([&] { return !fUpdates.empty(); }));
	EXPECT_EQ(fUpdates, std::vector<uint32>{2});
	EXPECT_EQ(fMenu->NextDeadline(), B_INFINITE_TIMEOUT);

	// Known now: the layout is answered at once; the same rows again are
	// no new revision.
	Answer& again = Send("GetLayout", "iias", 0, -1, 0);
	ASSERT_TRUE(Serve([&] { return again.came; }));
	EXPECT_EQ(Labels(again, &revision).size(), 3u);
	EXPECT_EQ(revision, 2u);
	fMenu->SetMenu(Rows({"Settings...", "", "About"}), true);
	ASSERT_NO_FATAL_FAILURE(RoundTrip());
	EXPECT_EQ(fUpdates, std::vector<uint32>{2});
	EXPECT_EQ(fWanted, 1);
}

// Depth 0 asks for the root alone; any other, the rows under it, which
// have none of their own: the most negative depth as much as -1.
TEST_F(DbusMenuTest, TheLayoutAtAnyDepthIsTheRootOrTheRootWithItsRows)
{
	fMenu->SetMenu(Rows({"Settings...", "", "About"}), true);
	const std::vector<std::string> rows = {"Settings...", "-", "About"};
	const struct {
		int32 depth;
		std::vector<std::string> labels;
	} cases[] = {
	    {0, {}},
	    {1, rows},
	    {-1, rows},
	    {-2, rows},
	    {INT32_MIN, rows},
	    {INT32_MAX, rows},
	};
	for (const auto& one : cases) {
		Answer& layout = Send("GetLayout", "iias", 0, one.depth, 0);
		ASSERT_TRUE(Serve([&] { return layout.came; })) << "depth " << one.depth;
		ASSERT_EQ(layout.error, "") << "depth " << one.depth;
		uint32 revision = 0;
		EXPECT_EQ(Labels(layout, &revision), one.labels) << "depth " << one.depth;
	}
}

TEST_F(DbusMenuTest, QuestionsTheViewLeavesUnansweredAreAnsweredAtTheirDeadline)
{
	platform::ScopedVirtualClock frozen;
	bigtime_t before = platform::MonotonicNow();
	std::vector<Answer*> waiting;
	for (size_t i = 0; i < DbusMenu::kMaxPending; i++)
		waiting.push_back(&Send("GetLayout", "iias", 0, -1, 0));
	Answer& tooMany = Send("GetLayout", "iias", 0, -1, 0);
	ASSERT_TRUE(Serve([&] { return tooMany.came; }));
	EXPECT_EQ(tooMany.error, "org.freedesktop.DBus.Error.LimitsExceeded");
	bigtime_t after = platform::MonotonicNow();

	bigtime_t deadline = fMenu->NextDeadline();
	EXPECT_GE(deadline, before + DbusMenu::kWait);
	EXPECT_LE(deadline, after + DbusMenu::kWait);
	fMenu->Expire(deadline - 1);
	ASSERT_NO_FATAL_FAILURE(RoundTrip());
	for (Answer* answer : waiting)
		EXPECT_FALSE(answer->came);

	// Unanswered by the view: answered with the menu as known (none).
	fMenu->Expire(deadline);
	ASSERT_TRUE(Serve([&] {
		return std::all_of(waiting.begin(), waiting.end(), [](Answer* a) { return a->came; });
	}));
	uint32 revision = 0;
	for (Answer* answer : waiting) {
		EXPECT_EQ(answer->error, "");
		EXPECT_TRUE(Labels(*answer, &revision).empty());
		EXPECT_EQ(revision, 1u);
	}
	EXPECT_EQ(fMenu->NextDeadline(), B_INFINITE_TIMEOUT);
	EXPECT_EQ(fWanted, 1);
	// The view is asked again by the next question.
	Send("AboutToShow", "i", 0);
	ASSERT_TRUE(Serve([&] { return fWanted == 2; }));
}

} // namespace
