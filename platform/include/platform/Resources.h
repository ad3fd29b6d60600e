// Resources carried inside a program file: the application's signature, file
// type, version, flags, supported types, 8-bit icons, the icon drawn at
// other sizes and the icon as a scalable drawing.
//
// They live in an ELF section of their own, ".bresources", that the build
// makes from the program's declaration (lw_add_two_role_program in
// cmake/TwoRoles.cmake runs the tool lw-rescomp). The section holds a header
// of 12 bytes, all integers little-endian: the magic "BRES", the format
// version (1) and the length of what follows, a flattened BMessage with these
// fields, each optional:
//
//   "signature"        string    the application signature
//   "file_type"        string    the file's type
//   "version"          int32 x5  major, middle, minor, variety, internal
//   "short_info"       string    short version description (< 64 bytes)
//   "long_info"        string    long version description (< 256 bytes)
//   "app_flags"        int32     B_SINGLE_LAUNCH ... (<Roster.h>)
//   "supported_types"  string    one value per type
//   "icon_32"          raw       1024 palette indices (<platform/Palette.h>)
//   "icon_16"          raw       256 palette indices
//   "icon"             raw x n   the icon drawn at other sizes, one value a
//                                size (at most kMaxIcons, each side once):
//                                the side (uint32, 1 ... kMaxIconSide), then
//                                side x side pixels of four bytes (alpha,
//                                red, green, blue; straight alpha), rows
//                                from the top, compressed with zlib
//   "vector_icon"      string    the icon as an SVG document (shorter than
//                                kMaxVectorIconSize bytes)
//
// Bytes after the message must be zero (padding). Reading treats the file as
// outside input: every offset and size is checked against the file, and a
// damaged file gives an error, never a crash.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include <AppFileInfo.h>
#include <String.h>
#include <SupportDefs.h>

namespace platform {

constexpr const char* kResourcesSection = ".bresources";
// Limits of what the reader accepts.
constexpr size_t kMaxResourcesSize = 1 << 20;
constexpr int32 kMaxSupportedTypes = 256;
constexpr int32 kMaxIcons = 16;
constexpr int32 kMaxIconSide = 256;
constexpr size_t kMaxVectorIconSize = 64 * 1024;

// An icon of any size: rows of straight-alpha 0xAARRGGBB pixels.
struct SizedIcon {
	int32 side = 0;
	std::vector<uint32> pixels;

	bool operator==(const SizedIcon& other) const = default;
};

struct AppResources {
	BString signature;
	BString fileType;
	bool hasVersion = false;
	version_info version = {};
	bool hasAppFlags = false;
	uint32 appFlags = 0;
	std::vector<BString> supportedTypes;
	// Empty, or exactly size x size palette indices.
	std::vector<uint8> largeIcon;
	std::vector<uint8> miniIcon;
	// In the order stored; no two of the same side.
	std::vector<SizedIcon> icons;
	std::string vectorIcon;
};

// Reads the resources of the program file at path. B_NAME_NOT_FOUND when the
// file carries none, B_BAD_TYPE when it is not a 64-bit little-endian ELF
// file, B_BAD_DATA when the file or its resources are damaged, B_ENTRY_NOT_FOUND
// and the like when it can't be opened.
status_t ReadResources(const char* path, AppResources* resources);

// The same over any random-access reader: readAt(offset, buffer, size)
// returns the bytes read or a negative error; size is the file's size.
using ReadAtFunction = std::function<ssize_t(off_t offset, void* buffer, size_t size)>;
status_t ReadResources(const ReadAtFunction& readAt, off_t size, AppResources* resources);

// The section's content for a set of resources, and back. Unflatten checks
// everything it reads.
status_t FlattenResources(const AppResources& resources, std::string* data);
status_t UnflattenResources(const void* data, size_t size, AppResources* resources);

} // namespace platform
