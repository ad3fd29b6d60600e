#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include <AppDefs.h>
#include <Looper.h>
#include <Messenger.h>
#include <application/LooperPrivate.h>
#include <platform/VirtualClock.h>

#include "BoundedWait.h"
#include "TestLoopers.h"

TEST(Looper, HandlesMessagesOneAtATimeInOrderOfArrival)
{
	Trace trace;
	auto* looper = new RecordingLooper("L", &trace);
	looper->Run();
	// Three threads post at once; each one's messages keep their order.
	std::vector<std::thread> posters;
	for (int t = 0; t < 3; t++) {
		posters.emplace_back([looper, t] {
			// The code carries the poster's letter above the low byte and the index in it: poster
			// 1 at index 5 sends 'b' << 8 | 5. Indexes end at 199, so they fit in eight bits.
			for (int i = 0; i < 200; i++)
				looper->PostMessage(static_cast<uint32>('a' + t) << 8 | static_cast<uint32>(i));
		});
	}
	for (std::thread& poster : posters)
		poster.join();
	ASSERT_TRUE(platform::WaitForIdle());
	std::vector<uint32> codes = looper->Codes();
	ASSERT_EQ(codes.size(), 600u);
	// next[p] is the index expected from poster p. The posters may interleave in any way, but a
	// lost, doubled or reordered message breaks its own poster's count.
	uint32 next[3] = {0, 0, 0};
	for (uint32 code : codes) {
		uint32 poster = (code >> 8) - 'a';
		// The subtraction is unsigned, so a code below 'a' wraps to a huge number and stops here
		// too, before it could index past next.
		ASSERT_LT(poster, 3u);
		EXPECT_EQ(code & 0xff, next[poster]++);
	}
	looper->Lock();
	looper->Quit();
}

// The lock taken while a message is handled keeps other threads out.
class BlockingLooper : public BLooper {
public:
	std::atomic<bool> entered{false};
	std::atomic<bool> release{false};
	void MessageReceived(BMessage*) override
	{
		entered = true;
		// Returning would let the looper give up its lock, so the handler stays here until the
		// test sets release.
		while (!release)
			std::this_thread::yield();
	}
};

