// The tray view's part around a BreakScheduler, for tests that drive the
// real scheduler: a handler named as the tray view that hands every message
// to the scheduler first and writes down each one that reaches it, with the
// virtual second; and a "tray window" looper of its own that the tests read
// the scheduler through, locked. Each test brings its own SchedulerHost.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include <Handler.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>
#include <OS.h>
#include <platform/VirtualClock.h>

#include <AppSettings.h>
#include <BreakScheduler.h>
#include <SchedulerHost.h>

namespace testsupport {

// The virtual second.
inline int64 NowSeconds()
{
	return system_time() / 1000000;
}

// Moves the virtual clock on to `second`, which may not lie behind it.
inline void AdvanceTo(int64 second)
{
	ASSERT_GE(second, NowSeconds()) << "the clock cannot go back";
	platform::VirtualClock::AdvanceSeconds(second - NowSeconds());
}

class SchedulerTray : public BHandler {
public:
	// Stands for the view being attached to its window.
	static constexpr uint32 kAttach = 'atch';

	struct Seen {
		int64 second;
		uint32 what;
		bool handledByScheduler;
	};

	SchedulerTray(std::shared_ptr<AppSettings> settings, SchedulerHost* host)
	    : BHandler("LWReplicant"), fScheduler(this, std::move(settings), host)
	{
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what == kAttach) {
			fScheduler.Attached();
			return;
		}
		bool handled = fScheduler.HandleMessage(message);
		std::lock_guard<std::mutex> lock(fLock);
		fSeen.push_back({NowSeconds(), message->what, handled});
	}

	std::vector<Seen> Messages() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fSeen;
	}
	// The codes that the scheduler left to the tray view.
	std::vector<uint32> Others() const
	{
		std::vector<uint32> others;
		for (const Seen& seen : Messages()) {
			if (!seen.handledByScheduler)
				others.push_back(seen.what);
		}
		return others;
	}

	BreakScheduler fScheduler;

private:
	mutable std::mutex fLock;
	std::vector<Seen> fSeen;
};

// The stand-in in its running looper; quits it when it goes.
class SchedulerLoop {
public:
	SchedulerLoop(std::shared_ptr<AppSettings> settings, SchedulerHost* host)
	    : fLooper(new BLooper("tray window")), fTray(new SchedulerTray(std::move(settings), host))
	{
		fLooper->AddHandler(fTray);
		fLooper->Run();
	}
	~SchedulerLoop()
	{
		fLooper->Lock();
		fLooper->RemoveHandler(fTray);
		fLooper->Quit();
		delete fTray;
	}
	SchedulerLoop(const SchedulerLoop&) = delete;
	SchedulerLoop& operator=(const SchedulerLoop&) = delete;

	SchedulerTray& Tray() { return *fTray; }
	const SchedulerTray& Tray() const { return *fTray; }
	BMessenger Target() const { return BMessenger(fTray); }
	const BreakScheduler* Scheduler() const { return &fTray->fScheduler; }

	// Posts a message to the stand-in, as a window's messenger would, and
	// waits until it has been handled (or an alert waits).
	void Post(uint32 what)
	{
		ASSERT_EQ(Target().SendMessage(what), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
	}
	void Attach() { Post(SchedulerTray::kAttach); }

	// Runs `read` on the scheduler with the tray looper locked.
	template <typename F> auto Read(F read)
	{
		fLooper->Lock();
		auto result = read(static_cast<const BreakScheduler&>(fTray->fScheduler));
		fLooper->Unlock();
		return result;
	}
	int32 MPRemaining()
	{
		return Read([](const BreakScheduler& s) { return s.MPRemaining(); });
	}
	int32 RBRemaining()
	{
		return Read([](const BreakScheduler& s) { return s.RBRemaining(); });
	}
	int32 DLRemaining()
	{
		return Read([](const BreakScheduler& s) { return s.DLRemaining(); });
	}
	bool MPOpen()
	{
		return Read([](const BreakScheduler& s) { return s.MPWindowOpen(); });
	}
	bool RBOpen()
	{
		return Read([](const BreakScheduler& s) { return s.RBWindowOpen(); });
	}

private:
	BLooper* fLooper;
	SchedulerTray* fTray;
};

} // namespace testsupport
