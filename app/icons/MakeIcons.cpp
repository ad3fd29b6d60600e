// lw-lullaway-icons: writes the icon's images and its scalable drawing for
// the program file's resources (app/CMakeLists.txt hands them to
// lw_add_two_role_program).
//
//   lw-lullaway-icons OUTPUT_FOLDER
//
// Writes OUTPUT_FOLDER/lullaway-SIZE.argb for every size of
// kLullawayIconSizes but 16 (whose art is drawn by hand), each SIZE x SIZE
// pixels of four bytes, alpha, red, green and blue, rows from the top; and
// OUTPUT_FOLDER/lullaway.svg. Exit status 0 when all were written.
#include <cstdio>
#include <string>

#include <platform/ReplaceFile.h>

#include "LullawayIcon.h"

namespace {

bool Write(const std::string& path, const std::string& content)
{
	std::string why;
	if (platform::ReplaceFile(path, content, platform::kKeepPermissions, &why) == B_OK)
		return true;
	fprintf(stderr, "lw-lullaway-icons: cannot write %s: %s\n", path.c_str(), why.c_str());
	return false;
}

std::string Bytes(const std::vector<uint32>& pixels)
{
	std::string bytes;
	bytes.reserve(pixels.size() * 4);
	for (uint32 pixel : pixels) {
		for (int shift = 24; shift >= 0; shift -= 8)
			bytes.push_back(static_cast<char>((pixel >> shift) & 0xff));
	}
	return bytes;
}

} // namespace

int main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: lw-lullaway-icons OUTPUT_FOLDER\n");
		return 2;
	}
	std::string folder = argv[1];
	for (int32 side : kLullawayIconSizes) {
		if (side == 16)
			continue;
		std::string path = folder + "/lullaway-" + std::to_string(side) + ".argb";
		if (!Write(path, Bytes(LullawayIconPixels(side))))
			return 1;
	}
	return Write(folder + "/lullaway.svg", LullawayIconSvg()) ? 0 : 1;
}
