#include "TrayHost.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include <Messenger.h>
#include <View.h>

#include <application/LooperPrivate.h>
#include <deskbar/DeskbarProtocol.h>
#include <interface/ProgramIdentity.h>

#include "AtspiBridge.h"
#include "TrayPresenter.h"
#include "TrayWindow.h"

using namespace platform::deskbar;

namespace {

// One line in the host's log (its standard error).
void Say(const std::string& line)
{
	fprintf(stderr, "bdeskbar-host: %s\n", line.c_str());
}

} // namespace

// The presenter's questions, on the server thread: each becomes a message
// to the tray window.
class TrayHost::BusDelegate : public platform::sni::PresenterDelegate {
public:
	explicit BusDelegate(TrayHost& host) : fHost(host) {}

	void ShownOnBus(bool shown, const std::string& why) override;
	void ItemClicked(int32 id, uint32 buttons, platform::sni::ClickMenu menu, BPoint at) override;

private:
	TrayHost& fHost;
};

TrayHost::TrayHost(int listenSocket, int lockFile, const std::string& socketPath)
    : fLockFile(lockFile), fSocketPath(socketPath),
      fClients(fLoop, listenSocket, [this](const BMessage& request) { return _Handle(request); }),
      fLogin(Say)
{
	// What the socket path is now, so that leaving removes only our socket.
	struct stat info;
	if (stat(socketPath.c_str(), &info) == 0) {
		fSocketDevice = info.st_dev;
		fSocketInode = info.st_ino;
	}
}

TrayHost::~TrayHost()
{
	fClients.CloseConnections(true);
	_StopListening();
}

status_t TrayHost::Start()
{
	std::string why;
	fBusDelegate = std::make_unique<BusDelegate>(*this);
	fPresenter = platform::sni::TrayPresenter::Create(fBusDelegate.get(), &why);
	if (!fPresenter) {
		fprintf(stderr,
		    "bdeskbar-host: %s; the tray shows in the display's tray or its own window\n",
		    why.c_str());
	}
	fAccessibility = platform::accessibility::AtspiBridge::Create(&why);
	TrayWindow* window = new TrayWindow(this, fPresenter != nullptr);
	// Only a messenger from here on: the window deletes itself when it leaves.
	fWindow = BMessenger(window);
	window->Show();
	_WatchSources();
	fServer = std::thread(&TrayHost::_Serve, this);
	return B_OK;
}

void TrayHost::WaitUntilDone()
{
	if (fServer.joinable())
		fServer.join();
	// The window deletes itself on its own thread once it has left.
	for (int i = 0; i < 5000 && fWindow.IsValid(); i++)
		usleep(1000);
}

void TrayHost::RequestLeave()
{
	fLoop.Post([this] { fLeaving = true; });
}

void TrayHost::RemoveSocketFile() const
{
	struct stat info;
	if (stat(fSocketPath.c_str(), &info) == 0 && info.st_dev == fSocketDevice &&
	    info.st_ino == fSocketInode)
		unlink(fSocketPath.c_str());
}

void TrayHost::TrayWindowLost()
{
	fLoop.Post([this] {
		fprintf(stderr, "bdeskbar-host: the tray's window was destroyed by another program again "
		                "and again; its items are removed\n");
		for (int32 id : fItems.Ids())
			_RemoveItem(id);
	});
}

BView* TrayHost::TakePendingView(int32 id)
{
	return fItems.TakePending(id).release();
}

void TrayHost::_Serve()
{
	_Restore();
	if (fStartedAtLogin && fItems.Count() == 0)
		fLeaving = true; // nothing brought back: leave at once
	fLoop.Run();
	// Leaving: no new requests, no socket left behind, and every item goes.
	fClients.CloseConnections(true);
	_StopListening();
	// No window calls in once the bridge has gone.
	fAccessibility.reset();
	for (int32 id : fItems.Clear()) {
		if (fPresenter)
			fPresenter->RemoveItem(id);
	}
	fWindow.SendMessage(TrayWindow::kLeave);
}

