// Entries of the file system: a reference by path, and operations on it.
#pragma once

#include <sys/types.h>

#include <string>

#include <SupportDefs.h>

struct entry_ref {
	entry_ref() = default;
	explicit entry_ref(const char* entryPath) : path(entryPath != nullptr ? entryPath : "") {}

	// The absolute path of the entry; empty when unset.
	std::string path;

	status_t set_name(const char* name);
	const char* name() const;
	bool operator==(const entry_ref& other) const { return path == other.path; }
	bool operator!=(const entry_ref& other) const { return path != other.path; }
};

status_t get_ref_for_path(const char* path, entry_ref* ref);

class BEntry {
public:
	BEntry() = default;
	explicit BEntry(const char* path);
	explicit BEntry(const entry_ref* ref);

	status_t InitCheck() const { return fStatus; }
	status_t SetTo(const char* path);
	bool Exists() const;
	status_t GetRef(entry_ref* ref) const;
	const char* Path() const { return fPath.c_str(); }
	// Of the entry itself, never of what a symbolic link points to.
	bool IsFile() const;
	status_t GetPermissions(mode_t* permissions) const;

	// Moves the entry to `path` (absolute, or relative to the entry's own
	// folder); with clobber an existing entry there is replaced in one step.
	status_t Rename(const char* path, bool clobber = false);
	status_t Remove();

private:
	std::string fPath;
	status_t fStatus = B_NO_INIT;
};
