/*
 * Reads an application file's resources once, in SetTo(), and answers the getters from the result.
 * fData is set only when that read succeeded, so the getters take a null fData to mean
 * uninitialised. They check their arguments before they look at fData, so a bad argument is
 * reported even on an object without data.
 */
#include <AppFileInfo.h>

#include <cstdio>
#include <cstring>

#include <File.h>
#include <Message.h>
#include <platform/Resources.h>

// The type must be complete wherever fData is deleted, so the destructor and SetTo() are defined
// below it.
struct BAppFileInfo::Data {
	platform::AppResources resources;
};

BAppFileInfo::BAppFileInfo() = default;

BAppFileInfo::BAppFileInfo(BFile* file)
{
	SetTo(file);
}

BAppFileInfo::~BAppFileInfo()
{
	delete fData;
}

status_t BAppFileInfo::SetTo(BFile* file)
{
	// The old data goes before any check, so a failed SetTo() leaves no data instead of the
	// previous file's. The constructor comes through here too, so fData must already be null by
	// then.
	delete fData;
	fData = nullptr;
	if (file == nullptr || file->InitCheck() != B_OK)
		return fStatus = B_BAD_VALUE;
	off_t size = 0;
	status_t status = file->GetSize(&size);
	if (status != B_OK)
		return fStatus = status;
	Data* data = new Data;
	// BFile::ReadAt() seeks, so the caller's file position has moved when this is done.
	auto readAt = [file](off_t offset, void* buffer, size_t count) {
		return file->ReadAt(offset, buffer, count);
	};
	status = platform::ReadResources(readAt, size, &data->resources);
	if (status != B_OK) {
		delete data;
		return fStatus = status;
	}
	// Published only after a complete read; on failure the partly filled Data is deleted above.
	fData = data;
	return fStatus = B_OK;
}

status_t BAppFileInfo::GetSignature(char* signature) const
{
	if (signature == nullptr)
		return B_BAD_VALUE;
	if (fData == nullptr)
		return B_NO_INIT;
	if (fData->resources.signature.Length() == 0)
		return B_NAME_NOT_FOUND;
	// The caller's buffer must hold B_MIME_TYPE_LENGTH bytes. A longer signature is cut to fit,
	// still terminated, and reported as B_OK.
	snprintf(signature, B_MIME_TYPE_LENGTH, "%s", fData->resources.signature.String());
	return B_OK;
}

status_t BAppFileInfo::GetType(char* type) const
{
	if (type == nullptr)
		return B_BAD_VALUE;
	if (fData == nullptr)
		return B_NO_INIT;
	if (fData->resources.fileType.Length() == 0)
		return B_NAME_NOT_FOUND;
	snprintf(type, B_MIME_TYPE_LENGTH, "%s", fData->resources.fileType.String());
	return B_OK;
}

status_t BAppFileInfo::GetAppFlags(uint32* flags) const
{
	if (flags == nullptr)
		return B_BAD_VALUE;
	if (fData == nullptr)
		return B_NO_INIT;
	if (!fData->resources.hasAppFlags)
		return B_NAME_NOT_FOUND;
	*flags = fData->resources.appFlags;
	return B_OK;
}

status_t BAppFileInfo::GetVersionInfo(version_info* info, version_kind kind) const
{
	if (info == nullptr || (kind != B_APP_VERSION_KIND && kind != B_SYSTEM_VERSION_KIND))
		return B_BAD_VALUE;
	if (fData == nullptr)
		return B_NO_INIT;
	if (!fData->resources.hasVersion)
		return B_NAME_NOT_FOUND;
	*info = fData->resources.version;
	return B_OK;
}

status_t BAppFileInfo::GetSupportedTypes(BMessage* types) const
{
	if (types == nullptr)
		return B_BAD_VALUE;
	if (fData == nullptr)
		return B_NO_INIT;
	// Types are added to what the message already holds, and an empty list still returns B_OK.
	for (const BString& type : fData->resources.supportedTypes)
		types->AddString("types", type);
	return B_OK;
}

status_t BAppFileInfo::GetIconData(uint8* bits, icon_size size) const
{
	if (bits == nullptr || (size != B_LARGE_ICON && size != B_MINI_ICON))
		return B_BAD_VALUE;
	if (fData == nullptr)
		return B_NO_INIT;
	const std::vector<uint8>& icon =
	    size == B_LARGE_ICON ? fData->resources.largeIcon : fData->resources.miniIcon;
	if (icon.empty())
		return B_NAME_NOT_FOUND;
	// The byte count is that of the stored icon, so the caller's buffer must have room for all of
	// it.
	memcpy(bits, icon.data(), icon.size());
	return B_OK;
}
