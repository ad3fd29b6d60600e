#include "SettingsFile.h"

#include <atomic>
#include <string>

#include <Entry.h>
#include <File.h>
#include <FindDirectory.h>
#include <OS.h>
#include <Path.h>

namespace {

// How many names a save tries for its temporary file before it gives up.
constexpr int32 kMaxTempAttempts = 16;

std::atomic<uint32> sTempCounter{0};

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

	// Stage 2: the whole record into a temporary file, flushed to the device.
	BFile file;
	std::string tempPath;
	status = CreateTempFile(folder, &file, &tempPath);
	if (status != B_OK)
		return status;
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
