// The accessibility bridge: the process's windows offered to assistive
// technology (screen readers, voice control) over the accessibility bus,
// served inside somebody else's poll loop, the same way as the tray's
// items on the session bus.
//
// The bus is joined only when it is there: the session bus is asked for
// its address (org.a11y.Bus.GetAddress, never starting it on demand), and
// until an answer comes nothing else happens; a bus that comes later is
// joined then. Joined, the bridge registers the application's root with
// the registry (org.a11y.atspi.Socket.Embed) and only then do windows make
// copies of their trees (AccessibleTree.h), and the windows' keys go to
// the registry's keystroke listeners while it has any (AtspiKeys.h). The
// owner polls PollFds() with
// at most Timeout() and calls Dispatch(); nothing wakes the loop but the
// buses, a window's new tree and a window's key. All use is from one
// thread.
#pragma once

#include <poll.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AccessibleTree.h"
#include "Holders.h"

namespace platform::dbus {
class Bus;
}

namespace platform::accessibility {

class AtspiKeys;
class AtspiObjects;

class AtspiBridge : private Listener {
public:
	// A bridge on the session bus; null with the reason in `why` when there
	// is no session bus.
	static std::unique_ptr<AtspiBridge> Create(std::string* why);
	// On a session bus at an address, for tests.
	static std::unique_ptr<AtspiBridge> CreateAt(const char* sessionAddress, std::string* why);
	~AtspiBridge() override;
	AtspiBridge(const AtspiBridge&) = delete;
	AtspiBridge& operator=(const AtspiBridge&) = delete;

	// Appends what the loop should poll for.
	void PollFds(std::vector<pollfd>* fds) const;
	// Milliseconds until Dispatch() is due without input; -1 for none.
	int Timeout() const;
	// Handles whatever is ready; never blocks.
	void Dispatch();

	// Whether the accessibility bus is joined.
	bool Joined() const { return fAccessibility != nullptr; }

private:
	AtspiBridge(std::unique_ptr<dbus::Bus> session, int wake);
	// Null when `session` is, or with the reason in `why`.
	static std::unique_ptr<AtspiBridge> _Start(
	    std::unique_ptr<dbus::Bus> session, std::string* why);

	void _AskAddress();
	// The buses' callbacks, where the buses are (AtspiBridge.cpp).
	struct Callbacks;
	void _Join(const char* address);
	void _Leave();
	void _TakeTrees();
	void _Wake();

	// Listener, from the windows' threads.
	void TreeChanged(std::shared_ptr<const WindowTree> tree) override;
	void WindowGone(int32 window) override;

	// The objects and the slots are declared after the buses they are on,
	// so that they go first.
	std::unique_ptr<dbus::Bus> fSession;
	std::unique_ptr<dbus::Bus> fAccessibility;
	std::unique_ptr<AtspiObjects> fObjects;
	std::unique_ptr<AtspiKeys> fKeys;
	dbus::Slot fAsking;
	dbus::Slot fEmbedding;
	dbus::Slot fWatch;
	int fWake = -1;

	std::mutex fLock;
	std::vector<std::shared_ptr<const WindowTree>> fNewTrees;
	std::vector<int32> fGoneWindows;
};

} // namespace platform::accessibility
