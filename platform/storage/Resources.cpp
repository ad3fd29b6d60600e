/*
 * Converts a program's resources between an AppResources value and a block of bytes, and finds
 * that block in a 64-bit little-endian ELF file. Writing checks the limits, packs the fields into
 * a BMessage and puts a short header before it. Reading goes from the path to a read callback,
 * from there to the named ELF section, then through the header to the message's fields. Sizes and
 * offsets taken from the file are checked before they size a buffer or place a read. The caller's
 * AppResources is replaced only after every field has passed.
 */
#include <platform/Resources.h>

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <cerrno>
#include <cstring>

#include <Message.h>
#include <TypeConstants.h>

namespace platform {

namespace {

constexpr char kMagic[4] = {'B', 'R', 'E', 'S'};
constexpr uint32 kFormatVersion = 1;
// The magic, the format version and the payload length, four bytes each.
constexpr size_t kHeaderSize = 12;
// Major, middle, minor, variety and internal, in this order; ReadVersion and FlattenResources must
// agree on it.
constexpr int32 kVersionParts = 5;
constexpr size_t kIconBytes32 = 32 * 32;
constexpr size_t kIconBytes16 = 16 * 16;
// Section headers and the section name table are read whole; beyond these
// sizes a file is not a program this platform made.
constexpr uint64 kMaxSections = 1 << 16;
constexpr uint64 kMaxNameTableSize = 1 << 20;

void PutU32(std::string& out, uint32 value)
{
	// The lowest byte goes first whatever the host's byte order: 0x01020304 is stored as 04 03 02
	// 01. GetU32 reverses this.
	for (int i = 0; i < 4; i++)
		out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

uint32 GetU32(const uint8* bytes)
{
	// Reading single bytes puts no alignment demand on the data. Each is widened before its shift,
	// as a byte of 0x80 or more shifted by 24 would not fit a signed int.
	return static_cast<uint32>(bytes[0]) | static_cast<uint32>(bytes[1]) << 8 |
	       static_cast<uint32>(bytes[2]) << 16 | static_cast<uint32>(bytes[3]) << 24;
}

bool FitsIn(const BString& text, size_t capacity)
{
	// Strictly less, because the capacity includes the terminating zero.
	return static_cast<size_t>(text.Length()) < capacity;
}

// A string field that is present must be a string no longer than the limit.
status_t ReadString(const BMessage& message, const char* name, size_t capacity, BString* out)
{
	type_code type;
	int32 count;
	// An absent field is no error and leaves *out as it was, which is what makes the fields
	// optional.
	if (message.GetInfo(name, &type, &count) != B_OK)
		return B_OK;
	if (type != B_STRING_TYPE || count != 1)
		return B_BAD_DATA;
	const char* value = nullptr;
	// The length must stay below the capacity; the strcpy calls in ReadVersion rely on this.
	if (message.FindString(name, &value) != B_OK || strlen(value) >= capacity)
		return B_BAD_DATA;
	out->SetTo(value);
	return B_OK;
}

status_t ReadIcon(const BMessage& message, const char* name, size_t size, std::vector<uint8>* out)
{
	type_code type;
	int32 count;
	if (message.GetInfo(name, &type, &count) != B_OK)
		return B_OK;
	const void* data = nullptr;
	ssize_t numBytes = 0;
	// The exact size has to be settled here, since the assign below copies size bytes without
	// looking at numBytes.
	if (type != B_RAW_TYPE || count != 1 ||
	    message.FindData(name, B_RAW_TYPE, &data, &numBytes) != B_OK ||
	    static_cast<size_t>(numBytes) != size)
		return B_BAD_DATA;
	const uint8* bytes = static_cast<const uint8*>(data);
	out->assign(bytes, bytes + size);
	return B_OK;
}

// One "icon" value: its side, then its pixels compressed.
status_t ReadSizedIcon(const void* data, size_t size, SizedIcon* icon)
{
	if (size < 4)
		return B_BAD_DATA;
	const uint8* bytes = static_cast<const uint8*>(data);
	uint32 side = GetU32(bytes);
	// Bounding the side first keeps a damaged value from asking for a huge buffer below. A side of
	// 16 needs 16 * 16 * 4 = 1024 bytes.
	if (side < 1 || side > static_cast<uint32>(kMaxIconSide))
		return B_BAD_DATA;
	std::vector<uint8> raw(static_cast<size_t>(side) * side * 4);
	// On entry length is the room in the buffer, on return the bytes produced. Too much data makes
	// uncompress fail; too little is caught by comparing the lengths.
	uLongf length = raw.size();
	if (uncompress(raw.data(), &length, bytes + 4, size - 4) != Z_OK || length != raw.size())
		return B_BAD_DATA;
	icon->side = static_cast<int32>(side);
	icon->pixels.resize(static_cast<size_t>(side) * side);
	for (size_t i = 0; i < icon->pixels.size(); i++) {
		const uint8* p = raw.data() + i * 4;
		// The first byte becomes the highest: ff 10 20 30 turns into 0xff102030. FlattenSizedIcon
		// writes the bytes in the same order.
		icon->pixels[i] = static_cast<uint32>(p[0]) << 24 | static_cast<uint32>(p[1]) << 16 |
		                  static_cast<uint32>(p[2]) << 8 | p[3];
	}
	return B_OK;
}

status_t ReadSizedIcons(const BMessage& message, std::vector<SizedIcon>* icons)
{
	type_code type;
	int32 count;
	if (message.GetInfo("icon", &type, &count) != B_OK)
		return B_OK;
	if (type != B_RAW_TYPE || count > kMaxIcons)
		return B_BAD_DATA;
	// Icons are appended as they pass, so a failure can leave some in the vector;
	// UnflattenResources then drops its whole local result.
	for (int32 i = 0; i < count; i++) {
		const void* data = nullptr;
		ssize_t size = 0;
		SizedIcon icon;
		if (message.FindData("icon", B_RAW_TYPE, i, &data, &size) != B_OK ||
		    ReadSizedIcon(data, static_cast<size_t>(size), &icon) != B_OK)
			return B_BAD_DATA;
		// The side identifies an icon, so two of the same side are refused.
		for (const SizedIcon& known : *icons) {
			if (known.side == icon.side)
				return B_BAD_DATA;
		}
		icons->push_back(std::move(icon));
	}
	return B_OK;
}

bool ValidIcons(const std::vector<SizedIcon>& icons)
{
	// These are the limits that reading applies to sized icons, checked before writing so that no
	// block is made which ReadSizedIcons would refuse for them.
	if (icons.size() > static_cast<size_t>(kMaxIcons))
		return false;
	for (size_t i = 0; i < icons.size(); i++) {
		const SizedIcon& icon = icons[i];
		if (icon.side < 1 || icon.side > kMaxIconSide ||
		    icon.pixels.size() != static_cast<size_t>(icon.side) * icon.side)
			return false;
		for (size_t j = 0; j < i; j++) {
			if (icons[j].side == icon.side)
				return false;
		}
	}
	return true;
}

// An icon as its "icon" value: the side, then the pixels compressed.
std::string FlattenSizedIcon(const SizedIcon& icon)
{
	std::vector<uint8> raw;
	raw.reserve(icon.pixels.size() * 4);
	for (uint32 pixel : icon.pixels) {
		// The shift runs 24, 16, 8, 0 and ends the loop at -8, so it must be a signed type.
		for (int shift = 24; shift >= 0; shift -= 8)
			raw.push_back(static_cast<uint8>(pixel >> shift));
	}
	// compressBound gives the worst case, so the output always has room; afterwards length holds
	// the size really used.
	std::vector<uint8> packed(compressBound(raw.size()));
	uLongf length = packed.size();
	std::string value;
	PutU32(value, static_cast<uint32>(icon.side));
	// An empty string can stand for failure because a successful value holds at least the four
	// bytes of the side.
	if (compress2(packed.data(), &length, raw.data(), raw.size(), Z_BEST_COMPRESSION) != Z_OK)
		return std::string();
	value.append(reinterpret_cast<const char*>(packed.data()), length);
	return value;
}

status_t ReadVersion(const BMessage& message, AppResources* resources)
{
	type_code type;
	int32 count;
	if (message.GetInfo("version", &type, &count) == B_OK) {
		if (type != B_INT32_TYPE || count != kVersionParts)
			return B_BAD_DATA;
		int32 parts[kVersionParts];
		for (int32 i = 0; i < kVersionParts; i++) {
			// FlattenResources refuses parts above INT32_MAX, so a negative number cannot come
			// from it.
			if (message.FindInt32("version", i, &parts[i]) != B_OK || parts[i] < 0)
				return B_BAD_DATA;
		}
		if (parts[3] > B_APPV_FINAL)
			return B_BAD_DATA;
		version_info& version = resources->version;
		version.major = parts[0];
		version.middle = parts[1];
		version.minor = parts[2];
		version.variety = parts[3];
		version.internal = parts[4];
		resources->hasVersion = true;
	}
	// The two texts are read even when there is no "version" field; hasVersion then stays false.
	BString shortInfo;
	BString longInfo;
	if (ReadString(message, "short_info", sizeof(version_info::short_info), &shortInfo) != B_OK ||
	    ReadString(message, "long_info", sizeof(version_info::long_info), &longInfo) != B_OK)
		return B_BAD_DATA;
	// Both copies fit because ReadString was given the size of the very array it fills, terminator
	// included. An absent text copies as an empty one.
	strcpy(resources->version.short_info, shortInfo.String());
	strcpy(resources->version.long_info, longInfo.String());
	return B_OK;
}

status_t ReadFields(const BMessage& message, AppResources* resources)
{
	if (ReadString(message, "signature", B_MIME_TYPE_LENGTH, &resources->signature) != B_OK ||
	    ReadString(message, "file_type", B_MIME_TYPE_LENGTH, &resources->fileType) != B_OK ||
	    ReadVersion(message, resources) != B_OK ||
	    ReadIcon(message, "icon_32", kIconBytes32, &resources->largeIcon) != B_OK ||
	    ReadIcon(message, "icon_16", kIconBytes16, &resources->miniIcon) != B_OK ||
	    ReadSizedIcons(message, &resources->icons) != B_OK)
		return B_BAD_DATA;
	BString vectorIcon;
	if (ReadString(message, "vector_icon", kMaxVectorIconSize, &vectorIcon) != B_OK)
		return B_BAD_DATA;
	resources->vectorIcon = vectorIcon.String();
	type_code type;
	int32 count;
	// hasAppFlags keeps flags of zero apart from flags that are absent.
	if (message.GetInfo("app_flags", &type, &count) == B_OK) {
		int32 flags = 0;
		if (type != B_INT32_TYPE || count != 1 || message.FindInt32("app_flags", &flags) != B_OK)
			return B_BAD_DATA;
		// The flags travel as a signed number; the cast back restores all 32 bits, the top one
		// included.
		resources->appFlags = static_cast<uint32>(flags);
		resources->hasAppFlags = true;
	}
	if (message.GetInfo("supported_types", &type, &count) == B_OK) {
		if (type != B_STRING_TYPE || count > kMaxSupportedTypes)
			return B_BAD_DATA;
		for (int32 i = 0; i < count; i++) {
			const char* value = nullptr;
			if (message.FindString("supported_types", i, &value) != B_OK ||
			    strlen(value) >= B_MIME_TYPE_LENGTH)
				return B_BAD_DATA;
			resources->supportedTypes.emplace_back(value);
		}
	}
	return B_OK;
}

// Reads exactly size bytes at offset.
status_t ReadExactly(const ReadAtFunction& readAt, uint64 offset, void* buffer, size_t size)
{
	size_t done = 0;
	while (done < size) {
		// The callback may deliver less than asked, so the loop continues where it stopped. Zero
		// before the end means the data is cut short, and a negative result is passed on as the
		// status.
		ssize_t got = readAt(
		    static_cast<off_t>(offset + done), static_cast<char*>(buffer) + done, size - done);
		if (got < 0)
			return static_cast<status_t>(got);
		if (got == 0)
			return B_BAD_DATA;
		done += static_cast<size_t>(got);
	}
	return B_OK;
}

// True when [offset, offset + size) lies inside a file of fileSize bytes.
bool InFile(uint64 offset, uint64 size, uint64 fileSize)
{
	// Subtracting avoids a sum that wraps: offset 100 with size 2^64 - 50 would add up to 50 and
	// seem to lie inside a file of 200 bytes.
	return offset <= fileSize && size <= fileSize - offset;
}

status_t ReadSectionHeaders(const ReadAtFunction& readAt, uint64 fileSize,
    std::vector<Elf64_Shdr>* sections, uint64* nameIndex)
{
	Elf64_Ehdr header;
	if (fileSize < sizeof(header))
		return B_BAD_TYPE;
	status_t status = ReadExactly(readAt, 0, &header, sizeof(header));
	if (status != B_OK)
		return status;
	// B_BAD_TYPE says the file is of another kind; faults found in the headers of a matching ELF
	// file give B_BAD_DATA.
	if (memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
	    header.e_ident[EI_DATA] != ELFDATA2LSB)
		return B_BAD_TYPE;
	if (header.e_ident[EI_VERSION] != EV_CURRENT || header.e_shoff == 0)
		return B_BAD_DATA;
	// The table is read straight into an array of Elf64_Shdr, so its entries must have exactly
	// that size.
	if (header.e_shentsize != sizeof(Elf64_Shdr))
		return B_BAD_DATA;

	// Section 0 carries the real count and name table index when they do
	// not fit the header's 16-bit fields.
	Elf64_Shdr first;
	if (!InFile(header.e_shoff, sizeof(first), fileSize))
		return B_BAD_DATA;
	status = ReadExactly(readAt, header.e_shoff, &first, sizeof(first));
	if (status != B_OK)
		return status;
	// With e_shnum at 0 and a first.sh_size of 70, the count is 70.
	uint64 count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
	*nameIndex = header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
	// The count is limited before it is multiplied: at most 65536 * 64 bytes, or 4 MiB, are read.
	// The name index must be below the count because ReadResourcesSection indexes with it
	// unchecked.
	if (count == 0 || count > kMaxSections || *nameIndex >= count ||
	    !InFile(header.e_shoff, count * sizeof(Elf64_Shdr), fileSize))
		return B_BAD_DATA;
	sections->resize(count);
	return ReadExactly(readAt, header.e_shoff, sections->data(), count * sizeof(Elf64_Shdr));
}

// The resources section's bytes, or B_NAME_NOT_FOUND.
status_t ReadResourcesSection(const ReadAtFunction& readAt, uint64 fileSize, std::string* data)
{
	std::vector<Elf64_Shdr> sections;
	uint64 nameIndex = 0;
	status_t status = ReadSectionHeaders(readAt, fileSize, &sections, &nameIndex);
	if (status != B_OK)
		return status;

	const Elf64_Shdr& names = sections[nameIndex];
	if (names.sh_type != SHT_STRTAB || names.sh_size == 0 || names.sh_size > kMaxNameTableSize ||
	    !InFile(names.sh_offset, names.sh_size, fileSize))
		return B_BAD_DATA;
	std::string table(names.sh_size, '\0');
	status = ReadExactly(readAt, names.sh_offset, table.data(), table.size());
	if (status != B_OK)
		return status;

	const Elf64_Shdr* found = nullptr;
	// The loop goes on after a match, because a second section of the same name makes the file
	// ambiguous and is refused.
	for (const Elf64_Shdr& section : sections) {
		if (section.sh_name >= table.size())
			return B_BAD_DATA;
		const char* name = table.data() + section.sh_name;
		// The name must end inside the table as stored in the file; the terminator that
		// std::string adds behind it does not count.
		if (memchr(name, '\0', table.size() - section.sh_name) == nullptr)
			return B_BAD_DATA;
		if (strcmp(name, kResourcesSection) != 0)
			continue;
		if (found != nullptr)
			return B_BAD_DATA;
		found = &section;
	}
	if (found == nullptr)
		return B_NAME_NOT_FOUND;
	// SHT_PROGBITS sections have their bytes in the file, which a SHT_NOBITS section does not.
	if (found->sh_type != SHT_PROGBITS || found->sh_size > kMaxResourcesSize ||
	    !InFile(found->sh_offset, found->sh_size, fileSize))
		return B_BAD_DATA;
	data->assign(found->sh_size, '\0');
	return ReadExactly(readAt, found->sh_offset, data->data(), data->size());
}

} // namespace

status_t FlattenResources(const AppResources& resources, std::string* data)
{
	if (data == nullptr)
		return B_BAD_VALUE;
	const version_info& version = resources.version;
	// strnlen returns the full array size when no terminator is found, so an unterminated text is
	// refused before it is used as a C string. A vector icon may hold no zero byte, since it is
	// stored as a string and would end there.
	if (!FitsIn(resources.signature, B_MIME_TYPE_LENGTH) ||
	    !FitsIn(resources.fileType, B_MIME_TYPE_LENGTH) ||
	    strnlen(version.short_info, sizeof(version.short_info)) >= sizeof(version.short_info) ||
	    strnlen(version.long_info, sizeof(version.long_info)) >= sizeof(version.long_info) ||
	    (resources.hasVersion && version.variety > B_APPV_FINAL) ||
	    resources.supportedTypes.size() > static_cast<size_t>(kMaxSupportedTypes) ||
	    (!resources.largeIcon.empty() && resources.largeIcon.size() != kIconBytes32) ||
	    (!resources.miniIcon.empty() && resources.miniIcon.size() != kIconBytes16) ||
	    !ValidIcons(resources.icons) || resources.vectorIcon.size() >= kMaxVectorIconSize ||
	    resources.vectorIcon.find('\0') != std::string::npos)
		return B_BAD_VALUE;

	BMessage message;
	if (resources.signature.Length() > 0)
		message.AddString("signature", resources.signature);
	if (resources.fileType.Length() > 0)
		message.AddString("file_type", resources.fileType);
	if (resources.hasVersion) {
		// The message stores signed numbers, so a part above INT32_MAX would come back negative
		// and be refused by ReadVersion.
		for (uint32 part :
		    {version.major, version.middle, version.minor, version.variety, version.internal}) {
			if (part > INT32_MAX)
				return B_BAD_VALUE;
			message.AddInt32("version", static_cast<int32>(part));
		}
	}
	// The texts do not depend on hasVersion, matching the way ReadVersion reads them.
	if (version.short_info[0] != '\0')
		message.AddString("short_info", version.short_info);
	if (version.long_info[0] != '\0')
		message.AddString("long_info", version.long_info);
	if (resources.hasAppFlags)
		message.AddInt32("app_flags", static_cast<int32>(resources.appFlags));
	for (const BString& type : resources.supportedTypes) {
		if (!FitsIn(type, B_MIME_TYPE_LENGTH) || type.Length() == 0)
			return B_BAD_VALUE;
		message.AddString("supported_types", type);
	}
	if (!resources.largeIcon.empty())
		message.AddData("icon_32", B_RAW_TYPE, resources.largeIcon.data(), kIconBytes32);
	if (!resources.miniIcon.empty())
		message.AddData("icon_16", B_RAW_TYPE, resources.miniIcon.data(), kIconBytes16);
	for (const SizedIcon& icon : resources.icons) {
		std::string value = FlattenSizedIcon(icon);
		if (value.empty())
			return B_NO_MEMORY;
		// The last argument says that the values differ in size, as compressed icons do.
		message.AddData(
		    "icon", B_RAW_TYPE, value.data(), static_cast<ssize_t>(value.size()), false);
	}
	if (!resources.vectorIcon.empty())
		message.AddString("vector_icon", resources.vectorIcon.c_str());

	std::string flat = message.Flatten();
	data->assign(kMagic, sizeof(kMagic));
	PutU32(*data, kFormatVersion);
	// The length covers the message alone: 100 bytes of message make a block of 112.
	PutU32(*data, static_cast<uint32>(flat.size()));
	data->append(flat);
	// The limit applies to header and message together. *data is already filled at this point, so
	// only the status tells whether it may be used.
	return data->size() <= kMaxResourcesSize ? B_OK : B_BAD_VALUE;
}

status_t UnflattenResources(const void* data, size_t size, AppResources* resources)
{
	if (data == nullptr || resources == nullptr)
		return B_BAD_VALUE;
	const uint8* bytes = static_cast<const uint8*>(data);
	// The size is tested first because the later tests read from the twelve header bytes.
	if (size < kHeaderSize || size > kMaxResourcesSize || memcmp(bytes, kMagic, 4) != 0 ||
	    GetU32(bytes + 4) != kFormatVersion)
		return B_BAD_DATA;
	uint32 length = GetU32(bytes + 8);
	// The subtraction cannot wrap, as size is at least kHeaderSize here. With size 120 and length
	// 100, bytes 112 to 119 are padding.
	if (length > size - kHeaderSize)
		return B_BAD_DATA;
	// The linker may pad the section; padding is zeros and nothing else.
	for (size_t i = kHeaderSize + length; i < size; i++) {
		if (bytes[i] != 0)
			return B_BAD_DATA;
	}
	BMessage message;
	if (message.Unflatten(reinterpret_cast<const char*>(bytes + kHeaderSize), length) != B_OK)
		return B_BAD_DATA;
	// Reading into a local value leaves the caller's resources untouched on failure and mixes in
	// none of their old fields on success.
	AppResources result;
	status_t status = ReadFields(message, &result);
	if (status != B_OK)
		return status;
	*resources = std::move(result);
	return B_OK;
}

status_t ReadResources(const ReadAtFunction& readAt, off_t size, AppResources* resources)
{
	// A negative size must be refused before the cast below turns it into a huge one.
	if (!readAt || size < 0 || resources == nullptr)
		return B_BAD_VALUE;
	std::string section;
	status_t status = ReadResourcesSection(readAt, static_cast<uint64>(size), &section);
	if (status != B_OK)
		return status;
	return UnflattenResources(section.data(), section.size(), resources);
}

status_t ReadResources(const char* path, AppResources* resources)
{
	if (path == nullptr || path[0] == '\0' || resources == nullptr)
		return B_BAD_VALUE;
	// Not blocking: a path that names a pipe must not hang the caller.
	int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	if (fd < 0)
		return b_status_from_errno(errno);
	struct stat info;
	status_t status = B_OK;
	// Asking the open descriptor, not the path, describes the very file that is read, even if the
	// name is given to another meanwhile.
	if (fstat(fd, &info) != 0)
		status = b_status_from_errno(errno);
	else if (!S_ISREG(info.st_mode))
		status = B_BAD_TYPE;
	if (status == B_OK) {
		// ReadExactly takes a negative result as a status, so errno is converted here. pread gets
		// its offset with each call and does not depend on the order of reads.
		auto readAt = [fd](off_t offset, void* buffer, size_t count) -> ssize_t {
			ssize_t got;
			do {
				got = pread(fd, buffer, count, offset);
			} while (got < 0 && errno == EINTR);
			return got < 0 ? b_status_from_errno(errno) : got;
		};
		status = ReadResources(readAt, info.st_size, resources);
	}
	// Every path after a successful open comes through here, so the descriptor is closed on
	// failure too.
	close(fd);
	return status;
}

} // namespace platform
