// The settings file: the record's 76 bytes in the file "Lullaway", directly
// in the per-user settings folder (find_directory(B_USER_SETTINGS_DIRECTORY)).
// No header, no version: the file is known by its name and place alone.
//
// The program reports no failure to the user; the statuses returned here are
// for callers and tests that want them, and may be ignored.
#pragma once

#include <memory>

#include <SupportDefs.h>

#include "AppSettings.h"

class BPath;

class SettingsFile {
public:
	static constexpr const char* kFileName = "Lullaway";

	// The file's path. Fails when the settings folder cannot be looked up;
	// the folder is not created.
	static status_t GetPath(BPath* path);

	// Fills the record from the file. A file that is missing, cannot be read
	// or holds fewer than 76 bytes gives the defaults for the whole record
	// (and an error status); nothing is written to disk. A longer file is
	// read no further than its 76th byte.
	static status_t Load(AppSettings* settings);
	// A new shared record, loaded as above.
	static std::shared_ptr<AppSettings> Load();

	// Writes the record's 76 bytes so that an interrupted or failed save
	// never leaves a damaged file: they go to a temporary file in the same
	// folder, which is flushed and then renamed over "Lullaway" in one step,
	// and the folder is flushed after.
	// A failed save leaves the previous file as it was and no temporary file
	// behind; the temporary file of a save that was killed part way is
	// removed by a later save once it is ten minutes old. A missing settings
	// folder is created (a fresh account has none); a folder that cannot be
	// looked up or made means nothing is written.
	static status_t Save(const AppSettings& settings);
};
