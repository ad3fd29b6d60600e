// The tray's items as StatusNotifierItems, for the desktops whose panel
// shows only those: the front of platform/deskbar/sni.
//
// The presenter watches the session bus for a org.kde.StatusNotifierWatcher
// that reports a registered host, offers every item to it, and tells its
// delegate whether the items are now shown on the bus, so that the tray can
// show them another way when they are not (no watcher, no host, a watcher
// that went, or one that did not answer within a second). It follows the
// watcher live: a new one is registered with again.
//
// It runs inside its owner's poll loop and has no thread of its own: the
// owner adds PollFds() to its poll, waits at most Timeout(), then calls
// Dispatch(). Those, AddItem() and RemoveItem() are for the owner's thread
// (the bus thread); the delegate is called there too. SetPixels() and
// SetMenu() may be called from any thread (the view's): they wake the loop.
#pragma once

#include <poll.h>

#include <SupportDefs.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Point.h>
#include <String.h>

#include <interface/MenuPresenter.h>

#include "Holders.h"
#include "IconPixmap.h"
#include "ItemOwner.h"

namespace platform::dbus {
class Bus;
}

namespace platform::sni {

class StatusNotifierItem;

class PresenterDelegate {
public:
	virtual ~PresenterDelegate() = default;
	// The items are shown on the bus from now on (true), or must be shown
	// another way (false). Called once the first answer is in, then on
	// every change.
	virtual void ShownOnBus(bool shown) = 0;
	// A click for an item's view (see ItemOwner).
	virtual void ItemClicked(int32 id, uint32 buttons, ClickMenu menu, BPoint at) = 0;
};

class TrayPresenter : private ItemOwner {
public:
	// A bound on the items shown (each has a connection of its own).
	static constexpr int32 kMaxItems = 32;
	static constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

	// On the session bus; null, with the reason, when there is none.
	static std::unique_ptr<TrayPresenter> Create(PresenterDelegate* delegate, std::string* why);
	// On a given bus (each item opens another at the same address).
	static std::unique_ptr<TrayPresenter> Create(
	    PresenterDelegate* delegate, const std::string& address, std::string* why);
	~TrayPresenter() override;
	TrayPresenter(const TrayPresenter&) = delete;
	TrayPresenter& operator=(const TrayPresenter&) = delete;

	// The owner's loop.
	void PollFds(std::vector<pollfd>* fds) const;
	int Timeout() const;
	void Dispatch();

	// The bus thread. An item added while shown on the bus is offered at
	// once; one that cannot be offered makes the tray show another way.
	void AddItem(int32 id, const BString& name);
	void RemoveItem(int32 id);
	bool IsShownOnBus() const { return fShown == Shown::kYes; }

	// Any thread: what the item's view drew, and its pop-up menu as it
	// last opened (`opened` false: it opened none).
	void SetPixels(int32 id, ViewPixels pixels);
	void SetMenu(int32 id, std::vector<PresentedMenuItem> items, bool opened);

private:
	enum class Shown { kUndecided, kYes, kNo };

	TrayPresenter(PresenterDelegate* delegate, std::unique_ptr<dbus::Bus> bus, std::string address);
	int _Watch();
	void _AskOwner();
	void _WatcherIs(const std::string& owner);
	void _AskHost();
	void _HostIs(bool registered);
	void _RegisterAll();
	void _Decide();
	void _Tell(Shown shown);
	void _TakeInbox();
	void _Wake();
	std::unique_ptr<dbus::Bus> _OpenItemBus(std::string* why) const;

	void ItemClicked(int32 id, uint32 buttons, ClickMenu menu, BPoint at) override;
	void ItemRegistered(int32 id, bool registered) override;

	// The bus's callbacks, where the bus is (TrayPresenter.cpp).
	struct Callbacks;

	PresenterDelegate* fDelegate;
	std::unique_ptr<dbus::Bus> fBus;
	std::string fAddress; // "" for the session bus
	bool fDead = false;
	dbus::Slot fOwnerMatch;
	dbus::Slot fWatcherMatch;
	dbus::Slot fOwnerCall;
	dbus::Slot fHostCall;

	std::string fWatcher; // its unique name; "" while none
	bool fOwnerKnown = false;
	// When no answer at all counts as none. This bound, the bus's call
	// timeouts and the menu's wait for the view are on MonotonicNow()'s
	// clock: they bound how long a peer or a thread keeps us waiting, in
	// real time, and on a test's virtual clock, which stands still until the
	// test moves it, they would never pass.
	bigtime_t fFirstAnswerBy = 0;
	bool fHostKnown = false;
	bool fHostRegistered = false;
	bool fRegistrationFailed = false;
	Shown fShown = Shown::kUndecided;

	struct Entry {
		std::unique_ptr<StatusNotifierItem> item;
		bool registered = false;
	};
	std::map<int32, Entry> fItems;

	// Filled from the views' thread, emptied by Dispatch().
	int fWake = -1;
	std::mutex fInboxLock;
	std::map<int32, ViewPixels> fInboxPixels;
	struct MenuNews {
		int32 id;
		std::vector<PresentedMenuItem> items;
		bool opened;
	};
	std::vector<MenuNews> fInboxMenus;
};

} // namespace platform::sni
