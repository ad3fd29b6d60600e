#include <platform/ReplaceFile.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <Errors.h>

#include <storage/RegularFile.h>

namespace platform {

namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";
// How many names a replace tries for its temporary file before it gives up.
constexpr int kTemporaryAttempts = 16;
// A leftover younger than this may belong to a write running now.
constexpr time_t kLeftoverAge = 10 * 60;
// How many leftovers one call removes at most, so that a folder full of
// them costs every write a bounded time.
constexpr int kMaxLeftoverRemovals = 16;

std::atomic<uint32> sCounter{0};

// The folder and the name of `path`; an empty name when it has none.
void SplitPath(const std::string& path, std::string* folder, std::string* name)
{
	size_t slash = path.rfind('/');
	if (slash == std::string::npos) {
		*folder = ".";
		*name = path;
		return;
	}
	*folder = slash == 0 ? std::string("/") : path.substr(0, slash);
	*name = path.substr(slash + 1);
}

status_t Failed(std::string* why, const std::string& what, int error)
{
	if (why != nullptr)
		*why = what + ": " + strerror(error);
	return b_status_from_errno(error);
}

// The mode a new file is made with and the one it is given before its
// bytes go in (or -1 to leave it as made). A file made private first and
// opened up after cannot be opened by others while it is only ours.
struct Modes {
	mode_t create;
	mode_t final;
};

Modes ModesFor(const std::string& path, mode_t permissions)
{
	if (permissions != kKeepPermissions)
		return {0600, static_cast<mode_t>(permissions & 07777)};
	struct stat info;
	if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
		return {0600, static_cast<mode_t>(info.st_mode & 0777)};
	return {0666, kKeepPermissions};
}

// Makes a new temporary file beside the target under a name nobody else
// uses, so that two writers at once never write into the same file.
int CreateTemporary(
    const std::string& folder, const std::string& name, mode_t mode, std::string* temporary)
{
	std::string base = folder + "/." + name + "-" + std::to_string(getpid()) + "-";
	int fd = -1;
	for (int attempt = 0; attempt < kTemporaryAttempts && fd < 0; attempt++) {
		*temporary = base + std::to_string(sCounter.fetch_add(1)) + std::string(kTemporarySuffix);
		fd = OpenRegularFile(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
		if (fd < 0 && errno != EEXIST)
			break;
	}
	return fd;
}

// Writes all of `bytes`; 0 or the errno of the write that failed.
int WriteAll(int fd, std::string_view bytes)
{
	size_t done = 0;
	while (done < bytes.size()) {
		ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
		if (written < 0 && errno == EINTR)
			continue;
		if (written < 0)
			return errno;
		if (written == 0)
			return EIO;
		done += static_cast<size_t>(written);
	}
	return 0;
}

// Gives the temporary file its mode and bytes and flushes it to the disk;
// 0 or the errno of the step that failed. The descriptor is closed.
int FillAndClose(int fd, mode_t mode, std::string_view bytes)
{
	int error = 0;
	if (mode != kKeepPermissions && fchmod(fd, mode) != 0)
		error = errno;
	if (error == 0)
		error = WriteAll(fd, bytes);
	if (error == 0 && fsync(fd) != 0)
		error = errno;
	if (close(fd) != 0 && error == 0 && errno != EINTR)
		error = errno;
	return error;
}

// Flushes the folder itself, so that the rename survives a crash of the
// machine. A folder this process may not read cannot be flushed, and one
// whose file system cannot flush folders needs it not; both are no error.
int SyncFolder(const std::string& folder)
{
	int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0)
		return 0;
	int error = fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
	close(fd);
	return error;
}

} // namespace

status_t ReplaceFile(
    const std::string& path, std::string_view bytes, mode_t permissions, std::string* why)
{
	std::string folder;
	std::string name;
	SplitPath(path, &folder, &name);
	if (name.empty()) {
		if (why != nullptr)
			*why = "no file name in " + path;
		return B_BAD_VALUE;
	}
	RemoveReplaceLeftovers(folder, name);

	// Stage 1: a new file of our own beside the target.
	Modes modes = ModesFor(path, permissions);
	std::string temporary;
	int error = 0;
	int fd = CreateTemporary(folder, name, modes.create, &temporary);
	if (fd < 0) {
		error = errno;
		return Failed(why, "cannot make a new file in " + folder, error);
	}

	// Stage 2: its permissions and bytes, on the disk.
	error = FillAndClose(fd, modes.final, bytes);
	if (error != 0) {
		unlink(temporary.c_str());
		return Failed(why, "cannot write it", error);
	}

	// Stage 3: the new file takes the target's name in one step.
	if (rename(temporary.c_str(), path.c_str()) != 0) {
		error = errno;
		unlink(temporary.c_str());
		return Failed(why, "cannot put it in place", error);
	}
	error = SyncFolder(folder);
	if (error != 0)
		return Failed(why, "it is in place, but " + folder + " cannot be flushed", error);
	return B_OK;
}

bool IsReplaceLeftover(std::string_view name, std::string_view target)
{
	// ".<target>-<pid>-<counter>.tmp"; earlier writers put other numbers,
	// and a minus sign, between the target and the suffix.
	if (target.empty() || name.size() <= target.size() + 2 + kTemporarySuffix.size() ||
	    name[0] != '.' || name.substr(1, target.size()) != target ||
	    name[target.size() + 1] != '-' || !name.ends_with(kTemporarySuffix))
		return false;
	std::string_view middle =
	    name.substr(target.size() + 2, name.size() - target.size() - 2 - kTemporarySuffix.size());
	return middle.find_first_not_of("0123456789-") == std::string_view::npos;
}

void RemoveReplaceLeftovers(const std::string& folder, std::string_view target, OtherWriters others)
{
	const time_t minimumAge = others == OtherWriters::kNone ? 0 : kLeftoverAge;
	DIR* dir = opendir(folder.c_str());
	if (dir == nullptr)
		return;
	timespec now;
	clock_gettime(CLOCK_REALTIME, &now);
	int removed = 0;
	while (removed < kMaxLeftoverRemovals) {
		const dirent* entry = readdir(dir);
		if (entry == nullptr)
			break;
		if (!IsReplaceLeftover(entry->d_name, target))
			continue;
		struct stat info;
		if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
		    !S_ISREG(info.st_mode) || now.tv_sec - info.st_mtim.tv_sec < minimumAge)
			continue;
		if (unlinkat(dirfd(dir), entry->d_name, 0) == 0)
			removed++;
	}
	closedir(dir);
}

} // namespace platform
