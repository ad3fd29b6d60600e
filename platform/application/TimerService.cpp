#include "TimerService.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <OS.h>
#include <platform/VirtualClock.h>

namespace platform {

namespace {

bigtime_t RealNow()
{
	using namespace std::chrono;
	return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Posts may be up to this late so that nearby deadlines share a wake-up.
constexpr bigtime_t kCoalesceWindow = 1000;

// How long Advance() waits for the loopers to settle before it gives up on
// a test that deadlocked.
constexpr bigtime_t kSettleTimeout = 60000000;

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
	static TimerService service;
	return service;
}

TimerService::~TimerService()
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		fStop = true;
		fWake.notify_all();
	}
	if (fThread.joinable())
		fThread.join();
}

bigtime_t TimerService::_RealNowLocked() const
{
	return RealNow() + fRealSkew;
}

bigtime_t TimerService::_NowLocked() const
{
	return fVirtual ? fVirtualNow : _RealNowLocked();
}

void TimerService::SkewRealClock(bigtime_t delta)
{
	std::lock_guard<std::mutex> lock(fLock);
	fRealSkew += delta;
	fWake.notify_all();
}

bigtime_t TimerService::Now()
{
	std::lock_guard<std::mutex> lock(fLock);
	return _NowLocked();
}

void TimerService::_Schedule(int32 token, Runner& runner)
{
	if (runner.remaining != 0)
		fQueue.insert(Key(runner.next, runner.sequence, token));
}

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
	bigtime_t now = _NowLocked();
	int32 token = fNextToken++;
	Runner& runner = fRunners.emplace(token, Runner{target, message, now, interval, now + interval,
		count < 0 ? -1 : count, fNextSequence++, autoRemove}).first->second;
	_Schedule(token, runner);
	if (!fVirtual) {
		_EnsureThread();
		fWake.notify_all();
	}
	return token;
}

void TimerService::Remove(int32 token)
{
	std::lock_guard<std::mutex> lock(fLock);
	auto found = fRunners.find(token);
	if (found == fRunners.end())
		return;
	_Unschedule(token, found->second);
	fRunners.erase(found);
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
	runner.start = _NowLocked();
	runner.interval = interval;
	runner.next = runner.start + interval;
	_Schedule(token, runner);
	fWake.notify_all();
	return B_OK;
}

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
	fWake.notify_all();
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

void TimerService::_Fire(int32 token, Runner& runner, bigtime_t now, bool skipMissed)
{
	_Unschedule(token, runner);
	// The post fails quietly when the target is gone.
	runner.target.SendMessage(&runner.message);
	if (runner.remaining > 0)
		runner.remaining--;
	runner.next += runner.interval;
	if (skipMissed && runner.next <= now) {
		bigtime_t periods = (now - runner.start) / runner.interval + 1;
		runner.next = runner.start + periods * runner.interval;
	}
	if (runner.remaining == 0 && runner.autoRemove) {
		fRunners.erase(token);
		return;
	}
	_Schedule(token, runner);
}

void TimerService::_EnsureThread()
{
	if (!fThread.joinable())
		fThread = std::thread(&TimerService::_ThreadLoop, this);
}

void TimerService::_ThreadLoop()
{
	std::unique_lock<std::mutex> lock(fLock);
	while (!fStop) {
		if (fVirtual || fQueue.empty()) {
			fWake.wait(lock);
			continue;
		}
		// Deadlines that fall within a short window are served by one
		// wake-up, at the last of them: runners made together (the three
		// countdowns of a restart) then cost one wake-up a period, not three.
		bigtime_t first = std::get<0>(*fQueue.begin());
		bigtime_t deadline = first;
		for (const Key& key : fQueue) {
			if (std::get<0>(key) > first + kCoalesceWindow)
				break;
			deadline = std::get<0>(key);
		}
		bigtime_t now = _RealNowLocked();
		if (deadline > now) {
			auto when = std::chrono::steady_clock::time_point(
				std::chrono::microseconds(deadline - fRealSkew));
			fWake.wait_until(lock, when);
			continue;
		}
		while (!fQueue.empty() && std::get<0>(*fQueue.begin()) <= now) {
			int32 token = std::get<2>(*fQueue.begin());
			_Fire(token, fRunners.at(token), now, true);
		}
	}
}

status_t TimerService::InstallVirtual(bigtime_t start)
{
	std::lock_guard<std::mutex> lock(fLock);
	if (!fRunners.empty())
		return B_NOT_ALLOWED;
	fVirtual = true;
	fVirtualNow = start;
	fFailures = 0;
	fWake.notify_all();
	return B_OK;
}

void TimerService::UninstallVirtual()
{
	std::lock_guard<std::mutex> lock(fLock);
	fRunners.clear();
	fQueue.clear();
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
		BMessenger target = fRunners.at(token).target;
		_Fire(token, fRunners.at(token), deadline, false);
		// Posts due at the same moment to the same target go out together:
		// one looper handles them in order either way.
		while (!fQueue.empty() && std::get<0>(*fQueue.begin()) == deadline) {
			int32 next = std::get<2>(*fQueue.begin());
			if (fRunners.at(next).target != target)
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

bigtime_t system_time()
{
	return platform::TimerService::Get().Now();
}

status_t snooze(bigtime_t microseconds)
{
	if (microseconds > 0)
		std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
	return B_OK;
}
