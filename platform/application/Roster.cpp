/*
 * Answers queries about applications from this process alone, so the only application it can find
 * is the one it runs in. Lookups by signature go through IsOwnApplication, and GetRunningAppInfo
 * starts from a team id instead; both end in FillInfo. The program file's path and resources are
 * read again on each query, with nothing cached.
 */
#include <Roster.h>

#include <strings.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include <Application.h>
#include <platform/Resources.h>

namespace {

// Constant-initialised, so that no start-up code touches it, even when a
// copy of this file is loaded inside an add-on.
constinit const BRoster sRoster;

// Accepts 1 to B_MIME_TYPE_LENGTH - 1 characters, leaving room for the terminator, and stops
// reading at that limit.
bool IsValidSignature(const char* signature)
{
	if (signature == nullptr || signature[0] == '\0')
		return false;
	size_t length = 0;
	while (signature[length] != '\0') {
		if (++length >= B_MIME_TYPE_LENGTH)
			return false;
	}
	return true;
}

// The path of this process's program file, or empty.
std::string OwnFile()
{
	char path[PATH_MAX];
	ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
	// readlink neither terminates the path nor reports that it cut it, so a result that fills the
	// room counts as a failure.
	if (length <= 0 || static_cast<size_t>(length) >= sizeof(path) - 1)
		return std::string();
	path[length] = '\0';
	return path;
}

struct OwnApplication {
	std::string file;
	BString signature;
	uint32 flags = B_SINGLE_LAUNCH;
};

// This process, if it is the application with the signature: the signature
// of its file's resources or of its application object.
bool IsOwnApplication(const char* signature, OwnApplication* own)
{
	own->file = OwnFile();
	platform::AppResources resources;
	if (!own->file.empty() && platform::ReadResources(own->file.c_str(), &resources) == B_OK) {
		// Taken before the signatures are compared, so the file's flags also apply when only the
		// application object matches.
		if (resources.hasAppFlags)
			own->flags = resources.appFlags;
		// The comparison ignores case, and the signature kept is the resource's spelling, not the
		// caller's.
		if (strcasecmp(resources.signature.String(), signature) == 0) {
			own->signature = resources.signature;
			return true;
		}
	}
	if (be_app != nullptr && strcasecmp(be_app->Signature(), signature) == 0) {
		own->signature = be_app->Signature();
		// A match without a known file still fails, because callers build an entry_ref from the
		// path.
		return !own->file.empty();
	}
	return false;
}

void FillInfo(const OwnApplication& own, app_info* info)
{
	*info = app_info();
	// On Linux the main thread's id equals the process id, which serves until the application
	// object has a thread.
	info->thread = be_app != nullptr && be_app->Thread() >= 0 ? be_app->Thread() : getpid();
	info->team = getpid();
	info->flags = own.flags;
	info->ref = entry_ref(own.file.c_str());
	snprintf(info->signature, sizeof(info->signature), "%s", own.signature.String());
}

} // namespace

const BRoster* be_roster = &sRoster;

status_t BRoster::FindApp(const char* signature, entry_ref* app) const
{
	if (!IsValidSignature(signature) || app == nullptr)
		return B_BAD_VALUE;
	OwnApplication own;
	if (!IsOwnApplication(signature, &own))
		return B_LAUNCH_FAILED_APP_NOT_FOUND;
	*app = entry_ref(own.file.c_str());
	return B_OK;
}

status_t BRoster::GetAppInfo(const char* signature, app_info* info) const
{
	if (!IsValidSignature(signature) || info == nullptr)
		return B_BAD_VALUE;
	OwnApplication own;
	if (!IsOwnApplication(signature, &own))
		return B_ERROR;
	FillInfo(own, info);
	return B_OK;
}

// Any team but this process gives B_BAD_VALUE.
status_t BRoster::GetRunningAppInfo(team_id team, app_info* info) const
{
	if (info == nullptr)
		return B_BAD_VALUE;
	if (team != getpid())
		return B_BAD_VALUE;
	OwnApplication own;
	own.file = OwnFile();
	platform::AppResources resources;
	if (!own.file.empty() && platform::ReadResources(own.file.c_str(), &resources) == B_OK) {
		own.signature = resources.signature;
		if (resources.hasAppFlags)
			own.flags = resources.appFlags;
	}
	// The application object's signature overrides the file's here, whereas IsOwnApplication tries
	// the file first. With neither there is nothing to report.
	if (be_app != nullptr)
		own.signature = be_app->Signature();
	if (own.signature.IsEmpty())
		return B_ERROR;
	FillInfo(own, info);
	return B_OK;
}

// True only for this process's own signature; another program gives false even while it runs.
bool BRoster::IsRunning(const char* signature) const
{
	app_info info;
	return GetAppInfo(signature, &info) == B_OK;
}