// The remembered items, in the order they were added, each as if a program
// added it now. One that is refused or no longer loads is dropped; one that
// ended the host that last loaded it is not loaded again (the mark).
void TrayHost::_Restore()
{
	fLogin.RemoveLeftovers();
	for (const platform::login::ListedItem& listed : fLogin.LoadToRestore()) {
		std::string error;
		int32 id = -1;
		fLogin.MarkLoading(listed);
		status_t status = _AddItem(listed.path.c_str(), &id, &error);
		fLogin.ClearLoading();
		if (status == B_OK)
			continue;
		Say("the tray item \"" + listed.name + "\" (" + listed.path + ") is not brought back (" +
		    error + ") and is dropped from the list");
		fLogin.Forget(listed.name);
	}
}

// Every request that reaches here is whole and valid (the client server
// checked it); each is answered by a helper of its own.
BMessage TrayHost::_Handle(const BMessage& request)
{
	switch (request.what) {
		case kCountItems:
			return _CountItems();
		case kHasItemByName:
		case kHasItemById:
			return _HasItem(_RequestedId(request));
		case kItemInfoByName:
		case kItemInfoById:
			return _ItemInfo(_RequestedId(request));
		case kRemoveItemByName:
		case kRemoveItemById:
			return _RemoveRequested(_RequestedId(request));
		case kAddItem:
			return _AddRequested(request.GetString("path", ""));
	}
	return MakeReply(B_BAD_VALUE, "unknown request");
}

// The item a request names, by its id or by its name; -1 for none.
int32 TrayHost::_RequestedId(const BMessage& request) const
{
	switch (request.what) {
		case kHasItemById:
		case kItemInfoById:
		case kRemoveItemById:
			return request.GetInt32("id", 0);
	}
	return fItems.FindByName(request.GetString("name", ""));
}

BMessage TrayHost::_CountItems() const
{
	BMessage reply = MakeReply(B_OK);
	reply.AddInt32("count", static_cast<int32>(fItems.Count()));
	return reply;
}

BMessage TrayHost::_HasItem(int32 id) const
{
	BMessage reply = MakeReply(B_OK);
	reply.AddBool("present", fItems.Has(id));
	return reply;
}

BMessage TrayHost::_ItemInfo(int32 id) const
{
	BString name;
	if (!fItems.NameOf(id, &name))
		return MakeReply(B_NAME_NOT_FOUND, "no such item");
	BMessage reply = MakeReply(B_OK);
	reply.AddInt32("id", id);
	reply.AddString("name", name);
	return reply;
}

// Removed by a program (or by itself): not brought back at the next start
// either. Forgotten first, while this host still holds the lock file, so
// that a host starting next never reads it.
BMessage TrayHost::_RemoveRequested(int32 id)
{
	BString name;
	if (fItems.NameOf(id, &name) && !name.IsEmpty())
		fLogin.Forget(name.String());
	return _RemoveItem(id);
}

BMessage TrayHost::_AddRequested(const char* path)
{
	std::string error;
	int32 id = -1;
	status_t status = _AddItem(path, &id, &error);
	if (status == B_NOT_ALLOWED)
		Say(std::string("the add-on ") + path + " is refused: " + error);
	if (status != B_OK) {
		// The item that started the host could not be added: leave.
		if (fItems.Count() == 0)
			fLeaving = true;
		return MakeReply(status, error);
	}
	BMessage reply = MakeReply(B_OK);
	reply.AddInt32("id", id);
	return reply;
}

status_t TrayHost::_AddItem(const char* path, int32* id, std::string* error)
{
	AddOnLoader::Made made = fLoader.Load(path);
	if (made.view == nullptr) {
		*error = made.error;
		_UnloadRefused(made.image);
		return made.status;
	}
	BString name = made.view->Name();
	// People see the item by its program's name, as its windows are
	// named; the view's name stays its Id.
	BString title(
	    platform::IdentityOfProgram(platform::ProgramFileOf(made.view.get()))->className.c_str());
	if (title.IsEmpty())
		title = name;
	if (fItems.Add(made.view, made.image, id) != B_OK) {
		made.view.reset();
		_UnloadRefused(made.image);
		*error = std::string("an item named \"") + name.String() + "\" is in the tray already";
		return B_NAME_IN_USE;
	}
	fEverHadItem = true;
	fLogin.Remember(name.String(), path);

	BMessage attach(TrayWindow::kAttachItem);
	attach.AddInt32("id", *id);
	fWindow.SendMessage(&attach);
	if (fPresenter)
		fPresenter->AddItem(*id, name, title);
	return B_OK;
}

