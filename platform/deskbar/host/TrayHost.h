// The tray host's core: the table of tray items, the server thread that
// answers BDeskbar over the socket, and the tray window that shows the items.
//
// The server thread answers every request itself and never waits for the
// tray window, so a view that asks to remove itself from the window's thread
// gets its answer at once. What changes the window (attaching a new item's
// view, detaching and deleting a removed one, leaving) is posted to the
// window and happens there, after the handler that is running. When the
// last item is gone the host stops listening, removes its socket and leaves.
#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <Message.h>
#include <Messenger.h>
#include <String.h>

class BView;

class TrayHost {
public:
	// Takes over the listening socket, the lock file's descriptor and a
	// descriptor that becomes readable when the host is to leave (a signal).
	TrayHost(int listenSocket, int lockFile, int leaveSignal, const std::string& socketPath);
	~TrayHost();
	TrayHost(const TrayHost&) = delete;
	TrayHost& operator=(const TrayHost&) = delete;

	// Shows the tray window and starts answering.
	status_t Start();
	// Waits until the server thread has ended and the tray window is gone.
	void WaitUntilDone();

	// For the tray window: the view waiting to be attached for an item, which
	// the caller then owns; null when the item is gone or has none waiting.
	BView* TakePendingView(int32 id);

	// How long the host waits for a first item before it leaves, in
	// microseconds.
	static constexpr int64 kStartupGrace = 30000000;

private:
	struct Item {
		int32 id = 0;
		BString name;
		std::string path;
		BView* pending = nullptr; // made, not yet attached
	};

	void _Serve();
	void _Answer(int connection);
	BMessage _Handle(const BMessage& request);
	status_t _AddItem(const char* path, int32* id, std::string* error);
	// The live view made for an item, or why there is none.
	struct MadeView {
		BView* view = nullptr;
		status_t status = B_OK;
		std::string error;
	};
	// The add-on loaded and known by its signature, with the archive of the
	// view its entry gave; or why not.
	struct LoadedAddOn {
		status_t status = B_OK;
		std::string error;
		BString signature;
		BMessage archive;
	};

	static MadeView _MakeLiveView(const char* path);
	static LoadedAddOn _LoadAddOn(const char* path);
	static MadeView _InstantiateView(LoadedAddOn& addOn);
	BMessage _RemoveItem(int32 id);
	int32 _FindByName(const char* name) const;
	void _StopListening();

	int fListenSocket;
	int fLockFile;
	int fLeaveSignal;
	std::string fSocketPath;
	dev_t fSocketDevice = 0;
	ino_t fSocketInode = 0;

	mutable std::mutex fLock;
	std::map<int32, Item> fItems;
	int32 fNextId = 1;
	bool fEverHadItem = false;
	bool fLeaving = false;

	BMessenger fWindow;
	std::thread fServer;
};
