// PNG files of canvases, read back with libpng: their type, size and the
// colour of the pixels where a swapped channel or a lost row would show.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <interface/Canvas.h>

#include "TestEnvironment.h"

namespace {

// One decoded file. `ok` stays false until the whole read has succeeded, so check it before
// calling `At`, which does no bounds checking. `colorType` describes the file as stored,
// `channels` the layout of `data`.
struct PngImage {
	bool ok = false;
	int32 width = 0;
	int32 height = 0;
	int colorType = -1;
	int channels = 0;
	std::vector<uint8> data;

	// Red, green, blue, alpha of a pixel (alpha 255 for RGB files).
	rgb_color At(int32 x, int32 y) const
	{
		// Rows are packed without padding: in a 7 by 5 RGB image, pixel (6, 4) starts at (4 * 7 +
		// 6) * 3 = 102, the last three of 105 bytes.
		const uint8* p = data.data() + (static_cast<size_t>(y) * width + x) * channels;
		return rgb_color{p[0], p[1], p[2], channels == 4 ? p[3] : static_cast<uint8>(255)};
	}
};

PngImage ReadPng(const std::string& path)
{
	PngImage image;
	png_image reader{};
	// libpng refuses a `png_image` whose version is not set, and expects the rest zeroed.
	reader.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_file(&reader, path.c_str()))
		return image;
	image.width = static_cast<int32>(reader.width);
	image.height = static_cast<int32>(reader.height);
	// Taken before `format` is overwritten below; afterwards a grey file could no longer be told
	// from an RGB one.
	image.colorType = (reader.format & PNG_FORMAT_FLAG_ALPHA) != 0   ? PNG_COLOR_TYPE_RGB_ALPHA
	                  : (reader.format & PNG_FORMAT_FLAG_COLOR) != 0 ? PNG_COLOR_TYPE_RGB
	                                                                 : PNG_COLOR_TYPE_GRAY;
	// Asks libpng for 8-bit RGB or RGBA whatever the file holds, so `At` has two layouts to
	// handle.
	reader.format = (reader.format & PNG_FORMAT_FLAG_ALPHA) != 0 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
	image.channels = (reader.format & PNG_FORMAT_FLAG_ALPHA) != 0 ? 4 : 3;
	// The size macro works from `format`, so it must follow the choice above.
	image.data.resize(PNG_IMAGE_SIZE(reader));
	image.ok = png_image_finish_read(&reader, nullptr, image.data.data(), 0, nullptr) != 0;
	png_image_free(&reader);
	return image;
}

class PngTest : public testing::Test {
protected:
	// A failed assertion here skips the test body, which would otherwise write to paths directly
	// under the root.
	void SetUp() override { ASSERT_FALSE(fDirectory.empty()); }
	// Leaves out "sub", the directory a test makes itself, so a leftover temporary file shows up
	// as an extra name. An unreadable directory gives an empty list.
	std::vector<std::string> Entries() const
	{
		std::vector<std::string> names;
		DIR* dir = opendir(fDirectory.c_str());
		if (dir == nullptr)
			return names;
		while (dirent* entry = readdir(dir)) {
			std::string name = entry->d_name;
			if (name != "." && name != ".." && name != "sub")
				names.push_back(name);
		}
		closedir(dir);
		return names;
	}
	std::string Path(const char* name) const { return fDirectory + "/" + name; }

	// Must be declared before `fDirectory`, which is initialised from it.
	testsupport::TempDir fTemp{"render-png"};
	const std::string fDirectory = fTemp.Path();
};

