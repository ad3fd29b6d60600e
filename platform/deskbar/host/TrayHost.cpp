#include "TrayHost.h"

#include <dlfcn.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <Archivable.h>
#include <Messenger.h>
#include <View.h>
#include <platform/DeskbarProtocol.h>
#include <platform/Resources.h>

#include "AddOnImages.h"
#include "MonotonicClock.h"
#include "TrayWindow.h"

using namespace platform::deskbar;

namespace {

typedef BView* (*deskbar_entry)();

constexpr const char* kEntryName = "instantiate_deskbar_item";

// The add-on file must be a readable regular file.
status_t CheckAddOnFile(const char* path, std::string* error)
{
	struct stat info;
	if (stat(path, &info) != 0) {
		*error = std::string("cannot find the add-on: ") + strerror(errno);
		return b_status_from_errno(errno);
	}
	if (!S_ISREG(info.st_mode) || access(path, R_OK) != 0) {
		*error = "the add-on is not a readable file";
		return B_BAD_VALUE;
	}
	return B_OK;
}

// One line in the host's log (its standard error).
void Say(const std::string& line)
{
	fprintf(stderr, "bdeskbar-host: %s\n", line.c_str());
}

// The most derived class an archive names.
const char* ArchiveClass(const BMessage& archive)
{
	type_code type;
	int32 count = 0;
	const char* name = nullptr;
	if (archive.GetInfo("class", &type, &count) != B_OK || type != B_STRING_TYPE ||
	    archive.FindString("class", count - 1, &name) != B_OK)
		return nullptr;
	return name;
}

} // namespace

TrayHost::TrayHost(int listenSocket, int lockFile, const std::string& socketPath)
    : fListenSocket(listenSocket), fLockFile(lockFile), fSocketPath(socketPath), fLogin(Say)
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
	_CloseConnections(true);
	_StopListening();
	std::lock_guard<std::mutex> lock(fLock);
	for (auto& [id, item] : fItems)
		delete item.pending;
}

status_t TrayHost::Start()
{
	std::string why;
	fPresenter = platform::sni::TrayPresenter::Create(this, &why);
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
	_WatchClients();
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
		std::vector<int32> ids;
		{
			std::lock_guard<std::mutex> lock(fLock);
			for (const auto& [id, item] : fItems)
				ids.push_back(id);
		}
		for (int32 id : ids)
			_RemoveItem(id);
	});
}

BView* TrayHost::TakePendingView(int32 id)
{
	std::lock_guard<std::mutex> lock(fLock);
	auto found = fItems.find(id);
	if (found == fItems.end())
		return nullptr;
	BView* view = found->second.pending;
	found->second.pending = nullptr;
	return view;
}

void TrayHost::_Serve()
{
	_Restore();
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (fStartedAtLogin && fItems.empty())
			fLeaving = true; // nothing brought back: leave at once
	}
	fLoop.Run();
	// Leaving: no new requests, no socket left behind, and every item goes.
	_CloseConnections(true);
	_StopListening();
	// No window calls in once the bridge has gone.
	fAccessibility.reset();
	{
		std::lock_guard<std::mutex> lock(fLock);
		for (auto& [id, item] : fItems) {
			delete item.pending;
			item.pending = nullptr;
			if (fPresenter)
				fPresenter->RemoveItem(id);
		}
		fItems.clear();
	}
	fWindow.SendMessage(TrayWindow::kLeave);
}

// The remembered items, in the order they were added, each as if a program
// added it now. One that is refused or no longer loads is dropped.
void TrayHost::_Restore()
{
	fLogin.RemoveLeftovers();
	for (const platform::login::ListedItem& listed : fLogin.Load()) {
		std::string error;
		int32 id = -1;
		status_t status = B_NOT_ALLOWED;
		if (platform::login::LoginItems::IsTrustedAddOn(listed.path, &error))
			status = _AddItem(listed.path.c_str(), &id, &error);
		if (status == B_OK)
			continue;
		Say("the tray item \"" + listed.name + "\" (" + listed.path + ") is not brought back (" +
		    error + ") and is dropped from the list");
		fLogin.Forget(listed.name);
	}
}

