/*
 * Wraps one file descriptor, which the object owns from a successful SetTo() until Unset(), the
 * next SetTo() or destruction. Operations on the file answer B_NO_INIT while no descriptor is
 * held, and system failures mostly come back as status codes made from errno. Reads and writes
 * share the descriptor's single position, which ReadAt() and WriteAt() move as well.
 */
#include <File.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <Entry.h>

#include <storage/RegularFile.h>

namespace {

constexpr uint32 kAccessMask = O_RDONLY | O_WRONLY | O_RDWR;
constexpr uint32 kKnownModes = kAccessMask | O_CREAT | O_TRUNC | O_EXCL | O_APPEND;
constexpr mode_t kPermissionBits = S_IRWXU | S_IRWXG | S_IRWXO;

} // namespace

BFile::BFile(const char* path, uint32 openMode)
{
	SetTo(path, openMode);
}

BFile::BFile(const entry_ref* ref, uint32 openMode)
{
	SetTo(ref != nullptr ? ref->path.c_str() : nullptr, openMode);
}

BFile::~BFile()
{
	Unset();
}

// The old file is closed before the arguments are checked, so a failed call leaves the object
// without a file. Mode bits outside kKnownModes are refused before anything is opened or created.
status_t BFile::SetTo(const char* path, uint32 openMode)
{
	Unset();
	if (path == nullptr || path[0] == '\0' || (openMode & ~kKnownModes) != 0)
		return fStatus = B_BAD_VALUE;
	// A FIFO or a device at the path cannot hold the caller; new files get
	// what the umask leaves of 0666.
	int fd = platform::OpenRegularFile(path, static_cast<int>(openMode), 0666);
	if (fd < 0) {
		// OpenRegularFile() reports a folder as EISDIR and other things that are not regular files
		// as ENXIO; the latter becomes B_BAD_TYPE.
		if (errno == EISDIR)
			return fStatus = B_IS_A_DIRECTORY;
		return fStatus = errno == ENXIO ? B_BAD_TYPE : b_status_from_errno(errno);
	}
	fFd = fd;
	fMode = openMode;
	return fStatus = B_OK;
}

void BFile::Unset()
{
	if (fFd >= 0)
		close(fFd);
	fFd = -1;
	fMode = 0;
	fStatus = B_NO_INIT;
}

// O_RDONLY is 0 and cannot be tested as a bit, so the masked access mode is compared whole: O_RDWR
// | O_CREAT masks to O_RDWR, which counts as both readable and writable.
bool BFile::IsReadable() const
{
	return fFd >= 0 && (fMode & kAccessMask) != O_WRONLY;
}

bool BFile::IsWritable() const
{
	return fFd >= 0 && (fMode & kAccessMask) != O_RDONLY;
}

// Repeats read() until the buffer is full or the file ends, so a count below size means the end or
// an error after some bytes. With 100 bytes left and size 300 it returns 100, and the next call
// returns 0.
ssize_t BFile::Read(void* buffer, size_t size)
{
	if (fFd < 0)
		return B_NO_INIT;
	size_t done = 0;
	while (done < size) {
		ssize_t got = read(fFd, static_cast<char*>(buffer) + done, size - done);
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0)
			return done > 0 ? static_cast<ssize_t>(done) : b_status_from_errno(errno);
		if (got == 0)
			break;
		done += static_cast<size_t>(got);
	}
	return static_cast<ssize_t>(done);
}

// Either the whole buffer is written or an error is returned; after an error, part of the data may
// already be in the file and the position moved past it.
ssize_t BFile::Write(const void* buffer, size_t size)
{
	if (fFd < 0)
		return B_NO_INIT;
	size_t done = 0;
	while (done < size) {
		ssize_t put = write(fFd, static_cast<const char*>(buffer) + done, size - done);
		if (put < 0 && errno == EINTR)
			continue;
		if (put < 0)
			return b_status_from_errno(errno);
		// No progress without an error would loop forever, so it ends as B_IO_ERROR.
		if (put == 0)
			return B_IO_ERROR;
		done += static_cast<size_t>(put);
	}
	return static_cast<ssize_t>(done);
}

// The position stays after the bytes read, so a later Read() goes on from there.
ssize_t BFile::ReadAt(off_t position, void* buffer, size_t size)
{
	if (Seek(position, SEEK_SET) < 0)
		return B_IO_ERROR;
	return Read(buffer, size);
}

ssize_t BFile::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (Seek(position, SEEK_SET) < 0)
		return B_IO_ERROR;
	return Write(buffer, size);
}

off_t BFile::Seek(off_t position, uint32 seekMode)
{
	if (fFd < 0)
		return B_NO_INIT;
	off_t result = lseek(fFd, position, static_cast<int>(seekMode));
	return result < 0 ? b_status_from_errno(errno) : result;
}

off_t BFile::Position() const
{
	if (fFd < 0)
		return B_NO_INIT;
	return lseek(fFd, 0, SEEK_CUR);
}

status_t BFile::GetSize(off_t* size) const
{
	if (fFd < 0)
		return B_NO_INIT;
	struct stat info;
	if (fstat(fFd, &info) != 0)
		return b_status_from_errno(errno);
	if (size != nullptr)
		*size = info.st_size;
	return B_OK;
}

status_t BFile::SetSize(off_t size)
{
	if (fFd < 0)
		return B_NO_INIT;
	if (ftruncate(fFd, size) != 0)
		return b_status_from_errno(errno);
	return B_OK;
}

status_t BFile::GetPermissions(mode_t* permissions) const
{
	if (fFd < 0)
		return B_NO_INIT;
	struct stat info;
	if (permissions == nullptr)
		return B_BAD_VALUE;
	if (fstat(fFd, &info) != 0)
		return b_status_from_errno(errno);
	*permissions = info.st_mode & kPermissionBits;
	return B_OK;
}

status_t BFile::SetPermissions(mode_t permissions)
{
	if (fFd < 0)
		return B_NO_INIT;
	// Only the nine rwx bits are passed on: 04755 is applied as 0755, which drops the set-user-ID
	// bit.
	if (fchmod(fFd, permissions & kPermissionBits) != 0)
		return b_status_from_errno(errno);
	return B_OK;
}

status_t BFile::Sync()
{
	if (fFd < 0)
		return B_NO_INIT;
	if (fsync(fFd) != 0)
		return b_status_from_errno(errno);
	return B_OK;
}
