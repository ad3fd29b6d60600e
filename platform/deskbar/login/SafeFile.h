// Reading the small files the tray host keeps in the user's config folder:
// a file is read only when it is a regular file of this user that nobody
// else may write (never through a symbolic link, never waiting on a FIFO).
// They are replaced in one step by platform::ReplaceFile(), so that a
// reader (or the next login) sees the old bytes or the new ones, never a
// mix.
#pragma once

#include <string>

#include <SupportDefs.h>

namespace platform::login {

// The whole file at `path` when it is a regular file (not a link) owned by
// the effective user, not writable by group or others, and at most
// `maxSize` bytes. B_ENTRY_NOT_FOUND when nothing is there; otherwise an
// error status with `why`, a few words for the log.
status_t ReadTrustedFile(
    const std::string& path, size_t maxSize, std::string* bytes, std::string* why);

} // namespace platform::login
