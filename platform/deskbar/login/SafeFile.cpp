/*
 * Reads a file after checking its owner, mode and size, and replaces a file through a temporary
 * one in the same folder. ReplaceFile creates the temporary under a name made of target, pid and
 * counter, fills and flushes it, renames it over the target and then flushes the folder.
 * IsTemporaryFor recognises the same name pattern, so the two must change together;
 * RemoveStaleTemporaries uses it to sweep up after a killed save.
 */
#include "SafeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <Entry.h>
#include <File.h>
#include <platform/RegularFile.h>

namespace platform::login {

namespace {

constexpr const char* kTemporarySuffix = ".tmp";
// How many names a save tries for its new file before it gives up.
constexpr int kTemporaryAttempts = 16;

// Atomic, so that two threads saving at once do not get the same temporary name.
std::atomic<uint32> sCounter{0};

// Expects a path with a slash. "/items" gives "/" instead of an empty string, and "/c/items" gives
// "/c".
std::string FolderOf(const std::string& path)
{
	size_t slash = path.rfind('/');
	return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
	return path.substr(path.rfind('/') + 1);
}

std::string Reason(const char* what, int error)
{
	return std::string(what) + ": " + strerror(error);
}

// Flushes the folder itself, so that the rename survives a crash of the
// machine too. A folder that cannot be flushed changes nothing for readers.
void SyncFolder(const std::string& folder)
{
	int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd >= 0) {
		fsync(fd);
		close(fd);
	}
}

} // namespace

status_t ReadTrustedFile(
    const std::string& path, size_t maxSize, std::string* bytes, std::string* why)
{
	int fd = OpenRegularFile(path.c_str(), O_RDONLY | O_NOFOLLOW);
	if (fd < 0) {
		// Saved at once, since later calls may overwrite errno.
		int error = errno;
		// The one failure that leaves `why` alone; callers tell it by its status.
		if (error == ENOENT)
			return B_ENTRY_NOT_FOUND;
		if (error == ELOOP)
			*why = "it is a symbolic link";
		else if (error == EISDIR)
			*why = "it is a folder";
		else if (error == ENXIO)
			*why = "it is not a regular file";
		else
			*why = Reason("cannot open it", error);
		return error == EISDIR ? B_IS_A_DIRECTORY : B_BAD_TYPE;
	}
	struct stat info;
	status_t status = B_OK;
	// The checks look at the open descriptor, not at the path, so they hold for the very file that
	// is read even if the path is replaced meanwhile.
	if (fstat(fd, &info) != 0) {
		*why = Reason("cannot look at it", errno);
		status = B_IO_ERROR;
	} else if (info.st_uid != geteuid()) {
		*why = "it belongs to another user";
		status = B_PERMISSION_DENIED;
	} else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
		*why = "others may write it";
		status = B_PERMISSION_DENIED;
	} else if (static_cast<uint64>(info.st_size) > maxSize) {
		*why = "it is larger than " + std::to_string(maxSize / (1024 * 1024)) + " MB";
		status = B_BAD_DATA;
	}
	if (status == B_OK) {
		// One byte more than allowed tells a file that grew while read.
		bytes->assign(maxSize + 1, '\0');
		size_t done = 0;
		// read may return less than was asked for, so it repeats until the end of the file or a
		// full buffer. With a limit of 1048576 bytes the buffer holds 1048577; filling it proves
		// the file too large although fstat saw a smaller size.
		while (done < bytes->size()) {
			ssize_t got = read(fd, bytes->data() + done, bytes->size() - done);
			if (got < 0 && errno == EINTR)
				continue;
			if (got < 0) {
				*why = Reason("cannot read it", errno);
				status = B_IO_ERROR;
				break;
			}
			if (got == 0)
				break;
			done += static_cast<size_t>(got);
		}
		bytes->resize(done);
		if (status == B_OK && done > maxSize) {
			*why = "it is larger than " + std::to_string(maxSize / (1024 * 1024)) + " MB";
			status = B_BAD_DATA;
		}
	}
	close(fd);
	return status;
}