BMessage TrayHost::_Handle(const BMessage& request)
{
	std::string error;
	status_t status = ValidateRequest(request, &error);
	if (status != B_OK)
		return MakeReply(status, error);

	BMessage reply = MakeReply(B_OK);
	std::unique_lock<std::mutex> lock(fLock);
	switch (request.what) {
		case kCountItems:
			reply.AddInt32("count", static_cast<int32>(fItems.size()));
			return reply;
		case kHasItemByName:
			reply.AddBool("present", _FindByName(request.GetString("name", "")) > 0);
			return reply;
		case kHasItemById:
			reply.AddBool("present", fItems.count(request.GetInt32("id", 0)) > 0);
			return reply;
		case kItemInfoByName:
		case kItemInfoById: {
			int32 id = request.what == kItemInfoById ? request.GetInt32("id", 0)
			                                         : _FindByName(request.GetString("name", ""));
			auto found = fItems.find(id);
			if (found == fItems.end())
				return MakeReply(B_NAME_NOT_FOUND, "no such item");
			reply.AddInt32("id", id);
			reply.AddString("name", found->second.name);
			return reply;
		}
		case kRemoveItemByName:
		case kRemoveItemById: {
			int32 id = request.what == kRemoveItemById ? request.GetInt32("id", 0)
			                                           : _FindByName(request.GetString("name", ""));
			auto found = fItems.find(id);
			std::string name = found != fItems.end() ? found->second.name.String() : "";
			lock.unlock();
			// Removed by a program (or by itself): not brought back at the next
			// start either. Forgotten first, while this host still holds the
			// lock, so that a host starting next never reads it.
			if (!name.empty())
				fLogin.Forget(name);
			return _RemoveItem(id);
		}
		case kAddItem: {
			lock.unlock();
			int32 id = -1;
			status = _AddItem(request.GetString("path", ""), &id, &error);
			if (status != B_OK) {
				lock.lock();
				// The item that started the host could not be added: leave.
				if (fItems.empty())
					fLeaving = true;
				return MakeReply(status, error);
			}
			reply.AddInt32("id", id);
			return reply;
		}
	}
	return MakeReply(B_BAD_VALUE, "unknown request");
}

status_t TrayHost::_AddItem(const char* path, int32* id, std::string* error)
{
	MadeView made = _MakeLiveView(path);
	if (made.view == nullptr) {
		*error = made.error;
		_UnloadRefused(made.image);
		return made.status;
	}
	BView* view = made.view;
	BString name = view->Name();
	std::unique_lock<std::mutex> lock(fLock);
	if (_FindByName(name.String()) > 0) {
		lock.unlock();
		delete view;
		_UnloadRefused(made.image);
		*error = std::string("an item named \"") + name.String() + "\" is in the tray already";
		return B_NAME_IN_USE;
	}
	Item item;
	item.id = fNextId++;
	item.name = name;
	item.path = path;
	item.pending = view;
	item.image = made.image;
	fItems[item.id] = item;
	fEverHadItem = true;
	*id = item.id;
	lock.unlock();
	fLogin.Remember(name.String(), path);

	BMessage attach(TrayWindow::kAttachItem);
	attach.AddInt32("id", *id);
	fWindow.SendMessage(&attach);
	if (fPresenter)
		fPresenter->AddItem(*id, name);
	return B_OK;
}

// An add-on that was refused goes before the reply, so that refusals cost
// nothing that stays; the image of an item in the tray only loses the
// reference this load took (the loader counts them).
void TrayHost::_UnloadRefused(void* image)
{
	if (image == nullptr)
		return;
	bool inUse = false;
	{
		std::lock_guard<std::mutex> lock(fLock);
		for (const auto& [id, item] : fItems)
			inUse = inUse || item.image == image;
	}
	if (!inUse)
		platform::UnregisterAddOnImage(image);
	dlclose(image);
}

TrayHost::MadeView TrayHost::_MakeLiveView(const char* path)
{
	LoadedAddOn addOn = _LoadAddOn(path);
	if (addOn.status != B_OK)
		return MadeView{nullptr, addOn.status, addOn.error, addOn.image};
	MadeView made = _InstantiateView(addOn);
	made.image = addOn.image;
	return made;
}

