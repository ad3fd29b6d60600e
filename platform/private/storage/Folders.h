// Making the folders a user's files live in.
#pragma once

#include <string>

#include <SupportDefs.h>

namespace platform {

// mkdir -p: every folder of the absolute `path` that is not there yet is
// made with mode 0700 (what the umask leaves of it).
status_t MakeFolders(const std::string& path);

} // namespace platform