status_t ReplaceFile(
    const std::string& path, const std::string& bytes, mode_t mode, std::string* why)
{
	std::string folder = FolderOf(path);
	// The temporary lies in the target's folder, because a rename is a single step only within one
	// file system. For /c/items and pid 42 the names are /c/.items-42-0.tmp, /c/.items-42-1.tmp
	// and so on.
	std::string base = folder + "/." + NameOf(path) + "-" + std::to_string(getpid()) + "-";
	// Stage 1: a new file of our own beside the target.
	BFile file;
	std::string temporary;
	status_t status = B_ERROR;
	for (int attempt = 0; attempt < kTemporaryAttempts; attempt++) {
		temporary = base + std::to_string(sCounter.fetch_add(1)) + kTemporarySuffix;
		status = file.SetTo(temporary.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS);
		// A name can be taken by a leftover of an earlier process with the same pid; the next
		// counter value is tried then. Any other result, good or bad, ends the loop.
		if (status != B_FILE_EXISTS)
			break;
	}
	if (status != B_OK) {
		*why = std::string("cannot make a new file in ") + folder + ": " + strerror(errno);
		return status;
	}
	// Stage 2: its bytes, with its final permissions, on the disk.
	status = file.SetPermissions(mode);
	// The mode is set while the file is still empty, so the bytes are never readable under wider
	// permissions than `mode`.
	if (status == B_OK) {
		ssize_t written = file.Write(bytes.data(), bytes.size());
		status = written < 0 ? static_cast<status_t>(written) : B_OK;
		// A short write, as on a disk that fills up, counts as a failure, or a cut-off file would
		// replace a whole one.
		if (status == B_OK && static_cast<size_t>(written) != bytes.size())
			status = B_IO_ERROR;
	}
	// Flushed before the rename; otherwise a crash could leave the target's name on a file whose
	// bytes never reached the disk.
	if (status == B_OK)
		status = file.Sync();
	// Kept because Unset and Remove below may change errno before the message is built.
	int error = errno;
	file.Unset();
	BEntry entry(temporary.c_str());
	if (status != B_OK) {
		entry.Remove();
		*why = Reason("cannot write it", error);
		return status;
	}
	// Stage 3: the new file takes the target's name in one step.
	status = entry.Rename(path.c_str(), true);
	if (status != B_OK) {
		error = errno;
		entry.Remove();
		*why = Reason("cannot put it in place", error);
		return status;
	}
	SyncFolder(folder);
	return B_OK;
}

bool IsTemporaryFor(const std::string& name, const std::string& target)
{
	std::string prefix = "." + target + "-";
	size_t suffix = strlen(kTemporarySuffix);
	// The size test guarantees at least one character between prefix and suffix, so the substr
	// below cannot underflow.
	if (name.size() <= prefix.size() + suffix || name.compare(0, prefix.size(), prefix) != 0 ||
	    name.compare(name.size() - suffix, suffix, kTemporarySuffix) != 0)
		return false;
	// "<pid>-<counter>" between them.
	std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix);
	// For the target "items", ".items-42-0.tmp" leaves "42-0" and matches. "42", "-0", "42-" and
	// "1-2-3" are refused, as is anything with letters.
	size_t dash = middle.find('-');
	if (dash == 0 || dash == std::string::npos || dash + 1 == middle.size())
		return false;
	return middle.find_first_not_of("0123456789-") == std::string::npos &&
	       middle.find('-', dash + 1) == std::string::npos;
}

void RemoveStaleTemporaries(const std::string& folder, const std::string& target)
{
	DIR* dir = opendir(folder.c_str());
	if (dir == nullptr)
		return;
	while (dirent* entry = readdir(dir)) {
		// The pid in the name is not compared with running processes, so the file of a save in
		// progress would match as well.
		if (IsTemporaryFor(entry->d_name, target))
			unlinkat(dirfd(dir), entry->d_name, 0);
	}
	closedir(dir);
}

} // namespace platform::login
