// A file opened for reading and writing raw bytes.
#pragma once

#include <sys/types.h>

#include <StorageDefs.h>
#include <SupportDefs.h>

struct entry_ref;

// Only regular files open: a path that names a folder gives
// B_IS_A_DIRECTORY, anything else that is no regular file (a FIFO, a device,
// a socket) B_BAD_TYPE, at once and without waiting on it.
class BFile {
public:
	BFile() = default;
	BFile(const char* path, uint32 openMode);
	BFile(const entry_ref* ref, uint32 openMode);
	~BFile();
	BFile(const BFile&) = delete;
	BFile& operator=(const BFile&) = delete;

	status_t InitCheck() const { return fStatus; }
	status_t SetTo(const char* path, uint32 openMode);
	void Unset();

	// Byte counts, or a negative error code. Read() and Write() go on after
	// short transfers and interruptions until all is done or an error stops
	// them.
	ssize_t Read(void* buffer, size_t size);
	ssize_t Write(const void* buffer, size_t size);
	ssize_t ReadAt(off_t position, void* buffer, size_t size);
	ssize_t WriteAt(off_t position, const void* buffer, size_t size);
	off_t Seek(off_t position, uint32 seekMode);
	off_t Position() const;
	status_t GetSize(off_t* size) const;
	status_t SetSize(off_t size);
	// The file's permission bits (rwx for owner, group and others).
	status_t GetPermissions(mode_t* permissions) const;
	status_t SetPermissions(mode_t permissions);
	// Flushes the file's data to the device.
	status_t Sync();

	bool IsReadable() const;
	bool IsWritable() const;

private:
	int fFd = -1;
	uint32 fMode = 0;
	status_t fStatus = B_NO_INIT;
};
