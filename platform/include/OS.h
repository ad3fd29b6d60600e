// Time and threads, as the toolkit sees them.
#pragma once

#include <SupportDefs.h>

// Microseconds on the clock that drives every message runner: the real
// monotonic clock, or the virtual clock that tests advance.
bigtime_t system_time();

// Sleeps on the real clock for at least `microseconds`.
status_t snooze(bigtime_t microseconds);

thread_id find_thread(const char* name);

enum { B_INFINITE_TIMEOUT = 0x7fffffffffffffffLL };
