// Where a tray icon's window belongs, decided: docked with the desktop's
// system tray manager (XEmbed), or in a small window of its own while there
// is no tray or the tray does not take it; made again when another program
// destroys it, but not for ever.
//
// TrayDock makes no X requests and holds no X resources. The icon's XWindow
// tells it what happened (shown, hidden, a manager came or went, the dock
// request timed out, the manager embedded the window, the window was
// destroyed) and carries out the step it answers with, so that every
// transition can be driven without a server.
#pragma once

#include <cstddef>
#include <vector>

#include <SupportDefs.h>

namespace platform::x11 {

class TrayDock {
public:
	enum class State { kHidden, kDocking, kDocked, kOwnWindow };

	// What the icon's window does next.
	struct Step {
		enum Kind { kNothing, kDock, kOwnWindow, kGiveUp };
		Kind kind = kNothing;
		// kDock: the manager's window, and the number of this attempt,
		// which its timeout names (a later attempt makes it stale).
		uint32 manager = 0;
		uint32 attempt = 0;
		// kOwnWindow: the tray let a second request for the icon pass
		// unanswered too, which its owner should hear of once.
		bool refused = false;
	};

	// A manager that has not embedded the icon by then is asked once more
	// (a tray may pass over an icon that showed nothing yet when it asked);
	// one that lets that pass too is not going to: the icon shows in its
	// own window rather than nowhere.
	static constexpr bigtime_t kDockTimeout = 2000000;
	// A window that others destroy is made again, but at most this many
	// times within the period: one that goes again and again is not wanted
	// on this desktop.
	static constexpr size_t kMaxRemakes = 3;
	static constexpr bigtime_t kRemakePeriod = 60000000;

	State GetState() const { return fState; }
	// Docking or docked: the tray chooses the window's place and size.
	bool InTray() const { return fState == State::kDocking || fState == State::kDocked; }

	// `manager` is the tray manager's window now, 0 while there is none.
	Step Show(uint32 manager);
	void Hide();
	Step ManagerChanged(uint32 manager);
	Step DockTimedOut(uint32 attempt);
	// The manager told the window it is embedded.
	void Embedded();
	// The window got a new parent: the root, or (docking) the tray's panel.
	void Reparented(bool toRoot);
	// Another program destroyed the window at `now` (the platform's clock).
	Step Destroyed(uint32 manager, bigtime_t now);

private:
	Step _Place(uint32 manager);
	Step _Dock(uint32 manager);
	Step _OwnWindow();

	State fState = State::kHidden;
	bool fShown = false;
	uint32 fDockedTo = 0;
	uint32 fAttempt = 0;
	// The request to fDockedTo was made again after its first timed out.
	bool fAskedAgain = false;
	// When the window was destroyed from outside, within the last period.
	std::vector<bigtime_t> fLosses;
};

} // namespace platform::x11
