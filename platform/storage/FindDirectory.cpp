/*
 * Maps a directory constant to a path taken from the environment, with fixed fallbacks, and on
 * request creates the folder and its missing parents before storing the path. A variable counts
 * only when it holds an absolute path, so unset, empty and relative values are treated alike.
 */
#include <FindDirectory.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <Path.h>

#include <storage/Folders.h>

namespace {

// An environment variable that holds an absolute path, or null.
const char* AbsoluteFromEnvironment(const char* name)
{
	const char* value = getenv(name);
	if (value == nullptr || value[0] != '/')
		return nullptr;
	return value;
}

} // namespace

status_t platform::MakeFolders(const std::string& path)
{
	// The search starts at 1 to skip a leading slash: "/a/b" makes "/a", then, at npos, the whole
	// "/a/b". Prefixes that exist pass through EEXIST.
	for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
		std::string prefix = path.substr(0, slash);
		if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
			return b_status_from_errno(errno);
		if (slash == std::string::npos)
			return B_OK;
	}
}

status_t find_directory(directory_which which, BPath* path, bool createIt, BVolume*)
{
	if (path == nullptr)
		return B_BAD_VALUE;
	std::string result;
	const char* home = AbsoluteFromEnvironment("HOME");
	switch (which) {
		case B_USER_DIRECTORY:
			if (home == nullptr)
				return B_ENTRY_NOT_FOUND;
			result = home;
			break;
		case B_USER_SETTINGS_DIRECTORY:
		case B_USER_CONFIG_DIRECTORY:
			// An absolute XDG_CONFIG_HOME is enough even when HOME is missing.
			if (const char* config = AbsoluteFromEnvironment("XDG_CONFIG_HOME"))
				result = config;
			else if (home != nullptr)
				result = std::string(home) + "/.config";
			else
				return B_ENTRY_NOT_FOUND;
			break;
		case B_SYSTEM_TEMP_DIRECTORY:
			result = AbsoluteFromEnvironment("TMPDIR") != nullptr ? getenv("TMPDIR") : "/tmp";
			break;
		default:
			return B_BAD_VALUE;
	}
	if (createIt) {
		status_t status = platform::MakeFolders(result);
		if (status != B_OK)
			return status;
	}
	return path->SetTo(result.c_str(), nullptr, true);
}
