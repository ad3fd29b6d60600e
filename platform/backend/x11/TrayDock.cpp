/*
 * Turns events about the icon's window into the next step for its owner. fShown holds what is
 * wanted and fState where the window stands; _Dock and _OwnWindow record the new state as they
 * return the step, before the owner has carried it out.
 */
#include "TrayDock.h"

namespace platform::x11 {

TrayDock::Step TrayDock::Show(uint32 manager)
{
	fShown = true;
	return _Place(manager);
}

void TrayDock::Hide()
{
	fShown = false;
	fState = State::kHidden;
	fDockedTo = 0;
	fAskedAgain = false;
}

TrayDock::Step TrayDock::ManagerChanged(uint32 manager)
{
	if (!fShown)
		return Step();
	if (manager == 0)
		return fState != State::kOwnWindow ? _OwnWindow() : Step();
	return manager != fDockedTo ? _Dock(manager) : Step();
}

TrayDock::Step TrayDock::DockTimedOut(uint32 attempt)
{
	// Hide does not reset fAttempt, so a timer left from an earlier docking is still told apart
	// after the icon is shown again.
	if (!fShown || fState != State::kDocking || attempt != fAttempt)
		return Step();
	if (!fAskedAgain) {
		uint32 manager = fDockedTo;
		Step again = _Dock(manager);
		// Set after _Dock, which clears it. When attempt 1 times out attempt 2 follows, and its
		// timeout leads to the own window.
		fAskedAgain = true;
		return again;
	}
	Step own = _OwnWindow();
	own.refused = true;
	return own;
}

void TrayDock::Embedded()
{
	fState = State::kDocked;
	fAskedAgain = false;
}

void TrayDock::Reparented(bool toRoot)
{
	if (fState == State::kDocking && !toRoot) {
		fState = State::kDocked;
		fAskedAgain = false;
	}
}

TrayDock::Step TrayDock::Destroyed(uint32 manager, bigtime_t now)
{
	fState = State::kHidden;
	fDockedTo = 0;
	if (!fShown)
		return Step();
	std::erase_if(fLosses, [now](bigtime_t lost) { return now - lost > kRemakePeriod; });
	// Three losses within the period are each answered with a new window; the fourth gives up, and
	// clearing fShown makes later manager changes do nothing until Show.
	if (fLosses.size() >= kMaxRemakes) {
		fShown = false;
		return Step{Step::kGiveUp};
	}
	fLosses.push_back(now);
	// Made and docked again, as when a tray starts.
	return _Place(manager);
}

TrayDock::Step TrayDock::_Place(uint32 manager)
{
	return manager != 0 ? _Dock(manager) : _OwnWindow();
}

// A fresh window for every docking: one the tray had before may have been
// reparented or mapped by the server when its manager went.
TrayDock::Step TrayDock::_Dock(uint32 manager)
{
	fState = State::kDocking;
	fDockedTo = manager;
	fAskedAgain = false;
	return Step{Step::kDock, manager, ++fAttempt};
}

TrayDock::Step TrayDock::_OwnWindow()
{
	fState = State::kOwnWindow;
	fDockedTo = 0;
	fAskedAgain = false;
	return Step{Step::kOwnWindow};
}

} // namespace platform::x11
