#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include <MessageRunner.h>
#include <Messenger.h>
#include <OS.h>
#include <platform/RunnerFaults.h>
#include <platform/VirtualClock.h>

#include "TestLoopers.h"
#include "TimerService.h"

namespace {

// Each test owns its clock and loopers.
class VirtualRunnerTest : public testing::Test {
protected:
	platform::ScopedVirtualClock fClock;
	Trace fTrace;

	RecordingLooper* StartLooper(const char* name)
	{
		auto* looper = new RecordingLooper(name, &fTrace);
		looper->Run();
		fLoopers.push_back(looper);
		return looper;
	}
	void TearDown() override
	{
		for (BLooper* looper : fLoopers) {
			looper->Lock();
			looper->Quit();
		}
	}

private:
	std::vector<BLooper*> fLoopers;
};

} // namespace

TEST_F(VirtualRunnerTest, EightHoursGiveExactly28800Ticks)
{
	RecordingLooper* looper = StartLooper("L");
	BMessage tick('tick');
	BMessageRunner runner(BMessenger(nullptr, looper), &tick, 1000000, -1);
	ASSERT_EQ(runner.InitCheck(), B_OK);
	platform::VirtualClock::AdvanceSeconds(8 * 3600);
	EXPECT_EQ(looper->Codes().size(), 28800u);
	EXPECT_EQ(fTrace.Entries().back(), "L:tick@28800000");
	EXPECT_EQ(system_time(), 8LL * 3600 * 1000000);
}

TEST_F(VirtualRunnerTest, ADeletedRunnerPostsNothingMore)
{
	RecordingLooper* looper = StartLooper("L");
	BMessage tick('tick');
	auto runner = std::make_unique<BMessageRunner>(BMessenger(nullptr, looper), &tick, 1000000);
	platform::VirtualClock::AdvanceSeconds(3);
	// Its next deadline is due now, but the runner goes first.
	platform::VirtualClock::Advance(999999);
	runner.reset();
	platform::VirtualClock::AdvanceSeconds(10);
	EXPECT_EQ(looper->Codes().size(), 3u);
}

TEST(VirtualRunner, TiesGoInCreationOrderAndRunsRepeatExactly)
{
	auto run = [] {
		platform::ScopedVirtualClock clock;
		Trace trace;
		auto* a = new RecordingLooper("A", &trace);
		auto* b = new RecordingLooper("B", &trace);
		a->Run();
		b->Run();
		BMessage one('one');
		BMessage two('two');
		BMessage half('half');
		{
			BMessageRunner first(BMessenger(nullptr, b), &one, 1000000);
			BMessageRunner second(BMessenger(nullptr, a), &two, 1000000);
			BMessageRunner third(BMessenger(nullptr, a), &half, 500000, 3);
			platform::VirtualClock::AdvanceSeconds(3);
		}
		for (BLooper* looper : {static_cast<BLooper*>(a), static_cast<BLooper*>(b)}) {
			looper->Lock();
			looper->Quit();
		}
		return trace.Entries();
	};
	std::vector<std::string> trace = run();
	const std::vector<std::string> expected = {"A:half@500", "B:one@1000", "A:two@1000",
	    "A:half@1000", "A:half@1500", "B:one@2000", "A:two@2000", "B:one@3000", "A:two@3000"};
	EXPECT_EQ(trace, expected);
	EXPECT_EQ(run(), trace);
}

TEST_F(VirtualRunnerTest, BadArgumentsAndRefusedRunnersReportInInitCheck)
{
	RecordingLooper* looper = StartLooper("L");
	BMessenger target(nullptr, looper);
	BMessage tick('tick');
	EXPECT_EQ(BMessageRunner(target, nullptr, 1000000).InitCheck(), B_BAD_VALUE);
	EXPECT_EQ(BMessageRunner(target, &tick, 0).InitCheck(), B_BAD_VALUE);
	EXPECT_EQ(BMessageRunner(target, &tick, 1000, 0).InitCheck(), B_BAD_VALUE);
	platform::FailNextRunners(1);
	BMessageRunner refused(target, &tick, 1000000);
	EXPECT_EQ(refused.InitCheck(), B_NO_MEMORY);
	BMessageRunner accepted(target, &tick, 1000000, 2);
	EXPECT_EQ(accepted.InitCheck(), B_OK);
	platform::VirtualClock::AdvanceSeconds(5);
	EXPECT_EQ(looper->Codes().size(), 2u); // the count limit, and nothing from the refused one
}