namespace {

// Whether a thread of this process sleeps in the kernel, as one waiting for
// a lock does (state S in /proc).
bool Sleeping(pid_t thread)
{
	if (thread == 0)
		return false;
	std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/stat");
	const std::string stat(
	    (std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	const size_t name = stat.rfind(')');
	return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'S';
}

} // namespace

TEST(Looper, LockExcludesOtherThreadsWhileAMessageIsHandled)
{
	auto* looper = new BlockingLooper;
	looper->Run();
	looper->PostMessage('blok');
	while (!looper->entered)
		std::this_thread::yield();
	EXPECT_EQ(looper->LockingThread(), looper->Thread());

	std::atomic<bool> gotLock{false};
	std::atomic<pid_t> waiter{0};
	std::thread other([&] {
		waiter = gettid();
		looper->Lock();
		gotLock = true;
		EXPECT_TRUE(looper->IsLocked());
		looper->Lock(); // recursive for its owner
		EXPECT_EQ(looper->CountLocks(), 2);
		looper->Unlock();
		looper->Unlock();
	});
	// The other thread gets as far as waiting for the lock, and no further.
	EXPECT_TRUE(testsupport::WaitUntil([&] { return gotLock || Sleeping(waiter); }));
	EXPECT_FALSE(gotLock);
	looper->release = true;
	other.join();
	EXPECT_TRUE(gotLock);
	looper->Quit();
}

TEST(Looper, KeepsMessagesUntilItRuns)
{
	Trace trace;
	auto* looper = new RecordingLooper("L", &trace);
	looper->PostMessage('one');
	looper->PostMessage('two');
	EXPECT_TRUE(platform::WaitForIdle(1000)); // not running: idle
	EXPECT_EQ(trace.Size(), 0u);
	looper->Run();
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(looper->Codes(), (std::vector<uint32>{'one', 'two'}));
	looper->Quit();
}

TEST(Looper, QuitRunsTheDestructorOnTheLoopersOwnThread)
{
	Trace trace;
	std::atomic<thread_id> destroyedOn{-1};
	// The callback runs during destruction, where find_thread(nullptr) gives the id of whichever
	// thread is executing it.
	auto* looper = new RecordingLooper("L", &trace, [&] { destroyedOn = find_thread(nullptr); });
	thread_id thread = looper->Run();
	EXPECT_GT(thread, 0);
	looper->PostMessage(B_QUIT_REQUESTED);
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(destroyedOn, thread);
	EXPECT_NE(destroyedOn, find_thread(nullptr));

	// The same through Quit() called from another thread, which waits.
	auto* second = new RecordingLooper("M", &trace, [&] { destroyedOn = find_thread(nullptr); });
	thread_id secondThread = second->Run();
	second->Lock();
	second->Quit();
	EXPECT_EQ(destroyedOn, secondThread);
}

// A thread's id is what the kernel calls it, on every thread and also in a
// child forked by a thread that asked for its own id before.
// A handler that waits for an answer: the platform's messages sent meanwhile
// are handled at once, in their order, the program's only after the answer,
// in theirs; and the waiting handler still has its own current message.
TEST(Looper, WhileAHandlerWaitsForAnAnswerOnlyThePlatformsMessagesAreHandled)
{
	class Asking : public BLooper {
	public:
		Asking(platform::IdleWait* answer, Trace* trace) : fAnswer(answer), fTrace(trace) {}
		void MessageReceived(BMessage* message) override
		{
			if (message->what == 'ask') {
				int32 answer = fAnswer->Wait();
				fTrace->Add("answered " + std::to_string(answer) + " in " +
				            CodeName(CurrentMessage()->what));
				return;
			}
			// The platform's may come inside the wait: say which.
			fTrace->Add(CodeName(message->what) + (fAnswer->IsWaiting() ? " waiting" : ""));
		}
		platform::IdleWait* fAnswer;
		Trace* fTrace;
	};
	Trace trace;
	platform::IdleWait answer;
	auto* looper = new Asking(&answer, &trace);
	looper->Run();
	BMessenger messenger(looper);
	ASSERT_EQ(messenger.SendMessage('ask'), B_OK);
	ASSERT_TRUE(testsupport::WaitUntil([&] { return answer.IsWaiting(); }));
	ASSERT_EQ(messenger.SendMessage('pr1'), B_OK);
	ASSERT_EQ(platform::SendPlatformMessage(messenger, BMessage('pl1')), B_OK);
	ASSERT_EQ(messenger.SendMessage('pr2'), B_OK);
	ASSERT_EQ(platform::SendPlatformMessage(messenger, BMessage('pl2')), B_OK);
	// Idle only once the platform's work is done; the program's still wait.
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(trace.Entries(), (std::vector<std::string>{"pl1 waiting", "pl2 waiting"}));
	EXPECT_TRUE(platform::LooperPrivate::IsWaiting(looper));

	answer.Release(7);
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(trace.Entries(), (std::vector<std::string>{"pl1 waiting", "pl2 waiting",
	                               "answered 7 in ask", "pr1", "pr2"}));
	EXPECT_FALSE(platform::LooperPrivate::IsWaiting(looper));
	// Out of the wait, both kinds go in the order they came.
	ASSERT_EQ(platform::SendPlatformMessage(messenger, BMessage('pl3')), B_OK);
	ASSERT_EQ(messenger.SendMessage('pr3'), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	std::vector<std::string> entries = trace.Entries();
	EXPECT_EQ(std::vector<std::string>(entries.end() - 2, entries.end()),
	    (std::vector<std::string>{"pl3", "pr3"}));
	looper->Lock();
	looper->Quit();
}

TEST(FindThread, IsTheKernelsIdOfTheCallingThreadAlsoAfterAFork)
{
	const thread_id self = find_thread(nullptr);
	EXPECT_EQ(self, static_cast<thread_id>(syscall(SYS_gettid)));
	EXPECT_EQ(find_thread(nullptr), self);
	EXPECT_EQ(find_thread("named"), -1);
	thread_id other = -1;
	std::thread([&other] { other = find_thread(nullptr); }).join();
	EXPECT_NE(other, self);
	EXPECT_GT(other, 0);

	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0)
		_exit(find_thread(nullptr) == static_cast<thread_id>(getpid()) ? 0 : 1);
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0) << "the child saw its parent's thread id";
}

TEST(Messenger, SendingToATargetThatIsGoneFailsQuietly)
{
	Trace trace;
	auto* looper = new RecordingLooper("L", &trace);
	looper->Run();
	auto* handler = new BHandler("h");
	looper->Lock();
	looper->AddHandler(handler);
	looper->Unlock();
	BMessenger toHandler(handler);
	BMessenger toLooper(nullptr, looper);
	EXPECT_TRUE(toHandler.IsValid());
	EXPECT_EQ(toHandler.SendMessage('hi'), B_OK);
	EXPECT_EQ(toLooper.SendMessage('lo'), B_OK);

	looper->Lock();
	looper->RemoveHandler(handler);
	looper->Unlock();
	delete handler;
	EXPECT_FALSE(toHandler.IsValid());
	EXPECT_EQ(toHandler.SendMessage('gone'), B_BAD_HANDLER);

	looper->PostMessage(B_QUIT_REQUESTED);
	// The request is handled on the looper's own thread; without this wait the messenger could
	// still find the looper alive.
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_FALSE(toLooper.IsValid());
	EXPECT_EQ(toLooper.SendMessage('gone'), B_BAD_HANDLER);
	EXPECT_EQ(BMessenger().SendMessage('none'), B_BAD_HANDLER);
	EXPECT_EQ(trace.Size(), 1u); // only 'lo' reached the looper's own handler
}

// A thread that locks a looper through a messenger while the looper deletes
// itself is refused; it is never handed the lock of a looper being destroyed.
TEST(Messenger, LockTargetIsRefusedWhileTheLooperDeletesItself)
{
	Trace trace;
	std::promise<void> destroying;
	std::future<void> destroyingSeen = destroying.get_future();
	auto* looper = new RecordingLooper("L", &trace, [&] {
		destroying.set_value();
		// Long enough for the other thread to try the lock in between.
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
	});
	looper->Run();
	BMessenger messenger(nullptr, looper);
	// This success shows that the later refusals come from the destruction and not from a bad
	// target. It also leaves the looper locked, so the lock is given back before the quit request,
	// which the looper's thread has to handle.
	ASSERT_TRUE(messenger.LockTarget());
	looper->Unlock();
	EXPECT_EQ(messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
	destroyingSeen.wait();
	EXPECT_FALSE(messenger.LockTarget());
	EXPECT_FALSE(messenger.LockTarget()) << "and so is every later try";
}

TEST(Messenger, FollowsAHandlerThatMovesToAnotherLooper)
{
	Trace trace;
	auto* handler = new BHandler("h");
	BMessenger messenger(handler);
	EXPECT_EQ(messenger.SendMessage('none'), B_BAD_HANDLER); // in no looper yet
	auto* looper = new RecordingLooper("L", &trace);
	looper->AddHandler(handler);
	// The messenger was made before the handler had a looper, yet now finds one. This looper never
	// runs, so B_OK reports that the message was queued, not that it was handled.
	EXPECT_EQ(messenger.SendMessage('now'), B_OK);
	looper->RemoveHandler(handler);
	delete handler;
	looper->Quit();
}

// A looper's lock is let go only by the thread that holds it; any other
// Unlock() is a fault of its caller, stopped where it happens.
TEST(LooperDeathTest, UnlockByAThreadThatDoesNotHoldTheLockAborts)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	constexpr const char* kSays =
	    "must never happen: a looper unlocked by a thread that does not hold it";
	auto* looper = new BLooper("L");
	EXPECT_DEATH(looper->Unlock(), kSays) << "nobody holds it";
	ASSERT_TRUE(looper->Lock());
	EXPECT_DEATH(std::thread([looper] { looper->Unlock(); }).join(), kSays)
	    << "another thread holds it";
	looper->Unlock();
	EXPECT_EQ(looper->CountLocks(), 0);
	looper->Quit();
}
