// The arithmetic of a runner's deadlines, apart from the threads and clocks
// that act on it: where a new runner's first deadline falls, which deadline
// comes after a post, when missed deadlines are skipped rather than posted,
// and how nearby deadlines share a wake-up.
// The timer service's real clock and its looper threads go through these
// alone, so each case can be checked on its own numbers.
#pragma once

#include <algorithm>
#include <optional>

#include <SupportDefs.h>

namespace platform {

// A post may be late by a hundredth of its runner's interval, within these
// bounds, so that nearby deadlines share a wake-up: runners made in a row
// share one even when the thread that made them was held up in between.
constexpr bigtime_t kMinCoalesceWindow = 1000;
constexpr bigtime_t kMaxCoalesceWindow = 10000;

constexpr bigtime_t CoalesceWindow(bigtime_t interval)
{
	return std::clamp(interval / 100, kMinCoalesceWindow, kMaxCoalesceWindow);
}

// A looper back from a handler posts every deadline it missed meanwhile, up
// to this many for one runner; a longer gap counts as a stall of the whole
// process and brings one post, as it does on the timer thread.
constexpr int64 kMaxCatchUp = 10;

// Whether a runner whose deadline `next` has passed at `now` posts once and
// skips the rest it missed. A thread back from a wait (the timer thread, or
// a looper that slept) woke late: whatever passed meanwhile was a stall, not
// work to make up. A looper back from a handler makes up what it missed
// unless that is more than the bound.
constexpr bool SkipsMissed(bool afterWait, bigtime_t next, bigtime_t interval, bigtime_t now)
{
	return afterWait || (now - next) / interval >= kMaxCatchUp;
}

// The deadline after the one at `next`, posted at `now`: the first point of
// the grid start + k x interval after `next` (a first deadline may lie off
// the grid, see FirstDeadline()). When the missed ones are skipped, it is the
// first grid point after `now`, so that the post just made is the only one.
constexpr bigtime_t NextDeadline(
    bigtime_t start, bigtime_t interval, bigtime_t next, bigtime_t now, bool skipMissed)
{
	const bigtime_t after = skipMissed && next + interval <= now ? now : next;
	return start + ((after - start) / interval + 1) * interval;
}

// The first deadline of a runner made at `now` that joins the grid
// gridStart + k x interval of a runner of its interval posting to the same
// looper, so that both then post in the same wake-up: the first grid point at
// least one interval after `now`, never early and less than one interval
// late. When `now + interval` lies within the coalescing window after a grid
// point, the wake-up of that point serves it already (runners made in a
// row): the first deadline is then `now + interval` itself, and the runner
// is on the grid from its second post on.
constexpr bigtime_t FirstDeadline(bigtime_t gridStart, bigtime_t interval, bigtime_t now)
{
	const bigtime_t due = now + interval;
	const bigtime_t past = ((due - gridStart) % interval + interval) % interval;
	if (past < CoalesceWindow(interval))
		return due;
	return due - past + interval;
}

// The wake-up for the deadlines in a queue, fed in order. Deadlines that
// fall within the window of the first are served by one wake-up, at the last
// of them: runners made together (the three countdowns of a restart) then
// cost one wake-up a period, not three. The first is then late by at most
// its own window.
class CoalescedWake {
public:
	// True once `deadline` lies past the window: no later one can join.
	bool Ends(bigtime_t deadline) const { return fLast && deadline > *fLast; }
	// Takes a deadline that does not end the window.
	void Add(bigtime_t deadline, bigtime_t interval)
	{
		if (!fLast)
			fLast = deadline + CoalesceWindow(interval);
		fWake = deadline;
	}
	// The time to wake at; nothing if no deadline was added.
	std::optional<bigtime_t> Wake() const
	{
		if (!fLast)
			return std::nullopt;
		return fWake;
	}

private:
	std::optional<bigtime_t> fLast;
	bigtime_t fWake = 0;
};

} // namespace platform
