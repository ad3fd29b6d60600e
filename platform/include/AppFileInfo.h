// What a program file says about the application inside it: signature, file
// type, version, application flags, supported types and icons. The values
// live in the file's resources (see <platform/Resources.h>); BAppFileInfo
// reads them from an open file.
#pragma once

#include <SupportDefs.h>

class BFile;
class BMessage;

enum { B_MIME_TYPE_LENGTH = 256 };

// The variety of a version.
enum {
	B_APPV_DEVELOPMENT = 0,
	B_APPV_ALPHA = 1,
	B_APPV_BETA = 2,
	B_APPV_GAMMA = 3,
	B_APPV_GOLDEN_MASTER = 4,
	B_APPV_FINAL = 5,
};

enum version_kind {
	B_APP_VERSION_KIND = 0,
	B_SYSTEM_VERSION_KIND = 1,
};

enum icon_size {
	B_LARGE_ICON = 32,
	B_MINI_ICON = 16,
};

struct version_info {
	uint32 major;
	uint32 middle;
	uint32 minor;
	uint32 variety;
	uint32 internal;
	char short_info[64];
	char long_info[256];
};

class BAppFileInfo {
public:
	BAppFileInfo();
	explicit BAppFileInfo(BFile* file);
	~BAppFileInfo();
	BAppFileInfo(const BAppFileInfo&) = delete;
	BAppFileInfo& operator=(const BAppFileInfo&) = delete;

	// Reads the resources of the file (which must be open for reading).
	// B_NAME_NOT_FOUND when it carries none, B_BAD_TYPE when it is not an
	// ELF file, B_BAD_DATA when the file or its resources are damaged.
	status_t SetTo(BFile* file);
	status_t InitCheck() const { return fStatus; }

	// Each getter returns B_NAME_NOT_FOUND when the file lacks that value.
	// signature and type take at least B_MIME_TYPE_LENGTH bytes.
	status_t GetSignature(char* signature) const;
	status_t GetType(char* type) const;
	status_t GetAppFlags(uint32* flags) const;
	// The file keeps one version, given for either kind.
	status_t GetVersionInfo(version_info* info, version_kind kind) const;
	// Adds every supported type to the string field "types".
	status_t GetSupportedTypes(BMessage* types) const;
	// Copies an icon's palette indices (size x size bytes, rows from the top).
	status_t GetIconData(uint8* bits, icon_size size) const;

private:
	struct Data;
	Data* fData = nullptr;
	status_t fStatus = B_NO_INIT;
};
