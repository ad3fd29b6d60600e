#include "LooperPort.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include <platform/VirtualClock.h>

#include <support/MonotonicClock.h>

#include "TimerService.h"

namespace platform {

namespace {

// The count of busy loopers lives to the very end of the process: window and
// display threads may still finish while static objects are destroyed.
struct IdleState {
	std::mutex lock;
	std::condition_variable condition;
	int32 busy = 0;
};

IdleState& Idle()
{
	static IdleState* state = new IdleState;
	return *state;
}

thread_local LooperPort* tCurrentPort = nullptr;

} // namespace

LooperPort* CurrentPort()
{
	return tCurrentPort;
}

void SetCurrentPort(LooperPort* port)
{
	tCurrentPort = port;
}

void AddBusy(int32 delta)
{
	IdleState& idle = Idle();
	std::lock_guard<std::mutex> lock(idle.lock);
	idle.busy += delta;
	if (idle.busy == 0)
		idle.condition.notify_all();
}

int32 BusyLoopers()
{
	IdleState& idle = Idle();
	std::lock_guard<std::mutex> lock(idle.lock);
	return idle.busy;
}

bool WaitForIdle(bigtime_t timeout)
{
	IdleState& idle = Idle();
	std::unique_lock<std::mutex> lock(idle.lock);
	return idle.condition.wait_for(
	    lock, std::chrono::microseconds(timeout), [&idle] { return idle.busy == 0; });
}

void LooperPort::_UpdateBusy()
{
	bool busy = false;
	if (fRunning && !fStopped) {
		if (fWaiting == 0)
			busy = fDispatching || !fQueue.empty();
		else
			busy = fServingPlatform > 0 || (fDispatcher && fPlatformQueued > 0);
	}
	if (busy != fCountedBusy) {
		fCountedBusy = busy;
		AddBusy(busy ? 1 : -1);
	}
}

status_t LooperPort::Post(
    std::unique_ptr<BMessage> message, int32 handlerToken, int32 runner, MessageKind kind)
{
	std::lock_guard<std::mutex> lock(fLock);
	if (fClosed)
		return B_BAD_HANDLER;
	fQueue.push_back(Entry{std::move(message), handlerToken, runner, kind});
	if (kind == MessageKind::kPlatform)
		fPlatformQueued++;
	_UpdateBusy();
	fWake.notify_one();
	return B_OK;
}

size_t LooperPort::Withdraw(int32 runner)
{
	std::deque<Entry> dropped;
	{
		std::lock_guard<std::mutex> lock(fLock);
		// The others keep their order.
		auto end = std::stable_partition(fQueue.begin(), fQueue.end(),
		    [runner](const Entry& entry) { return entry.runner != runner; });
		std::move(end, fQueue.end(), std::back_inserter(dropped));
		fQueue.erase(end, fQueue.end());
		fPlatformQueued -= static_cast<size_t>(std::count_if(dropped.begin(), dropped.end(),
		    [](const Entry& entry) { return entry.kind == MessageKind::kPlatform; }));
		_UpdateBusy();
	}
	// Messages are destroyed outside the lock.
	return dropped.size();
}

void LooperPort::Start()
{
	std::lock_guard<std::mutex> lock(fLock);
	fRunning = true;
	_UpdateBusy();
}

bool LooperPort::Take(Entry* entry)
{
	std::unique_lock<std::mutex> lock(fLock);
	bool afterWait = false;
	auto ready = [this] { return fClosed || !fQueue.empty() || fTimersChanged; };
	for (;;) {
		if (fClosed)
			return false;
		// Deadlines first, so that a looper that always has mail still
		// gets its ticks on time. The timer service posts into this queue,
		// so the lock is let go meanwhile.
		if (fTimersChanged || (fTimerWake && MonotonicNow() >= *fTimerWake)) {
			fTimersChanged = false;
			lock.unlock();
			std::optional<bigtime_t> wake = TimerService::Get().ServeClaimed(this, afterWait);
			lock.lock();
			fTimerWake = wake;
			afterWait = false;
			continue;
		}
		if (!fQueue.empty())
			break;
		fAsleep = true;
		if (fTimerWake) {
			auto when =
			    std::chrono::steady_clock::time_point(std::chrono::microseconds(*fTimerWake));
			fWake.wait_until(lock, when, ready);
		} else {
			fWake.wait(lock, ready);
		}
		fAsleep = false;
		afterWait = true;
	}
	*entry = std::move(fQueue.front());
	fQueue.pop_front();
	if (entry->kind == MessageKind::kPlatform)
		fPlatformQueued--;
	fDispatching = true;
	_UpdateBusy();
	return true;
}

void LooperPort::PokeTimers()
{
	std::lock_guard<std::mutex> lock(fLock);
	fTimersChanged = true;
	fWake.notify_one();
}

void LooperPort::Done()
{
	std::lock_guard<std::mutex> lock(fLock);
	fDispatching = false;
	_UpdateBusy();
}

void LooperPort::Close()
{
	std::deque<Entry> dropped;
	{
		std::lock_guard<std::mutex> lock(fLock);
		fClosed = true;
		dropped.swap(fQueue);
		fPlatformQueued = 0;
		_UpdateBusy();
		fWake.notify_all();
	}
	TimerService::Get().ReleaseClaims(this);
	// Messages are destroyed outside the lock.
}

void LooperPort::MarkStopped()
{
	TimerService::Get().ReleaseClaims(this);
	std::lock_guard<std::mutex> lock(fLock);
	fStopped = true;
	fDispatching = false;
	_UpdateBusy();
	fStoppedCondition.notify_all();
}

void LooperPort::WaitStopped()
{
	std::unique_lock<std::mutex> lock(fLock);
	fStoppedCondition.wait(lock, [this] { return fStopped; });
}

bool LooperPort::IsClosed() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fClosed;
}

