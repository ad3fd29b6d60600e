#include <gtest/gtest.h>

#include <memory>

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
			: fWait(wait), fGot(got), fTrace(trace) {}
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
