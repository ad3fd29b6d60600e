// The keystroke guard of every BAlert: which input an alert may act on.
//
// It is there so that typing or clicking elsewhere never answers a question.
// An alert comes up in front of everything and takes the keyboard, often
// while the user is busy in another window: the next Return typed there
// would press "Ok", and on some questions "Ok" shuts the machine down. So
// an alert takes
//   - no key press and no mouse press during its first kQuietTime on screen;
//   - never a key whose press began before that: the system's repeats of a
//     key held down (from before the alert, or from its quiet time) are
//     not presses, however long the key stays down;
// and after that it takes a fresh press as meant for it. The window
// manager's close control counts as a key press (Escape) here.
//
// Times are those of the input events ("when"), on the process's clock
// (the virtual one in tests). The alert tells the guard when it came on
// screen; a later time (the display mapped it late) starts the quiet time
// again from there.
#pragma once

#include <string>
#include <vector>

#include <SupportDefs.h>

class BMessage;

namespace platform {

class AlertGuard {
public:
	static constexpr bigtime_t kQuietTime = 750000;
	// Keys noted as held at once; beyond that the oldest is forgotten.
	static constexpr size_t kMaxHeldKeys = 16;

	// The alert came on screen at `when`.
	void Shown(bigtime_t when);
	bool IsShown() const { return fShownAt >= 0; }

	// A B_KEY_DOWN: true when the alert may act on it.
	bool TakeKeyDown(const BMessage& message);
	// A B_KEY_UP: the key is free again.
	void KeyUp(const BMessage& message);
	// A B_MOUSE_DOWN: true when the alert may act on it.
	bool TakeMouseDown(const BMessage& message) const;
	// The close control, used at `now`: true when it may act as Escape.
	bool TakeClose(bigtime_t now) const;

private:
	bool _Quiet(bigtime_t when) const;
	static bigtime_t _When(const BMessage& message);
	static std::string _KeyOf(const BMessage& message);
	bool _IsHeld(const std::string& key) const;

	bigtime_t fShownAt = -1;
	std::vector<std::string> fHeld;
};

} // namespace platform
