// The one timer service of the process, behind every BMessageRunner.
//
// It keeps each runner's deadlines on a fixed grid, start + k x interval, and
// posts through the runner's messenger when a deadline passes. On the real
// clock a thread of its own sleeps until the next deadline; if that thread
// was held up for more than an interval (a stopped process, a suspended
// machine), a runner posts once and goes on from its next grid point rather
// than posting a burst. On the virtual clock nothing moves until a test calls
// Advance().
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include <Message.h>
#include <Messenger.h>
#include <SupportDefs.h>

namespace platform {

class TimerService {
public:
	// Capacity: more runners than this at once are refused.
	static constexpr int32 kMaxRunners = 4096;

	static TimerService& Get();
	~TimerService();

	// Returns the runner's token, or a negative error.
	// With autoRemove the runner leaves the service after its last post.
	int32 Add(const BMessenger& target, const BMessage& message, bigtime_t interval, int32 count,
		bool autoRemove = false);
	void Remove(int32 token);
	status_t SetInterval(int32 token, bigtime_t interval);
	status_t SetCount(int32 token, int32 count);
	status_t GetInfo(int32 token, bigtime_t* interval, int32* count);

	bigtime_t Now();
	status_t InstallVirtual(bigtime_t start);
	void UninstallVirtual();
	bool IsVirtual();
	void Advance(bigtime_t delta);

	// Test substitute: the next `count` runners fail to start.
	void FailNextRunners(int32 count);
	// Test substitute for a stall: the real clock jumps ahead by delta, as
	// it seems to after the process was stopped or the machine suspended.
	void SkewRealClock(bigtime_t delta);

private:
	struct Runner {
		BMessenger target;
		BMessage message;
		bigtime_t start;
		bigtime_t interval;
		bigtime_t next;
		int32 remaining; // -1: no limit
		uint64 sequence;
		bool autoRemove;
	};
	using Key = std::tuple<bigtime_t, uint64, int32>;

	TimerService() = default;
	bigtime_t _NowLocked() const;
	bigtime_t _RealNowLocked() const;
	void _EnsureThread();
	void _ThreadLoop();
	// Posts the runner's message and moves it to its next deadline.
	void _Fire(int32 token, Runner& runner, bigtime_t now, bool skipMissed);
	void _Schedule(int32 token, Runner& runner);
	void _Unschedule(int32 token, const Runner& runner);

	std::mutex fLock;
	std::condition_variable fWake;
	std::map<int32, Runner> fRunners;
	std::set<Key> fQueue;
	int32 fNextToken = 1;
	uint64 fNextSequence = 0;
	bool fVirtual = false;
	bigtime_t fVirtualNow = 0;
	bigtime_t fRealSkew = 0;
	int32 fFailures = 0;
	bool fStop = false;
	std::thread fThread;
};

} // namespace platform
