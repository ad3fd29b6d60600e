// The real monotonic clock, in microseconds on std::chrono::steady_clock's
// scale. Unlike system_time(), which follows the virtual clock in tests, it
// always runs: the timer service's real time, a client's socket deadlines
// and the loopers' own waits are in real time.
//
// PollTimeout() turns a deadline on either clock into poll()'s wait.
#pragma once

#include <chrono>

#include <OS.h>
#include <SupportDefs.h>

namespace platform {

inline bigtime_t MonotonicNow()
{
	using namespace std::chrono;
	return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The wait, in poll()'s milliseconds, from `now` until `deadline` (both in
// microseconds on one clock): 0 once it has passed, -1 (no limit) for
// B_INFINITE_TIMEOUT. Rounded up, since waking before the deadline would
// only wait again; capped at the longest wait poll() takes.
inline int PollTimeout(bigtime_t deadline, bigtime_t now)
{
	constexpr bigtime_t kLongestWait = 0x7fffffff; // milliseconds
	if (deadline == B_INFINITE_TIMEOUT)
		return -1;
	if (deadline <= now)
		return 0;
	bigtime_t left = deadline - now;
	if (left / 1000 >= kLongestWait)
		return static_cast<int>(kLongestWait);
	return static_cast<int>((left + 999) / 1000);
}

} // namespace platform
