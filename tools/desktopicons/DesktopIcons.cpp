// lw-desktop-icons: the icons a Linux desktop shows for a program, made from
// the icons that the program file carries among its resources.
//
//   lw-desktop-icons PROGRAM_FILE NAME OUTPUT_FOLDER
//
// Writes OUTPUT_FOLDER/hicolor/SIZExSIZE/apps/NAME.png: 16 and 32 pixel for
// pixel from the file's two 8-bit icons, and every size the file carries
// the icon drawn at (which a drawn 32 takes over). A file without a drawn
// 48 gets one from the 32-pixel icon, each pixel the area-weighted mean of
// the pixels it covers (in premultiplied colour, so that transparent pixels
// add no colour). The file's vector icon, if any, goes to
// OUTPUT_FOLDER/hicolor/scalable/apps/NAME.svg. Exit status 0 when all were
// written.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <platform/Palette.h>
#include <platform/Png.h>
#include <platform/ReplaceFile.h>
#include <platform/Resources.h>

namespace {

using Pixels = std::vector<uint32>;

uint32 Pack(double alpha, double red, double green, double blue)
{
	auto channel = [](double value) {
		long rounded = std::lround(value);
		return static_cast<uint32>(rounded < 0 ? 0 : rounded > 255 ? 255 : rounded);
	};
	return channel(alpha) << 24 | channel(red) << 16 | channel(green) << 8 | channel(blue);
}

// Palette indices to 0xAARRGGBB.
Pixels FromIndices(const std::vector<uint8>& indices)
{
	Pixels pixels;
	pixels.reserve(indices.size());
	for (uint8 index : indices) {
		rgb_color c = platform::PaletteColor(index);
		pixels.push_back(Pack(c.alpha, c.red, c.green, c.blue));
	}
	return pixels;
}

// Box filter from `size` to `target` pixels a side.
Pixels Scale(const Pixels& source, int size, int target)
{
	Pixels result(static_cast<size_t>(target) * target);
	double step = static_cast<double>(size) / target;
	for (int y = 0; y < target; y++) {
		for (int x = 0; x < target; x++) {
			double a = 0, r = 0, g = 0, b = 0;
			double top = y * step, bottom = (y + 1) * step;
			double left = x * step, right = (x + 1) * step;
			for (int sy = static_cast<int>(top); sy < size && sy < bottom; sy++) {
				double h = std::min<double>(sy + 1, bottom) - std::max<double>(sy, top);
				for (int sx = static_cast<int>(left); sx < size && sx < right; sx++) {
					double w = std::min<double>(sx + 1, right) - std::max<double>(sx, left);
					uint32 p = source[static_cast<size_t>(sy) * size + sx];
					double alpha = (p >> 24) / 255.0;
					double weight = w * h;
					a += weight * alpha;
					r += weight * alpha * ((p >> 16) & 0xff);
					g += weight * alpha * ((p >> 8) & 0xff);
					b += weight * alpha * (p & 0xff);
				}
			}
			double area = step * step;
			a /= area;
			uint32 pixel = 0;
			if (a > 0)
				pixel = Pack(a * 255, r / area / a, g / area / a, b / area / a);
			result[static_cast<size_t>(y) * target + x] = pixel;
		}
	}
	return result;
}

bool MakeFolders(const std::string& path)
{
	for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
		std::string part = path.substr(0, slash);
		if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
			return false;
		if (slash == std::string::npos)
			return true;
	}
}

// The theme's folder for one size ("48x48", "scalable"), made if need be;
// empty when it cannot be made.
std::string AppsFolder(const std::string& folder, const std::string& size)
{
	std::string dir = folder + "/hicolor/" + size + "/apps";
	if (!MakeFolders(dir)) {
		fprintf(stderr, "lw-desktop-icons: cannot make %s\n", dir.c_str());
		return std::string();
	}
	return dir;
}

bool Write(const std::string& folder, const std::string& name, int size, const Pixels& pixels)
{
	std::string dir = AppsFolder(folder, std::to_string(size) + "x" + std::to_string(size));
	if (dir.empty())
		return false;
	std::string path = dir + "/" + name + ".png";
	if (platform::WritePng(path.c_str(), pixels.data(), size, size, size) != B_OK) {
		fprintf(stderr, "lw-desktop-icons: cannot write %s\n", path.c_str());
		return false;
	}
	return true;
}

bool WriteVector(const std::string& folder, const std::string& name, const std::string& svg)
{
	std::string dir = AppsFolder(folder, "scalable");
	if (dir.empty())
		return false;
	std::string path = dir + "/" + name + ".svg";
	std::string why;
	if (platform::ReplaceFile(path, svg, 0644, &why) != B_OK) {
		fprintf(stderr, "lw-desktop-icons: cannot write %s: %s\n", path.c_str(), why.c_str());
		return false;
	}
	return true;
}

} // namespace

int main(int argc, char** argv)
{
	if (argc != 4) {
		fprintf(stderr, "usage: lw-desktop-icons PROGRAM_FILE NAME OUTPUT_FOLDER\n");
		return 2;
	}
	platform::AppResources resources;
	status_t status = platform::ReadResources(argv[1], &resources);
	if (status != B_OK) {
		fprintf(stderr, "lw-desktop-icons: cannot read the resources of %s\n", argv[1]);
		return 1;
	}
	if (resources.miniIcon.size() != 16 * 16 || resources.largeIcon.size() != 32 * 32) {
		fprintf(stderr, "lw-desktop-icons: %s does not carry both icons\n", argv[1]);
		return 1;
	}
	// Each size once: the drawn icons over what the 8-bit ones give.
	std::map<int32, Pixels> sizes;
	sizes[16] = FromIndices(resources.miniIcon);
	sizes[32] = FromIndices(resources.largeIcon);
	bool drawn48 = false;
	for (const platform::SizedIcon& icon : resources.icons) {
		sizes[icon.side] = icon.pixels;
		drawn48 = drawn48 || icon.side == 48;
	}
	if (!drawn48)
		sizes[48] = Scale(FromIndices(resources.largeIcon), 32, 48);
	std::string folder = argv[3];
	std::string name = argv[2];
	for (const auto& [side, pixels] : sizes) {
		if (!Write(folder, name, side, pixels))
			return 1;
	}
	if (resources.vectorIcon.empty())
		return 0;
	return WriteVector(folder, name, resources.vectorIcon) ? 0 : 1;
}
