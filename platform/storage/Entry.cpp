/*
 * Names file system entries by path and tests, renames and removes them. entry_ref and BEntry hold
 * a path string, not an open file, so each query asks the file system afresh and answers can
 * change between calls. A BEntry whose path could not be normalised has an empty path and keeps
 * the error in fStatus, which guards the other operations.
 */
#include <Entry.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <Path.h>

status_t entry_ref::set_name(const char* name)
{
	if (name == nullptr || name[0] == '\0' || std::string(name).find('/') != std::string::npos)
		return B_BAD_VALUE;
	size_t slash = path.rfind('/');
	if (slash == std::string::npos)
		return B_NO_INIT;
	// The slash is kept and the last component replaced: "/a/b" with the name "c" becomes "/a/c".
	path = path.substr(0, slash + 1) + name;
	return B_OK;
}

const char* entry_ref::name() const
{
	size_t slash = path.rfind('/');
	// Points into `path`, so it is valid only until the ref is changed or destroyed.
	return slash == std::string::npos ? nullptr : path.c_str() + slash + 1;
}

status_t get_ref_for_path(const char* path, entry_ref* ref)
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	BPath normalized;
	status_t status = normalized.SetTo(path, nullptr, true);
	if (status != B_OK)
		return status;
	ref->path = normalized.Path();
	return B_OK;
}

BEntry::BEntry(const char* path)
{
	SetTo(path);
}

BEntry::BEntry(const entry_ref* ref)
{
	SetTo(ref != nullptr ? ref->path.c_str() : nullptr);
}

status_t BEntry::SetTo(const char* path)
{
	BPath normalized;
	fStatus = normalized.SetTo(path, nullptr, true);
	fPath = fStatus == B_OK ? normalized.Path() : "";
	return fStatus;
}

bool BEntry::Exists() const
{
	struct stat info;
	// lstat() does not follow links, so a link whose target is gone still exists here.
	return fStatus == B_OK && lstat(fPath.c_str(), &info) == 0;
}

bool BEntry::IsFile() const
{
	struct stat info;
	// For the same reason a symbolic link to a regular file is not a file.
	return fStatus == B_OK && lstat(fPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

status_t BEntry::GetPermissions(mode_t* permissions) const
{
	if (fStatus != B_OK)
		return fStatus;
	if (permissions == nullptr)
		return B_BAD_VALUE;
	struct stat info;
	if (lstat(fPath.c_str(), &info) != 0)
		return b_status_from_errno(errno);
	*permissions = info.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
	return B_OK;
}

status_t BEntry::GetRef(entry_ref* ref) const
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	ref->path = fPath;
	return B_OK;
}

status_t BEntry::Rename(const char* path, bool clobber)
{
	if (fStatus != B_OK)
		return fStatus;
	if (path == nullptr || path[0] == '\0')
		return B_BAD_VALUE;
	std::string target = path;
	// A relative target is taken from the entry's own directory, not the working directory: "c" on
	// "/a/b" means "/a/c".
	if (target[0] != '/')
		target = fPath.substr(0, fPath.rfind('/') + 1) + target;
	if (!clobber) {
		struct stat info;
		if (lstat(target.c_str(), &info) == 0)
			return B_FILE_EXISTS;
	}
	// rename() replaces an existing target atomically.
	if (rename(fPath.c_str(), target.c_str()) != 0)
		return b_status_from_errno(errno);
	// The entry follows the file to its new name. The rename has already happened, so an error
	// from here concerns only the new path.
	return SetTo(target.c_str());
}

status_t BEntry::Remove()
{
	if (fStatus != B_OK)
		return fStatus;
	// The path is kept after removal, so the object can still be asked and Exists() then looks for
	// a new entry of that name.
	if (unlink(fPath.c_str()) != 0)
		return b_status_from_errno(errno);
	return B_OK;
}
