// Any bytes as a program file whose resources the tray host reads before it
// loads an add-on: ReadResources() fed through its read-at callback, as
// from a file of that size. The first byte says how much one read may give
// at most (0: all it asks for), so that short reads are tried too; the rest
// is the file.
//
// The reader must ask only for bytes inside the file, never crash or run
// away on damaged offsets and sizes, and give resources only within their
// limits: what it gives flattens and reads back the same.
#include <stdint.h>
#include <sys/types.h>

#include <cstring>
#include <string>

#include <platform/Resources.h>

#include "FuzzCheck.h"

namespace {

// An input larger than this is cut: every check of the reader is met by
// small files, and large ones only slow the run down.
constexpr size_t kMaxInput = 64 * 1024;

bool SameResources(const platform::AppResources& a, const platform::AppResources& b)
{
	if (a.signature != b.signature || a.fileType != b.fileType || a.hasVersion != b.hasVersion ||
	    a.hasAppFlags != b.hasAppFlags || a.appFlags != b.appFlags || a.largeIcon != b.largeIcon ||
	    a.miniIcon != b.miniIcon || a.icons != b.icons || a.vectorIcon != b.vectorIcon ||
	    a.supportedTypes.size() != b.supportedTypes.size())
		return false;
	for (size_t i = 0; i < a.supportedTypes.size(); i++) {
		if (a.supportedTypes[i] != b.supportedTypes[i])
			return false;
	}
	const version_info& x = a.version;
	const version_info& y = b.version;
	return x.major == y.major && x.middle == y.middle && x.minor == y.minor &&
	       x.variety == y.variety && x.internal == y.internal &&
	       strcmp(x.short_info, y.short_info) == 0 && strcmp(x.long_info, y.long_info) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size == 0)
		return 0;
	const size_t chunk = data[0];
	const uint8_t* file = data + 1;
	size_t fileSize = size - 1 < kMaxInput ? size - 1 : kMaxInput;

	auto readAt = [&](off_t offset, void* buffer, size_t count) -> ssize_t {
		FUZZ_CHECK(offset >= 0);
		FUZZ_CHECK(static_cast<size_t>(offset) <= fileSize);
		FUZZ_CHECK(count <= fileSize - static_cast<size_t>(offset));
		if (chunk != 0 && count > chunk)
			count = chunk;
		memcpy(buffer, file + offset, count);
		return static_cast<ssize_t>(count);
	};
	platform::AppResources resources;
	status_t status = platform::ReadResources(readAt, static_cast<off_t>(fileSize), &resources);
	FUZZ_CHECK(status == B_OK || status == B_NAME_NOT_FOUND || status == B_BAD_TYPE ||
	           status == B_BAD_DATA);
	if (status != B_OK)
		return 0;

	FUZZ_CHECK(resources.signature.Length() < B_MIME_TYPE_LENGTH);
	FUZZ_CHECK(resources.fileType.Length() < B_MIME_TYPE_LENGTH);
	FUZZ_CHECK(resources.largeIcon.empty() || resources.largeIcon.size() == 32 * 32);
	FUZZ_CHECK(resources.miniIcon.empty() || resources.miniIcon.size() == 16 * 16);
	FUZZ_CHECK(resources.supportedTypes.size() <= platform::kMaxSupportedTypes);
	std::string flat;
	if (platform::FlattenResources(resources, &flat) != B_OK)
		return 0; // e.g. an empty supported type, which reads but is not written
	platform::AppResources again;
	FUZZ_CHECK(platform::UnflattenResources(flat.data(), flat.size(), &again) == B_OK);
	FUZZ_CHECK(SameResources(resources, again));
	return 0;
}
