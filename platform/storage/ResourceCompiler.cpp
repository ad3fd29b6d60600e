// lw-rescomp: writes a C source whose only content is a program file's
// resources in the section .bresources. The build runs it for every program
// declared with lw_add_two_role_program (cmake/TwoRoles.cmake).
//
//   lw-rescomp --output FILE.c [--signature MIME] [--file-type MIME]
//     [--version MAJOR.MIDDLE.MINOR] [--variety NAME|N] [--internal N]
//     [--short-info TEXT] [--long-info TEXT] [--app-flags N]
//     [--supported-type MIME]... [--icon-32 FILE] [--icon-16 FILE]
//     [--icon FILE.argb]... [--vector-icon FILE.svg]
//
// An icon file lists the palette index of every pixel as two hexadecimal
// digits, separated by blanks, one line per row of pixels from the top; '#'
// starts a comment and empty lines are skipped. An .argb file holds a
// square icon of any size as four bytes a pixel (alpha, red, green, blue),
// rows from the top, and nothing else; a vector icon is an SVG document.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <platform/ReplaceFile.h>
#include <platform/Resources.h>

namespace {

constexpr const char* kVarieties[] = {
    "development", "alpha", "beta", "gamma", "golden_master", "final"};

[[noreturn]] void Fail(const std::string& message)
{
	fprintf(stderr, "lw-rescomp: %s\n", message.c_str());
	exit(1);
}

uint32 ParseNumber(const std::string& text, const char* what)
{
	if (text.empty() || text.size() > 10 ||
	    text.find_first_not_of("0123456789") != std::string::npos)
		Fail(std::string("not a number for ") + what + ": '" + text + "'");
	unsigned long value = strtoul(text.c_str(), nullptr, 10);
	if (value > INT32_MAX)
		Fail(std::string("number too large for ") + what + ": " + text);
	return static_cast<uint32>(value);
}

void ParseVersion(const std::string& text, version_info* version)
{
	uint32 parts[3];
	size_t start = 0;
	for (int i = 0; i < 3; i++) {
		size_t dot = text.find('.', start);
		if ((i < 2) != (dot != std::string::npos))
			Fail("a version is MAJOR.MIDDLE.MINOR: '" + text + "'");
		parts[i] = ParseNumber(text.substr(start, dot - start), "--version");
		start = dot + 1;
	}
	version->major = parts[0];
	version->middle = parts[1];
	version->minor = parts[2];
}

uint32 ParseVariety(const std::string& text)
{
	for (uint32 i = 0; i < sizeof(kVarieties) / sizeof(kVarieties[0]); i++) {
		if (text == kVarieties[i])
			return i;
	}
	uint32 value = ParseNumber(text, "--variety");
	if (value > B_APPV_FINAL)
		Fail("unknown variety: " + text);
	return value;
}

void CopyInfo(const std::string& text, char* out, size_t capacity, const char* what)
{
	if (text.size() >= capacity)
		Fail(std::string(what) + " is longer than " + std::to_string(capacity - 1) + " bytes");
	memcpy(out, text.c_str(), text.size() + 1);
}

int HexDigit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

std::vector<uint8> ReadIcon(const std::string& path, int size)
{
	std::ifstream in(path);
	if (!in)
		Fail("cannot read icon " + path);
	std::vector<uint8> pixels;
	std::string line;
	int rows = 0;
	for (int number = 1; std::getline(in, line); number++) {
		line = line.substr(0, line.find('#'));
		std::istringstream words(line);
		std::string word;
		int columns = 0;
		while (words >> word) {
			int high = word.size() == 2 ? HexDigit(word[0]) : -1;
			int low = word.size() == 2 ? HexDigit(word[1]) : -1;
			if (high < 0 || low < 0)
				Fail(path + ":" + std::to_string(number) + ": not a palette index: " + word);
			pixels.push_back(static_cast<uint8>(high * 16 + low));
			columns++;
		}
		if (columns == 0)
			continue;
		if (columns != size)
			Fail(path + ":" + std::to_string(number) + ": a row has " + std::to_string(size) +
			     " pixels, not " + std::to_string(columns));
		rows++;
	}
	if (rows != size)
		Fail(path + ": an icon has " + std::to_string(size) + " rows, not " + std::to_string(rows));
	return pixels;
}

std::string ReadWhole(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		Fail("cannot read " + path);
	std::ostringstream bytes;
	bytes << in.rdbuf();
	return bytes.str();
}

platform::SizedIcon ReadSizedIcon(const std::string& path)
{
	std::string bytes = ReadWhole(path);
	size_t pixels = bytes.size() / 4;
	auto side = static_cast<int32>(std::lround(std::sqrt(static_cast<double>(pixels))));
	if (bytes.empty() || bytes.size() % 4 != 0 || static_cast<size_t>(side) * side != pixels ||
	    side > platform::kMaxIconSide)
		Fail(path + ": not a square icon of 1 to " + std::to_string(platform::kMaxIconSide) +
		     " pixels a side in four bytes a pixel");
	platform::SizedIcon icon;
	icon.side = side;
	icon.pixels.resize(pixels);
	for (size_t i = 0; i < pixels; i++) {
		auto byte = [&](size_t at) { return static_cast<uint32>(static_cast<uint8>(bytes[at])); };
		icon.pixels[i] =
		    byte(i * 4) << 24 | byte(i * 4 + 1) << 16 | byte(i * 4 + 2) << 8 | byte(i * 4 + 3);
	}
	return icon;
}

void WriteSource(const std::string& path, const std::string& data)
{
	std::string text = "/* Generated by lw-rescomp: the resources of this program file. */\n"
	                   "__attribute__((section(\".bresources\"), used, aligned(8)))\n"
	                   "static const unsigned char kResources[" +
	                   std::to_string(data.size()) + "] = {";
	for (size_t i = 0; i < data.size(); i++) {
		char byte[8];
		snprintf(byte, sizeof(byte), "%s0x%02x,", i % 12 == 0 ? "\n\t" : " ",
		    static_cast<unsigned>(static_cast<uint8>(data[i])));
		text += byte;
	}
	text += "\n};\n";
	// Put in place in one step, so that a failed run leaves no half-written
	// source for the next build to compile.
	std::string why;
	if (platform::ReplaceFile(path, text, platform::kKeepPermissions, &why) != B_OK)
		Fail("cannot write " + path + ": " + why);
}

} // namespace