TEST_F(PngTest, OpaqueCanvasIsWrittenAsRgbWithItsColours)
{
	auto canvas = platform::Canvas::Create(7, 5);
	platform::Painter& painter = canvas->GetPainter();
	// Rectangles include their right and bottom edges, so 0 to 6 covers 7 pixels.
	painter.FillRect(BRect(0, 0, 6, 4), make_color(216, 216, 216), B_OP_COPY);
	painter.FillRect(BRect(0, 0, 0, 0), make_color(255, 0, 0), B_OP_COPY);
	painter.FillRect(BRect(6, 0, 6, 0), make_color(0, 255, 0), B_OP_COPY);
	painter.FillRect(BRect(0, 4, 0, 4), make_color(0, 0, 255), B_OP_COPY);
	painter.FillRect(BRect(6, 4, 6, 4), make_color(1, 2, 3), B_OP_COPY);
	ASSERT_EQ(canvas->WritePng(Path("shot.png").c_str()), B_OK);

	PngImage image = ReadPng(Path("shot.png"));
	ASSERT_TRUE(image.ok);
	EXPECT_EQ(image.width, 7);
	EXPECT_EQ(image.height, 5);
	EXPECT_EQ(image.colorType, PNG_COLOR_TYPE_RGB);
	EXPECT_EQ(image.At(0, 0), make_color(255, 0, 0));
	EXPECT_EQ(image.At(6, 0), make_color(0, 255, 0));
	EXPECT_EQ(image.At(0, 4), make_color(0, 0, 255));
	EXPECT_EQ(image.At(6, 4), make_color(1, 2, 3));
	EXPECT_EQ(image.At(3, 2), make_color(216, 216, 216));
	EXPECT_EQ(Entries(), std::vector<std::string>{"shot.png"});
	struct stat info;
	ASSERT_EQ(stat(Path("shot.png").c_str(), &info), 0);
	// The mask drops the file type bits and leaves the permissions.
	EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(PngTest, TranslucentPixelsKeepTheirAlpha)
{
	// Rows of 4 pixels with one word of padding each.
	const std::vector<uint32> pixels = {0xff102030, 0x80ff0000, 0x00000000, 0xff0000ff, 0,
	    0xffffffff, 0xff00ff00, 0x40123456, 0xff000000, 0};
	// Width 4, height 2, 5 words per row: pixel (2, 1) is word 1 * 5 + 2 = 7, 0x40123456, which is
	// alpha 0x40 and then red, green, blue.
	ASSERT_EQ(platform::WritePng(Path("alpha.png").c_str(), pixels.data(), 4, 2, 5), B_OK);
	PngImage image = ReadPng(Path("alpha.png"));
	ASSERT_TRUE(image.ok);
	EXPECT_EQ(image.colorType, PNG_COLOR_TYPE_RGB_ALPHA);
	EXPECT_EQ(image.At(0, 0), make_color(0x10, 0x20, 0x30, 0xff));
	EXPECT_EQ(image.At(1, 0), make_color(0xff, 0, 0, 0x80));
	EXPECT_EQ(image.At(2, 0).alpha, 0);
	EXPECT_EQ(image.At(3, 0), make_color(0, 0, 0xff, 0xff));
	EXPECT_EQ(image.At(0, 1), make_color(0xff, 0xff, 0xff, 0xff));
	EXPECT_EQ(image.At(2, 1), make_color(0x12, 0x34, 0x56, 0x40));
}

TEST_F(PngTest, ReplacesAFileWholeAndFailsCleanly)
{
	auto canvas = platform::Canvas::Create(3, 3);
	canvas->GetPainter().FillRect(BRect(0, 0, 2, 2), make_color(9, 9, 9), B_OP_COPY);
	// The old content is no PNG, so reading one back proves it was replaced.
	FILE* old = fopen(Path("shot.png").c_str(), "w");
	ASSERT_NE(old, nullptr);
	fputs("not a picture", old);
	fclose(old);
	ASSERT_EQ(platform::WritePng(*canvas, Path("shot.png").c_str()), B_OK);
	PngImage image = ReadPng(Path("shot.png"));
	ASSERT_TRUE(image.ok);
	EXPECT_EQ(image.At(1, 1), make_color(9, 9, 9));

	EXPECT_EQ(canvas->WritePng(Path("missing/shot.png").c_str()), B_ENTRY_NOT_FOUND);
	// A target that cannot be replaced leaves no half-written file behind.
	ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
	// The target is a directory, which a file cannot replace.
	EXPECT_NE(canvas->WritePng(Path("sub").c_str()), B_OK);
	EXPECT_EQ(Entries(), std::vector<std::string>{"shot.png"});

	EXPECT_EQ(canvas->WritePng(nullptr), B_BAD_VALUE);
	EXPECT_EQ(canvas->WritePng(""), B_BAD_VALUE);
	auto empty = platform::Canvas::Create(0, 4);
	EXPECT_EQ(empty->WritePng(Path("empty.png").c_str()), B_BAD_VALUE);
}

} // namespace
