#include "SettingsFile.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include <Entry.h>
#include <File.h>
#include <FindDirectory.h>
#include <OS.h>
#include <Path.h>

namespace {

// How many names a save tries for its temporary file before it gives up.
constexpr int32 kMaxTempAttempts = 16;

std::atomic<uint32> sTempCounter{0};

// A save that is killed between making its temporary file and renaming it
// leaves that file behind. Later saves remove such leftovers once they are
// older than any live save could be, a bounded number each time.
constexpr auto kStaleTempAge = std::chrono::minutes(10);
constexpr int32 kMaxStaleRemovals = 16;

// Whether `name` is one that CreateTempFile() makes:
// ".Lullaway-<time>-<counter>.tmp", the middle of digits and minus signs.
bool IsTempName(std::string_view name)
{
	const std::string prefix = std::string(".") + SettingsFile::kFileName + "-";
	constexpr std::string_view suffix = ".tmp";
	if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
	    !name.ends_with(suffix))
		return false;
	std::string_view middle =
	    name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
	return middle.find_first_not_of("0123456789-") == std::string_view::npos;
}

// Removes stale leftovers of killed saves from `folder`: regular files only,
// never a link or a folder, and nothing that a save running now may own.
// Failures are ignored; the save goes on either way.
void RemoveStaleTempFiles(const BPath& folder)
{
	namespace fs = std::filesystem;
	std::error_code error;
	const fs::file_time_type now = fs::file_time_type::clock::now();
	int32 removed = 0;
	fs::directory_iterator entry(folder.Path(), error);
	for (; !error && entry != fs::directory_iterator() && removed < kMaxStaleRemovals;
	     entry.increment(error)) {
		if (!IsTempName(entry->path().filename().native()))
			continue;
		std::error_code ignored;
		if (!entry->is_regular_file(ignored) || entry->is_symlink(ignored))
			continue;
		fs::file_time_type written = entry->last_write_time(ignored);
		if (ignored || now - written < kStaleTempAge)
			continue;
		if (fs::remove(entry->path(), ignored))
			removed++;
	}
}

// Creates a new, empty temporary file in `folder` under a name nobody else
// uses, so that two saves at once never write into the same file.
status_t CreateTempFile(const BPath& folder, BFile* file, std::string* tempPath)
{
	status_t status = B_ERROR;
	for (int32 attempt = 0; attempt < kMaxTempAttempts; attempt++) {
		std::string name = std::string(".") + SettingsFile::kFileName + "-" +
		                   std::to_string(system_time()) + "-" +
		                   std::to_string(sTempCounter.fetch_add(1)) + ".tmp";
		BPath path(folder.Path(), name.c_str());
		if (path.InitCheck() != B_OK)
			return path.InitCheck();
		status = file->SetTo(path.Path(), B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS);
		if (status == B_OK) {
			*tempPath = path.Path();
			return B_OK;
		}
		if (status != B_FILE_EXISTS)
			return status;
	}
	return status;
}

status_t WriteAndSync(BFile* file, const AppSettings::Bytes& bytes)
{
	ssize_t written = file->Write(bytes.data(), bytes.size());
	if (written < 0)
		return static_cast<status_t>(written);
	if (static_cast<size_t>(written) != bytes.size())
		return B_IO_ERROR;
	return file->Sync();
}

} // namespace

status_t SettingsFile::GetPath(BPath* path)
{
	if (path == nullptr)
		return B_BAD_VALUE;
	status_t status = find_directory(B_USER_SETTINGS_DIRECTORY, path);
	if (status != B_OK)
		return status;
	return path->Append(kFileName);
}

status_t SettingsFile::Load(AppSettings* settings)
{
	if (settings == nullptr)
		return B_BAD_VALUE;
	settings->SetToDefaults();
	BPath path;
	status_t status = GetPath(&path);
	if (status != B_OK)
		return status;
	BFile file(path.Path(), B_READ_ONLY);
	if (file.InitCheck() != B_OK)
		return file.InitCheck();
	AppSettings::Bytes bytes{};
	ssize_t got = file.Read(bytes.data(), bytes.size());
	if (got < 0)
		return static_cast<status_t>(got);
	// A short file is one whose end is unknown: none of it is trusted.
	return settings->Unflatten(bytes.data(), static_cast<size_t>(got));
}

std::shared_ptr<AppSettings> SettingsFile::Load()
{
	auto settings = std::make_shared<AppSettings>();
	Load(settings.get());
	return settings;
}

status_t SettingsFile::Save(const AppSettings& settings)
{
	// Stage 1: the folder, made on a fresh account.
	BPath folder;
	status_t status = find_directory(B_USER_SETTINGS_DIRECTORY, &folder, true);
	if (status != B_OK)
		return status;
	BPath target(folder.Path(), kFileName);
	if (target.InitCheck() != B_OK)
		return target.InitCheck();
	RemoveStaleTempFiles(folder);

	// Stage 2: the whole record into a temporary file, flushed to the device.
	BFile file;
	std::string tempPath;
	status = CreateTempFile(folder, &file, &tempPath);
	if (status != B_OK)
		return status;
	// The file keeps the permissions its owner gave it; a link at the path
	// is replaced, and its target's permissions are no concern of ours.
	BEntry previous(target.Path());
	mode_t permissions = 0;
	if (previous.IsFile() && previous.GetPermissions(&permissions) == B_OK)
		status = file.SetPermissions(permissions);
	if (status == B_OK)
		status = WriteAndSync(&file, settings.Flatten());
	file.Unset();

	// Stage 3: the temporary file replaces the old one in one step.
	BEntry temp(tempPath.c_str());
	if (status == B_OK)
		status = temp.Rename(target.Path(), true);
	if (status != B_OK)
		temp.Remove();
	return status;
}
