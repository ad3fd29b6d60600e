#include "TrustedAddOn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <storage/RegularFile.h>

AddOnFile::~AddOnFile()
{
	if (fFd >= 0)
		close(fFd);
}

AddOnFile& AddOnFile::operator=(AddOnFile&& other) noexcept
{
	if (this != &other) {
		if (fFd >= 0)
			close(fFd);
		fFd = other.Release();
	}
	return *this;
}

int AddOnFile::Release()
{
	int fd = fFd;
	fFd = -1;
	return fd;
}

std::string AddOnFile::ProcPath() const
{
	return "/proc/self/fd/" + std::to_string(fFd);
}

status_t OpenTrustedAddOn(const std::string& path, AddOnFile* file, std::string* why)
{
	*file = AddOnFile();
	if (path.empty() || path[0] != '/') {
		*why = "the path is not absolute";
		return B_NOT_ALLOWED;
	}
	// A link is followed: what counts is the file whose code would run. It
	// is first only found (O_PATH), so that a device or a FIFO is never
	// opened, then opened through that very descriptor.
	AddOnFile found(open(path.c_str(), O_PATH | O_CLOEXEC));
	struct stat info;
	if (!found.IsOpen() || fstat(found.Fd(), &info) != 0) {
		int error = errno;
		*why = (error == ENOENT ? "cannot find the add-on: " : "cannot open the add-on: ") +
		       std::string(strerror(error));
		return error == ENOENT ? B_ENTRY_NOT_FOUND : B_NOT_ALLOWED;
	}
	if (!S_ISREG(info.st_mode)) {
		*why = "the add-on is not a regular file";
		return B_NOT_ALLOWED;
	}
	AddOnFile opened(platform::OpenRegularFile(found.ProcPath().c_str(), O_RDONLY));
	if (!opened.IsOpen()) {
		*why = "cannot open the add-on: " + std::string(strerror(errno));
		return B_NOT_ALLOWED;
	}
	// The file opened, whose bytes will be read and loaded, is the one
	// judged.
	if (fstat(opened.Fd(), &info) != 0) {
		*why = "cannot look at the add-on: " + std::string(strerror(errno));
		return B_NOT_ALLOWED;
	}
	if (info.st_uid != geteuid() && info.st_uid != 0) {
		*why = "the add-on belongs to another user";
		return B_NOT_ALLOWED;
	}
	if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
		*why = "others may write the add-on";
		return B_NOT_ALLOWED;
	}
	*file = std::move(opened);
	return B_OK;
}

bool IsTrustedAddOn(const std::string& path, std::string* why)
{
	AddOnFile file;
	return OpenTrustedAddOn(path, &file, why) == B_OK;
}
