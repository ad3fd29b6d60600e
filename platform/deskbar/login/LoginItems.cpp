/*
 * Keeps the list of tray items in memory and on disk, and uses a second small file to notice an
 * item that ended its host while loading. Remember() and Forget() change fItems under fLock and
 * hand it to _Save(), which writes or removes the list and the autostart entry. LoadToRestore()
 * must run before this host marks an item itself, since a new mark replaces the one it has to look
 * at. MarkLoading() and ClearLoading() then go around the load of an item. Without an absolute
 * config folder the paths stay empty and nothing is written.
 */
#include "LoginItems.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <FindDirectory.h>
#include <Path.h>
#include <platform/ReplaceFile.h>

#include <storage/Folders.h>

#include "Autostart.h"
#include "LoadingMark.h"
#include "SafeFile.h"
#include "TrustedAddOn.h"

namespace platform::login {

namespace {

constexpr const char* kFolderName = "bdeskbar-host";
constexpr const char* kListName = "items";
constexpr const char* kMarkName = "loading";
// Used for the list and the mark alike. Group and others get no write bit, or ReadTrustedFile()
// would refuse the files at the next start.
constexpr mode_t kListMode = 0600;

// The false keeps find_directory() from creating the folder; MakeFolders() does that once there is
// something to write.
std::string ConfigFolder()
{
	BPath path;
	if (find_directory(B_USER_SETTINGS_DIRECTORY, &path, false) != B_OK)
		return std::string();
	return path.Path();
}

std::string OwnExecutable()
{
	char self[PATH_MAX];
	// readlink() adds no ending zero byte, so the string is built from the returned length.
	ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
	if (length <= 0)
		return std::string();
	return std::string(self, static_cast<size_t>(length));
}

std::string Quoted(const std::string& text)
{
	return "\"" + text + "\"";
}

} // namespace

LoginItems::LoginItems(Log log) : LoginItems(ConfigFolder(), OwnExecutable(), std::move(log)) {}

LoginItems::LoginItems(const std::string& configFolder, const std::string& hostPath, Log log)
    : fLog(std::move(log)), fHostPath(hostPath)
{
	// A relative folder would depend on the directory the host was started in. With
	// "/home/u/.config" the list is "/home/u/.config/bdeskbar-host/items".
	if (configFolder.empty() || configFolder[0] != '/')
		return;
	fListPath = configFolder + "/" + kFolderName + "/" + kListName;
	fMarkPath = configFolder + "/" + kFolderName + "/" + kMarkName;
	fAutostartFolder = configFolder + "/autostart";
}

std::vector<ListedItem> LoginItems::Load()
{
	std::lock_guard<std::mutex> lock(fLock);
	fItems.clear();
	if (fListPath.empty()) {
		fLog("no config folder (neither XDG_CONFIG_HOME nor HOME is an absolute path): tray "
		     "items are not remembered");
		return fItems;
	}
	std::string bytes;
	std::string why;
	status_t status = ReadTrustedFile(fListPath, kMaxListSize, &bytes, &why);
	if (status == B_ENTRY_NOT_FOUND)
		return fItems;
	if (status == B_OK)
		status = ParseItemList(bytes, &fItems, &why);
	if (status != B_OK) {
		fLog("the list of tray items " + fListPath + " is not read (" + why +
		     "): no item is brought back");
		// Drops whatever ParseItemList() stored before it failed, so that half a list is neither
		// restored nor saved again later.
		fItems.clear();
	}
	return fItems;
}

// Takes no lock itself: Load() and Forget() each take fLock, and one thread must not lock a
// std::mutex twice.
std::vector<ListedItem> LoginItems::LoadToRestore()
{
	std::vector<ListedItem> items = Load();
	ListedItem unfinished;
	if (!_UnfinishedLoad(&unfinished))
		return items;
	auto found = std::find(items.begin(), items.end(), unfinished);
	if (found != items.end()) {
		fLog("the tray item " + Quoted(unfinished.name) + " (" + unfinished.path +
		     ") was being loaded when its host ended, and is dropped from the list");
		// Changes the local copy that the caller gets; Forget() does the same to fItems and the
		// file. An item that is no longer listed needs neither, and its mark is just cleared
		// below.
		items.erase(found);
		Forget(unfinished.name);
	}
	// Only once the list is saved: a host killed before that finds the mark
	// again.
	ClearLoading();
	return items;
}

bool LoginItems::_UnfinishedLoad(ListedItem* item)
{
	if (fMarkPath.empty())
		return false;
	std::string bytes;
	std::string why;
	status_t status = ReadTrustedFile(fMarkPath, kMaxMarkSize, &bytes, &why);
	if (status == B_ENTRY_NOT_FOUND)
		return false;
	LoadingMark mark;
	if (status == B_OK)
		status = ParseLoadingMark(bytes, &mark, &why);
	// Either the file was refused or its bytes do not parse. Such a mark names no item, and if
	// left it would be reported at the next start again.
	if (status != B_OK) {
		fLog("the mark of a tray item being loaded " + fMarkPath + " is not read (" + why +
		     ") and is removed");
		ClearLoading();
		return false;
	}
	// A host that runs still holds the lock: nobody else reads the mark.
	if (IsRunning(mark.host))
		return false;
	*item = mark.item;
	return true;
}

void LoginItems::MarkLoading(const ListedItem& item)
{
	if (fMarkPath.empty())
		return;
	LoadingMark mark{ThisProcess(), item};
	std::string why;
	// Stays an error for the two branches below that only set why.
	status_t status = B_ERROR;
	// Without a boot id or a start time a later host could not tell this process from another one
	// with the same pid.
	if (mark.host.boot.empty() || mark.host.started == 0)
		why = "this process cannot be told apart from others";
	else if (MakeFolders(_Folder()) != B_OK)
		why = "cannot make " + _Folder() + ": " + strerror(errno);
	else
		status = ReplaceFile(fMarkPath, FormatLoadingMark(mark), kListMode, &why);
	if (status != B_OK) {
		fLog("the tray item " + Quoted(item.name) + " is loaded unmarked (" + why +
		     "): should it end the host, the next start loads it again");
	}
}

void LoginItems::ClearLoading()
{
	if (fMarkPath.empty())
		return;
	if (unlink(fMarkPath.c_str()) != 0) {
		if (errno != ENOENT)
			fLog("cannot remove the mark of a tray item being loaded " + fMarkPath + ": " +
			     strerror(errno));
		return;
	}
	// The mark's end must outlast a crash of the machine too, or the next
	// start would drop an item that loaded well.
	int folder = open(_Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (folder >= 0) {
		fsync(folder);
		close(folder);
	}
}

std::string LoginItems::_Folder() const
{
	// Cuts at the last slash, so "/x/bdeskbar-host/items" gives "/x/bdeskbar-host", where the mark
	// lies too. Callers check first that the paths are set.
	return fListPath.substr(0, fListPath.rfind('/'));
}

void LoginItems::RemoveLeftovers()
{
	if (fListPath.empty())
		return;
	// The host that holds the lock is the only one that writes these.
	RemoveReplaceLeftovers(_Folder(), kListName, OtherWriters::kNone);
	RemoveReplaceLeftovers(_Folder(), kMarkName, OtherWriters::kNone);
	RemoveReplaceLeftovers(fAutostartFolder, kAutostartName, OtherWriters::kNone);
}

void LoginItems::Remember(const std::string& name, const std::string& path)
{
	if (fListPath.empty())
		return;
	std::string why;
	// These checks come before fLock is taken, so that other threads do not wait for them. An
	// empty why afterwards means that both passed.
	if (!IsListableName(name) || !IsListablePath(path))
		why = "its name or path cannot be written into the list";
	else if (!IsTrustedAddOn(path, &why))
		why = "its add-on would be refused: " + why;
	if (!why.empty()) {
		fLog("the tray item " + Quoted(name) + " (" + path +
		     ") is not remembered for the next "
		     "login: " +
		     why);
		return;
	}
	std::lock_guard<std::mutex> lock(fLock);
	auto named = std::find_if(
	    fItems.begin(), fItems.end(), [&](const ListedItem& item) { return item.name == name; });
	auto same = std::find_if(
	    fItems.begin(), fItems.end(), [&](const ListedItem& item) { return item.path == path; });
	bool first = false;
	if (named != fItems.end()) {
		if (named->path == path)
			return;
		named->path = path;
	} else if (same != fItems.end()) {
		same->name = name; // the add-on now names its item otherwise
	} else if (fItems.size() == kMaxItems) {
		fLog("the tray item " + Quoted(name) + " is not remembered: the list holds " +
		     std::to_string(kMaxItems) + " items already");
		return;
	} else {
		// Read before the push, since _Save() writes the autostart entry just when the list goes
		// from empty to one item.
		first = fItems.empty();
		fItems.push_back(ListedItem{name, path});
	}
	_Save(first);
}

void LoginItems::Forget(const std::string& name)
{
	std::lock_guard<std::mutex> lock(fLock);
	auto found = std::find_if(
	    fItems.begin(), fItems.end(), [&](const ListedItem& item) { return item.name == name; });
	if (found == fItems.end())
		return;
	fItems.erase(found);
	_Save(false);
}

bool LoginItems::IsEmpty() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fItems.empty();
}

bool LoginItems::IsTrustedAddOn(const std::string& path, std::string* why)
{
	// The leading :: picks the free function; without it this member would call itself without
	// end.
	return ::IsTrustedAddOn(path, why);
}

// With fLock held. An empty list is removed rather than written, which
// works on a full disk too.
void LoginItems::_Save(bool first)
{
	std::string why;
	if (fItems.empty()) {
		if (unlink(fListPath.c_str()) != 0 && errno != ENOENT)
			fLog("cannot remove the list of tray items " + fListPath + ": " + strerror(errno));
		if (RemoveAutostartEntry(fAutostartFolder, &why) != B_OK)
			fLog("the host still starts at login: " + why);
		return;
	}
	std::string folder = fListPath.substr(0, fListPath.rfind('/'));
	status_t status = MakeFolders(folder);
	if (status != B_OK)
		why = "cannot make " + folder + ": " + strerror(errno);
	else
		status = ReplaceFile(fListPath, FormatItemList(fItems), kListMode, &why);
	if (status != B_OK) {
		fLog("cannot save the list of tray items " + fListPath + " (" + why +
		     "); it stays as it was, and the items still run until the host ends");
		return;
	}
	if (first && WriteAutostartEntry(fAutostartFolder, fHostPath, &why) != B_OK)
		fLog("the host will not start at login: " + why);
}

} // namespace platform::login
