// The tray host's core: it wires the table of tray items (TrayItems.h), the
// add-on loader (AddOnLoader.h) and the client server (ClientServer.h) on
// the host's event loop (EventLoop.h), run by the server thread, and owns
// the tray window that shows the items.
//
// The client server serves every client connection at once, so that a
// client that is slow or silent holds up nobody else. The host answers every
// request itself and never waits for the tray window, so a view that asks to
// remove itself from the window's thread gets its answer at once. What
// changes the window (attaching a new item's view, detaching and deleting a
// removed one, leaving) is posted to the window and happens there, after the
// handler that is running. When the last item is gone the host stops
// listening, removes its socket and leaves.
//
// Threads: the host's state (leaving, the grace for a first item) is the
// server thread's alone; the only thing the tray window's thread reaches is
// the item table, whose lock is the innermost: the table calls out of
// nothing while it holds it, and the host never holds it while it posts to
// the window or talks to a bus. Requests are handled MessageReceived-style,
// one helper each.
//
// Where a panel shows StatusNotifierItems, the event loop also serves the
// session bus (platform/deskbar/sni): the items are offered there, and the
// tray window is hidden while the panel shows them. Where assistive
// technology runs, the loop serves the accessibility bus too
// (platform/accessibility).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <Message.h>
#include <Messenger.h>
#include <String.h>

#include <application/EventLoop.h>
#include <interface/MenuPresenter.h>

#include "AddOnLoader.h"
#include "ClientServer.h"
#include "IconPixmap.h"
#include "LoginItems.h"
#include "TrayItems.h"

class BView;

// The buses are reached only through these, so that no bus header reaches
// the host's users.
namespace platform::sni {
class TrayPresenter;
}
namespace platform::accessibility {
class AtspiBridge;
}

class TrayHost {
public:
	// Takes over the listening socket and the lock file's descriptor.
	TrayHost(int listenSocket, int lockFile, const std::string& socketPath);
	~TrayHost();
	TrayHost(const TrayHost&) = delete;
	TrayHost& operator=(const TrayHost&) = delete;

	// A host started at login ends at once when it brings back no item;
	// one started for a program waits for the program's item. Before
	// Start().
	void SetStartedAtLogin(bool atLogin) { fStartedAtLogin = atLogin; }
	// Shows the tray window, brings back the remembered items and starts
	// answering (in that order: no client is answered before the items are
	// back).
	status_t Start();
	// Waits until the server thread has ended and the tray window is gone.
	void WaitUntilDone();
	// From any thread (a signal's): the host leaves as when its last item
	// goes.
	void RequestLeave();
	// For the tray window: nothing can show the items any more (their window
	// was destroyed from outside again and again). Every item is removed, as
	// when it quits, and the host leaves.
	void TrayWindowLost();
	// Removes the socket's file if it is still this host's; from any thread,
	// for a host that must end at once.
	void RemoveSocketFile() const;
	// The loop the server thread runs, of which the display connection and
	// the leaving signals are sources too.
	platform::EventLoop& Loop() { return fLoop; }

	// For the tray window: the view waiting to be attached for an item, which
	// the caller then owns; null when the item is gone or has none waiting.
	BView* TakePendingView(int32 id);
	// For the tray window: whether anything wants what the views draw, and
	// what an item's view drew and its pop-up menu offered.
	bool WantsPixels() const { return fPresenter != nullptr; }
	void ItemDrew(int32 id, platform::sni::ViewPixels pixels);
	void ItemMenu(int32 id, std::vector<platform::PresentedMenuItem> items, bool opened);

	// How long the host waits for a first item before it leaves, in
	// microseconds.
	static constexpr int64 kStartupGrace = 30000000;

private:
	void _Serve();
	void _WatchSources();
	bigtime_t _Prepare(bigtime_t now);
	void _Restore();
	BMessage _Handle(const BMessage& request);
	int32 _RequestedId(const BMessage& request) const;
	BMessage _CountItems() const;
	BMessage _HasItem(int32 id) const;
	BMessage _ItemInfo(int32 id) const;
	BMessage _RemoveRequested(int32 id);
	BMessage _AddRequested(const char* path);
	status_t _AddItem(const char* path, int32* id, std::string* error);
	void _UnloadRefused(void* image);
	BMessage _RemoveItem(int32 id);
	void _StopListening();

	class BusDelegate;

	int fLockFile;
	std::string fSocketPath;
	dev_t fSocketDevice = 0;
	ino_t fSocketInode = 0;

	platform::EventLoop fLoop;
	ClientServer fClients;
	TrayItems fItems;
	AddOnLoader fLoader;
	// The server thread's own; no lock.
	bool fEverHadItem = false;
	bool fLeaving = false;
	bigtime_t fStarted = 0;

	bool fStartedAtLogin = false;
	platform::login::LoginItems fLogin;

	BMessenger fWindow;
	// The presenter's questions, answered on the server thread.
	std::unique_ptr<BusDelegate> fBusDelegate;
	// The items on the session bus; null when there is none. Made before
	// the server thread starts, used by it, and gone after the window.
	std::unique_ptr<platform::sni::TrayPresenter> fPresenter;
	// The windows on the accessibility bus, served in the same poll; null
	// without a session bus. Gone when the server thread ends.
	std::unique_ptr<platform::accessibility::AtspiBridge> fAccessibility;
	std::thread fServer;
};
