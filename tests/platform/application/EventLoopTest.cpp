/*
 * Tests of the event loop's poll timeouts, descriptors, posted tasks, quitting, timers and
 * signals. Where a loop has to run beside the test, RunningLoop gives it a second thread; the test
 * thread feeds it through a pipe, Post(), the virtual clock or pthread_kill() and waits with
 * WaitUntil for the effect. Results cross between the threads in a Log or in atomics. A flag
 * declared after the RunningLoop goes out of scope before the loop is stopped, so its task must
 * have been waited for by then.
 */
#include <application/EventLoop.h>

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <OS.h>
#include <platform/VirtualClock.h>

#include <support/MonotonicClock.h>

#include "BoundedWait.h"

using platform::EventLoop;
using testsupport::WaitUntil;

namespace {

// A loop running on a thread of its own, quit and joined at the end.
class RunningLoop {
public:
	explicit RunningLoop(EventLoop& loop, const sigset_t* blocked = nullptr) : fLoop(loop)
	{
		// Started in the body, when every member is initialized: fStarted is declared after
		// fThread, and the thread sets it.
		fThread = std::thread([this, blocked] {
			// Blocked before Run(), so that a signal sent to this thread stays pending instead of
			// taking its default action, which for SIGUSR1 ends the process.
			if (blocked != nullptr)
				pthread_sigmask(SIG_BLOCK, blocked, nullptr);
			fId = std::this_thread::get_id();
			// Set after fId: once the constructor has seen the flag, Id() can be read without a
			// lock.
			fStarted = true;
			fLoop.Run();
		});
		EXPECT_TRUE(WaitUntil([this] { return fStarted.load(); }));
	}
	~RunningLoop()
	{
		// May come before the thread has entered Run(), as fStarted is set ahead of it; the loop
		// must remember the request or join() would hang.
		fLoop.Quit();
		fThread.join();
	}
	RunningLoop(const RunningLoop&) = delete;
	RunningLoop& operator=(const RunningLoop&) = delete;

	std::thread::id Id() const { return fId; }
	pthread_t Native() { return fThread.native_handle(); }

private:
	EventLoop& fLoop;
	std::thread fThread;
	std::thread::id fId;
	std::atomic<bool> fStarted{false};
};

// What ran, in order, from whichever thread.
class Log {
public:
	void Add(const std::string& line)
	{
		std::lock_guard<std::mutex> lock(fLock);
		fLines.push_back(line);
	}
	// A copy, so the caller can go through it while the loop's thread still adds lines.
	std::vector<std::string> Lines()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fLines;
	}
	size_t Size() { return Lines().size(); }

private:
	std::mutex fLock;
	std::vector<std::string> fLines;
};

TEST(EventLoopTest, PollTimeoutRoundsUpAndKnowsNoLimit)
{
	struct Case {
		bigtime_t deadline;
		bigtime_t now;
		int expected;
	};
	// Microseconds in, milliseconds out: 2001 at 1000 leaves 1001, which rounds up to 2 so that
	// poll() does not wake before the deadline. A deadline reached or passed gives 0, no limit
	// gives -1, and a wait too long for an int is capped at its maximum.
	const Case cases[] = {
	    {1000, 1000, 0},
	    {999, 1000, 0},
	    {1001, 1000, 1},
	    {2000, 1000, 1},
	    {2001, 1000, 2},
	    {B_INFINITE_TIMEOUT, 1000, -1},
	    {B_INFINITE_TIMEOUT - 1, 0, 0x7fffffff},
	};
	for (const Case& c : cases) {
		EXPECT_EQ(platform::PollTimeout(c.deadline, c.now), c.expected)
		    << c.deadline << " at " << c.now;
	}
}

TEST(EventLoopTest, ReadyDescriptorsAndPostedTasksRunOnTheLoopThread)
{
	EventLoop loop;
	int pipeFds[2];
	ASSERT_EQ(pipe(pipeFds), 0);
	Log log;
	std::atomic<bool> wrongThread{false};
	std::thread::id loopThread;
	loop.Watch(pipeFds[0], POLLIN, [&](short revents) {
		char byte = 0;
		if ((revents & POLLIN) != 0 && read(pipeFds[0], &byte, 1) == 1)
			log.Add(std::string("read ") + byte);
		wrongThread = wrongThread || std::this_thread::get_id() != loopThread;
	});
	{
		RunningLoop running(loop);
		loopThread = running.Id();
		// Tasks from several threads: each thread's in its own order.
		std::vector<std::thread> posters;
		for (int poster = 0; poster < 4; poster++) {
			posters.emplace_back([&, poster] {
				for (int i = 0; i < 50; i++) {
					loop.Post([&, poster, i] {
						log.Add(std::to_string(poster) + ":" + std::to_string(i));
						wrongThread = wrongThread || std::this_thread::get_id() != loopThread;
					});
				}
			});
		}
		for (std::thread& poster : posters)
			poster.join();
		ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
		// 4 posters with 50 tasks each, and one "read x".
		EXPECT_TRUE(WaitUntil([&] { return log.Size() == 201; }));
		// A descriptor no longer watched is not served.
		std::atomic<bool> unwatched{false};
		loop.Post([&] {
			loop.Unwatch(pipeFds[0]);
			unwatched = true;
		});
		EXPECT_TRUE(WaitUntil([&] { return unwatched.load(); }));
		ASSERT_EQ(write(pipeFds[1], "y", 1), 1);
		// The loop must run one more task with the byte already in the pipe before the log is
		// searched for "read y".
		std::atomic<bool> done{false};
		loop.Post([&] { done = true; });
		EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
	}
	EXPECT_FALSE(wrongThread);
	std::vector<std::string> lines = log.Lines();
	EXPECT_EQ(std::count(lines.begin(), lines.end(), "read x"), 1);
	EXPECT_EQ(std::count(lines.begin(), lines.end(), "read y"), 0);
	for (int poster = 0; poster < 4; poster++) {
		int next = 0;
		for (const std::string& line : lines) {
			if (line.rfind(std::to_string(poster) + ":", 0) == 0) {
				EXPECT_EQ(line, std::to_string(poster) + ":" + std::to_string(next++));
			}
		}
		EXPECT_EQ(next, 50);
	}
	close(pipeFds[0]);
	close(pipeFds[1]);
}

