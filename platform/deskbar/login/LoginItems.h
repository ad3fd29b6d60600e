// What the tray host remembers of its items from one session to the next,
// and how it comes back at login. The front of this folder; TrayHost and
// the host's main() are its only users.
//
// The list of items (ItemList.h) lies in <config>/bdeskbar-host/items, where
// <config> is $XDG_CONFIG_HOME, else ~/.config; it is private (mode 0600)
// and replaced in one step on every change (platform/ReplaceFile.h). While
// it holds any item, the autostart entry (Autostart.h) starts the host at
// login.
//
// The host loads code from the paths in the list, so both are checked
// before anything is read or loaded: the list must be a regular file of
// this user that nobody else may write; an add-on must be given by an
// absolute path and be a regular file owned by this user (or by root, as
// installed programs are) that nobody else may write. A list that fails is
// reported in one line and taken as empty; an item that fails is refused
// in one line and dropped.
//
// While the host loads an item from the list it marks it so (LoadingMark.h,
// in <config>/bdeskbar-host/loading, replaced in one step): a host that
// starts and finds the mark of a host that is gone knows that the item
// ended that host as it loaded, and drops it from the list instead of
// loading it again.
//
// Every call reports what went wrong through the log given at construction,
// one line each, and none fails the caller: the items still run for the
// session when their list cannot be saved. Calls may come from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <SupportDefs.h>

#include "ItemList.h"

namespace platform::login {

class LoginItems {
public:
	using Log = std::function<void(const std::string& line)>;

	// For this user: the folders from the environment, the host's own
	// executable. Without a config folder nothing is remembered.
	explicit LoginItems(Log log);
	// For tests: the config folder and the host's path given.
	LoginItems(const std::string& configFolder, const std::string& hostPath, Log log);

	// Reads the list: the items to bring back, in order. A list that
	// cannot be trusted or read is reported and taken as empty.
	std::vector<ListedItem> Load();
	// For the host that holds the lock, as it starts: Load(), less the item
	// that a host which did not finish loading it left marked; that one is
	// dropped from the list, in one line of the log.
	std::vector<ListedItem> LoadToRestore();
	// Removes what a save killed halfway left beside the list. Only for the
	// host that holds the lock (no other one is saving).
	void RemoveLeftovers();

	// Marks an item of the list as being loaded by this host, before any of
	// its code runs; and clears the mark once it is loaded or refused. Only
	// for the host that holds the lock.
	void MarkLoading(const ListedItem& item);
	void ClearLoading();

	// Adds an item that is in the tray now (or gives a listed one its new
	// name or path), saves the list and, with the first item, writes the
	// autostart entry. An add-on that would be refused at the next start is
	// not remembered (reported).
	void Remember(const std::string& name, const std::string& path);
	// Takes an item off the list; with the last one the list file and the
	// autostart entry go.
	void Forget(const std::string& name);

	bool IsEmpty() const;

	// Whether an add-on file may be loaded (the rule of TrustedAddOn.h, the
	// same for the list as for an add-on added now); `why` otherwise.
	static bool IsTrustedAddOn(const std::string& path, std::string* why);

	std::string ListPath() const { return fListPath; }
	std::string AutostartFolder() const { return fAutostartFolder; }

private:
	void _Save(bool first);
	// The item a host that is gone left marked as being loaded, if any; a
	// mark that is no mark goes.
	bool _UnfinishedLoad(ListedItem* item);
	std::string _Folder() const;

	Log fLog;
	std::string fListPath;
	std::string fMarkPath;
	std::string fAutostartFolder;
	std::string fHostPath;
	mutable std::mutex fLock;
	std::vector<ListedItem> fItems;
};

} // namespace platform::login
