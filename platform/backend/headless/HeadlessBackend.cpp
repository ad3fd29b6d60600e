// The headless display: windows that exist only as state and pixels, for
// tests and for running without a display.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include <interface/Backend.h>
#include <interface/Canvas.h>

#include "HeadlessState.h"

namespace platform {

namespace headless {

// The one instance is made at first use and shared by the backend, which fills it, and the test
// API, which reads it.
Screen& Screen::Default()
{
	static Screen screen;
	return screen;
}

void Screen::Add(std::shared_ptr<WindowState> state)
{
	std::lock_guard<std::mutex> lock(fLock);
	// Appending keeps the windows in the order they were made, which the search for the newest
	// menu or alert depends on.
	fWindows.push_back(std::move(state));
	fChanged.notify_all();
}

void Screen::Remove(const std::shared_ptr<WindowState>& state)
{
	std::lock_guard<std::mutex> lock(fLock);
	fWindows.erase(std::remove(fWindows.begin(), fWindows.end(), state), fWindows.end());
	fChanged.notify_all();
}

// The lock is taken although nothing here is modified. A waiter holds it from checking its
// condition until it sleeps, so the signal can't fall in between and be lost. Callers must have
// released the window's lock first, because wait conditions lock windows while holding this one.
void Screen::Changed()
{
	std::lock_guard<std::mutex> lock(fLock);
	fChanged.notify_all();
}

// Returns a copy, so callers can walk it without the screen's lock. The shared pointers keep a
// state alive after its window has been removed.
std::vector<std::shared_ptr<WindowState>> Screen::Windows() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fWindows;
}

BRect Screen::ScreenFrame() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fScreenFrame;
}

void Screen::SetScreenFrame(BRect frame)
{
	std::lock_guard<std::mutex> lock(fLock);
	// No signal is sent, so a change of the frame doesn't wake WaitFor().
	fScreenFrame = frame;
}

void Screen::AddAlertAnswer(int32 answer)
{
	std::lock_guard<std::mutex> lock(fLock);
	fAlertAnswers.push_back(answer);
}

// Hands out answers first in, first out. After adding 1 and 0, the calls give 1, then 0, then
// false with *answer left as it was.
bool Screen::TakeAlertAnswer(int32* answer)
{
	std::lock_guard<std::mutex> lock(fLock);
	if (fAlertAnswers.empty())
		return false;
	*answer = fAlertAnswers.front();
	fAlertAnswers.erase(fAlertAnswers.begin());
	return true;
}

int32 Screen::CountAlertAnswers() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return static_cast<int32>(fAlertAnswers.size());
}

void Screen::ClearAlertAnswers()
{
	std::lock_guard<std::mutex> lock(fLock);
	fAlertAnswers.clear();
}

} // namespace headless

namespace {

using headless::Screen;
using headless::WindowState;

class HeadlessWindow : public NativeWindow {
public:
	explicit HeadlessWindow(std::shared_ptr<WindowState> state) : fState(std::move(state))
	{
		Screen::Default().Add(fState);
	}

	// The state is marked closed before it leaves the list, so a test still holding a reference
	// sees the window closed once the removal wakes it. The inner block ends the window's lock
	// before the screen's lock is taken.
	~HeadlessWindow() override
	{
		{
			std::lock_guard<std::mutex> lock(fState->lock);
			fState->open = false;
			fState->shown = false;
		}
		Screen::Default().Remove(fState);
	}

	void Show() override
	{
		_Set([](WindowState& state) { state.shown = true; });
	}
	void Hide() override
	{
		_Set([](WindowState& state) { state.shown = false; });
	}
	void SetTitle(const char* title) override
	{
		BString copy(title);
		_Set([&](WindowState& state) { state.title = copy; });
	}
	void SetFrame(BRect frame) override
	{
		_Set([&](WindowState& state) { state.frame = frame; });
	}
	void SetFeel(window_feel feel) override
	{
		_Set([&](WindowState& state) { state.feel = feel; });
	}
	void SetFlags(uint32 flags) override
	{
		_Set([&](WindowState& state) { state.flags = flags; });
	}
	void SetRole(WindowRole role, const std::vector<BString>& choices) override
	{
		// The role and its choices change under one lock, so a reader can't pair a new menu with
		// old labels.
		_Set([&](WindowState& state) {
			state.role = role;
			state.choices = choices;
		});
	}

	// Copies the redrawn rows, as a display blits them.
	void Present(const Canvas& canvas, BRect dirty) override
	{
		int32 width = canvas.Width();
		int32 height = canvas.Height();
		{
			std::lock_guard<std::mutex> lock(fState->lock);
			// After a change of size the old rows no longer line up, so everything is copied
			// whatever `dirty` says. The first present of a canvas with any pixels takes this
			// path, since the size starts at 0 by 0.
			bool whole = fState->width != width || fState->height != height;
			if (whole) {
				fState->width = width;
				fState->height = height;
				fState->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
			}
			// Rows are rounded outwards and clipped to the canvas: a dirty span from 2.4 to 5.2
			// copies rows 2 to 6. Left and right are ignored, as whole rows are copied.
			int32 top = whole ? 0 : std::max<int32>(0, static_cast<int32>(std::floor(dirty.top)));
			int32 bottom =
			    whole ? height - 1
			          : std::min<int32>(height - 1, static_cast<int32>(std::ceil(dirty.bottom)));
			const uint32* source = canvas.Pixels();
			for (int32 y = top; y <= bottom; y++) {
				size_t start = static_cast<size_t>(y) * static_cast<size_t>(width);
				std::memcpy(fState->pixels.data() + start, source + start,
				    static_cast<size_t>(width) * sizeof(uint32));
			}
			fState->presents++;
		}
		Screen::Default().Changed();
	}

private:
	// Every setter goes through here: change the state under its lock, release it, then signal the
	// screen so that waiting tests check again.
	template <typename Change> void _Set(Change change)
	{
		{
			std::lock_guard<std::mutex> lock(fState->lock);
			change(*fState);
		}
		Screen::Default().Changed();
	}

	std::shared_ptr<WindowState> fState;
};

class HeadlessBackend : public Backend {
public:
	const char* Name() const override { return "headless"; }

	std::unique_ptr<NativeWindow> CreateWindow(const NativeWindowSpec& spec) override
	{
		// No lock is needed while the state is filled, because nothing else can reach it until the
		// HeadlessWindow constructor adds it to the screen. It starts open but not shown.
		auto state = std::make_shared<WindowState>();
		state->title = spec.title;
		state->frame = spec.frame;
		state->type = spec.type;
		state->look = spec.look;
		state->feel = spec.feel;
		state->flags = spec.flags;
		state->target = spec.target;
		state->role = spec.role;
		state->choices = spec.choices;
		return std::make_unique<HeadlessWindow>(std::move(state));
	}

	BRect ScreenFrame() const override { return Screen::Default().ScreenFrame(); }

	bool TakeAlertAnswer(int32* index) override { return Screen::Default().TakeAlertAnswer(index); }
};

} // namespace

std::unique_ptr<Backend> CreateHeadlessBackend()
{
	return std::make_unique<HeadlessBackend>();
}

} // namespace platform