// An add-on that was refused goes before the reply, so that refusals cost
// nothing that stays; the image of an item in the tray only loses the
// reference this load took.
void TrayHost::_UnloadRefused(void* image)
{
	fLoader.UnloadRefused(image, fItems.UsesImage(image));
}

BMessage TrayHost::_RemoveItem(int32 id)
{
	TrayItems::Removed removed = fItems.Remove(id);
	if (!removed.found)
		return MakeReply(B_NAME_NOT_FOUND, "no such item");
	bool empty = removed.nowEmpty;
	if (empty)
		fLeaving = true;
	// A view never attached was never seen by the window.
	removed.pending.reset();
	// Its name and registration on the bus go with it.
	if (fPresenter)
		fPresenter->RemoveItem(id);
	BMessage detach(TrayWindow::kDetachItem);
	detach.AddInt32("id", id);
	fWindow.SendMessage(&detach);
	if (empty)
		_StopListening();
	return MakeReply(B_OK);
}

void TrayHost::ItemDrew(int32 id, platform::sni::ViewPixels pixels)
{
	if (fPresenter)
		fPresenter->SetPixels(id, std::move(pixels));
}

void TrayHost::ItemMenu(int32 id, std::vector<platform::PresentedMenuItem> items, bool opened)
{
	if (fPresenter)
		fPresenter->SetMenu(id, std::move(items), opened);
}

void TrayHost::BusDelegate::ShownOnBus(bool shown, const std::string& why)
{
	fprintf(stderr, "bdeskbar-host: the tray shows %s%s%s\n",
	    shown ? "as StatusNotifierItems on the session bus"
	          : "in the display's tray or its own window",
	    why.empty() ? "" : ": ", why.c_str());
	BMessage message(TrayWindow::kShowHere);
	message.AddBool("here", !shown);
	platform::SendPlatformMessage(fHost.fWindow, message);
}

void TrayHost::BusDelegate::ItemClicked(
    int32 id, uint32 buttons, platform::sni::ClickMenu menu, BPoint at)
{
	BMessage message(TrayWindow::kClickItem);
	message.AddInt32("id", id);
	message.AddInt32("buttons", static_cast<int32>(buttons));
	message.AddInt32("menu", static_cast<int32>(menu));
	message.AddPoint("at", at);
	platform::SendPlatformMessage(fHost.fWindow, message);
}

// The host's sources on its event loop: the clients' socket, its own
// deadlines, and the buses.
void TrayHost::_WatchSources()
{
	fStarted = platform::EventLoop::Now();
	fClients.Start();
	fLoop.AddPrepare([this](bigtime_t now) { return _Prepare(now); });
	if (fPresenter) {
		// The session bus, served by the same loop.
		fLoop.AddSource(platform::EventLoop::Source{[this](std::vector<pollfd>* fds) {
			                                            fPresenter->PollFds(fds);
			                                            return fPresenter->Timeout();
		                                            },
		    [this] { fPresenter->Dispatch(); }});
	}
	if (fAccessibility) {
		// The accessibility bus, where assistive technology runs.
		fLoop.AddSource(platform::EventLoop::Source{[this](std::vector<pollfd>* fds) {
			                                            fAccessibility->PollFds(fds);
			                                            return fAccessibility->Timeout();
		                                            },
		    [this] { fAccessibility->Dispatch(); }});
	}
}

// Before each wait: a host that came for an item that never arrived leaves,
// and a leaving host ends its loop once it owes no reply.
bigtime_t TrayHost::_Prepare(bigtime_t now)
{
	bigtime_t until = B_INFINITE_TIMEOUT;
	if (!fEverHadItem) {
		if (now - fStarted > kStartupGrace)
			fLeaving = true;
		else
			until = fStarted + kStartupGrace + 1;
	}
	if (fLeaving) {
		_StopListening();
		fClients.CloseConnections(false);
		if (!fClients.HasConnections())
			fLoop.Quit();
	}
	return until;
}

// Closes the socket and removes its file, if it is still ours, and lets go
// of the lock so that a new host may start at once.
void TrayHost::_StopListening()
{
	if (!fClients.IsListening())
		return;
	RemoveSocketFile();
	fClients.StopListening();
	if (fLockFile >= 0) {
		close(fLockFile);
		fLockFile = -1;
	}
}
