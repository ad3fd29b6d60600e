// Lullaway's icon drawn from its shapes: at every size the cap fills the
// same places (the propeller at the top, the dome, the band, the visor),
// small sizes have whole-pixel edges, and the scalable drawing renders as
// the 256-pixel image does.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "LullawayIcon.h"
#include "MissingTool.h"
#include "TestEnvironment.h"

namespace {

struct Pixel {
	int alpha, red, green, blue;
};

Pixel At(const std::vector<uint32>& pixels, int32 side, double x, double y)
{
	uint32 p = pixels[static_cast<size_t>(y) * side + static_cast<size_t>(x)];
	return {static_cast<int>(p >> 24), static_cast<int>((p >> 16) & 0xff),
	    static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}

// The smallest box holding every pixel that is not transparent.
struct Bounds {
	int32 left, top, right, bottom;
};

Bounds Opaque(const std::vector<uint32>& pixels, int32 side)
{
	Bounds box{side, side, -1, -1};
	for (int32 y = 0; y < side; y++) {
		for (int32 x = 0; x < side; x++) {
			if ((pixels[static_cast<size_t>(y) * side + x] >> 24) == 0)
				continue;
			box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
			    std::max(box.bottom, y)};
		}
	}
	return box;
}

std::string Describe(const Pixel& p)
{
	return "alpha " + std::to_string(p.alpha) + " rgb " + std::to_string(p.red) + "," +
	       std::to_string(p.green) + "," + std::to_string(p.blue);
}

TEST(LullawayIcon, EverySizeShowsTheCapInTheSamePlaces)
{
	for (int32 side : kLullawayIconSizes) {
		SCOPED_TRACE("side " + std::to_string(side));
		std::vector<uint32> pixels = LullawayIconPixels(side);
		ASSERT_EQ(pixels.size(), static_cast<size_t>(side) * side);
		double unit = side / 16.0;
		// The grid's 14 units tall, its full width: the visor's bottom is the
		// last row drawn.
		Bounds box = Opaque(pixels, side);
		EXPECT_EQ(box.left, 0);
		EXPECT_EQ(box.right, side - 1);
		EXPECT_EQ(box.top, 0);
		EXPECT_NEAR(box.bottom, 14 * unit - 1, 1.0);

		// Points of the grid (in units) and what shows there.
		struct Place {
			const char* what;
			double x, y;
			bool (*looks)(const Pixel&);
		};
		const Place places[] = {
		    {"a blade", 3.5, 0.5, [](const Pixel& p) { return p.blue > 100 && p.red < 60; }},
		    {"the stem", 8, 1, [](const Pixel& p) { return p.red + p.green + p.blue < 30; }},
		    {"the dome's outline", 8, 2.5,
		        [](const Pixel& p) { return p.red < 90 && p.red == p.green && p.red == p.blue; }},
		    {"the orange ring", 1.5, 8.7,
		        [](const Pixel& p) { return p.red > 230 && p.green > 110 && p.blue < 60; }},
		    {"the green middle", 9.5, 8,
		        [](const Pixel& p) { return p.green > 100 && p.red < 60 && p.blue < 60; }},
		    {"the gold band", 4, 10,
		        [](const Pixel& p) { return p.red > 180 && p.green > 130 && p.blue < 90; }},
		    {"the visor", 12, 12.5,
		        [](const Pixel& p) { return p.red > 180 && p.green > 130 && p.blue < 90; }},
		    {"nothing left of the visor", 2, 13.5, [](const Pixel& p) { return p.alpha == 0; }},
		    {"nothing under the cap", 8, 15.5, [](const Pixel& p) { return p.alpha == 0; }},
		};
		for (const Place& place : places) {
			Pixel p = At(pixels, side, place.x * unit, place.y * unit);
			EXPECT_TRUE(place.looks(p)) << place.what << ": " << Describe(p);
			// Inside a shape, not on its edge: nothing shows through.
			EXPECT_TRUE(p.alpha == 255 || p.alpha == 0) << place.what << ": " << Describe(p);
		}
		// The cap's outline is symmetric down to the band.
		for (int32 y = 0; y < static_cast<int32>(11 * unit); y++) {
			for (int32 x = 0; x < side / 2; x++)
				ASSERT_EQ(At(pixels, side, x, y).alpha, At(pixels, side, side - 1 - x, y).alpha)
				    << "at " << x << "," << y;
		}
	}
}

// Every edge the middle column crosses is straight and lies on a whole
// pixel below 64 pixels, where a blurred edge would show most.
TEST(LullawayIcon, SmallSizesHaveWholePixelEdges)
{
	for (int32 side : kLullawayIconSizes) {
		if (side >= 64)
			continue;
		SCOPED_TRACE("side " + std::to_string(side));
		std::vector<uint32> pixels = LullawayIconPixels(side);
		int32 previous = -1;
		int changes = 0;
		for (int32 y = 0; y < side; y++) {
			Pixel p = At(pixels, side, side / 2, y);
			EXPECT_TRUE(p.alpha == 0 || p.alpha == 255) << "row " << y << ": " << Describe(p);
			// Each band shows in at least one whole pixel.
			int32 colour = p.red << 16 | p.green << 8 | p.blue;
			changes += colour != previous;
			previous = colour;
		}
		EXPECT_GE(changes, 8);
	}
}

TEST(LullawayIcon, SidesOutsideTheRangeGiveNothing)
{
	EXPECT_TRUE(LullawayIconPixels(0).empty());
	EXPECT_TRUE(LullawayIconPixels(-16).empty());
	EXPECT_TRUE(LullawayIconPixels(kLullawayIconMaxSide + 1).empty());
	EXPECT_EQ(LullawayIconPixels(1).size(), 1u);
}

// Runs a program with its arguments; its exit status, or -1.
int RunProgram(const std::vector<std::string>& arguments)
{
	pid_t child = fork();
	if (child == 0) {
		std::vector<char*> argv;
		for (const std::string& argument : arguments)
			argv.push_back(const_cast<char*>(argument.c_str()));
		argv.push_back(nullptr);
		execvp(argv[0], argv.data());
		_exit(127);
	}
	int status = 0;
	if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}

bool OnPath(const char* name)
{
	return RunProgram({"sh", "-c", std::string("command -v ") + name + " >/dev/null"}) == 0;
}

TEST(LullawayIcon, TheScalableDrawingRendersAsThe256PixelImage)
{
	if (!OnPath("rsvg-convert"))
		LW_MISSING_TOOL("rsvg-convert (librsvg2-bin) is not installed");
	testsupport::TempDir dir("lw-icon");
	ASSERT_FALSE(dir.Path().empty());
	std::string svg = LullawayIconSvg();
	std::ofstream(dir / "lullaway.svg") << svg;
	ASSERT_EQ(RunProgram({"rsvg-convert", "-w", "256", "-h", "256", "-o", dir / "svg.png",
	              dir / "lullaway.svg"}),
	    0)
	    << svg;

	png_image reader{};
	reader.version = PNG_IMAGE_VERSION;
	ASSERT_TRUE(png_image_begin_read_from_file(&reader, (dir / "svg.png").c_str()));
	ASSERT_EQ(reader.width, 256u);
	ASSERT_EQ(reader.height, 256u);
	reader.format = PNG_FORMAT_ARGB;
	std::vector<uint8> drawn(PNG_IMAGE_SIZE(reader));
	ASSERT_TRUE(png_image_finish_read(&reader, nullptr, drawn.data(), 0, nullptr));
	png_image_free(&reader);

	// Compared in premultiplied colour: edges are anti-aliased a little
	// differently, everything else is the same.
	std::vector<uint32> pixels = LullawayIconPixels(256);
	double total = 0;
	int far = 0;
	for (size_t i = 0; i < pixels.size(); i++) {
		const uint8* theirs = drawn.data() + i * 4;
		int difference = 0;
		for (int c = 0; c < 4; c++) {
			int ours = static_cast<int>((pixels[i] >> (24 - 8 * c)) & 0xff);
			int alpha = static_cast<int>(pixels[i] >> 24);
			int theirAlpha = theirs[0];
			int a = c == 0 ? ours : ours * alpha / 255;
			int b = c == 0 ? theirs[0] : theirs[c] * theirAlpha / 255;
			difference = std::max(difference, std::abs(a - b));
		}
		total += difference;
		far += difference > 48;
	}
	EXPECT_LT(total / static_cast<double>(pixels.size()), 1.0);
	EXPECT_LT(far, 64) << "pixels that differ by more than 48 of 255";
}

} // namespace