TEST(EventLoopTest, QuitBeforeRunEndsItAtOnceAndTheLoopRunsAgain)
{
	EventLoop loop;
	loop.Quit();
	// Returns only because the earlier Quit() is remembered; that request is then used up, or the
	// second run would end too.
	loop.Run();
	std::atomic<int> ran{0};
	loop.Post([&] { ran++; });
	{
		RunningLoop running(loop);
		EXPECT_TRUE(WaitUntil([&] { return ran.load() == 1; }));
	}
}

TEST(EventLoopTest, TimersRunInDeadlineOrderOnTheVirtualClock)
{
	platform::ScopedVirtualClock clock(1000000);
	EventLoop loop;
	Log log;
	// Each timer notes when it ran, on the loop's clock.
	auto timer = [&](const char* name, bigtime_t at) {
		return loop.AddTimer(at, [&, name, at] {
			bigtime_t now = EventLoop::Now();
			log.Add(std::string(name) + (now >= at ? "" : " early"));
			// Due at once, at the same deadline as 2b (1200000), but added later, so it runs after
			// 2b.
			if (std::string(name) == "2a")
				loop.AddTimer(now, [&] { log.Add("added by 2a"); });
		});
	};
	timer("3", 1300000);
	timer("1", 1100000);
	timer("2a", 1200000);
	timer("2b", 1200000);
	EventLoop::TimerId cancelled = timer("cancelled", 1150000);
	timer("later", 1000000 + 3600000000LL);
	loop.CancelTimer(cancelled);
	RunningLoop running(loop);

	// To 1150000, exactly the cancelled timer's deadline: only "1" may run. The next steps reach
	// 1200000 and 1300000, each taken once the earlier timers have logged.
	platform::VirtualClock::Advance(150000);
	EXPECT_TRUE(WaitUntil([&] { return log.Size() == 1; }));
	platform::VirtualClock::Advance(50000);
	EXPECT_TRUE(WaitUntil([&] { return log.Size() == 4; }));
	platform::VirtualClock::Advance(100000);
	EXPECT_TRUE(WaitUntil([&] { return log.Size() == 5; }));
	// Nothing else falls due meanwhile, however long the loop waits.
	std::atomic<bool> synced{false};
	loop.Post([&] { synced = true; });
	EXPECT_TRUE(WaitUntil([&] { return synced.load(); }));
	EXPECT_EQ(log.Lines(), (std::vector<std::string>{"1", "2a", "2b", "added by 2a", "3"}));
}

TEST(EventLoopTest, SignalsArriveThroughTheLoop)
{
	sigset_t signals;
	sigemptyset(&signals);
	sigaddset(&signals, SIGUSR1);
	EventLoop loop;
	std::atomic<int> taken{0};
	std::thread::id handlerThread;
	ASSERT_EQ(loop.WatchSignals(signals,
	              [&](int signal) {
		              handlerThread = std::this_thread::get_id();
		              if (signal == SIGUSR1)
			              taken++;
	              }),
	    B_OK);
	EXPECT_EQ(loop.WatchSignals(signals, [](int) {}), B_NOT_ALLOWED);
	RunningLoop running(loop, &signals);
	// To the loop's thread only, where it is blocked: no other thread of
	// the test takes it the usual way.
	ASSERT_EQ(pthread_kill(running.Native(), SIGUSR1), 0);
	EXPECT_TRUE(WaitUntil([&] { return taken.load() == 1; }));
	// Sent only after the first was taken: a second SIGUSR1 would merge with one still pending,
	// and the count would stay at 1.
	ASSERT_EQ(pthread_kill(running.Native(), SIGUSR1), 0);
	EXPECT_TRUE(WaitUntil([&] { return taken.load() == 2; }));
	EXPECT_EQ(handlerThread, running.Id());
}

} // namespace
