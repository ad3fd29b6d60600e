// Resources carried in a program file: what the build put into the roles
// fixture reads back exactly, and a damaged file gives an error, never a
// crash.
#include <gtest/gtest.h>

#include <elf.h>
#include <sys/stat.h>

#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <AppFileInfo.h>
#include <File.h>
#include <Message.h>
#include <Roster.h>
#include <platform/Palette.h>
#include <platform/Resources.h>

#include "DeskbarTestSupport.h"
#include "Seed.h"

namespace {

// Both paths come from macros that the build must define, so these tests run against the program
// file and the resource compiler of this same build.
const char* kFixture = LW_ROLES_FIXTURE;
const char* kResourceCompiler = LW_RESOURCE_COMPILER;

// The pictures that fixture/roles32.icon and roles16.icon hold.
std::vector<uint8> ExpectedIcon(int size)
{
	// Pixels are palette indices in row order, and the first matching rule wins: the diagonal lies
	// over the square, and the square over the top row. For size 32 the square covers 8 to 23 on
	// both axes, for size 16 it covers 4 to 11.
	std::vector<uint8> pixels;
	for (int y = 0; y < size; y++) {
		for (int x = 0; x < size; x++) {
			// The upper bound is exclusive, so the square is exactly half the icon wide and high.
			bool inSquare = x >= size / 4 && x < 3 * size / 4 && y >= size / 4 && y < 3 * size / 4;
			// Index 5 is blue and 180 is red, as the Palette test at the end of this file checks.
			// The pixel at 0,0 is on the diagonal, so it is blue and the grey row starts at x = 1.
			if (x == y)
				pixels.push_back(5);
			else if (inSquare)
				pixels.push_back(180);
			else if (y == 0)
				pixels.push_back(static_cast<uint8>(216 + x % 39));
			else
				pixels.push_back(platform::kTransparentIndex);
		}
	}
	return pixels;
}

// Runs the reader on a byte string instead of a file, through the callback overload of
// ReadResources. The damage tests use it to change a copy in memory and leave the fixture alone.
status_t ReadFromBytes(const std::string& bytes, platform::AppResources* resources)
{
	// Behaves like pread: a read at or past the end returns 0, and one that crosses the end
	// returns only the bytes that are there. With 100 bytes, a read of 20 at offset 90 copies 10.
	// The lambda holds the string by reference, which is enough because it is used only during
	// this call.
	auto readAt = [&bytes](off_t offset, void* buffer, size_t size) -> ssize_t {
		if (offset < 0 || static_cast<size_t>(offset) >= bytes.size())
			return 0;
		size_t count = std::min(size, bytes.size() - static_cast<size_t>(offset));
		memcpy(buffer, bytes.data() + offset, count);
		return static_cast<ssize_t>(count);
	};
	// The size passed is that of the changed string, so a case that cuts the file short also
	// presents a shorter file to the reader.
	return platform::ReadResources(readAt, static_cast<off_t>(bytes.size()), resources);
}

// Where the parts of the fixture's ELF file lie.
struct Layout {
	// The two section headers are kept as copies, while namesHeader and resourcesHeader say where
	// they lie in the file. A test reads values from the copies and writes damage at the offsets.
	Elf64_Ehdr header;
	size_t namesHeader;     // offset of the section name table's header
	size_t resourcesHeader; // offset of the resources section's header
	Elf64_Shdr names;
	Elf64_Shdr resources;
};

// Follows the offsets in the headers without checking them, so it must be given the intact fixture
// and not a damaged copy.
Layout FindLayout(const std::string& bytes)
{
	Layout layout;
	// Headers are copied out with memcpy because a byte string promises no alignment for the ELF
	// structures.
	memcpy(&layout.header, bytes.data(), sizeof(layout.header));
	// The section header table is an array starting at e_shoff, and e_shstrndx is the index of the
	// entry that describes the section names.
	layout.namesHeader = layout.header.e_shoff + layout.header.e_shstrndx * sizeof(Elf64_Shdr);
	memcpy(&layout.names, bytes.data() + layout.namesHeader, sizeof(Elf64_Shdr));
	for (int i = 0; i < layout.header.e_shnum; i++) {
		size_t at = layout.header.e_shoff + i * sizeof(Elf64_Shdr);
		Elf64_Shdr section;
		memcpy(&section, bytes.data() + at, sizeof(section));
		// sh_name is an offset into the name table, not a pointer, so the name is found at the
		// table's file offset plus sh_name and ends at its zero byte.
		if (strcmp(bytes.data() + layout.names.sh_offset + section.sh_name, ".bresources") == 0) {
			layout.resourcesHeader = at;
			layout.resources = section;
		}
	}
	return layout;
}

// Overwrites sizeof(T) bytes in place and does not grow the string. Callers name T explicitly so
// that the width matches the ELF field; a deduced type could spill into the next field, for
// example with an int written to the 16-bit e_shnum.
template <typename T> void Put(std::string& bytes, size_t offset, T value)
{
	memcpy(bytes.data() + offset, &value, sizeof(value));
}

} // namespace

