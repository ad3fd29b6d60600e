#include <File.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <Entry.h>

namespace {

constexpr uint32 kAccessMask = O_RDONLY | O_WRONLY | O_RDWR;
constexpr uint32 kKnownModes = kAccessMask | O_CREAT | O_TRUNC | O_EXCL | O_APPEND;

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

status_t BFile::SetTo(const char* path, uint32 openMode)
{
	Unset();
	if (path == nullptr || path[0] == '\0' || (openMode & ~kKnownModes) != 0)
		return fStatus = B_BAD_VALUE;
	int fd;
	do {
		fd = open(path, static_cast<int>(openMode) | O_CLOEXEC, 0644);
	} while (fd < 0 && errno == EINTR);
	if (fd < 0)
		return fStatus = b_status_from_errno(errno);
	struct stat info;
	if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
		close(fd);
		return fStatus = B_IS_A_DIRECTORY;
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

bool BFile::IsReadable() const
{
	return fFd >= 0 && (fMode & kAccessMask) != O_WRONLY;
}

bool BFile::IsWritable() const
{
	return fFd >= 0 && (fMode & kAccessMask) != O_RDONLY;
}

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
		if (put == 0)
			return B_IO_ERROR;
		done += static_cast<size_t>(put);
	}
	return static_cast<ssize_t>(done);
}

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

status_t BFile::Sync()
{
	if (fFd < 0)
		return B_NO_INIT;
	if (fsync(fFd) != 0)
		return b_status_from_errno(errno);
	return B_OK;
}
