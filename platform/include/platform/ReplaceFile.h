// Replacing a whole file in one step, so that a reader, the next run, or
// the machine after a crash sees the old bytes or the new ones, never a mix.
//
// ReplaceFile() writes the new bytes to a temporary file of its own in the
// same folder, flushes it to the disk, renames it over the path and then
// flushes the folder, so that the rename survives a crash of the machine
// too. A link at the path is replaced, never followed; a failed replace
// leaves what was at the path as it was, and no temporary file behind.
//
// A writer killed between making its temporary file and the rename leaves
// that file behind: ".<name>-<pid>-<counter>.tmp" beside the target. Every
// ReplaceFile() removes such leftovers of its target's name once they are
// older than any live write could be (ten minutes), a bounded number each
// time, and RemoveReplaceLeftovers() does the same on its own; younger ones
// may belong to a write running now in another process, and are left
// unless the caller knows that none runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include <SupportDefs.h>

namespace platform {

// The permissions for ReplaceFile() that keep those of the regular file it
// replaces, and give a new file (or one replacing what is not a regular
// file) 0666 less the umask.
inline constexpr mode_t kKeepPermissions = static_cast<mode_t>(-1);

// Replaces the file at `path` with `bytes`, with the permission bits
// `permissions` or, by default, as kKeepPermissions says. B_OK once the new
// bytes are in place and on the disk; otherwise an error status and, when
// `why` is given, a few words for a log. An error after the rename (the
// folder could not be flushed) means the new bytes are in place, but may
// not survive a crash of the machine.
status_t ReplaceFile(const std::string& path, std::string_view bytes,
    mode_t permissions = kKeepPermissions, std::string* why = nullptr);

// Whether `name` is the name of one of ReplaceFile()'s temporary files for
// the target name `target`, as a killed writer leaves it.
bool IsReplaceLeftover(std::string_view name, std::string_view target);

// Who else may be replacing files in a folder while its leftovers go.
enum class OtherWriters {
	kMaybe, // another process may be writing now: only stale leftovers go
	kNone,  // the caller holds a lock that every writer there takes
};

// Removes from `folder` the leftovers of killed writers of `target`: plain
// files only (never a link or a folder), a bounded number each call, and
// only those ten minutes old at least unless no other writer can be at
// work. Failures are ignored.
void RemoveReplaceLeftovers(
    const std::string& folder, std::string_view target, OtherWriters others = OtherWriters::kMaybe);

} // namespace platform
