#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <MessageRunner.h>
#include <Messenger.h>
#include <OS.h>
#include <platform/RunnerFaults.h>
#include <platform/VirtualClock.h>

#include <application/LooperPrivate.h>

#include "BoundedWait.h"
#include "LooperPort.h"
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

// A runner made while another of its interval posts to the same looper
// takes that one's grid: a countdown restarted mid-period posts first at the
// first grid point at least a period on, and then at the same moments as the
// other. One of another interval, or for another looper, keeps its own.
TEST(VirtualRunner, ARestartedRunnerJoinsTheGridOfAnotherOfItsInterval)
{
	platform::ScopedVirtualClock clock;
	Trace trace;
	auto* a = new RecordingLooper("A", &trace);
	auto* b = new RecordingLooper("B", &trace);
	a->Run();
	b->Run();
	BMessage one('one');
	BMessage two('two');
	BMessage other('othr');
	BMessage half('half');
	{
		auto restarted = std::make_unique<BMessageRunner>(BMessenger(nullptr, a), &one, 1000000);
		BMessageRunner steady(BMessenger(nullptr, a), &two, 1000000);
		platform::VirtualClock::Advance(1400000);
		restarted.reset();
		restarted = std::make_unique<BMessageRunner>(BMessenger(nullptr, a), &one, 1000000);
		BMessageRunner elsewhere(BMessenger(nullptr, b), &other, 1000000, 1);
		BMessageRunner shorter(BMessenger(nullptr, a), &half, 500000, 1);
		platform::VirtualClock::Advance(2600000);
	}
	for (BLooper* looper : {static_cast<BLooper*>(a), static_cast<BLooper*>(b)}) {
		looper->Lock();
		looper->Quit();
	}
	EXPECT_EQ(trace.Entries(),
	    (std::vector<std::string>{"A:one@1000", "A:two@1000", "A:half@1900", "A:two@2000",
	        "B:othr@2400", "A:two@3000", "A:one@3000", "A:two@4000", "A:one@4000"}));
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

namespace {

// On the real clock, time in these tests moves only when a test makes the
// clock jump: the runners' period is far longer than a test could run, so
// what they post follows from the jumps alone, whatever the machine's speed.
constexpr bigtime_t kPeriod = 1000LL * 1000000;

// Jumps of the real clock, taken back at the end. Made before the runners,
// so that they go first.
class RealClockJumps {
public:
	RealClockJumps() { EXPECT_FALSE(platform::VirtualClock::IsInstalled()); }
	~RealClockJumps() { platform::TimerService::Get().SkewRealClock(-fTotal); }
	RealClockJumps(const RealClockJumps&) = delete;
	RealClockJumps& operator=(const RealClockJumps&) = delete;

	// Returns once the timer thread has posted what fell due.
	void Jump(bigtime_t delta)
	{
		fTotal += delta;
		EXPECT_TRUE(platform::TimerService::Get().SkewRealClock(delta));
	}

private:
	bigtime_t fTotal = 0;
};

// A looper that writes down each message, and whose 'busy' message holds it
// (not waiting for an answer) until the test lets go.
class TimedLooper : public BLooper {
public:
	TimedLooper() : BLooper("timed") {}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == 'busy') {
			std::unique_lock<std::mutex> lock(fLock);
			fBusy = true;
			fChanged.notify_all();
			fChanged.wait(lock, [this] { return !fBusy; });
		} else if (message->what == 'ask') {
			fAnswers.at(static_cast<size_t>(message->GetInt32("answer", 0))).Wait();
		}
		std::lock_guard<std::mutex> lock(fLock);
		fEntries.push_back(message->what);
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
	// Waits until the thread sleeps for want of mail, as an idle looper does.
	bool WaitUntilAsleep()
	{
		return testsupport::WaitUntil(
		    [this] { return platform::LooperPrivate::PortOf(this)->IsAsleep(); });
	}
	// Waits until the looper has nothing left to do, then posts a mark and
	// waits until it is handled; the ticks handled since the mark before.
	size_t TicksUntilMark()
	{
		if (!WaitUntilAsleep())
			return SIZE_MAX;
		std::unique_lock<std::mutex> lock(fLock);
		const size_t marks = _Count('mark');
		PostMessage('mark');
		if (!fChanged.wait_for(
		        lock, std::chrono::seconds(10), [&] { return _Count('mark') > marks; }))
			return SIZE_MAX;
		size_t ticks = 0;
		for (auto entry = fEntries.rbegin() + 1;
		     entry != fEntries.rend() && *entry != static_cast<uint32>('mark'); ++entry)
			ticks += *entry == static_cast<uint32>('tick') ? 1 : 0;
		return ticks;
	}
	// The answer the 'ask' message with that "answer" field waits for.
	platform::IdleWait& Answer(size_t index = 0) { return fAnswers.at(index); }
	std::vector<uint32> Entries()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fEntries;
	}

private:
	size_t _Count(uint32 what) const
	{
		return static_cast<size_t>(std::count(fEntries.begin(), fEntries.end(), what));
	}

	std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<uint32> fEntries;
	bool fBusy = false;
	std::array<platform::IdleWait, 3> fAnswers;
};