bool LooperPort::IsRunning() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fRunning && !fStopped;
}

void LooperPort::SetWaiting(bool waiting)
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		fWaiting += waiting ? 1 : -1;
		// Back from the wait, the thread claims its deadlines again.
		if (!waiting && fWaiting == 0)
			fTimersChanged = true;
		_UpdateBusy();
		// An answer: the thread may be serving the platform's work.
		if (!waiting)
			fWake.notify_all();
	}
	// While the thread waits for an answer, the timer thread posts its
	// deadlines, so that they queue on time.
	if (waiting)
		TimerService::Get().ReleaseClaims(this);
}

bool LooperPort::IsWaiting() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fWaiting > 0;
}

void LooperPort::SetDispatcher(std::function<void(Entry&)> dispatcher)
{
	std::lock_guard<std::mutex> lock(fLock);
	fDispatcher = std::move(dispatcher);
	_UpdateBusy();
}

void LooperPort::ServeWhileWaiting(const std::atomic<bool>& answered)
{
	std::unique_lock<std::mutex> lock(fLock);
	if (!fDispatcher)
		return;
	for (;;) {
		fWake.wait(
		    lock, [this, &answered] { return answered.load() || fClosed || fPlatformQueued > 0; });
		if (answered.load() || fClosed)
			return;
		auto found = std::find_if(fQueue.begin(), fQueue.end(),
		    [](const Entry& entry) { return entry.kind == MessageKind::kPlatform; });
		LW_ASSERT(found != fQueue.end(), "the platform's messages miscounted in a queue");
		Entry entry = std::move(*found);
		fQueue.erase(found);
		fPlatformQueued--;
		// Busy from the moment it leaves the queue, so that nobody sees the
		// looper idle before its work is done.
		fServingPlatform++;
		_UpdateBusy();
		std::function<void(Entry&)> dispatch = fDispatcher;
		lock.unlock();
		dispatch(entry);
		// The message goes outside the lock, as everywhere here.
		entry.message.reset();
		lock.lock();
		fServingPlatform--;
		_UpdateBusy();
	}
}

size_t LooperPort::QueueLength() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fQueue.size();
}

bool LooperPort::IsAsleep() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fAsleep && !fTimersChanged && fQueue.empty();
}

} // namespace platform