TEST(Resources, TheFixtureCarriesExactlyWhatTheBuildDeclared)
{
	platform::AppResources resources;
	ASSERT_EQ(platform::ReadResources(kFixture, &resources), B_OK);
	EXPECT_STREQ(resources.signature.String(), "application/x-vnd.lw-test-roles");
	EXPECT_STREQ(resources.fileType.String(), "application/x-vnd.Be-elfexecutable");
	// Asserted before the parts are compared, since the values in version mean something only when
	// hasVersion is set.
	ASSERT_TRUE(resources.hasVersion);
	EXPECT_EQ(resources.version.major, 1u);
	EXPECT_EQ(resources.version.middle, 2u);
	EXPECT_EQ(resources.version.minor, 3u);
	EXPECT_EQ(resources.version.variety, static_cast<uint32>(B_APPV_FINAL));
	EXPECT_EQ(resources.version.internal, 4u);
	EXPECT_STREQ(resources.version.short_info, "Roles");
	EXPECT_STREQ(resources.version.long_info, "A program file in two roles, for the tests");
	ASSERT_TRUE(resources.hasAppFlags);
	EXPECT_EQ(resources.appFlags, static_cast<uint32>(B_SINGLE_LAUNCH));
	// The size is asserted first because the next two lines index the vector. The order of the
	// types is part of what is checked.
	ASSERT_EQ(resources.supportedTypes.size(), 2u);
	EXPECT_STREQ(resources.supportedTypes[0].String(), "text/plain");
	EXPECT_STREQ(resources.supportedTypes[1].String(), "image/png");
	EXPECT_EQ(resources.largeIcon, ExpectedIcon(32));
	EXPECT_EQ(resources.miniIcon, ExpectedIcon(16));
}

// Reads the same fixture through the BAppFileInfo class, so the values here must agree with those
// the previous test gets from ReadResources.
TEST(Resources, AppFileInfoReadsThemFromAnOpenFile)
{
	BFile file(kFixture, B_READ_ONLY);
	ASSERT_EQ(file.InitCheck(), B_OK);
	BAppFileInfo info(&file);
	ASSERT_EQ(info.InitCheck(), B_OK);
	char text[B_MIME_TYPE_LENGTH];
	ASSERT_EQ(info.GetSignature(text), B_OK);
	EXPECT_STREQ(text, "application/x-vnd.lw-test-roles");
	ASSERT_EQ(info.GetType(text), B_OK);
	EXPECT_STREQ(text, "application/x-vnd.Be-elfexecutable");
	version_info version;
	ASSERT_EQ(info.GetVersionInfo(&version, B_APP_VERSION_KIND), B_OK);
	EXPECT_EQ(version.minor, 3u);
	// Starts from 99 because the expected value is 0, the value of B_SINGLE_LAUNCH. Starting from
	// 0 would let a getter that writes nothing pass.
	uint32 flags = 99;
	ASSERT_EQ(info.GetAppFlags(&flags), B_OK);
	EXPECT_EQ(flags, 0u);
	BMessage types;
	ASSERT_EQ(info.GetSupportedTypes(&types), B_OK);
	EXPECT_STREQ(types.GetString("types", ""), "text/plain");
	uint8 icon[16 * 16];
	ASSERT_EQ(info.GetIconData(icon, B_MINI_ICON), B_OK);
	EXPECT_EQ(std::vector<uint8>(icon, icon + sizeof(icon)), ExpectedIcon(16));

	// A program without resources (this test) says so.
	BFile self("/proc/self/exe", B_READ_ONLY);
	BAppFileInfo none(&self);
	// InitCheck names the reason, while the getters of an object that failed to initialise answer
	// B_NO_INIT.
	EXPECT_EQ(none.InitCheck(), B_NAME_NOT_FOUND);
	EXPECT_EQ(none.GetSignature(text), B_NO_INIT);
}