void QuitLooper(BLooper* looper)
{
	looper->Lock();
	looper->Quit();
}

} // namespace

// A looper that sleeps through deadlines woke late; it posts once, whether
// four deadlines passed or a thousand (a suspended machine), and goes on
// from the next point of the runner's grid.
TEST(RealClockRunner, ALooperThatWakesLatePostsOnce)
{
	RealClockJumps clock;
	auto* looper = new TimedLooper;
	looper->Run();
	BMessage tick('tick');
	BMessageRunner runner(BMessenger(nullptr, looper), &tick, kPeriod);
	ASSERT_EQ(runner.InitCheck(), B_OK);
	EXPECT_EQ(looper->TicksUntilMark(), 0u);
	clock.Jump(kPeriod);
	EXPECT_EQ(looper->TicksUntilMark(), 1u);

	for (int64 periods : {4, 1000}) {
		SCOPED_TRACE(periods);
		ASSERT_TRUE(looper->WaitUntilAsleep());
		clock.Jump(periods * kPeriod);
		EXPECT_EQ(looper->TicksUntilMark(), 1u);
	}
	// Back on time.
	ASSERT_TRUE(looper->WaitUntilAsleep());
	clock.Jump(kPeriod);
	EXPECT_EQ(looper->TicksUntilMark(), 1u);
	EXPECT_EQ(looper->TicksUntilMark(), 0u);
	QuitLooper(looper);
}

// A looper held in a handler makes up every deadline it missed meanwhile,
// but a gap beyond the bound is a stall of the process and brings one post.
TEST(RealClockRunner, ABusyLooperCatchesUpWithMissedTicksButAStallBringsOne)
{
	RealClockJumps clock;
	auto* looper = new TimedLooper;
	looper->Run();
	BMessage tick('tick');
	BMessageRunner runner(BMessenger(nullptr, looper), &tick, kPeriod);
	clock.Jump(kPeriod);
	ASSERT_EQ(looper->TicksUntilMark(), 1u);

	const struct {
		int64 periods;
		size_t ticks;
	} cases[] = {{6, 6}, {10, 10}, {1000, 1}, {1, 1}};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.periods);
		looper->PostMessage('busy');
		ASSERT_TRUE(looper->WaitUntilBusy());
		clock.Jump(c.periods * kPeriod);
		looper->LetGo();
		EXPECT_EQ(looper->TicksUntilMark(), c.ticks);
	}
	QuitLooper(looper);
}

// While its looper waits for an answer (an alert), the timer thread posts
// the runner's deadlines, so that they queue on time: before a message sent
// after them. After a stall it posts once.
TEST(RealClockRunner, TicksQueueOnTimeWhileTheLooperWaitsForAnAnswer)
{
	RealClockJumps clock;
	auto* looper = new TimedLooper;
	looper->Run();
	BMessage tick('tick');
	BMessageRunner runner(BMessenger(nullptr, looper), &tick, kPeriod);
	clock.Jump(kPeriod);
	ASSERT_EQ(looper->TicksUntilMark(), 1u);

	looper->PostMessage('ask');
	ASSERT_TRUE(testsupport::WaitUntil([&] { return looper->Answer().IsWaiting(); }));
	clock.Jump(kPeriod);
	clock.Jump(kPeriod);
	clock.Jump(1000 * kPeriod);
	looper->PostMessage('mark');
	looper->Answer().Release(1);
	EXPECT_EQ(looper->TicksUntilMark(), 0u);
	const std::vector<uint32> entries = looper->Entries();
	ASSERT_GE(entries.size(), 6u);
	EXPECT_EQ(std::vector<uint32>(entries.end() - 6, entries.end()),
	    (std::vector<uint32>{'ask', 'tick', 'tick', 'tick', 'mark', 'mark'}));
	QuitLooper(looper);
}

