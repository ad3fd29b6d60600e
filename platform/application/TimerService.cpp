#include "TimerService.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <OS.h>
#include <platform/Assert.h>
#include <platform/VirtualClock.h>

#include <application/EventLoop.h>
#include <support/MonotonicClock.h>

#include "LooperPort.h"
#include "Registry.h"
#include "RunnerDeadlines.h"

namespace platform {

namespace {

// How long Advance() waits for the loopers to settle before it gives up on
// a test that deadlocked.
constexpr bigtime_t kSettleTimeout = 60000000;

// Must be called without fLock: a handler that asks for the time needs that lock, and the loopers
// would not become idle. After 60 seconds it ends the process.
void Settle()
{
	if (!WaitForIdle(kSettleTimeout)) {
		fprintf(stderr, "virtual clock: loopers still busy after %lld s (%d busy)\n",
		    static_cast<long long>(kSettleTimeout / 1000000), BusyLoopers());
		abort();
	}
}

} // namespace

TimerService& TimerService::Get()
{
	// Never destroyed: looper threads still give back their claims while
	// static objects are destroyed at exit, and a timer thread that still
	// runs then goes on using the service until the process ends.
	static TimerService* service = new TimerService;
	return *service;
}

// Real runners' deadlines are in this shifted time, so fRealSkew must be subtracted before one is
// used for an actual wait. The caller holds fLock.
bigtime_t TimerService::_RealNowLocked() const
{
	return MonotonicNow() + fRealSkew;
}

bigtime_t TimerService::_NowLocked() const
{
	return fVirtual ? fVirtualNow : _RealNowLocked();
}

bool TimerService::SkewRealClock(bigtime_t delta)
{
	std::unique_lock<std::mutex> lock(fLock);
	fRealSkew += delta;
	const uint64 skew = ++fSkews;
	fWake.notify_all();
	for (auto& [token, runner] : fRunners) {
		if (runner.claimed)
			runner.port->PokeTimers();
	}
	if (!fThreadRunning)
		return true;
	return fThreadAsleep.wait_for(
	    lock, std::chrono::seconds(10), [&] { return fSkewsSeen >= skew; });
}

std::optional<bigtime_t> TimerService::NextThreadWake()
{
	std::lock_guard<std::mutex> lock(fLock);
	if (fVirtual)
		return std::nullopt;
	return _NextWake([](const Runner& runner) { return !runner.claimed; });
}

bool TimerService::HasThread()
{
	std::lock_guard<std::mutex> lock(fLock);
	return fThreadRunning;
}

bigtime_t TimerService::Now()
{
	std::lock_guard<std::mutex> lock(fLock);
	return _NowLocked();
}

// A runner with no posts left stays in fRunners but out of the queue, so SetCount can start it
// again.
void TimerService::_Schedule(int32 token, Runner& runner)
{
	if (runner.remaining != 0)
		fQueue.insert(Key(runner.next, runner.sequence, token));
}

// The key is rebuilt from the runner, so this has to come before next changes, or the old entry
// would stay in the queue.
void TimerService::_Unschedule(int32 token, const Runner& runner)
{
	fQueue.erase(Key(runner.next, runner.sequence, token));
}

int32 TimerService::Add(const BMessenger& target, const BMessage& message, bigtime_t interval,
    int32 count, bool autoRemove)
{
	std::lock_guard<std::mutex> lock(fLock);
	if (fFailures > 0) {
		fFailures--;
		return B_NO_MEMORY;
	}
	if (static_cast<int32>(fRunners.size()) >= kMaxRunners)
		return B_NO_MEMORY;
	int32 token = fNextToken++;
	Runner& runner =
	    fRunners
	        .emplace(token, Runner{target, message, 0, interval, 0, count < 0 ? -1 : count,
	                            fNextSequence++, autoRemove, nullptr, false})
	        .first->second;
	std::shared_ptr<LooperPort> port = _PortOf(target);
	_PlaceFirst(token, runner, port.get());
	_Schedule(token, runner);
	_Assign(runner, std::move(port));
	return token;
}

void TimerService::_PlaceFirst(int32 token, Runner& runner, const LooperPort* port)
{
	const bigtime_t now = _NowLocked();
	// The oldest runner of the interval that posts to the same looper lends
	// its grid, so that after any restart they still share one wake-up.
	for (const auto& [other, sibling] : fRunners) {
		if (other != token && port != nullptr && sibling.port.get() == port &&
		    sibling.interval == runner.interval && sibling.remaining != 0) {
			runner.start = sibling.start;
			runner.next = FirstDeadline(sibling.start, runner.interval, now);
			return;
		}
	}
	runner.start = now;
	runner.next = now + runner.interval;
}

void TimerService::Remove(int32 token)
{
	std::shared_ptr<LooperPort> port;
	{
		std::lock_guard<std::mutex> lock(fLock);
		auto found = fRunners.find(token);
		if (found == fRunners.end())
			return;
		_Unschedule(token, found->second);
		// The moved reference keeps the port alive for the Withdraw call, which is made after
		// fLock is released.
		port = std::move(found->second.port);
		fRunners.erase(found);
	}
	// Nothing more comes from this token; what it posted and is not handled
	// yet goes too, so that a runner made in its place starts a fresh run.
	if (port != nullptr)
		port->Withdraw(token);
}

status_t TimerService::SetInterval(int32 token, bigtime_t interval)
{
	if (interval <= 0)
		return B_BAD_VALUE;
	std::lock_guard<std::mutex> lock(fLock);
	auto found = fRunners.find(token);
	if (found == fRunners.end())
		return B_BAD_VALUE;
	Runner& runner = found->second;
	_Unschedule(token, runner);
	runner.interval = interval;
	std::shared_ptr<LooperPort> port = _PortOf(runner.target);
	_PlaceFirst(token, runner, port.get());
	_Schedule(token, runner);
	_Assign(runner, std::move(port));
	return B_OK;
}

// Changes only the number of posts left; the deadline stays on its grid. Zero takes the runner out
// of the queue without removing it.
status_t TimerService::SetCount(int32 token, int32 count)
{
	std::lock_guard<std::mutex> lock(fLock);
	auto found = fRunners.find(token);
	if (found == fRunners.end())
		return B_BAD_VALUE;
	Runner& runner = found->second;
	_Unschedule(token, runner);
	runner.remaining = count < 0 ? -1 : count;
	_Schedule(token, runner);
	_Assign(runner, _PortOf(runner.target));
	return B_OK;
}

status_t TimerService::GetInfo(int32 token, bigtime_t* interval, int32* count)
{
	std::lock_guard<std::mutex> lock(fLock);
	auto found = fRunners.find(token);
	if (found == fRunners.end())
		return B_BAD_VALUE;
	if (interval != nullptr)
		*interval = found->second.interval;
	if (count != nullptr)
		*count = found->second.remaining;
	return B_OK;
}

void TimerService::FailNextRunners(int32 count)
{
	std::lock_guard<std::mutex> lock(fLock);
	fFailures = count;
}

std::shared_ptr<LooperPort> TimerService::_PortOf(const BMessenger& target)
{
	// Resolve takes the registry's lock while fLock is held, so the registry must not call this
	// service under its own lock.
	Resolved resolved;
	if (!Resolve(target.fHandlerToken, target.fLooperToken, &resolved))
		return nullptr;
	return resolved.port;
}

// Decides who serves the runner. It is claimed at once only if its looper is already in fServing;
// until then, or when the target is gone and the port is null, the timer thread has it.
void TimerService::_Assign(Runner& runner, std::shared_ptr<LooperPort> port)
{
	runner.port = std::move(port);
	runner.claimed = !fVirtual && runner.port != nullptr && fServing.count(runner.port.get()) > 0;
	// The port's thread looks at its deadlines again before it next waits;
	// one that does not serve them yet will claim the runner then.
	if (!fVirtual && runner.port != nullptr)
		runner.port->PokeTimers();
	if (!runner.claimed && !fVirtual) {
		_EnsureThread();
		fWake.notify_all();
	}
}

void TimerService::_Fire(int32 token, Runner& runner, bigtime_t now, bool skipMissed)
{
	// The runner's entry is taken out and put back at its next deadline, so
	// that a tick frees and allocates no entry.
	std::set<Key>::node_type entry = fQueue.extract(Key(runner.next, runner.sequence, token));
	// The post fails quietly when the target is gone.
	Resolved resolved;
	std::shared_ptr<LooperPort> port;
	if (Resolve(runner.target.fHandlerToken, runner.target.fLooperToken, &resolved)) {
		port = resolved.port;
		port->Post(std::make_unique<BMessage>(runner.message), resolved.handlerToken, token);
	}
	if (runner.remaining > 0)
		runner.remaining--;
	const bigtime_t posted = runner.next;
	runner.next = NextDeadline(runner.start, runner.interval, posted, now, skipMissed);
	LW_ASSERT(runner.next > posted, "a runner's deadline moved back");
	if (runner.remaining == 0 && runner.autoRemove) {
		fRunners.erase(token);
		return;
	}
	if (entry && runner.remaining != 0) {
		entry.value() = Key(runner.next, runner.sequence, token);
		fQueue.insert(std::move(entry));
	} else {
		_Schedule(token, runner);
	}
	// The target moved to another looper (or went): serve it from there.
	if (port != runner.port)
		_Assign(runner, std::move(port));
}

// Finds one wake-up for the chosen runners' nearby deadlines. If the first is at 100000 with an
// interval of 100000, its window reaches 101000: one at 100800 joins and becomes the wake-up, and
// one at 101500 ends the search.
template <typename Filter> std::optional<bigtime_t> TimerService::_NextWake(Filter filter) const
{
	CoalescedWake wake;
	for (const Key& key : fQueue) {
		bigtime_t deadline = std::get<0>(key);
		if (wake.Ends(deadline))
			break;
		const Runner& runner = fRunners.at(std::get<2>(key));
		if (filter(runner))
			wake.Add(deadline, runner.interval);
	}
	return wake.Wake();
}

template <typename Filter, typename Skip>
void TimerService::_FireDue(bigtime_t now, Filter filter, Skip skipMissed)
{
	// One post a pass, in deadline order: a post moves its runner on, so the
	// passes are bounded by the runners times the posts each may catch up.
	for (bool fired = true; fired;) {
		fired = false;
		// The walk starts over after each post because _Fire changes the queue under the iterator.
		for (const Key& key : fQueue) {
			if (std::get<0>(key) > now)
				break;
			int32 token = std::get<2>(key);
			Runner& runner = fRunners.at(token);
			if (!filter(runner))
				continue;
			_Fire(token, runner, now, skipMissed(runner));
			fired = true;
			break;
		}
	}
}

std::optional<bigtime_t> TimerService::ServeClaimed(LooperPort* port, bool afterWait)
{
	std::lock_guard<std::mutex> lock(fLock);
	if (fVirtual)
		return std::nullopt;
	fServing.insert(port);
	bool taken = false;
	for (auto& [token, runner] : fRunners) {
		if (runner.port.get() == port && !runner.claimed) {
			runner.claimed = true;
			taken = true;
		}
	}
	// The timer thread looks again, and ends if nothing is left for it.
	if (taken && fThreadRunning)
		fWake.notify_all();
	auto mine = [port](
	                const Runner& runner) { return runner.claimed && runner.port.get() == port; };
	// After a wait a runner posts once however late it is; after a
	// handler, once for each deadline missed, up to the bound.
	bigtime_t now = _RealNowLocked();
	_FireDue(now, mine, [&](const Runner& runner) {
		return SkipsMissed(afterWait, runner.next, runner.interval, now);
	});
	std::optional<bigtime_t> wake = _NextWake(mine);
	if (wake)
		*wake -= fRealSkew;
	return wake;
}

void TimerService::ReleaseClaims(LooperPort* port)
{
	std::lock_guard<std::mutex> lock(fLock);
	fServing.erase(port);
	bool released = false;
	for (auto& [token, runner] : fRunners) {
		if (runner.claimed && runner.port.get() == port) {
			runner.claimed = false;
			released = released || runner.remaining != 0;
		}
	}
	if (released && !fVirtual) {
		_EnsureThread();
		fWake.notify_all();
	}
}

void TimerService::_EnsureThread()
{
	if (fThreadRunning)
		return;
	// Detached: it ends on its own, and touches nothing of the service once
	// it has let go of the lock for the last time.
	std::thread(&TimerService::_ThreadLoop, this).detach();
	fThreadRunning = true;
}

void TimerService::_ThreadLoop()
{
	std::unique_lock<std::mutex> lock(fLock);
	auto unclaimed = [](const Runner& runner) { return !runner.claimed; };
	for (;;) {
		std::optional<bigtime_t> wake;
		if (!fVirtual)
			wake = _NextWake(unclaimed);
		bigtime_t now = _RealNowLocked();
		if ((!wake || *wake > now) && fSkewsSeen != fSkews) {
			// Nothing is due: what the clock's last jump brought is posted.
			fSkewsSeen = fSkews;
			fThreadAsleep.notify_all();
		}
		if (!wake) {
			// Nothing left to serve: the thread ends. A runner that needs it
			// later finds it gone under this same lock and starts another.
			fThreadRunning = false;
			return;
		}
		if (*wake > now) {
			auto when =
			    std::chrono::steady_clock::time_point(std::chrono::microseconds(*wake - fRealSkew));
			fWake.wait_until(lock, when);
			continue;
		}
		_FireDue(now, unclaimed, [](const Runner&) { return true; });
	}
}

// Refused while any runner exists, because its deadline belongs to the real clock. Clearing
// fServing makes loopers claim again after the return to real time.
status_t TimerService::InstallVirtual(bigtime_t start)
{
	std::lock_guard<std::mutex> lock(fLock);
	if (!fRunners.empty())
		return B_NOT_ALLOWED;
	fVirtual = true;
	fVirtualNow = start;
	fFailures = 0;
	fServing.clear();
	fWake.notify_all();
	return B_OK;
}

// Drops the remaining runners. For a token still held by someone, Remove then does nothing and the
// setters return B_BAD_VALUE.
void TimerService::UninstallVirtual()
{
	std::lock_guard<std::mutex> lock(fLock);
	fRunners.clear();
	fQueue.clear();
	fServing.clear();
	fVirtual = false;
	fFailures = 0;
	fWake.notify_all();
}

bool TimerService::IsVirtual()
{
	std::lock_guard<std::mutex> lock(fLock);
	return fVirtual;
}

void TimerService::Advance(bigtime_t delta)
{
	std::unique_lock<std::mutex> lock(fLock);
	if (!fVirtual || delta < 0)
		return;
	bigtime_t target = fVirtualNow + delta;
	for (;;) {
		if (fQueue.empty() || std::get<0>(*fQueue.begin()) > target)
			break;
		auto [deadline, sequence, token] = *fQueue.begin();
		fVirtualNow = deadline;
		BMessenger receiver = fRunners.at(token).target;
		_Fire(token, fRunners.at(token), deadline, false);
		// Posts due at the same moment to the same target go out together:
		// one looper handles them in order either way.
		while (!fQueue.empty() && std::get<0>(*fQueue.begin()) == deadline) {
			int32 next = std::get<2>(*fQueue.begin());
			if (fRunners.at(next).target != receiver)
				break;
			_Fire(next, fRunners.at(next), deadline, false);
		}
		lock.unlock();
		Settle();
		lock.lock();
	}
	fVirtualNow = target;
	lock.unlock();
	Settle();
}

status_t VirtualClock::Install(bigtime_t start)
{
	return TimerService::Get().InstallVirtual(start);
}

void VirtualClock::Uninstall()
{
	TimerService::Get().UninstallVirtual();
}

bool VirtualClock::IsInstalled()
{
	return TimerService::Get().IsVirtual();
}

void VirtualClock::Advance(bigtime_t delta)
{
	TimerService::Get().Advance(delta);
	// The event loops' timers read the same clock.
	EventLoop::ClockMoved();
}

bigtime_t VirtualClock::Now()
{
	return TimerService::Get().Now();
}

ScopedVirtualClock::ScopedVirtualClock(bigtime_t start)
{
	if (VirtualClock::Install(start) != B_OK) {
		fprintf(stderr, "virtual clock: runners are still armed from before\n");
		abort();
	}
}

ScopedVirtualClock::~ScopedVirtualClock()
{
	VirtualClock::Uninstall();
}

} // namespace platform

// Follows the virtual clock while one is installed.
bigtime_t system_time()
{
	return platform::TimerService::Get().Now();
}

// Sleeps in real time even under the virtual clock and does not advance it. Zero or less returns
// at once.
status_t snooze(bigtime_t microseconds)
{
	if (microseconds > 0)
		std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
	return B_OK;
}
