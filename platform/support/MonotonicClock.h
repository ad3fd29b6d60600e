// The real monotonic clock, in microseconds on std::chrono::steady_clock's
// scale. Unlike system_time(), which follows the virtual clock in tests, it
// always runs: socket deadlines, the tray host's grace period and the
// loopers' own waits are in real time.
#pragma once

#include <chrono>

#include <SupportDefs.h>

namespace platform {

inline bigtime_t MonotonicNow()
{
	using namespace std::chrono;
	return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace platform
