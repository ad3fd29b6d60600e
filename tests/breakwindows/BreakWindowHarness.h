// Small fixtures for the break window tests, on the virtual clock and the
// headless backend.
//
// TrayRecorder stands in for the tray view: a handler in a looper of its own
// that writes down every message it receives with the virtual second it came
// at ("120 Mpwc"). WatchedWindow<MPWindow> is a break window that records,
// each time its quit request is handled, what its bar and label show at that
// moment; it can be told to refuse the first request, so that a second
// request, had the window made one, would be seen too. Inspect() reads a
// live window's views with the window locked.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <AppDefs.h>
#include <Button.h>
#include <Handler.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>
#include <OS.h>
#include <StatusBar.h>
#include <TextView.h>
#include <View.h>
#include <Window.h>
#include <platform/Headless.h>
#include <platform/VirtualClock.h>

#include "BreakWindow.h"
#include "BreakWindowMessages.h"
#include "MPWindow.h"
#include "RBWindow.h"

namespace breakwindows_test {

inline int64 NowSeconds()
{
	return system_time() / 1000000;
}

inline std::string CodeName(uint32 code)
{
	std::string name;
	for (int shift = 24; shift >= 0; shift -= 8) {
		const char c = static_cast<char>((code >> shift) & 0xff);
		if (c != 0)
			name += c;
	}
	return name;
}

inline std::string At(int64 second, uint32 code)
{
	return std::to_string(second) + " " + CodeName(code);
}

using Received = std::vector<std::string>;

class TrayRecorder {
public:
	TrayRecorder()
	{
		fLooper = new BLooper("tray window");
		fHandler = new Handler(this);
		fLooper->AddHandler(fHandler);
		fLooper->Run();
	}
	~TrayRecorder()
	{
		EXPECT_TRUE(platform::WaitForIdle());
		fLooper->Lock();
		fLooper->RemoveHandler(fHandler);
		fLooper->Quit();
		delete fHandler;
	}
	TrayRecorder(const TrayRecorder&) = delete;
	TrayRecorder& operator=(const TrayRecorder&) = delete;

	BMessenger Messenger() const { return BMessenger(fHandler); }
	Received Messages() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fReceived;
	}

private:
	class Handler : public BHandler {
	public:
		explicit Handler(TrayRecorder* owner) : BHandler("LWReplicant"), fOwner(owner) {}
		void MessageReceived(BMessage* message) override
		{
			std::lock_guard<std::mutex> lock(fOwner->fLock);
			fOwner->fReceived.push_back(At(NowSeconds(), message->what));
		}

	private:
		TrayRecorder* fOwner;
	};

	mutable std::mutex fLock;
	Received fReceived;
	BLooper* fLooper;
	Handler* fHandler;
};

// What the window showed when a quit request reached it.
struct QuitSnapshot {
	float value;
	float max;
	std::string label;
};

// Filled on the window's thread, read by the test once the window is idle
// or gone.
struct QuitLog {
	mutable std::mutex lock;
	std::vector<QuitSnapshot> snapshots;
	// Requests to turn down before agreeing.
	int refuse = 0;

	std::vector<QuitSnapshot> Snapshots() const
	{
		std::lock_guard<std::mutex> guard(lock);
		return snapshots;
	}
};

template <typename Base> class WatchedWindow : public Base {
public:
	WatchedWindow(QuitLog* log, BRect frame, bool blockInput, int seconds, BMessenger replicant)
	    : Base(frame, blockInput, seconds, replicant), fLog(log)
	{
	}

	bool QuitRequested() override
	{
		auto* bar = dynamic_cast<BStatusBar*>(this->FindView("progress"));
		std::lock_guard<std::mutex> guard(fLog->lock);
		fLog->snapshots.push_back({bar != nullptr ? bar->CurrentValue() : -1,
		    bar != nullptr ? bar->MaxValue() : -1, bar != nullptr ? bar->Text() : ""});
		if (fLog->refuse > 0) {
			fLog->refuse--;
			return false;
		}
		return Base::QuitRequested();
	}

private:
	QuitLog* fLog;
};

// The scheduler's frame on the default headless screen.
inline const BRect kBreakFrame(386.5f, 283.5f, 636.5f, 483.5f);

// The display puts windows on whole pixels: the break frame's corners may
// move by half a pixel, its size stays 250 by 200.
inline void ExpectBreakFrame(BRect frame)
{
	EXPECT_NEAR(frame.left, kBreakFrame.left, 0.5f);
	EXPECT_NEAR(frame.top, kBreakFrame.top, 0.5f);
	EXPECT_EQ(frame.Width(), 250.0f);
	EXPECT_EQ(frame.Height(), 200.0f);
}

// Runs `read` on the live window with it locked.
template <typename F> void Inspect(const platform::headless::WindowRef& ref, F read)
{
	ASSERT_TRUE(ref.IsOpen());
	BMessenger messenger = ref.Messenger();
	ASSERT_TRUE(messenger.LockTarget());
	BLooper* looper = nullptr;
	messenger.Target(&looper);
	auto* window = dynamic_cast<BWindow*>(looper);
	ASSERT_NE(window, nullptr);
	read(*window);
	window->Unlock();
}

inline BStatusBar* Bar(const BWindow& window)
{
	return dynamic_cast<BStatusBar*>(window.FindView("progress"));
}

// The bar's value, maximum and text, read from a live window.
inline QuitSnapshot ReadBar(const platform::headless::WindowRef& ref)
{
	QuitSnapshot seen{-1, -1, ""};
	Inspect(ref, [&](BWindow& window) {
		BStatusBar* bar = Bar(window);
		ASSERT_NE(bar, nullptr);
		seen = {bar->CurrentValue(), bar->MaxValue(), bar->Text()};
	});
	return seen;
}

// Waits (bounded) until the window is gone and its closed message has been
// handled.
inline bool Closed(const platform::headless::WindowRef& ref)
{
	return platform::headless::WaitUntilClosed(ref) && platform::WaitForIdle();
}

// Closes every break window a test left open, so that none outlives it.
inline void CloseBreakWindows()
{
	for (const char* title : {MPWindow::kStyle.title, RBWindow::kStyle.title}) {
		// Bounded: each round closes one window.
		for (int round = 0; round < 100; round++) {
			platform::headless::WindowRef window = platform::headless::FindWindow(title);
			if (!window.IsOpen())
				break;
			window.Messenger().SendMessage(B_QUIT_REQUESTED);
			EXPECT_TRUE(Closed(window));
		}
	}
}

inline std::string Label(const std::string& clock)
{
	return std::string(BreakWindow::kLabelPrefix) + clock;
}

} // namespace breakwindows_test
