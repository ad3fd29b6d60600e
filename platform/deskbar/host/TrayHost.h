// The tray host's core: the table of tray items, the server thread that
// answers BDeskbar over the socket, and the tray window that shows the items.
//
// The server thread runs the host's event loop (EventLoop.h): it serves
// every client connection at once, each read as its bytes come, so that a
// client that is slow or silent holds up nobody else; a connection gets
// kConnectionDeadline for its request and its reply, and beyond
// kMaxConnections at once new ones wait to be accepted. It answers every
// request itself and never waits for the tray window, so a view that asks to
// remove itself from the window's thread gets its answer at once. What
// changes the window (attaching a new item's view, detaching and deleting a
// removed one, leaving) is posted to the window and happens there, after the
// handler that is running. When the last item is gone the host stops
// listening, removes its socket and leaves.
//
// Where a panel shows StatusNotifierItems, the event loop also serves the
// session bus (platform/deskbar/sni): the items are offered there, and the
// tray window is hidden while the panel shows them. Where assistive
// technology runs, the loop serves the accessibility bus too
// (platform/accessibility).
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <Message.h>
#include <Messenger.h>
#include <String.h>

#include "LoginItems.h"
#include "AddOnLoader.h"
#include "AtspiBridge.h"
#include "TrayPresenter.h"
#include "EventLoop.h"
#include "TrayItems.h"

class BView;

class TrayHost : private platform::sni::PresenterDelegate {
public:
	// Takes over the listening socket and the lock file's descriptor.
	TrayHost(int listenSocket, int lockFile, const std::string& socketPath);
	~TrayHost() override;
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
	// Client connections served at once, and how long each may take for its
	// request and reply (a client sends its request as soon as it is
	// connected), in microseconds.
	static constexpr size_t kMaxConnections = 64;
	static constexpr bigtime_t kConnectionDeadline = 1000000;

private:
	// A client's connection: its request as it comes, then its reply.
	struct Connection {
		std::string input;
		std::string output;
		size_t sent = 0;
		bigtime_t deadline = 0;
	};

	void _Serve();
	void _WatchClients();
	void _Accept();
	void _Receive(int fd, short revents);
	void _Send(int fd);
	void _Reply(int fd, const BMessage& reply);
	void _CloseConnection(int fd);
	void _CloseConnections(bool all);
	bigtime_t _Prepare(bigtime_t now);
	void _Restore();
	BMessage _Handle(const BMessage& request);
	status_t _AddItem(const char* path, int32* id, std::string* error);
	void _UnloadRefused(void* image);
	BMessage _RemoveItem(int32 id);
	void _StopListening();

	// The presenter's questions, on the server thread.
	void ShownOnBus(bool shown) override;
	void ItemClicked(int32 id, uint32 buttons, platform::sni::ClickMenu menu, BPoint at) override;

	int fListenSocket;
	int fLockFile;
	std::string fSocketPath;
	dev_t fSocketDevice = 0;
	ino_t fSocketInode = 0;

	TrayItems fItems;
	AddOnLoader fLoader;
	// The server thread's own.
	bool fEverHadItem = false;
	bool fLeaving = false;
	bigtime_t fStarted = 0;

	platform::EventLoop fLoop;
	std::map<int, Connection> fConnections;
	bool fStartedAtLogin = false;
	platform::login::LoginItems fLogin;

	BMessenger fWindow;
	// The items on the session bus; null when there is none. Made before
	// the server thread starts, used by it, and gone after the window.
	std::unique_ptr<platform::sni::TrayPresenter> fPresenter;
	// The windows on the accessibility bus, served in the same poll; null
	// without a session bus. Gone when the server thread ends.
	std::unique_ptr<platform::accessibility::AtspiBridge> fAccessibility;
	std::thread fServer;
};
