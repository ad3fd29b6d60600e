// The one rule for the add-ons the tray host runs, whether a program adds
// one over the socket or the host brings it back from its list: the path is
// absolute, and the file it names (the file a link leads to, when it is a
// link) is a regular file owned by this user or by root that neither its
// group nor others may write. An add-on file that others may write is one
// that another user may have replaced.
//
// The rule is checked on an open descriptor of the file, and the loader
// loads that very descriptor (through /proc/self/fd), so that nothing put at
// the path between the check and the load is ever run.
#pragma once

#include <string>

#include <SupportDefs.h>

// An add-on file opened for a check or a load; closes its descriptor.
class AddOnFile {
public:
	AddOnFile() = default;
	explicit AddOnFile(int fd) : fFd(fd) {}
	~AddOnFile();
	AddOnFile(AddOnFile&& other) noexcept : fFd(other.Release()) {}
	AddOnFile& operator=(AddOnFile&& other) noexcept;
	AddOnFile(const AddOnFile&) = delete;
	AddOnFile& operator=(const AddOnFile&) = delete;

	int Fd() const { return fFd; }
	bool IsOpen() const { return fFd >= 0; }
	int Release();
	// The name that leads to this very file while the descriptor is open.
	std::string ProcPath() const;

private:
	int fFd = -1;
};

// Opens the add-on at `path` for reading when the rule holds for it; else
// B_NOT_ALLOWED (B_ENTRY_NOT_FOUND when nothing is there) with `why`, a
// few words for a reply and the log. No byte of the file is read.
status_t OpenTrustedAddOn(const std::string& path, AddOnFile* file, std::string* why);

// Whether the rule holds for the add-on at `path` now; `why` otherwise.
bool IsTrustedAddOn(const std::string& path, std::string* why);