TEST(Resources, FlattenedResourcesReadBackAndKeepTheirLimits)
{
	// fileType and largeIcon are left unset on purpose, so the test also shows that absent fields
	// come back empty.
	platform::AppResources in;
	in.signature = "application/x-vnd.lw-round-trip";
	in.hasVersion = true;
	in.version.major = 2;
	in.version.variety = B_APPV_BETA;
	// 63 characters is the longest text that fits: with the closing zero it fills 64 bytes. The
	// test of wrong shapes below uses 64 characters and expects a refusal.
	strcpy(in.version.short_info, std::string(63, 's').c_str());
	in.hasAppFlags = true;
	in.appFlags = B_MULTIPLE_LAUNCH | B_BACKGROUND_APP;
	// 256 is 16 × 16, one palette index for each pixel of the mini icon.
	in.miniIcon.assign(256, 7);
	// Each entry is a side and its side × side pixels of 32 bits, here 4 pixels and then 1. The
	// larger comes first, and the comparison of the whole vector below also checks that this order
	// is kept.
	in.icons = {{2, {0x80ff0000, 0, 0xffffffff, 0x01020304}}, {1, {0x7f00ff00}}};
	in.vectorIcon = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
	std::string data;
	ASSERT_EQ(platform::FlattenResources(in, &data), B_OK);
	platform::AppResources out;
	ASSERT_EQ(platform::UnflattenResources(data.data(), data.size(), &out), B_OK);
	EXPECT_STREQ(out.signature.String(), in.signature.String());
	EXPECT_TRUE(out.fileType.IsEmpty());
	EXPECT_EQ(out.version.major, 2u);
	EXPECT_EQ(out.version.variety, static_cast<uint32>(B_APPV_BETA));
	EXPECT_STREQ(out.version.short_info, in.version.short_info);
	EXPECT_EQ(out.appFlags, in.appFlags);
	EXPECT_EQ(out.miniIcon, in.miniIcon);
	EXPECT_TRUE(out.largeIcon.empty());
	EXPECT_EQ(out.icons, in.icons);
	EXPECT_EQ(out.vectorIcon, in.vectorIcon);

	// Zero padding after the message is accepted, anything else is not.
	std::string padded = data + std::string(8, '\0');
	EXPECT_EQ(platform::UnflattenResources(padded.data(), padded.size(), &out), B_OK);
	// Changes only the last of the eight padding bytes, so the reader has to look at the whole
	// tail to notice it.
	padded.back() = 1;
	EXPECT_EQ(platform::UnflattenResources(padded.data(), padded.size(), &out), B_BAD_DATA);

	// What does not fit is refused on the way in.
	platform::AppResources bad = in;
	bad.miniIcon.assign(255, 7);
	EXPECT_EQ(platform::FlattenResources(bad, &data), B_BAD_VALUE);
	bad = in;
	bad.signature = std::string(256, 'a').c_str();
	EXPECT_EQ(platform::FlattenResources(bad, &data), B_BAD_VALUE);
	bad = in;
	bad.version.variety = 6;
	EXPECT_EQ(platform::FlattenResources(bad, &data), B_BAD_VALUE);
	// In turn: three pixels where side 2 needs four, a side of zero, the same side twice, a side
	// one over the limit with the right number of pixels for it, and one icon more than allowed.
	const std::vector<std::vector<platform::SizedIcon>> badIcons = {
	    {{2, {1, 2, 3}}},
	    {{0, {}}},
	    {{1, {1}}, {1, {2}}},
	    {{platform::kMaxIconSide + 1,
	        std::vector<uint32>((platform::kMaxIconSide + 1) * (platform::kMaxIconSide + 1))}},
	    std::vector<platform::SizedIcon>(platform::kMaxIcons + 1, {1, {0}}),
	};
	for (const std::vector<platform::SizedIcon>& icons : badIcons) {
		bad = in;
		bad.icons = icons;
		EXPECT_EQ(platform::FlattenResources(bad, &data), B_BAD_VALUE) << icons.size();
	}
	bad = in;
	// The limit is exclusive: a text of exactly kMaxVectorIconSize characters is already refused.
	bad.vectorIcon = std::string(platform::kMaxVectorIconSize, 'x');
	EXPECT_EQ(platform::FlattenResources(bad, &data), B_BAD_VALUE);
}