// Once an idle looper serves its runners itself, the timer thread has no
// deadline left to wake for: one wake-up a period, the looper's. Runners
// made together share that wake-up (see RunnerDeadlinesTest).
TEST(RealClockRunner, AnIdleLooperServesItsRunnersItself)
{
	RealClockJumps clock;
	auto* looper = new TimedLooper;
	looper->Run();
	BMessage tick('tick');
	BMessenger target(nullptr, looper);
	std::vector<std::unique_ptr<BMessageRunner>> runners;
	for (int i = 0; i < 3; i++)
		runners.push_back(std::make_unique<BMessageRunner>(target, &tick, kPeriod));
	clock.Jump(kPeriod);
	EXPECT_EQ(looper->TicksUntilMark(), 3u);
	ASSERT_TRUE(looper->WaitUntilAsleep());
	EXPECT_EQ(platform::TimerService::Get().NextThreadWake(), std::nullopt);

	// Waiting for an answer, it hands them to the timer thread.
	looper->PostMessage('ask');
	ASSERT_TRUE(testsupport::WaitUntil([&] { return looper->Answer().IsWaiting(); }));
	EXPECT_TRUE(testsupport::WaitUntil(
	    [] { return platform::TimerService::Get().NextThreadWake().has_value(); }));
	looper->Answer().Release(1);
	ASSERT_TRUE(looper->WaitUntilAsleep());
	EXPECT_EQ(platform::TimerService::Get().NextThreadWake(), std::nullopt);
	runners.clear();
	QuitLooper(looper);
}

// On the real clock, a runner restarted mid-period posts nothing before its
// first point on the grid of the other runner of its interval, and from then
// on posts with it, however often it is restarted.
TEST(RealClockRunner, ARestartedRunnerPostsWithTheOtherOfItsInterval)
{
	RealClockJumps clock;
	auto* looper = new TimedLooper;
	looper->Run();
	BMessage tick('tick');
	BMessenger target(nullptr, looper);
	BMessageRunner steady(target, &tick, kPeriod);
	clock.Jump(kPeriod);
	ASSERT_EQ(looper->TicksUntilMark(), 1u);
	std::unique_ptr<BMessageRunner> restarted;
	for (int restart = 0; restart < 2; restart++) {
		SCOPED_TRACE(restart);
		clock.Jump(kPeriod / 2);
		restarted.reset();
		restarted = std::make_unique<BMessageRunner>(target, &tick, kPeriod);
		// A period after the restart: only the steady one has posted.
		clock.Jump(kPeriod);
		EXPECT_EQ(looper->TicksUntilMark(), 1u);
		ASSERT_TRUE(looper->WaitUntilAsleep());
		clock.Jump(kPeriod / 2);
		EXPECT_EQ(looper->TicksUntilMark(), 2u);
		ASSERT_TRUE(looper->WaitUntilAsleep());
	}
	clock.Jump(kPeriod);
	EXPECT_EQ(looper->TicksUntilMark(), 2u);
	restarted.reset();
	QuitLooper(looper);
}

// The timer thread runs only while a looper waits for an answer and cannot
// serve its runners: it starts at each wait, posts the deadlines on time,
// and ends once the looper is back; the runners it gave back post on time.
TEST(RealClockRunner, TheTimerThreadServesAWaitingLooperAndEndsOnceItIsBack)
{
	RealClockJumps clock;
	platform::TimerService& service = platform::TimerService::Get();
	auto* looper = new TimedLooper;
	looper->Run();
	BMessage tick('tick');
	BMessageRunner runner(BMessenger(nullptr, looper), &tick, kPeriod);
	clock.Jump(kPeriod);
	ASSERT_EQ(looper->TicksUntilMark(), 1u);
	EXPECT_TRUE(testsupport::WaitUntil([&] { return !service.HasThread(); }));
	for (int32 answer = 0; answer < 3; answer++) {
		SCOPED_TRACE(answer);
		BMessage ask('ask');
		ask.AddInt32("answer", answer);
		looper->PostMessage(&ask);
		ASSERT_TRUE(testsupport::WaitUntil([&] { return looper->Answer(answer).IsWaiting(); }));
		EXPECT_TRUE(service.HasThread());
		clock.Jump(kPeriod);
		looper->Answer(answer).Release(1);
		EXPECT_EQ(looper->TicksUntilMark(), 1u);
		EXPECT_TRUE(testsupport::WaitUntil([&] { return !service.HasThread(); }));
		// Back with the looper, the runner posts on time without the thread.
		clock.Jump(kPeriod);
		EXPECT_EQ(looper->TicksUntilMark(), 1u);
		EXPECT_FALSE(service.HasThread());
	}
	QuitLooper(looper);
}

TEST(RealClockRunner, TicksFollowAHandlerThatMovesToAnotherLooper)
{
	RealClockJumps clock;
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
	clock.Jump(kPeriod);
	ASSERT_TRUE(trace.WaitFor(1));
	from->Lock();
	from->RemoveHandler(&handler);
	from->Unlock();
	to->Lock();
	to->AddHandler(&handler);
	to->Unlock();
	for (size_t moved = 2; moved <= 3; moved++) {
		clock.Jump(kPeriod);
		ASSERT_TRUE(trace.WaitFor(moved));
	}
	EXPECT_EQ(trace.Entries(), (std::vector<std::string>{"from", "to", "to"}));
	to->Lock();
	to->RemoveHandler(&handler);
	to->Quit();
	QuitLooper(from);
}
