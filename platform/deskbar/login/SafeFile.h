// Reading and replacing the small files the tray host keeps in the user's
// config folder: a file is read only when it is a regular file of this
// user that nobody else may write (never through a symbolic link, never
// waiting on a FIFO), and replaced in one step, so that a reader (or the
// next login) sees the old bytes or the new ones and never a mix.
#pragma once

#include <sys/types.h>

#include <string>

#include <SupportDefs.h>

namespace platform::login {

// The whole file at `path` when it is a regular file (not a link) owned by
// the effective user, not writable by group or others, and at most
// `maxSize` bytes. B_ENTRY_NOT_FOUND when nothing is there; otherwise an
// error status with `why`, a few words for the log.
status_t ReadTrustedFile(
    const std::string& path, size_t maxSize, std::string* bytes, std::string* why);

// Replaces the file at `path` with `bytes` and permission bits `mode`:
// written to a new file beside it, flushed to the disk and renamed over it
// (a link at the path is replaced, never followed). On failure the old file
// stays as it was and `why` says what failed.
status_t ReplaceFile(
    const std::string& path, const std::string& bytes, mode_t mode, std::string* why);

// Whether a name in a folder is one of ReplaceFile's temporary files for
// the target name `target` (left behind when a save was killed).
bool IsTemporaryFor(const std::string& name, const std::string& target);

// Removes what a killed ReplaceFile left for `target` in `folder`. Only
// for a process that alone writes there (the host holding its lock).
void RemoveStaleTemporaries(const std::string& folder, const std::string& target);

} // namespace platform::login
