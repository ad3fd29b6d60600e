// The recursive lock of a looper, which knows its owner and count.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <OS.h>
#include <SupportDefs.h>

namespace platform {

class LooperLock {
public:
	void Lock()
	{
		thread_id self = find_thread(nullptr);
		std::unique_lock<std::mutex> lock(fMutex);
		if (fOwner == self) {
			fCount++;
			return;
		}
		fFree.wait(lock, [this] { return fCount == 0; });
		fOwner = self;
		fCount = 1;
	}

	void Unlock()
	{
		std::lock_guard<std::mutex> lock(fMutex);
		if (fCount == 0 || fOwner != find_thread(nullptr))
			return;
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
};

} // namespace platform
