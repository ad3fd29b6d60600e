#include <platform/VirtualClock.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "LooperPort.h"

namespace platform {

struct IdleWait::State {
	std::mutex lock;
	std::condition_variable released;
	LooperPort* waiterPort = nullptr;
	bool waiting = false;
	bool isReleased = false;
	// Set with isReleased, for the port that serves its platform's work
	// meanwhile and cannot take this lock.
	std::atomic<bool> answered{false};
	int32 value = 0;
};

IdleWait::IdleWait() : fState(new State) {}

IdleWait::~IdleWait()
{
	// Nobody may still be inside Wait() or Release(), which use this mutex.
	delete fState;
}

int32 IdleWait::Wait()
{
	std::unique_lock<std::mutex> lock(fState->lock);
	if (!fState->isReleased) {
		fState->waiterPort = CurrentPort();
		fState->waiting = true;
		if (fState->waiterPort != nullptr) {
			fState->waiterPort->SetWaiting(true);
			// A looper's thread goes on with the platform's own work for
			// it until the answer (LooperPort.h).
			lock.unlock();
			fState->waiterPort->ServeWhileWaiting(fState->answered);
			lock.lock();
		}
		fState->released.wait(lock, [this] { return fState->isReleased; });
		fState->waiting = false;
	}
	return fState->value;
}

void IdleWait::Release(int32 value)
{
	std::lock_guard<std::mutex> lock(fState->lock);
	if (fState->isReleased)
		return;
	fState->isReleased = true;
	fState->answered.store(true);
	fState->value = value;
	// The waiter counts as busy again before anyone can see the system idle.
	if (fState->waiting && fState->waiterPort != nullptr)
		fState->waiterPort->SetWaiting(false);
	fState->released.notify_all();
}

bool IdleWait::IsReleased() const
{
	std::lock_guard<std::mutex> lock(fState->lock);
	return fState->isReleased;
}

bool IdleWait::IsWaiting() const
{
	std::lock_guard<std::mutex> lock(fState->lock);
	return fState->waiting;
}

} // namespace platform
