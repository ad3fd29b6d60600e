// The roster: what the platform knows of applications by their signature.
//
// FindApp() resolves a signature to the file of the application. This
// platform knows the file of the running program (its resources, or its
// application object, carry the signature); any other signature gives
// B_LAUNCH_FAILED_APP_NOT_FOUND. Reach it through be_roster.
#pragma once

#include <AppFileInfo.h>
#include <Entry.h>
#include <SupportDefs.h>

typedef int32 team_id;
typedef int32 port_id;

// Application flags, as a program file's resources carry them.
enum {
	B_SINGLE_LAUNCH = 0x0,
	B_MULTIPLE_LAUNCH = 0x1,
	B_EXCLUSIVE_LAUNCH = 0x2,
	B_LAUNCH_MASK = 0x3,
	B_BACKGROUND_APP = 0x4,
	B_ARGV_ONLY = 0x8,
};

struct app_info {
	thread_id thread = -1;
	team_id team = -1;
	port_id port = -1;
	uint32 flags = 0;
	entry_ref ref;
	char signature[B_MIME_TYPE_LENGTH] = {};
};

class BRoster {
public:
	constexpr BRoster() = default;

	// The file of the application with this signature (compared without
	// regard to case, as MIME types are).
	status_t FindApp(const char* signature, entry_ref* app) const;

	// Facts about a running application: this process, when it is the one
	// with the signature. B_ERROR when no such application runs here.
	status_t GetAppInfo(const char* signature, app_info* info) const;
	status_t GetRunningAppInfo(team_id team, app_info* info) const;
	bool IsRunning(const char* signature) const;
};

extern const BRoster* be_roster;
