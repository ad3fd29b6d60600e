// What the headless display knows of each window: the state a test reads
// through WindowRef, and the pixels as last presented.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <Messenger.h>
#include <Rect.h>
#include <String.h>
#include <Window.h>

#include <interface/Backend.h>

namespace platform::headless {

struct WindowState {
	mutable std::mutex lock;
	BString title;
	BRect frame;
	window_type type = B_TITLED_WINDOW;
	window_look look = B_TITLED_WINDOW_LOOK;
	window_feel feel = B_NORMAL_WINDOW_FEEL;
	uint32 flags = 0;
	BMessenger target;
	WindowRole role = WindowRole::kNormal;
	std::vector<BString> choices;
	bool shown = false;
	bool open = true;
	int32 presents = 0;
	int32 width = 0;
	int32 height = 0;
	std::vector<uint32> pixels;
};

// The open windows, in the order they were made, and a signal for every
// change of the set (a window opened, shown, hidden or closed).
class Screen {
public:
	static Screen& Default();

	void Add(std::shared_ptr<WindowState> state);
	void Remove(const std::shared_ptr<WindowState>& state);
	void Changed();
	std::vector<std::shared_ptr<WindowState>> Windows() const;
	// Waits until `condition` holds (checked under the screen's lock) or
	// `timeout` real microseconds passed; the result of the last check.
	template <typename Condition> bool WaitFor(Condition condition, bigtime_t timeout)
	{
		std::unique_lock<std::mutex> lock(fLock);
		return fChanged.wait_for(
		    lock, std::chrono::microseconds(timeout), [&] { return condition(fWindows); });
	}

	BRect ScreenFrame() const;
	void SetScreenFrame(BRect frame);

	void AddAlertAnswer(int32 answer);
	bool TakeAlertAnswer(int32* answer);
	int32 CountAlertAnswers() const;
	void ClearAlertAnswers();

private:
	mutable std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<std::shared_ptr<WindowState>> fWindows;
	BRect fScreenFrame = BRect(0, 0, 1023, 767);
	std::vector<int32> fAlertAnswers;
};

} // namespace platform::headless
