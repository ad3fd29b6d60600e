// Keys offered to assistive technology before a window acts on them.
//
// A screen reader's own commands, its key echo and its "where am I" all
// hang on seeing each key press and release first, and on keeping the
// ones it takes for itself from the window. While something listens for
// keys (the accessibility bridge, AtspiBridge.h, once the registry has a
// keystroke listener) a window's thread hands each key from the display
// to it and waits for the answer, at most kKeyBound; while nothing
// listens a key costs one load of a flag.
//
// The wait is in real time, like every bound on a peer's answer: it is
// the peer's (the screen reader's) time that it bounds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <SupportDefs.h>

class BMessage;

namespace platform::accessibility {

// A key as the accessibility protocol tells it.
struct KeyEvent {
	bool press = true;
	int32 keysym = 0;
	uint32 keycode = 0;   // the display's own code for the key
	uint32 modifiers = 0; // the display's modifier mask
	uint32 time = 0;      // the display's time of the key, in milliseconds
	std::string text;     // what it types, else the key's name
	bool isText = false;
};

// How long a window waits for a listener's answer: a person types a key in
// about 100 to 200 ms, and a screen reader decides whether a key is its
// own in a few milliseconds, doing the work afterwards. A listener that
// takes longer is passed over and the window acts on the key, so that
// typing never stalls by more than about one keystroke.
constexpr std::chrono::milliseconds kKeyBound{200};

// One key's answer, given once, from whichever thread has it.
class KeyAnswer {
public:
	void Give(bool taken);
	// Whether the key was taken; false when no answer came by `deadline`.
	bool Wait(std::chrono::steady_clock::time_point deadline);

private:
	std::mutex fLock;
	std::condition_variable fGiven;
	bool fDone = false;
	bool fTaken = false;
};

class KeyListener {
public:
	virtual ~KeyListener() = default;
	// From a window's thread; `answer` gets Give() once, now or later
	// (after the window stopped waiting, it is dropped).
	virtual void OfferKey(const KeyEvent& key, std::shared_ptr<KeyAnswer> answer) = 0;
};

// Starts (or with null, stops) offering keys to `listener`. No OfferKey()
// overlaps the return of ListenToKeys(nullptr).
void ListenToKeys(KeyListener* listener);

// The key a display message (B_KEY_DOWN, B_KEY_UP) tells; false for one
// that came from elsewhere (a test's, or typed for an assistive
// technology's own request), which has no display details.
bool KeyFromMessage(const BMessage& message, KeyEvent* key);

// For BWindow, on its thread: whether a listener took the key, so that the
// window must not act on it.
bool KeyTaken(const BMessage& message);

} // namespace platform::accessibility
