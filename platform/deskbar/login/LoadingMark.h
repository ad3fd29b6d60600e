// The mark a tray host leaves beside its list while it loads an item, so
// that an item whose code ends the host as it loads (a damaged file, one
// built for another platform library) ends only that start: the next host
// finds the mark of a host that is gone and drops the item from the list.
// Kept as a small text file, replaced in one step:
//
//   bdeskbar-host loading 1
//   <boot id> SPACE <pid> SPACE <start time>
//   <name> TAB <path>
//   end
//
// The host is named by what tells a process apart from any other that ran
// on the machine since it started: the boot it ran in, its pid, and the
// moment it started (in clock ticks since the boot, as /proc gives it), so
// that a pid that another process took since is not taken for the host.
// Every line ends in a newline; the boot id is 1 to kMaxBootIdLength bytes
// of letters, digits and '-'; the item is as in the list (ItemList.h).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include <SupportDefs.h>

#include "ItemList.h"

namespace platform::login {

// A process, told apart from every other that ran since the machine
// started.
struct ProcessId {
	std::string boot;
	int64 pid = 0;
	uint64 started = 0;

	bool operator==(const ProcessId& other) const = default;
};

struct LoadingMark {
	ProcessId host;
	ListedItem item;
};

constexpr size_t kMaxBootIdLength = 64;
// A larger file is not a mark.
constexpr size_t kMaxMarkSize = 16 * 1024;

// The calling process; an empty boot id when /proc cannot tell.
ProcessId ThisProcess();
// Whether the process still runs (a process of this boot, of that pid,
// started at that moment).
bool IsRunning(const ProcessId& process);

// The mark's bytes; the item must be listable and the boot id valid.
std::string FormatLoadingMark(const LoadingMark& mark);
// The mark of a mark's bytes; B_BAD_DATA with `why` (a few words for the
// log) when the bytes are not a mark of this version.
status_t ParseLoadingMark(std::string_view bytes, LoadingMark* mark, std::string* why);

} // namespace platform::login
