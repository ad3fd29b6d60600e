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
// (the virtual one in tests). The quiet time counts from the alert's first
// frame on screen, as far as the display can tell it: the alert tells the
// guard when it was shown; a display that maps windows says when it did,
// and, where it can tell, when the first frame was on screen (a compositing
// window manager may show a mapped window only some time later). Each later
// moment starts the quiet time again from there, so it never ends less than
// kQuietTime after the map. A first frame that was promised and does not
// come is taken as being on screen kFrameWait after the map.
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

	// The longest a first frame that the display promised is waited for.
	static constexpr bigtime_t kFrameWait = 1000000;

	// The alert was shown at `when`.
	void Shown(bigtime_t when);
	bool IsShown() const { return fShownAt >= 0; }
	// The display mapped the alert at `when`; with `frameFollows`, it
	// reports the first frame on screen (FirstFrame()) later.
	void Mapped(bigtime_t when, bool frameFollows);
	// The alert's first frame since its map was on screen at `when`.
	void FirstFrame(bigtime_t when);

	// A B_KEY_DOWN: true when the alert may act on it.
	bool TakeKeyDown(const BMessage& message);
	// A B_KEY_UP: the key is free again.
	void KeyUp(const BMessage& message);
	// A B_MOUSE_DOWN: true when the alert may act on it.
	bool TakeMouseDown(const BMessage& message) const;
	// The close control, used at `now`: true when it may act as Escape.
	bool TakeClose(bigtime_t now) const;

private:
	// The start of the quiet time as things stand.
	bigtime_t _QuietFrom() const;
	bool _Quiet(bigtime_t when) const;
	static bigtime_t _When(const BMessage& message);
	static std::string _KeyOf(const BMessage& message);
	bool _IsHeld(const std::string& key) const;

	bigtime_t fShownAt = -1;
	bigtime_t fMappedAt = -1;
	bigtime_t fFrameAt = -1;
	bool fFramePending = false;
	std::vector<std::string> fHeld;
};

} // namespace platform