TrayHost::LoadedAddOn TrayHost::_LoadAddOn(const char* path)
{
	LoadedAddOn addOn;
	addOn.status = CheckAddOnFile(path, &addOn.error);
	if (addOn.status != B_OK)
		return addOn;
	// Whatever fails from here on is the add-on's fault.
	addOn.status = B_BAD_VALUE;
	platform::AppResources resources;
	status_t read = platform::ReadResources(path, &resources);
	if (read != B_OK && read != B_NAME_NOT_FOUND) {
		addOn.error = "the add-on's file is damaged or not a program file";
		return addOn;
	}
	// The images of items stay loaded, even after the item is removed
	// (windows of it may still run its code); a refused one is unloaded by
	// the caller.
	void* image = dlopen(path, RTLD_NOW | RTLD_LOCAL);
	addOn.image = image;
	if (image == nullptr) {
		const char* why = dlerror();
		addOn.error = std::string("cannot load the add-on: ") + (why != nullptr ? why : "");
		return addOn;
	}
	auto entry = reinterpret_cast<deskbar_entry>(dlsym(image, kEntryName));
	if (entry == nullptr) {
		addOn.error = std::string("the add-on has no ") + kEntryName;
		return addOn;
	}

	BMessage& archive = addOn.archive;
	try {
		BView* first = entry();
		if (first == nullptr) {
			addOn.error = std::string(kEntryName) + " gave no view";
			return addOn;
		}
		first->Archive(&archive, true);
		delete first;
	} catch (...) {
		addOn.error = std::string(kEntryName) + " failed";
		return addOn;
	}

	// The image is known by its file's signature, else by the archive's.
	const char* addOnName = archive.GetString("add_on", nullptr);
	BString& signature = addOn.signature;
	signature = resources.signature;
	if (signature.IsEmpty() && addOnName != nullptr)
		signature = addOnName;
	if (signature.IsEmpty()) {
		addOn.error = "the add-on has no signature";
		return addOn;
	}
	if (addOnName != nullptr && strcasecmp(addOnName, signature.String()) != 0) {
		addOn.error = "the view's archive names another add-on than its file";
		return addOn;
	}
	if (addOnName == nullptr)
		archive.AddString("add_on", signature);
	platform::RegisterAddOnImage(signature.String(), image);
	addOn.status = B_OK;
	return addOn;
}

TrayHost::MadeView TrayHost::_InstantiateView(LoadedAddOn& addOn)
{
	MadeView made;
	// Whatever fails here is the add-on's fault.
	made.status = B_BAD_VALUE;
	// Only the add-on's own class makes the live view, never a stand-in.
	const char* className = ArchiveClass(addOn.archive);
	if (className == nullptr ||
	    platform::FindInstantiateInAddOn(addOn.signature.String(), className) == nullptr) {
		made.error = "the add-on cannot instantiate its view's class";
		return made;
	}
	BArchivable* object = nullptr;
	try {
		object = instantiate_object(&addOn.archive);
	} catch (...) {
		object = nullptr;
	}
	made.view = dynamic_cast<BView*>(object);
	if (made.view == nullptr) {
		delete object;
		made.error = "the view could not be made from its archive";
		return made;
	}
	made.status = B_OK;
	return made;
}

BMessage TrayHost::_RemoveItem(int32 id)
{
	BView* pending = nullptr;
	bool empty = false;
	{
		std::lock_guard<std::mutex> lock(fLock);
		auto found = fItems.find(id);
		if (found == fItems.end())
			return MakeReply(B_NAME_NOT_FOUND, "no such item");
		pending = found->second.pending;
		fItems.erase(found);
		empty = fItems.empty();
		if (empty)
			fLeaving = true;
	}
	// A view never attached was never seen by the window.
	delete pending;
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

int32 TrayHost::_FindByName(const char* name) const
{
	if (name == nullptr || name[0] == '\0')
		return -1;
	for (const auto& [id, item] : fItems) {
		if (strcmp(item.name.String(), name) == 0)
			return id;
	}
	return -1;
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

void TrayHost::ShownOnBus(bool shown)
{
	fprintf(stderr, "bdeskbar-host: the tray shows %s\n",
	    shown ? "as StatusNotifierItems on the session bus"
	          : "in the display's tray or its own window");
	BMessage message(TrayWindow::kShowHere);
	message.AddBool("here", !shown);
	fWindow.SendMessage(&message);
}

void TrayHost::ItemClicked(int32 id, uint32 buttons, platform::sni::ClickMenu menu, BPoint at)
{
	BMessage message(TrayWindow::kClickItem);
	message.AddInt32("id", id);
	message.AddInt32("buttons", static_cast<int32>(buttons));
	message.AddInt32("menu", static_cast<int32>(menu));
	message.AddPoint("at", at);
	fWindow.SendMessage(&message);
}

// Closes the socket and removes its file, if it is still ours, and lets go
// of the lock so that a new host may start at once.
void TrayHost::_StopListening()
{
	if (fListenSocket < 0)
		return;
	RemoveSocketFile();
	fLoop.Unwatch(fListenSocket);
	close(fListenSocket);
	fListenSocket = -1;
	if (fLockFile >= 0) {
		close(fLockFile);
		fLockFile = -1;
	}
}
