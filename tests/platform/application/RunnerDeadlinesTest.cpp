// The deadline arithmetic of the real clock, case by case: a runner joining
// another's grid, stalls, late wakes, a looper making up what it missed in a
// handler, and deadlines that share a wake-up.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "RunnerDeadlines.h"

using platform::CoalescedWake;
using platform::CoalesceWindow;
using platform::FirstDeadline;
using platform::NextDeadline;
using platform::SkipsMissed;

namespace {

constexpr bigtime_t kSecond = 1000000;
constexpr bigtime_t kMs = 1000;

struct Posts {
	int64 count;
	bigtime_t next;
};

// What one wake at `now` posts for a runner, as the timer service posts:
// one deadline after another until the next lies ahead, each post asking
// whether the missed ones are skipped.
Posts PostsAt(bigtime_t start, bigtime_t interval, bigtime_t next, bigtime_t now, bool afterWait)
{
	int64 count = 0;
	// More than a runner could ever owe: a broken rule shows as a count.
	while (next <= now && count < 1000) {
		next =
		    NextDeadline(start, interval, next, now, SkipsMissed(afterWait, next, interval, now));
		count++;
	}
	return {count, next};
}

} // namespace

// A runner made at `now` beside one on the grid gridStart + k x interval:
// its first post is never early and less than one interval late, and the
// ones after it are on the grid, so that both post together.
TEST(RunnerDeadlines, ARunnerMadeBesideAnotherOfItsIntervalJoinsItsGrid)
{
	struct Case {
		const char* what;
		bigtime_t gridStart;
		bigtime_t interval;
		bigtime_t now;
		bigtime_t expected;
	};
	const bigtime_t tick = 20 * kMs;
	const Case cases[] = {
	    {"made on a grid point", 0, kSecond, 7 * kSecond, 8 * kSecond},
	    {"made mid-period", 0, kSecond, 7 * kSecond + 400 * kMs, 9 * kSecond},
	    {"made just before a grid point", 0, kSecond, 8 * kSecond - 5 * kMs, 9 * kSecond},
	    {"made in a row: within the window after a point", 0, kSecond, 7 * kSecond + 9 * kMs,
	        8 * kSecond + 9 * kMs},
	    {"made just past the window", 0, kSecond, 7 * kSecond + 10 * kMs, 9 * kSecond},
	    {"a grid off zero, made at its start", 300 * kMs, kSecond, 300 * kMs, 1300 * kMs},
	    {"a grid off zero, long run", 300 * kMs, kSecond, 100000 * kSecond + 200 * kMs,
	        100001 * kSecond + 300 * kMs},
	    {"a minute's grid", 5 * kSecond, 60 * kSecond, 100 * kSecond, 185 * kSecond},
	    {"a short interval", 0, tick, 100 * tick + 7 * kMs, 102 * tick},
	    {"a short interval within its 1 ms window", 0, tick, 100 * tick + 999, 101 * tick + 999},
	    {"an interval shorter than the window", 0, 500, 10 * kMs + 300, 10 * kMs + 800},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		const bigtime_t first = FirstDeadline(c.gridStart, c.interval, c.now);
		EXPECT_EQ(first, c.expected);
		EXPECT_GE(first, c.now + c.interval);
		EXPECT_LT(first, c.now + 2 * c.interval);
		// Off the grid only within the window after one of its points.
		EXPECT_LT((first - c.gridStart) % c.interval, CoalesceWindow(c.interval));
		// The post after it, on time or after a stall, is on the grid.
		for (bigtime_t late : {bigtime_t(0), 3 * c.interval + 1}) {
			const bigtime_t next =
			    NextDeadline(c.gridStart, c.interval, first, first + late, late > 0);
			EXPECT_EQ((next - c.gridStart) % c.interval, 0);
			EXPECT_GT(next, first + late);
			EXPECT_LE(next, first + late + c.interval);
		}
	}
}

