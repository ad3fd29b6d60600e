// What the tests of the Wayland backend on a compositor of their own share:
// the program's one compositor, started before the first test and named to
// the backend; views in one colour and views that write down their presses;
// and a window closed when the test is done with it.
//
// A test program adds its compositor once, at the top of its file:
//
//   CompositorEnvironment<SwaySession>* const kCompositor =
//       AddCompositorEnvironment<SwaySession>({.name = "sway"});
//
// and its tests reach the session through kCompositor->Session(), which is
// null where the compositor's tools are missing or it did not start.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <Looper.h>
#include <Messenger.h>
#include <View.h>
#include <Window.h>
#include <platform/Wayland.h>

#include "SwaySession.h"
#include "TestEnvironment.h"

namespace waylandtest {

// How a program's compositor is started.
template <class Session> struct CompositorSetup {
	// The compositor's name, for the message when it does not start.
	const char* name = "";
	// Checks that all the tests need is there and makes ready what the
	// compositor needs before it starts; false if something is missing, and
	// then no compositor is started and the tests say what is missing.
	std::function<bool()> prepare = [] { return Session::Missing().empty(); };
	// Starts the compositor; false if it did not start.
	std::function<bool(Session&)> start = [](Session& session) { return session.Start(); };
	// Variables set for the whole program beside those that name the
	// compositor to the backend.
	std::vector<std::pair<std::string, std::string>> environment = {};
};

// One compositor for the program: the process's backend connects once.
template <class Session> class CompositorEnvironment : public testing::Environment {
public:
	explicit CompositorEnvironment(CompositorSetup<Session> setup) : fSetup(std::move(setup)) {}

	void SetUp() override
	{
		if (!fSetup.prepare())
			return;
		fSession = std::make_unique<Session>();
		if (!fSetup.start(*fSession)) {
			printf("%s did not start:\n%s\n", fSetup.name, fSession->Log().c_str());
			fSession.reset();
			return;
		}
		fVariables.push_back(
		    std::make_unique<testsupport::ScopedEnv>("WAYLAND_DISPLAY", fSession->SocketPath()));
		fVariables.push_back(std::make_unique<testsupport::ScopedEnv>("DISPLAY", std::nullopt));
		fVariables.push_back(
		    std::make_unique<testsupport::ScopedEnv>("BPLATFORM_BACKEND", "wayland"));
		for (const auto& [name, value] : fSetup.environment)
			fVariables.push_back(std::make_unique<testsupport::ScopedEnv>(name.c_str(), value));
		platform::RegisterWaylandBackend();
	}

	Session* Get() const { return fSession.get(); }

private:
	CompositorSetup<Session> fSetup;
	std::unique_ptr<Session> fSession;
	std::vector<std::unique_ptr<testsupport::ScopedEnv>> fVariables;
};

template <class Session>
CompositorEnvironment<Session>* AddCompositorEnvironment(CompositorSetup<Session> setup)
{
	return static_cast<CompositorEnvironment<Session>*>(
	    testing::AddGlobalTestEnvironment(new CompositorEnvironment<Session>(std::move(setup))));
}

inline const rgb_color kRed = {200, 30, 40, 255};
inline const rgb_color kBlue = {20, 60, 210, 255};
inline const rgb_color kGreen = {30, 170, 60, 255};

// A colour as the screenshots have it, 0xRRGGBB.
inline uint32 Rgb(rgb_color colour)
{
	return static_cast<uint32>(colour.red) << 16 | colour.green << 8 | colour.blue;
}

// A view in one colour.
class ColourView : public BView {
public:
	ColourView(BRect frame, rgb_color colour, uint32 resizingMode = B_FOLLOW_NONE)
	    : BView(frame, "colour", resizingMode, B_WILL_DRAW)
	{
		SetColour(colour);
	}
	void SetColour(rgb_color colour)
	{
		fColour = colour;
		SetViewColor(colour);
		Invalidate();
	}
	void Draw(BRect) override
	{
		SetHighColor(fColour);
		FillRect(Bounds());
	}

private:
	rgb_color fColour;
};

// A view that writes down the presses that reach it.
class PressView : public BView {
public:
	struct Press {
		BPoint where;
		int32 buttons = 0;
		int32 clicks = 0;
	};
	explicit PressView(BRect frame) : BView(frame, "presses", B_FOLLOW_ALL, B_WILL_DRAW)
	{
		SetViewColor(216, 216, 216);
	}
	void MouseDown(BPoint where) override
	{
		Press press;
		press.where = where;
		if (BMessage* message = Window()->CurrentMessage()) {
			message->FindInt32("buttons", &press.buttons);
			message->FindInt32("clicks", &press.clicks);
		}
		std::lock_guard<std::mutex> lock(fLock);
		fPresses.push_back(press);
	}
	std::vector<Press> Presses()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fPresses;
	}

private:
	std::mutex fLock;
	std::vector<Press> fPresses;
};

// Closes a window at the end of a test, if it is still there.
class Closer {
public:
	explicit Closer(BWindow* window) : fMessenger(window) {}
	~Closer()
	{
		BLooper* looper = nullptr;
		if (fMessenger.Target(&looper) != nullptr && looper != nullptr && fMessenger.LockTarget())
			looper->Quit();
	}

private:
	BMessenger fMessenger;
};

// The top left of the first run of `width` pixels of `rgb` in a row.
inline std::optional<BPoint> Find(const Shot& shot, uint32 rgb, int width)
{
	for (int y = 0; y < shot.height; y++) {
		int run = 0;
		for (int x = 0; x < shot.width; x++) {
			run = shot.At(x, y) == rgb ? run + 1 : 0;
			if (run == width)
				return BPoint(static_cast<float>(x - width + 1), static_cast<float>(y));
		}
	}
	return std::nullopt;
}

} // namespace waylandtest
