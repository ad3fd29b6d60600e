// The keys of the process's windows told to the registry's device event
// controller, for the keystroke listeners that assistive technology
// registers there (a screen reader's commands and key echo).
//
// It follows the registry's list of keystroke listeners (asked again
// whenever one comes or goes) and, only while that list holds any, takes
// the keys the windows offer (KeyOffer.h). Each is sent as
// NotifyListenersSync from the loop's thread, without waiting there; the
// answer (the key was taken, or not) goes back to the waiting window, and
// a call unanswered within kKeyBound counts as not taken. Made and used on
// the loop's thread, on the accessibility bus the bridge has joined.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "Holders.h"
#include "KeyOffer.h"

namespace platform::dbus {
class Bus;
}

namespace platform::accessibility {

class AtspiKeys : private KeyListener {
public:
	// Keys that calls cannot be in flight at once beyond; more are passed
	// over at once (only a window whose listener keeps failing it gets
	// that far).
	static constexpr size_t kMaxCalls = 64;

	// `wake` tells the loop that a key waits to be sent (from a window's
	// thread).
	AtspiKeys(dbus::Bus& bus, std::function<void()> wake);
	// Stops taking keys; every key still waiting counts as not taken.
	~AtspiKeys() override;
	AtspiKeys(const AtspiKeys&) = delete;
	AtspiKeys& operator=(const AtspiKeys&) = delete;

	// Sends the keys that wait; on the loop's thread.
	void Send();
	// Whether the registry has a keystroke listener, as last heard.
	bool Listening() const { return fListening; }

private:
	struct Callbacks;
	struct Call {
		AtspiKeys* owner = nullptr;
		std::shared_ptr<KeyAnswer> answer;
		dbus::Slot slot;
	};

	void _AskListeners();
	void _SetListening(bool listening);
	bool _Call(Call* call, const KeyEvent& key);
	void _Finish(Call* call, bool taken);
	void OfferKey(const KeyEvent& key, std::shared_ptr<KeyAnswer> answer) override;

	dbus::Bus& fBus;
	std::function<void()> fWake;
	dbus::Slot fRegistered;
	dbus::Slot fDeregistered;
	dbus::Slot fAsking;
	bool fAskAgain = false;
	bool fListening = false;
	std::list<Call> fCalls;

	std::mutex fLock;
	std::vector<std::pair<KeyEvent, std::shared_ptr<KeyAnswer>>> fWaiting;
};

} // namespace platform::accessibility