int main(int argc, char** argv)
{
	platform::AppResources resources;
	std::string output;
	for (int i = 1; i < argc; i++) {
		std::string option = argv[i];
		if (i + 1 >= argc)
			Fail("option " + option + " needs a value");
		std::string value = argv[++i];
		if (option == "--output")
			output = value;
		else if (option == "--signature")
			resources.signature = value.c_str();
		else if (option == "--file-type")
			resources.fileType = value.c_str();
		else if (option == "--version") {
			ParseVersion(value, &resources.version);
			resources.hasVersion = true;
		} else if (option == "--variety") {
			resources.version.variety = ParseVariety(value);
			resources.hasVersion = true;
		} else if (option == "--internal") {
			resources.version.internal = ParseNumber(value, "--internal");
			resources.hasVersion = true;
		} else if (option == "--short-info")
			CopyInfo(value, resources.version.short_info, sizeof(version_info::short_info),
			    "--short-info");
		else if (option == "--long-info")
			CopyInfo(
			    value, resources.version.long_info, sizeof(version_info::long_info), "--long-info");
		else if (option == "--app-flags") {
			resources.appFlags = ParseNumber(value, "--app-flags");
			resources.hasAppFlags = true;
		} else if (option == "--supported-type")
			resources.supportedTypes.emplace_back(value.c_str());
		else if (option == "--icon-32")
			resources.largeIcon = ReadIcon(value, 32);
		else if (option == "--icon-16")
			resources.miniIcon = ReadIcon(value, 16);
		else if (option == "--icon")
			resources.icons.push_back(ReadSizedIcon(value));
		else if (option == "--vector-icon")
			resources.vectorIcon = ReadWhole(value);
		else
			Fail("unknown option " + option);
	}
	if (output.empty())
		Fail("no --output given");
	std::string data;
	if (platform::FlattenResources(resources, &data) != B_OK)
		Fail("the resources are not valid (a text too long, an empty type, two icons of one "
		     "size, more than " +
		     std::to_string(platform::kMaxIcons) + " icons?)");
	WriteSource(output, data);
	return 0;
}
