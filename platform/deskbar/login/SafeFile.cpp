/*
 * Opens a file once and makes its checks on the open descriptor, not on the path, so that the
 * bytes read come from the very file that was checked. Owner, write bits and size are tested
 * first; a failed test skips the read, and both ways lead to the same close().
 */
#include "SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <storage/RegularFile.h>

namespace platform::login {

namespace {

std::string Reason(const char* what, int error)
{
	return std::string(what) + ": " + strerror(error);
}

} // namespace

status_t ReadTrustedFile(
    const std::string& path, size_t maxSize, std::string* bytes, std::string* why)
{
	int fd = OpenRegularFile(path.c_str(), O_RDONLY | O_NOFOLLOW);
	if (fd < 0) {
		int error = errno;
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
	// Mode 0600 passes the test of the write bits; 0664 lets the group write and is refused.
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
		// With a limit of 16384 the buffer takes 16385 bytes: filling it means the file is too
		// large, while a file of exactly 16384 ends with a read of 0.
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

} // namespace platform::login