TEST_F(VirtualRunnerTest, ALooperWaitingForAnAnswerCountsAsIdle)
{
	platform::IdleWait answer;
	std::atomic<int32> got{-1};
	class Asking : public BLooper {
	public:
		Asking(platform::IdleWait* wait, std::atomic<int32>* got, Trace* trace)
		    : fWait(wait), fGot(got), fTrace(trace)
		{
		}
		void MessageReceived(BMessage* message) override
		{
			if (message->what == 'ask')
				*fGot = fWait->Wait();
			fTrace->Add(CodeName(message->what) + "@" + std::to_string(system_time() / 1000000));
		}
		platform::IdleWait* fWait;
		std::atomic<int32>* fGot;
		Trace* fTrace;
	};
	auto* looper = new Asking(&answer, &got, &fTrace);
	looper->Run();
	BMessage tick('tick');
	BMessageRunner runner(BMessenger(nullptr, looper), &tick, 1000000);
	looper->PostMessage('ask');
	platform::VirtualClock::AdvanceSeconds(60); // returns although the looper waits
	EXPECT_TRUE(answer.IsWaiting());
	EXPECT_EQ(fTrace.Size(), 0u);
	answer.Release(1);
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(got, 1);
	std::vector<std::string> entries = fTrace.Entries();
	ASSERT_EQ(entries.size(), 61u); // the answered message, then sixty queued ticks
	EXPECT_EQ(entries[0], "ask@60");
	EXPECT_EQ(entries[60], "tick@60");
	looper->Lock();
	looper->Quit();
}

// A looper held up in an answer collects ticks of two runners. Replacing
// one of them after the answer, as a handler does, takes back that one's
// queued posts and nothing else; its successor starts a fresh run.
TEST_F(VirtualRunnerTest, ADeletedRunnerWithdrawsItsPostsStillQueued)
{
	platform::IdleWait answer;
	class Asking : public BLooper {
	public:
		Asking(platform::IdleWait* wait, Trace* trace) : fWait(wait), fTrace(trace) {}
		void MessageReceived(BMessage* message) override
		{
			if (message->what == 'ask' && fWait->Wait() == 0) {
				fReplaced.reset();
				BMessage fresh('new');
				fReplaced = std::make_unique<BMessageRunner>(BMessenger(this), &fresh, 1000000);
			}
			fTrace->Add(CodeName(message->what) + "@" + std::to_string(system_time() / 1000000));
		}
		platform::IdleWait* fWait;
		Trace* fTrace;
		std::unique_ptr<BMessageRunner> fReplaced;
	};
	auto* looper = new Asking(&answer, &fTrace);
	looper->Run();
	BMessage old('old');
	BMessage kept('kept');
	looper->Lock();
	looper->fReplaced =
	    std::make_unique<BMessageRunner>(BMessenger(nullptr, looper), &old, 1000000);
	looper->Unlock();
	BMessageRunner other(BMessenger(nullptr, looper), &kept, 1000000);
	platform::VirtualClock::AdvanceSeconds(1);
	looper->PostMessage('ask');
	platform::VirtualClock::AdvanceSeconds(3);
	looper->PostMessage('mark');
	answer.Release(0);
	ASSERT_TRUE(platform::WaitForIdle());
	// The old runner's three queued posts went with it; the other runner's
	// and the later message stayed, in order.
	EXPECT_EQ(fTrace.Entries(), (std::vector<std::string>{"old@1", "kept@1", "ask@4", "kept@4",
	                                "kept@4", "kept@4", "mark@4"}));
	platform::VirtualClock::AdvanceSeconds(1);
	EXPECT_EQ(fTrace.Entries().back(), "new@5");
	EXPECT_EQ(fTrace.Size(), 9u);
	looper->Lock();
	looper->fReplaced.reset();
	looper->Quit();
}

