// The recursive lock of a looper, which knows its owner and count. It lives
// in the looper's port, so it outlives the looper: a thread that found the
// looper through the registry and waits for its lock is told that the looper
// has gone, instead of locking freed memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <OS.h>
#include <SupportDefs.h>
#include <platform/Assert.h>

namespace platform {

class LooperLock {
public:
	// False once the looper has gone.
	bool Lock()
	{
		thread_id self = find_thread(nullptr);
		std::unique_lock<std::mutex> lock(fMutex);
		if (fDead)
			return false;
		if (fOwner == self) {
			fCount++;
			return true;
		}
		fFree.wait(lock, [this] { return fCount == 0 || fDead; });
		if (fDead)
			return false;
		fOwner = self;
		fCount = 1;
		return true;
	}

	// The looper is gone: whoever waits, and whoever comes, is refused.
	void Kill()
	{
		std::lock_guard<std::mutex> lock(fMutex);
		fDead = true;
		fOwner = -1;
		fCount = 0;
		fFree.notify_all();
	}

	void Unlock()
	{
		std::lock_guard<std::mutex> lock(fMutex);
		// Once the looper has gone its lock is no one's, and a thread that
		// held it has nothing left to let go.
		if (fDead)
			return;
		LW_ASSERT(fCount > 0 && fOwner == find_thread(nullptr),
		    "a looper unlocked by a thread that does not hold it");
		if (--fCount == 0) {
			fOwner = -1;
			fFree.notify_one();
		}
	}

	bool IsLockedByCaller() const
	{
		std::lock_guard<std::mutex> lock(fMutex);
		return fCount > 0 && fOwner == find_thread(nullptr);
	}

	int32 CountLocksOfCaller() const
	{
		std::lock_guard<std::mutex> lock(fMutex);
		return fOwner == find_thread(nullptr) ? fCount : 0;
	}

	thread_id Owner() const
	{
		std::lock_guard<std::mutex> lock(fMutex);
		return fCount > 0 ? fOwner : -1;
	}

	int32 Count() const
	{
		std::lock_guard<std::mutex> lock(fMutex);
		return fCount;
	}

private:
	mutable std::mutex fMutex;
	std::condition_variable fFree;
	thread_id fOwner = -1;
	int32 fCount = 0;
	bool fDead = false;
};

} // namespace platform