// An "icon" value: the side, then `pixels` pixels' bytes compressed.
std::string SizedIconValue(uint32 side, size_t pixels)
{
	// Four bytes for each pixel. The count is independent of the side, so callers can build values
	// whose two parts disagree.
	std::string raw(pixels * 4, '\x5a');
	std::string value(reinterpret_cast<const char*>(&side), 4);
	// compressBound gives the largest size the output can need. compress then sets length to the
	// bytes really used, and only those are appended; the rest of the buffer would be stray data
	// after the stream.
	std::vector<Bytef> packed(compressBound(raw.size()));
	uLongf length = packed.size();
	compress(packed.data(), &length, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
	return value + std::string(reinterpret_cast<const char*>(packed.data()), length);
}

// Each case puts one malformed field into an otherwise empty message and wraps it in a valid
// header, so the reader gets past the header and has to reject the field itself.
TEST(Resources, FieldsOfTheWrongShapeAreDamage)
{
	struct Case {
		const char* what;
		std::function<void(BMessage&)> fill;
	};
	const std::vector<Case> cases = {
	    {"signature not a string", [](BMessage& m) { m.AddInt32("signature", 1); }},
	    {"two signatures",
	        [](BMessage& m) {
		        m.AddString("signature", "application/a");
		        m.AddString("signature", "application/b");
	        }},
	    {"signature too long",
	        [](BMessage& m) { m.AddString("signature", std::string(256, 'a').c_str()); }},
	    {"version of four parts",
	        [](BMessage& m) {
		        // A version is five integers in the order major, middle, minor, variety, internal.
		        // Four leave the last one out.
		        for (int i = 0; i < 4; i++)
			        m.AddInt32("version", 1);
	        }},
	    {"unknown variety",
	        [](BMessage& m) {
		        for (int i : {1, 0, 0, 6, 0})
			        m.AddInt32("version", i);
	        }},
	    {"negative version part",
	        [](BMessage& m) {
		        // The variety here is the valid 5, so the negative second part is the only thing
		        // wrong.
		        for (int i : {1, -1, 0, 5, 0})
			        m.AddInt32("version", i);
	        }},
	    {"short info too long",
	        [](BMessage& m) { m.AddString("short_info", std::string(64, 's').c_str()); }},
	    {"flags not an integer", [](BMessage& m) { m.AddString("app_flags", "0"); }},
	    {"icon of the wrong size",
	        [](BMessage& m) {
		        // One byte short of the 32 × 32 = 1024 that a large icon takes.
		        std::string bytes(1023, '\0');
		        m.AddData("icon_32", B_RAW_TYPE, bytes.data(), bytes.size());
	        }},
	    {"icon of the wrong type", [](BMessage& m) { m.AddInt32("icon_16", 0); }},
	    {"supported type not a string", [](BMessage& m) { m.AddBool("supported_types", true); }},
	    {"drawn icon without a side", [](BMessage& m) { m.AddData("icon", B_RAW_TYPE, "ab", 2); }},
	    {"drawn icon of no pixels",
	        [](BMessage& m) {
		        // The compressed stream is valid and unpacks to nothing, which matches 0 × 0
		        // pixels, so the refusal must come from the side being zero.
		        std::string value = SizedIconValue(0, 0);
		        m.AddData("icon", B_RAW_TYPE, value.data(), value.size());
	        }},
	    {"drawn icon too large",
	        [](BMessage& m) {
		        std::string value = SizedIconValue(platform::kMaxIconSide + 1, 1);
		        m.AddData("icon", B_RAW_TYPE, value.data(), value.size());
	        }},
	    {"drawn icon short of pixels",
	        [](BMessage& m) {
		        // Side 4 needs 16 pixels. This case unpacks to 15 and the next one to 17, so the
		        // length must match exactly and not merely suffice.
		        std::string value = SizedIconValue(4, 15);
		        m.AddData("icon", B_RAW_TYPE, value.data(), value.size());
	        }},
	    {"drawn icon with pixels to spare",
	        [](BMessage& m) {
		        std::string value = SizedIconValue(4, 17);
		        m.AddData("icon", B_RAW_TYPE, value.data(), value.size());
	        }},
	    {"drawn icon not compressed",
	        [](BMessage& m) {
		        // A side of 1 in little-endian order, then four bytes that are no zlib stream. The
		        // length 8 is given because the text contains zero bytes, at which a plain string
		        // constructor would stop.
		        std::string value("\x01\0\0\0\xff\xff\xff\xff", 8);
		        m.AddData("icon", B_RAW_TYPE, value.data(), value.size());
	        }},
	    {"two drawn icons of one size",
	        [](BMessage& m) {
		        std::string value = SizedIconValue(2, 4);
		        m.AddData("icon", B_RAW_TYPE, value.data(), value.size());
		        m.AddData("icon", B_RAW_TYPE, value.data(), value.size());
	        }},
	    {"drawn icon of the wrong type", [](BMessage& m) { m.AddInt32("icon", 16); }},
	    {"vector icon not a string", [](BMessage& m) { m.AddInt32("vector_icon", 1); }},
	};
	for (const Case& c : cases) {
		BMessage message;
		c.fill(message);
		std::string flat = message.Flatten();
		// The data starts with twelve bytes: the magic, a format number of 1, and the length of
		// the message. The explicit 8 keeps the three zero bytes of the format number.
		std::string data("BRES\x01\0\0\0", 8);
		uint32 length = static_cast<uint32>(flat.size());
		data.append(reinterpret_cast<const char*>(&length), 4);
		data += flat;
		platform::AppResources out;
		// A marker that shows a failed read leaves the caller's object as it was, with no partly
		// filled result.
		out.signature = "untouched";
		EXPECT_EQ(platform::UnflattenResources(data.data(), data.size(), &out), B_BAD_DATA)
		    << c.what;
		EXPECT_STREQ(out.signature.String(), "untouched") << c.what;
	}
}

TEST(Resources, ADamagedFileGivesAnErrorNeverACrash)
{
	const std::string original = deskbar_test::ReadFile(kFixture);
	ASSERT_GT(original.size(), sizeof(Elf64_Ehdr));
	const Layout layout = FindLayout(original);
	// The cases below aim at the bytes of this section, and the random part takes a remainder by
	// its size, which must not be zero.
	ASSERT_GT(layout.resources.sh_size, 0u);
	const size_t shoff = offsetof(Elf64_Ehdr, e_shoff);
	const size_t shnum = offsetof(Elf64_Ehdr, e_shnum);
	const size_t sizeAt = offsetof(Elf64_Shdr, sh_size);
	const size_t offsetAt = offsetof(Elf64_Shdr, sh_offset);

	struct Case {
		const char* what;
		std::function<void(std::string&)> damage;
		status_t expected;
	};
	// The expected codes form three groups: B_BAD_TYPE when the bytes are no 64-bit little-endian
	// ELF file, B_BAD_DATA when they are one but its tables or resources are broken, and
	// B_NAME_NOT_FOUND when the file is sound but has no resources section.
	const std::vector<Case> cases = {
	    {"empty", [](std::string& b) { b.clear(); }, B_BAD_TYPE},
	    {"shorter than the header", [](std::string& b) { b.resize(63); }, B_BAD_TYPE},
	    {"not ELF", [](std::string& b) { b[1] = 'X'; }, B_BAD_TYPE},
	    {"32-bit class", [](std::string& b) { b[EI_CLASS] = ELFCLASS32; }, B_BAD_TYPE},
	    {"big-endian", [](std::string& b) { b[EI_DATA] = ELFDATA2MSB; }, B_BAD_TYPE},
	    {"cut before the section headers",
	        [&](std::string& b) { b.resize(layout.header.e_shoff + 10); }, B_BAD_DATA},
	    {"cut in the resources", [&](std::string& b) { b.resize(layout.resources.sh_offset + 5); },
	        B_BAD_DATA},
	    {"section headers past the end",
	        [&](std::string& b) { Put<uint64>(b, shoff, b.size() - 8); }, B_BAD_DATA},
	    {"section header offset wraps around",
	        [&](std::string& b) { Put<uint64>(b, shoff, ~0ull - 10); }, B_BAD_DATA},
	    {"no section headers", [&](std::string& b) { Put<uint64>(b, shoff, 0); }, B_BAD_DATA},
	    {"wrong section header size",
	        [&](std::string& b) { Put<uint16>(b, offsetof(Elf64_Ehdr, e_shentsize), 40); },
	        B_BAD_DATA},
	    {"more sections than the file holds",
	        [&](std::string& b) { Put<uint16>(b, shnum, 0xfff0); }, B_BAD_DATA},
	    {"name table index out of range",
	        [&](std::string& b) {
		        // Indices run from 0 to e_shnum - 1, so e_shnum itself is the first one out of
		        // range.
		        Put<uint16>(b, offsetof(Elf64_Ehdr, e_shstrndx), layout.header.e_shnum);
	        },
	        B_BAD_DATA},
	    {"name table past the end",
	        [&](std::string& b) { Put<uint64>(b, layout.namesHeader + offsetAt, b.size()); },
	        B_BAD_DATA},
	    {"name table huge",
	        [&](std::string& b) { Put<uint64>(b, layout.namesHeader + sizeAt, ~0ull); },
	        B_BAD_DATA},
	    {"name table not a string table",
	        [&](std::string& b) {
		        Put<uint32>(b, layout.namesHeader + offsetof(Elf64_Shdr, sh_type), SHT_PROGBITS);
	        },
	        B_BAD_DATA},
	    {"section name beyond the table",
	        [&](std::string& b) {
		        // sh_name is the first field of a section header, so the header's own offset is
		        // where it is written. An index equal to the table's size points at the first byte
		        // after the table.
		        Put<uint32>(b, layout.resourcesHeader, static_cast<uint32>(layout.names.sh_size));
	        },
	        B_BAD_DATA},
	    {"name table without its last zero",
	        [&](std::string& b) {
		        // Replaces every zero in the table, not just the last, so no section name has an
		        // end inside it. A reader that searched for the closing zero without a bound would
		        // run on past the table.
		        size_t end = layout.names.sh_offset + layout.names.sh_size;
		        for (size_t i = layout.names.sh_offset; i < end; i++)
			        b[i] = b[i] == '\0' ? '.' : b[i];
	        },
	        B_BAD_DATA},
	    {"resources past the end",
	        [&](std::string& b) {
		        Put<uint64>(b, layout.resourcesHeader + offsetAt, b.size() - 4);
	        },
	        B_BAD_DATA},
	    {"resources larger than the limit",
	        [&](std::string& b) {
		        Put<uint64>(b, layout.resourcesHeader + sizeAt, platform::kMaxResourcesSize + 1);
	        },
	        B_BAD_DATA},
	    {"resources without bytes in the file",
	        [&](std::string& b) {
		        // SHT_NOBITS marks a section that takes up no space in the file, as .bss does, so
		        // its offset and size describe nothing that can be read.
		        Put<uint32>(b, layout.resourcesHeader + offsetof(Elf64_Shdr, sh_type), SHT_NOBITS);
	        },
	        B_BAD_DATA},
	    {"resources with a bad magic", [&](std::string& b) { b[layout.resources.sh_offset] = 'X'; },
	        B_BAD_DATA},
	    {"resources of a later format",
	        [&](std::string& b) { b[layout.resources.sh_offset + 4] = 2; }, B_BAD_DATA},
	    {"resources longer than their section",
	        [&](std::string& b) { Put<uint32>(b, layout.resources.sh_offset + 8, 0x7fffffff); },
	        B_BAD_DATA},
	    {"resource message damaged",
	        [&](std::string& b) { b[layout.resources.sh_offset + 12] ^= 0x55; }, B_BAD_DATA},
	    {"two resources sections",
	        [&](std::string& b) {
		        // Give the name table's own header the resources' name.
		        Put<uint32>(b, layout.namesHeader, layout.resources.sh_name);
	        },
	        B_BAD_DATA},
	    {"no resources section",
	        [&](std::string& b) { b[layout.names.sh_offset + layout.resources.sh_name + 1] = 'x'; },
	        B_NAME_NOT_FOUND},
	};
	for (const Case& c : cases) {
		// Every case damages its own copy, so the offsets found in the original stay right for
		// each.
		std::string bytes = original;
		c.damage(bytes);
		platform::AppResources out;
		EXPECT_EQ(ReadFromBytes(bytes, &out), c.expected) << c.what;
		EXPECT_TRUE(out.signature.IsEmpty()) << c.what;
	}

	// Random damage to the headers and the resources: always an answer.
	const uint64 seed = testsupport::RandomSeed();
	// Adds the seed to the message of any failure below, so that the same damage can be produced
	// again.
	SCOPED_TRACE(testsupport::SeedNote(seed));
	std::mt19937 random(static_cast<uint32>(seed));
	// Pairs of start and length: the ELF header, the section header table and the resources.
	// Damage elsewhere would mostly hit bytes the reader has no need to look at.
	std::vector<std::pair<size_t, size_t>> regions = {{0, sizeof(Elf64_Ehdr)},
	    {layout.header.e_shoff, layout.header.e_shnum * sizeof(Elf64_Shdr)},
	    {layout.resources.sh_offset, layout.resources.sh_size}};
	for (int round = 0; round < 300; round++) {
		std::string bytes = original;
		// One to four bytes are changed, by turns: round 0 changes one, round 3 four, round 4 one
		// again.
		for (int flips = 0; flips < 1 + round % 4; flips++) {
			const auto& region = regions[random() % regions.size()];
			bytes[region.first + random() % region.second] = static_cast<char>(random());
		}
		platform::AppResources out;
		status_t status = ReadFromBytes(bytes, &out);
		// B_OK is a valid outcome, since a new byte may equal the old one or land in a field that
		// does not matter. Only a failed read has to leave the result empty.
		if (status != B_OK) {
			EXPECT_TRUE(out.signature.IsEmpty()) << "random damage, round " << round;
		}
		// Stops at the first failing round, so the log names one round and is not filled with
		// repeats.
		if (HasFailure())
			break;
	}
}

TEST(Resources, PathsThatAreNotProgramFiles)
{
	deskbar_test::TempDir dir;
	platform::AppResources out;
	EXPECT_EQ(platform::ReadResources((dir.Path() + "/missing").c_str(), &out), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(platform::ReadResources(dir.Path().c_str(), &out), B_BAD_TYPE);
	// Opening a FIFO for reading normally blocks until a writer appears, and none does here. The
	// reader must find out that it is no regular file without waiting.
	std::string fifo = dir.Path() + "/fifo";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	EXPECT_EQ(platform::ReadResources(fifo.c_str(), &out), B_BAD_TYPE); // and does not hang
	std::string text = dir.Path() + "/text";
	// The stream is a temporary, closed at the end of this statement, so the text is in the file
	// before the reader opens it.
	std::ofstream(text) << "#!/bin/sh\necho hello\n";
	EXPECT_EQ(platform::ReadResources(text.c_str(), &out), B_BAD_TYPE);
	EXPECT_EQ(platform::ReadResources(nullptr, &out), B_BAD_VALUE);
	EXPECT_EQ(platform::ReadResources(kFixture, nullptr), B_BAD_VALUE);
}

// Runs the compiler as a separate program for each bad input and checks three things: exit code 1,
// a message that carries the program's name, and no output file left behind.
TEST(ResourceCompiler, RefusesWhatItCannotCarry)
{
	deskbar_test::TempDir dir;
	std::string icon = dir.Path() + "/icon";
	std::string out = dir.Path() + "/out.c";
	struct Case {
		const char* what;
		std::string iconText;
		std::vector<std::string> args;
	};
	// Sixteen hexadecimal bytes make one row and sixteen rows a valid small icon. The bad inputs
	// are built from these, so each differs from a good one in a single way.
	std::string row16;
	for (int i = 0; i < 16; i++)
		row16 += "ff ";
	std::string good16;
	for (int i = 0; i < 16; i++)
		good16 += row16 + "\n";
	// A drawn icon is raw pixels of four bytes: 12 bytes are three pixels and form no square,
	// while 16 bytes are a valid 2 × 2 icon that becomes an error only when given twice.
	const std::vector<Case> cases = {
	    {"a short row", "ff ff\n", {"--icon-16", icon}},
	    {"too few rows", row16 + "\n", {"--icon-16", icon}},
	    {"not hexadecimal", good16 + "# fine\n" + "zz\n", {"--icon-16", icon}},
	    {"a 16 icon as 32", good16, {"--icon-32", icon}},
	    {"a bad version", "", {"--version", "1.0"}},
	    {"an unknown variety", "", {"--variety", "shiny"}},
	    {"a text too long", "", {"--short-info", std::string(64, 'x')}},
	    {"an unknown option", "", {"--colour", "red"}},
	    {"a drawn icon that is not square", std::string(12, 'x'), {"--icon", icon}},
	    {"an empty drawn icon", "", {"--icon", icon}},
	    {"two drawn icons of one size", std::string(16, 'x'), {"--icon", icon, "--icon", icon}},
	    {"a vector icon that is missing", "", {"--vector-icon", icon + ".none"}},
	    {"no output", "", {}},
	};
	for (const Case& c : cases) {
		// Opening the file truncates it, so each case sees only its own text, and cases with no
		// text get an empty file.
		std::ofstream(icon) << c.iconText;
		std::vector<std::string> args = c.args;
		// All other cases name an output file, so that a refusal comes from the fault under test
		// and not from the missing option.
		if (std::string(c.what) != "no output") {
			args.push_back("--output");
			args.push_back(out);
		}
		deskbar_test::RunResult run = deskbar_test::RunProgram(kResourceCompiler, args);
		EXPECT_EQ(run.exitCode, 1) << c.what;
		EXPECT_NE(run.err.find("lw-rescomp: "), std::string::npos) << c.what;
		EXPECT_FALSE(deskbar_test::FileExists(out)) << c.what;
	}
	// And a good icon with comments and blank lines goes through.
	std::ofstream(icon) << "# sixteen rows\n\n" << good16;
	deskbar_test::RunResult run =
	    deskbar_test::RunProgram(kResourceCompiler, {"--icon-16", icon, "--output", out});
	EXPECT_EQ(run.exitCode, 0) << run.err;
	EXPECT_NE(deskbar_test::ReadFile(out).find(".bresources"), std::string::npos);
}

TEST(Palette, HoldsTheDocumentedColours)
{
	// Indices 0 to 215 form a cube with six steps of 51 for each channel: index = 36 × red + 6 ×
	// green + blue. So 180 is 36 × 5, full red, and 30 is 6 × 5, full green.
	EXPECT_EQ(platform::PaletteColor(0), make_color(0, 0, 0));
	EXPECT_EQ(platform::PaletteColor(215), make_color(255, 255, 255));
	EXPECT_EQ(platform::PaletteColor(180), make_color(255, 0, 0));
	EXPECT_EQ(platform::PaletteColor(30), make_color(0, 255, 0));
	EXPECT_EQ(platform::PaletteColor(5), make_color(0, 0, 255));
	// Steps 2, 3 and 4 give 2 × 51 = 102, 3 × 51 = 153 and 4 × 51 = 204, which shows that no two
	// channels are swapped.
	EXPECT_EQ(platform::PaletteColor(36 * 2 + 6 * 3 + 4), make_color(102, 153, 204));
	// The greys follow the cube, from 216 up to 254. ExpectedIcon takes its top row from this
	// range.
	EXPECT_EQ(platform::PaletteColor(216), make_color(6, 6, 6));
	EXPECT_EQ(platform::PaletteColor(254), make_color(248, 248, 248));
	EXPECT_EQ(platform::PaletteColor(platform::kTransparentIndex), make_color(255, 255, 255, 0));
	for (int i = 0; i < platform::kTransparentIndex; i++) {
		rgb_color color = platform::PaletteColor(static_cast<uint8>(i));
		EXPECT_EQ(color.alpha, 255) << i;
		// Looks up each colour's nearest index and compares the colours, not the indices: an exact
		// match must be found for every opaque entry.
		EXPECT_EQ(platform::PaletteColor(platform::NearestPaletteIndex(color)), color) << i;
		EXPECT_EQ(platform::Palette()[i], color);
	}
	EXPECT_EQ(platform::NearestPaletteIndex(make_color(250, 10, 10)), 180);
	// The colour channels are those of index 0, so only the alpha of zero can lead to the
	// transparent index.
	EXPECT_EQ(platform::NearestPaletteIndex(make_color(0, 0, 0, 0)), platform::kTransparentIndex);
}