TEST(RunnerDeadlines, StallsAndLateWakesPostOnceAndHandlersMakeUpWhatTheyMissed)
{
	struct Case {
		const char* what;
		bigtime_t start;
		bigtime_t interval;
		bigtime_t next;
		bigtime_t now;
		bool afterWait;
		Posts expected;
	};
	const Case cases[] = {
	    {"not due yet", 0, kSecond, kSecond, kSecond - 1, true, {0, kSecond}},
	    {"on time", 0, kSecond, kSecond, kSecond, true, {1, 2 * kSecond}},
	    {"late within the period", 0, kSecond, kSecond, kSecond + 999 * kMs, true,
	        {1, 2 * kSecond}},
	    {"woke four periods late", 0, kSecond, kSecond, 5 * kSecond + 200 * kMs, true,
	        {1, 6 * kSecond}},
	    {"stall of a thousand periods", 0, kSecond, kSecond, 1000 * kSecond + 500 * kMs, true,
	        {1, 1001 * kSecond}},
	    {"stall ending on a grid point", 0, kSecond, kSecond, 1000 * kSecond, true,
	        {1, 1001 * kSecond}},
	    {"stall, grid off zero", 300 * kMs, kSecond, 1300 * kMs, 50 * kSecond, true,
	        {1, 50300 * kMs}},
	    {"handler held it six periods", 0, kSecond, kSecond, 6 * kSecond + 500 * kMs, false,
	        {6, 7 * kSecond}},
	    {"handler held it just under the bound", 0, kSecond, kSecond, 10 * kSecond + 999 * kMs,
	        false, {10, 11 * kSecond}},
	    {"handler held it to the bound: a stall", 0, kSecond, kSecond, 11 * kSecond, false,
	        {1, 12 * kSecond}},
	    {"handler during a stall", 0, kSecond, kSecond, 1000 * kSecond + 500 * kMs, false,
	        {1, 1001 * kSecond}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		const Posts posts = PostsAt(c.start, c.interval, c.next, c.now, c.afterWait);
		EXPECT_EQ(posts.count, c.expected.count);
		EXPECT_EQ(posts.next, c.expected.next);
		// The next deadline stays on the runner's grid, and ahead.
		EXPECT_EQ((posts.next - c.start) % c.interval, 0);
		EXPECT_GT(posts.next, c.now);
	}
}

TEST(RunnerDeadlines, DeadlinesWithinTheFirstOnesWindowShareItsWakeUp)
{
	struct Deadline {
		bigtime_t when;
		bigtime_t interval;
		bool served = true; // false: another thread's, passed over
	};
	struct Case {
		const char* what;
		std::vector<Deadline> queue;
		std::optional<bigtime_t> expected;
	};
	const bigtime_t d = 100 * kSecond;
	const bigtime_t tick = 20 * kMs;
	const Case cases[] = {
	    {"none", {}, std::nullopt},
	    {"one", {{d, kSecond}}, d},
	    {"seconds made 5 ms apart", {{d, kSecond}, {d + 5 * kMs, kSecond}}, d + 5 * kMs},
	    {"seconds made 15 ms apart", {{d, kSecond}, {d + 15 * kMs, kSecond}}, d},
	    {"the window is at most 10 ms", {{d, 60 * kSecond}, {d + 11 * kMs, kSecond}}, d},
	    {"three short runners made in a row",
	        {{d, tick}, {d + 300, tick}, {d + 800, tick}, {d + 1200, tick}}, d + 800},
	    {"the first one's window counts", {{d, kSecond}, {d + 5 * kMs, tick}}, d + 5 * kMs},
	    {"a short first one", {{d, tick}, {d + 5 * kMs, kSecond}}, d},
	    {"others' deadlines neither join nor open it",
	        {{d, kSecond, false}, {d + 8 * kMs, kSecond}, {d + 12 * kMs, kSecond},
	            {d + 19 * kMs, kSecond, false}},
	        d + 12 * kMs},
	    {"another's deadline ends the window",
	        {{d, kSecond}, {d + 11 * kMs, kSecond, false}, {d + 12 * kMs, kSecond}}, d},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		CoalescedWake wake;
		for (const Deadline& deadline : c.queue) {
			if (wake.Ends(deadline.when))
				break;
			if (deadline.served)
				wake.Add(deadline.when, deadline.interval);
		}
		EXPECT_EQ(wake.Wake(), c.expected);
	}
}
