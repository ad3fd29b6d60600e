#include "SettingsFile.h"

#include <string_view>

#include <File.h>
#include <FindDirectory.h>
#include <Path.h>
#include <platform/ReplaceFile.h>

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
	// The folder, made on a fresh account.
	BPath folder;
	status_t status = find_directory(B_USER_SETTINGS_DIRECTORY, &folder, true);
	if (status != B_OK)
		return status;
	BPath target(folder.Path(), kFileName);
	if (target.InitCheck() != B_OK)
		return target.InitCheck();

	// The whole record in one step. The file keeps the permissions its
	// owner gave it; a link at the path is replaced, and its target's
	// permissions are no concern of ours.
	AppSettings::Bytes bytes = settings.Flatten();
	return platform::ReplaceFile(
	    target.Path(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