TEST(RealClockRunner, TicksOnTimeAndNeverBurstsAfterAStall)
{
	ASSERT_FALSE(platform::VirtualClock::IsInstalled());
	Trace trace;
	auto* looper = new RecordingLooper("R", &trace);
	looper->Run();
	BMessage tick('tick');
	bigtime_t start = system_time();
	{
		BMessageRunner runner(BMessenger(nullptr, looper), &tick, 20000);
		ASSERT_TRUE(trace.WaitFor(3));
		EXPECT_GE(system_time() - start, 60000);
		// A stall of a thousand intervals brings one post, not a thousand.
		size_t before = trace.Size();
		platform::TimerService::Get().SkewRealClock(20000000);
		ASSERT_TRUE(trace.WaitFor(before + 2));
		EXPECT_LT(trace.Size(), before + 20);
	}
	size_t after = trace.Size();
	std::this_thread::sleep_for(std::chrono::milliseconds(60));
	EXPECT_EQ(trace.Size(), after);
	platform::TimerService::Get().SkewRealClock(-20000000);
	looper->Lock();
	looper->Quit();
}

namespace {

constexpr bigtime_t kPeriod = 20000;

// A looper that notes when each message was handled, and whose 'busy'
// message holds it (not waiting for an answer) until the test lets go.
class TimedLooper : public BLooper {
public:
	struct Entry {
		uint32 what;
		bigtime_t when;
	};

	TimedLooper() : BLooper("timed") {}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == 'busy') {
			std::unique_lock<std::mutex> lock(fLock);
			fBusy = true;
			fChanged.notify_all();
			fChanged.wait(lock, [this] { return !fBusy; });
		} else if (message->what == 'ask') {
			fAnswer.Wait();
		}
		std::lock_guard<std::mutex> lock(fLock);
		fEntries.push_back({message->what, system_time()});
		// The test wakes only once what it waits for is there, so that it
		// does not take turns with this thread at every tick.
		if (fWanted > 0 && message->what == fWantedWhat &&
		    CountOf(fEntries, fWantedWhat) >= fWanted)
			fChanged.notify_all();
	}

	bool WaitUntilBusy()
	{
		std::unique_lock<std::mutex> lock(fLock);
		return fChanged.wait_for(lock, std::chrono::seconds(10), [this] { return fBusy; });
	}
	void LetGo()
	{
		std::lock_guard<std::mutex> lock(fLock);
		fBusy = false;
		fChanged.notify_all();
	}
	bool WaitForCount(uint32 what, size_t count)
	{
		std::unique_lock<std::mutex> lock(fLock);
		fWantedWhat = what;
		fWanted = count;
		bool reached = fChanged.wait_for(
		    lock, std::chrono::seconds(10), [&] { return CountOf(fEntries, what) >= count; });
		fWanted = 0;
		return reached;
	}
	std::vector<Entry> Entries()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fEntries;
	}
	platform::IdleWait& Answer() { return fAnswer; }

	static size_t CountOf(const std::vector<Entry>& entries, uint32 what)
	{
		size_t count = 0;
		for (const Entry& entry : entries)
			count += entry.what == what ? 1 : 0;
		return count;
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<Entry> fEntries;
	uint32 fWantedWhat = 0;
	size_t fWanted = 0;
	bool fBusy = false;
	platform::IdleWait fAnswer;
};

void QuitLooper(BLooper* looper)
{
	looper->Lock();
	looper->Quit();
}

// Ticks handled within a period after the last 'busy' message.
size_t TicksRightAfterBusy(const std::vector<TimedLooper::Entry>& entries)
{
	bigtime_t end = -1;
	size_t count = 0;
	for (const TimedLooper::Entry& entry : entries) {
		if (entry.what == 'busy') {
			end = entry.when;
			count = 0;
		} else if (end >= 0 && entry.what == 'tick' && entry.when < end + kPeriod) {
			count++;
		}
	}
	return count;
}

} // namespace

