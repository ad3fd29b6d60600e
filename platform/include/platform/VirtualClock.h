// Virtual time for tests, and waiting until every looper is idle.
//
// With the virtual clock installed, time stands still until a test advances
// it. Advance() posts every message that falls due on the way, in deadline
// order (ties in the order the runners were made), and after each one waits
// until every running looper has emptied its queue, so that a run gives the
// same result every time.
//
// A looper counts as idle when it is not running, has nothing queued and is
// handling nothing, or when its thread waits in an IdleWait (an alert that
// waits for its answer, say), whatever of the program's is queued: the
// platform's own work for it (a window's redraw) it does while it waits, and
// is busy while it does.
#pragma once

#include <SupportDefs.h>

namespace platform {

class VirtualClock {
public:
	// Switches the timer service to virtual time starting at `start`.
	// Fails with B_NOT_ALLOWED while runners are armed.
	static status_t Install(bigtime_t start = 0);
	// Back to the real monotonic clock. Runners still armed are dropped.
	static void Uninstall();
	static bool IsInstalled();

	// Moves virtual time forward by `delta` microseconds (see above).
	static void Advance(bigtime_t delta);
	static void AdvanceSeconds(int64 seconds) { Advance(seconds * 1000000); }
	static bigtime_t Now();
};

// Installs the virtual clock for a scope, as a test fixture does.
class ScopedVirtualClock {
public:
	explicit ScopedVirtualClock(bigtime_t start = 0);
	~ScopedVirtualClock();
	ScopedVirtualClock(const ScopedVirtualClock&) = delete;
	ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
};

// Waits until every looper is idle; false if that took longer than timeout
// (real microseconds).
bool WaitForIdle(bigtime_t timeout = 10000000);

// Number of loopers that are busy right now (for diagnostics).
int32 BusyLoopers();

// A wait for an answer from another thread, during which the waiting looper
// counts as idle (but for the platform's own work that it goes on with, see
// above). Release() marks the waiter busy again before it wakes, so that
// nobody sees the system idle in between.
class IdleWait {
public:
	IdleWait();
	~IdleWait();
	IdleWait(const IdleWait&) = delete;
	IdleWait& operator=(const IdleWait&) = delete;

	// Blocks until Release(); returns the value given there.
	int32 Wait();
	// Ends the wait with a value. Only the first call counts.
	void Release(int32 value);
	bool IsReleased() const;
	bool IsWaiting() const;

private:
	struct State;
	State* fState;
};

} // namespace platform
