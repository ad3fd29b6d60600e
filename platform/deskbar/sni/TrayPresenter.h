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
// A watcher's answer is not the last word: a panel may take an item and
// drop it a moment later. So the watcher's list of items is what counts.
// It is read after every registration's answer and whenever the watcher
// says its list changed; an item that is not on it within kListedWithin of
// its registration is registered once more, and one still not listed then
// is shown another way, until the watcher lists it. An item the watcher
// lists is shown on the bus alone, however late the watcher took it, so
// that no icon shows twice. A watcher whose list cannot be read is taken
// at its answers.
//
// It runs inside its owner's poll loop and has no thread of its own: the
// owner adds PollFds() to its poll, waits at most Timeout(), then calls
// Dispatch(). Those, AddItem() and RemoveItem() are for the owner's thread
// (the bus thread); the delegate is called there too. SetPixels() and
// SetMenu() may be called from any thread (the view's): they wake the loop.
#pragma once

#include <poll.h>

#include <OS.h>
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
	// another way (false), with why when there is more to say than that.
	// Called once the first answer is in, then on every change.
	virtual void ShownOnBus(bool shown, const std::string& why) = 0;
	// A click for an item's view (see ItemOwner).
	virtual void ItemClicked(int32 id, uint32 buttons, ClickMenu menu, BPoint at) = 0;
};

class TrayPresenter : private ItemOwner {
public:
	// A bound on the items shown (each has a connection of its own).
	static constexpr int32 kMaxItems = 32;
	static constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
	// How long after its registration an item may be missing from the
	// watcher's list, on the platform's clock (system_time()); and how
	// many registrations it gets before it is shown another way.
	static constexpr bigtime_t kListedWithin = 2000000;
	static constexpr int32 kRegistrations = 2;

	// Whether an entry of a watcher's list names the item on the
	// connection `name`: watchers list the name alone, or with the item's
	// path after a '/' (KDE) or an '@' (GNOME).
	static bool Names(const std::string& entry, const std::string& name);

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
	// `name` is its Id on the bus, `title` what people see it called.
	void AddItem(int32 id, const BString& name, const BString& title);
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
	void _AskList();
	void _Listed(const std::vector<std::string>* list);
	void _CheckListed();
	bool _ListDue(bigtime_t now) const;
	void _Decide();
	void _Tell(Shown shown, const std::string& why = "");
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
	// The watcher's list: a question out, another wanted after it, and
	// whether this watcher's list can be read at all.
	dbus::Slot fListCall;
	bool fListAgain = false;
	bool fListReadable = true;

	enum class Answer { kNone, kWaiting, kTaken, kRefused };
	struct Entry {
		std::unique_ptr<StatusNotifierItem> item;
		BString title;
		// The last registration with this watcher ("none": not sent).
		Answer answer = Answer::kNone;
		bool listed = false;
		// Registrations sent since the item was last listed, and by when
		// (system_time()) the last one should show in the list.
		int32 sent = 0;
		bigtime_t listBy = B_INFINITE_TIMEOUT;
		bool givenUp = false;
	};
	void _Register(Entry& entry);
	static bool _Awaited(const Entry& entry);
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