// The thread sanitizer runs a thread of its own that wakes on its own.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LW_OWN_SANITIZER_THREAD 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define LW_OWN_SANITIZER_THREAD 1
#endif

#if !defined(LW_OWN_SANITIZER_THREAD)
namespace {

// Voluntary context switches of every thread of this process but the
// calling one: each is a thread that went to sleep, so each is a wake-up.
int64 WakeUpsOfOtherThreads()
{
	int64 total = 0;
	std::string self = std::to_string(find_thread(nullptr));
	for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
		if (task.path().filename() == self)
			continue;
		std::ifstream status(task.path() / "status");
		std::string key;
		int64 value = 0;
		while (status >> key) {
			if (key == "voluntary_ctxt_switches:" && status >> value)
				total += value;
		}
	}
	return total;
}

} // namespace

TEST(RealClockRunner, ThreeRunnersIntoAnIdleLooperCostOneWakeUpAPeriod)
{
	ASSERT_FALSE(platform::VirtualClock::IsInstalled());
	auto* looper = new TimedLooper;
	looper->Run();
	BMessage tick('tick');
	BMessenger target(nullptr, looper);
	// Made together, as the countdowns are, well inside the 1 ms window of
	// a 20 ms runner; a loaded machine that held this thread up in between
	// tries again.
	std::vector<std::unique_ptr<BMessageRunner>> runners;
	for (int attempt = 0; attempt < 20; attempt++) {
		runners.clear();
		bigtime_t before = system_time();
		for (int i = 0; i < 3; i++)
			runners.push_back(std::make_unique<BMessageRunner>(target, &tick, kPeriod));
		if (system_time() - before < 500)
			break;
	}
	size_t ticks = TimedLooper::CountOf(looper->Entries(), 'tick');
	ASSERT_TRUE(looper->WaitForCount('tick', ticks + 6));
	int64 before = WakeUpsOfOtherThreads();
	constexpr size_t kPeriods = 25;
	ASSERT_TRUE(looper->WaitForCount('tick', ticks + 6 + 3 * kPeriods));
	int64 wakeUps = WakeUpsOfOtherThreads() - before;
	// A timer thread waking the looper would make two a period.
	EXPECT_LE(wakeUps, static_cast<int64>(kPeriods) + 5);
	runners.clear();
	QuitLooper(looper);
}
#endif

TEST(RealClockRunner, SecondRunnersMadeMillisecondsApartShareAWakeUp)
{
	auto* looper = new TimedLooper;
	looper->Run();
	BMessage one('one');
	BMessage two('two');
	BMessenger target(nullptr, looper);
	std::unique_ptr<BMessageRunner> first;
	std::unique_ptr<BMessageRunner> second;
	bigtime_t secondMade = 0;
	// Made 5 ms apart, well inside the 10 ms window of a one-second runner;
	// a machine so loaded that they came out further apart tries again.
	for (int attempt = 0; attempt < 10; attempt++) {
		second.reset();
		first.reset();
		bigtime_t before = system_time();
		first = std::make_unique<BMessageRunner>(target, &one, 1000000);
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
		secondMade = system_time();
		second = std::make_unique<BMessageRunner>(target, &two, 1000000);
		if (system_time() - before < 9000)
			break;
	}
	ASSERT_TRUE(looper->WaitForCount('two', 2));
	std::vector<TimedLooper::Entry> entries = looper->Entries();
	ASSERT_EQ(entries.size(), 4u);
	for (size_t i = 0; i < entries.size(); i += 2) {
		EXPECT_EQ(entries[i].what, 'one');
		EXPECT_EQ(entries[i + 1].what, 'two');
		// The first runner's tick waited for the second's deadline.
		bigtime_t secondDeadline = secondMade + static_cast<bigtime_t>(i / 2 + 1) * 1000000;
		EXPECT_GE(entries[i].when, secondDeadline);
	}
	QuitLooper(looper);
}

