// Opening a file by a path that a user or the environment controls. What
// lies there may be a FIFO, a device or a socket instead of a file, and a
// plain open() of a FIFO waits for a peer that never comes; this one never
// waits and takes regular files only.
#pragma once

#include <sys/types.h>

namespace platform {

// open(path, flags | O_CLOEXEC | O_NOCTTY, mode) without blocking on what
// lies at the path; a descriptor that behaves as usual (blocking) once it
// is known to be a regular file. -1 with errno set otherwise: EISDIR for a
// folder, ENXIO for anything else that is not a regular file. A descriptor
// it gives is never 0, 1 or 2, so that no later redirection of a standard
// stream can close it.
int OpenRegularFile(const char* path, int flags, mode_t mode = 0666);

} // namespace platform
