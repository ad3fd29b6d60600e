// Small loopers and handlers that record what reaches them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <Looper.h>
#include <Message.h>
#include <OS.h>

// A trace shared by several recorders, in the order things happened.
class Trace {
public:
	void Add(std::string entry)
	{
		std::lock_guard<std::mutex> lock(fLock);
		fEntries.push_back(std::move(entry));
		fChanged.notify_all();
	}
	std::vector<std::string> Entries() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fEntries;
	}
	size_t Size() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fEntries.size();
	}
	// Waits (bounded) until at least `count` entries are there.
	bool WaitFor(size_t count, int seconds = 10)
	{
		std::unique_lock<std::mutex> lock(fLock);
		return fChanged.wait_for(
		    lock, std::chrono::seconds(seconds), [&] { return fEntries.size() >= count; });
	}

private:
	mutable std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<std::string> fEntries;
};

inline std::string CodeName(uint32 what)
{
	std::string name;
	for (int shift = 24; shift >= 0; shift -= 8) {
		char c = static_cast<char>((what >> shift) & 0xff);
		if (c != 0)
			name.push_back(c);
	}
	return name;
}

// A looper that writes "<name>:<code>@<time in ms>" for every message.
class RecordingLooper : public BLooper {
public:
	RecordingLooper(const char* name, Trace* trace, std::function<void()> onDestroy = nullptr)
	    : BLooper(name), fTrace(trace), fOnDestroy(std::move(onDestroy))
	{
	}
	~RecordingLooper() override
	{
		if (fOnDestroy)
			fOnDestroy();
	}
	void MessageReceived(BMessage* message) override
	{
		{
			std::lock_guard<std::mutex> lock(fCodesLock);
			fCodes.push_back(message->what);
		}
		fTrace->Add(std::string(Name()) + ":" + CodeName(message->what) + "@" +
		            std::to_string(system_time() / 1000));
	}

	std::vector<uint32> Codes() const
	{
		std::lock_guard<std::mutex> lock(fCodesLock);
		return fCodes;
	}

private:
	mutable std::mutex fCodesLock;
	std::vector<uint32> fCodes;
	Trace* fTrace;
	std::function<void()> fOnDestroy;
};
