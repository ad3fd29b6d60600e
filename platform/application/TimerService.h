// The one timer service of the process, behind every BMessageRunner.
//
// It keeps each runner's deadlines on a fixed grid, start + k x interval, and
// posts through the runner's messenger when a deadline passes. On the real
// clock a thread of its own sleeps until the next deadline; if that thread
// was held up for more than an interval (a stopped process, a suspended
// machine), a runner posts once and goes on from its next grid point rather
// than posting a burst. On the virtual clock nothing moves until a test calls
// Advance().
//
// A runner made (or given a new interval) while another of its interval
// posts to the same looper takes that one's grid: its first post comes at
// the first grid point at least one interval on, and from then on both post
// in the same wake-up, however often either is restarted. Three countdowns
// of one second then cost one wake-up a second, not one each.
//
// A looper that waits for messages serves the deadlines of the runners aimed
// at it itself: it sleeps until the first of them instead of for ever, and
// posts them into its own queue when it wakes. An idle looper with a runner
// then costs one wake-up a period instead of two (the timer thread's, then
// its own). Such runners are "claimed" and the timer thread leaves them
// alone. A looper that waits in an IdleWait (an alert waiting for its
// answer) or stops gives its claims back, so that its ticks keep queueing on
// time; a looper busy in a handler catches up with every deadline it missed
// (up to ten a runner; more count as a stall) as soon as it is back in its
// wait. The timer thread runs only while some deadline is left for it: it
// ends once every runner is claimed, and starts again when one is not.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include <Message.h>
#include <Messenger.h>
#include <SupportDefs.h>

namespace platform {

class LooperPort;

class TimerService {
public:
	// Capacity: more runners than this at once are refused.
	static constexpr int32 kMaxRunners = 4096;

	static TimerService& Get();

	// Returns the runner's token, or a negative error.
	// With autoRemove the runner leaves the service after its last post.
	int32 Add(const BMessenger& target, const BMessage& message, bigtime_t interval, int32 count,
	    bool autoRemove = false);
	// The runner posts nothing more, and its posts that still wait in the
	// queue of the looper it posted to are withdrawn.
	void Remove(int32 token);
	status_t SetInterval(int32 token, bigtime_t interval);
	status_t SetCount(int32 token, int32 count);
	status_t GetInfo(int32 token, bigtime_t* interval, int32* count);

	bigtime_t Now();
	status_t InstallVirtual(bigtime_t start);
	void UninstallVirtual();
	bool IsVirtual();
	void Advance(bigtime_t delta);

	// Called by a looper's thread before it waits for messages: claims the
	// runners aimed at the port, posts those that are due (after a wait,
	// once however many deadlines passed, as the timer thread does after a
	// stall; otherwise one post for every deadline missed while the looper
	// was busy), and returns the steady-clock time (microseconds) of the
	// next claimed deadline to wake at, or nothing. Claims nothing on the
	// virtual clock.
	std::optional<bigtime_t> ServeClaimed(LooperPort* port, bool afterWait);
	// The port's thread stops serving deadlines (it waits for an answer or
	// ends): the timer thread takes its runners back.
	void ReleaseClaims(LooperPort* port);

	// Test substitute: the next `count` runners fail to start.
	void FailNextRunners(int32 count);
	// Test substitute for a stall: the real clock jumps ahead by delta, as
	// it seems to after the process was stopped or the machine suspended.
	// Returns once the timer thread has posted what fell due (false if it
	// took longer than ten seconds); a looper that serves its own runners
	// posts theirs when it next looks at its deadlines, and sleeps again
	// once they are handled (LooperPort::IsAsleep()).
	bool SkewRealClock(bigtime_t delta);
	// For tests: when the timer thread wakes next on the real clock, or
	// nothing while every deadline is served by a looper of its own.
	std::optional<bigtime_t> NextThreadWake();
	// For tests: whether the timer thread runs. It ends once every deadline
	// is served by a looper of its own (or none is left).
	bool HasThread();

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
		// The port the target resolved to at the last look, and whether
		// that port's thread serves this runner's deadlines.
		std::shared_ptr<LooperPort> port;
		bool claimed = false;
	};
	using Key = std::tuple<bigtime_t, uint64, int32>;

	TimerService() = default;
	bigtime_t _NowLocked() const;
	bigtime_t _RealNowLocked() const;
	// Sets the first deadline of a runner made or restarted now that will
	// post to `port`: on the grid of the oldest runner of its interval that
	// posts there, else on a grid of its own from now.
	void _PlaceFirst(int32 token, Runner& runner, const LooperPort* port);
	void _EnsureThread();
	void _ThreadLoop();
	// Posts the runner's message and moves it to its next deadline.
	void _Fire(int32 token, Runner& runner, bigtime_t now, bool skipMissed);
	void _Schedule(int32 token, Runner& runner);
	void _Unschedule(int32 token, const Runner& runner);
	// After a runner's deadlines or target changed: gives it to its port's
	// thread when that serves deadlines, else to the timer thread, and wakes
	// whichever must look again.
	void _Assign(Runner& runner, std::shared_ptr<LooperPort> port);
	static std::shared_ptr<LooperPort> _PortOf(const BMessenger& target);
	// The time to wake at for the first deadline in the queue that passes
	// the filter, taking in the deadlines right after it; nothing if none.
	template <typename Filter> std::optional<bigtime_t> _NextWake(Filter filter) const;
	// Posts what is due now among the runners that pass the filter; a
	// runner for which skipMissed is true posts once however late it is.
	template <typename Filter, typename Skip>
	void _FireDue(bigtime_t now, Filter filter, Skip skipMissed);

	std::mutex fLock;
	std::condition_variable fWake;
	// Counts the real clock's jumps, and the last one the timer thread had
	// seen when it last went to sleep.
	std::condition_variable fThreadAsleep;
	uint64 fSkews = 0;
	uint64 fSkewsSeen = 0;
	std::map<int32, Runner> fRunners;
	std::set<Key> fQueue;
	// Ports whose threads serve their runners' deadlines now.
	std::set<const LooperPort*> fServing;
	int32 fNextToken = 1;
	uint64 fNextSequence = 0;
	bool fVirtual = false;
	bigtime_t fVirtualNow = 0;
	bigtime_t fRealSkew = 0;
	int32 fFailures = 0;
	// Whether the timer thread runs. It ends, detached, once no deadline is
	// left for it, and the next runner that needs it starts another; both
	// are decided under fLock.
	bool fThreadRunning = false;
};

} // namespace platform