TEST(RealClockRunner, TicksQueueOnTimeWhileTheLooperWaitsForAnAnswer)
{
	auto* looper = new TimedLooper;
	looper->Run();
	BMessage tick('tick');
	BMessageRunner runner(BMessenger(nullptr, looper), &tick, kPeriod);
	ASSERT_TRUE(looper->WaitForCount('tick', 2));
	looper->PostMessage('ask');
	bigtime_t asked = system_time();
	while (!looper->Answer().IsWaiting() && system_time() - asked < 10000000)
		std::this_thread::yield();
	ASSERT_TRUE(looper->Answer().IsWaiting());
	// Ten deadlines pass during the wait; a message sent after them must
	// come after their ticks.
	std::this_thread::sleep_until(
	    std::chrono::steady_clock::now() + std::chrono::microseconds(10 * kPeriod + kPeriod / 2));
	looper->PostMessage('mark');
	looper->Answer().Release(1);
	ASSERT_TRUE(looper->WaitForCount('mark', 1));
	std::vector<TimedLooper::Entry> entries = looper->Entries();
	size_t ask = 0;
	while (entries[ask].what != 'ask')
		ask++;
	size_t ticksBeforeMark = 0;
	for (size_t i = ask + 1; i < entries.size() && entries[i].what != 'mark'; i++)
		ticksBeforeMark++;
	// (Half of them are enough to tell: held back, none would be.)
	EXPECT_GE(ticksBeforeMark, 5u);
	QuitLooper(looper);
}

TEST(RealClockRunner, ABusyLooperCatchesUpWithMissedTicksButAStallBringsOne)
{
	auto* looper = new TimedLooper;
	looper->Run();
	BMessage tick('tick');
	BMessageRunner runner(BMessenger(nullptr, looper), &tick, kPeriod);
	ASSERT_TRUE(looper->WaitForCount('tick', 2));

	// Busy for six periods: every deadline missed meanwhile is posted.
	size_t ticks = TimedLooper::CountOf(looper->Entries(), 'tick');
	looper->PostMessage('busy');
	ASSERT_TRUE(looper->WaitUntilBusy());
	std::this_thread::sleep_until(
	    std::chrono::steady_clock::now() + std::chrono::microseconds(6 * kPeriod));
	looper->LetGo();
	ASSERT_TRUE(looper->WaitForCount('tick', ticks + 5));
	EXPECT_GE(TicksRightAfterBusy(looper->Entries()), 5u);

	// The whole process stopped for a thousand periods during a handler:
	// one post, then the next period's.
	ticks = TimedLooper::CountOf(looper->Entries(), 'tick');
	looper->PostMessage('busy');
	ASSERT_TRUE(looper->WaitUntilBusy());
	platform::TimerService::Get().SkewRealClock(1000 * kPeriod);
	looper->LetGo();
	ASSERT_TRUE(looper->WaitForCount('tick', ticks + 2));
	EXPECT_LE(TicksRightAfterBusy(looper->Entries()), 2u);
	platform::TimerService::Get().SkewRealClock(-1000 * kPeriod);
	QuitLooper(looper);
}

TEST(RealClockRunner, TicksFollowAHandlerThatMovesToAnotherLooper)
{
	Trace trace;
	class Named : public BHandler {
	public:
		explicit Named(Trace* trace) : BHandler("moving"), fTrace(trace) {}
		void MessageReceived(BMessage*) override { fTrace->Add(Looper()->Name()); }
		Trace* fTrace;
	};
	auto* from = new BLooper("from");
	auto* to = new BLooper("to");
	Named handler(&trace);
	from->AddHandler(&handler);
	from->Run();
	to->Run();
	BMessage tick('tick');
	BMessageRunner runner(BMessenger(&handler), &tick, kPeriod);
	ASSERT_TRUE(trace.WaitFor(2));
	from->Lock();
	from->RemoveHandler(&handler);
	from->Unlock();
	to->Lock();
	to->AddHandler(&handler);
	to->Unlock();
	size_t moved = trace.Size();
	ASSERT_TRUE(trace.WaitFor(moved + 3));
	std::vector<std::string> entries = trace.Entries();
	EXPECT_EQ(entries.back(), "to");
	EXPECT_EQ(entries[entries.size() - 2], "to");
	to->Lock();
	to->RemoveHandler(&handler);
	to->Quit();
	QuitLooper(from);
}
