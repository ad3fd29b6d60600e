/*
 * Opens a path but hands back a descriptor only for a regular file, numbered above the standard
 * streams.
 */
#include <storage/RegularFile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int OpenRegularFile(const char* path, int flags, mode_t mode)
{
	int fd;
	do {
		// O_NONBLOCK keeps the open from waiting on a pipe; it is cleared below unless the caller
		// asked for it.
		fd = open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
	} while (fd < 0 && errno == EINTR);
	if (fd < 0)
		return -1;
	int error = 0;
	struct stat info;
	if (fstat(fd, &info) != 0)
		error = errno;
	else if (S_ISDIR(info.st_mode))
		error = EISDIR;
	else if (!S_ISREG(info.st_mode))
		error = ENXIO;
	else if ((flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
		error = errno;
	if (error == 0 && fd <= STDERR_FILENO) {
		// A standard stream was closed when this process started.
		int above = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
		if (above < 0)
			error = errno;
		close(fd);
		fd = above;
	}
	if (error != 0) {
		if (fd >= 0)
			close(fd);
		// The close above may change errno, so the saved error is put back last.
		errno = error;
		return -1;
	}
	return fd;
}

} // namespace platform
