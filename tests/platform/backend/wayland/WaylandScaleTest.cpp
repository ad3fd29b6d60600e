// Windows on outputs of scale 2: drawn at the device's density, in a
// buffer of twice the window's size that the compositor shows at the
// window's size, not enlarged; and windows that follow a change of their
// output's scale while they show.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Font.h>
#include <View.h>
#include <Window.h>
#include <platform/VirtualClock.h>
#include <platform/Wayland.h>

#include <interface/Backend.h>

#include "MissingTool.h"
#include "SwaySession.h"
#include "TestEnvironment.h"
#include "WaylandTestKit.h"

using namespace std::chrono_literals;
using waylandtest::ColourView;
using waylandtest::SwaySession;

namespace {

constexpr int kScale = 2;

TEST(WaylandScaleTest, AWindowOnAnOutputOfScaleTwoIsDrawnAtTheDevicesDensity)
{
	std::string missing = SwaySession::Missing();
	if (!missing.empty())
		LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
	SwaySession sway;
	ASSERT_TRUE(sway.Start(kScale)) << sway.Log();
	testsupport::ScopedEnv display("WAYLAND_DISPLAY", sway.SocketPath());
	testsupport::ScopedEnv backend("BPLATFORM_BACKEND", "wayland");
	testsupport::ScopedEnv scale("BPLATFORM_SCALE", std::nullopt);
	platform::RegisterWaylandBackend();
	ASSERT_STREQ(platform::CurrentBackend().Name(), "wayland");
	EXPECT_EQ(platform::CurrentBackend().ScaleFactor(), kScale);

	const rgb_color red = {200, 30, 40, 255};
	const rgb_color blue = {20, 60, 210, 255};
	auto* window =
	    new BWindow(BRect(100, 100, 199, 199), "Dense", B_TITLED_WINDOW, B_NOT_RESIZABLE);
	window->AddChild(new ColourView(BRect(0, 0, 49, 99), red));
	window->AddChild(new ColourView(BRect(50, 0, 99, 99), blue));
	window->Show();

	std::optional<waylandtest::Toplevel> toplevel;
	ASSERT_TRUE(e2e::WaitUntil([&] { return (toplevel = sway.Find("Dense")).has_value(); }, 20s));
	// The window's size in the compositor's units: its own.
	EXPECT_EQ(toplevel->width, 100);
	EXPECT_EQ(toplevel->height, 100);
	// On the screen's pixels the edge between the views lies at the
	// device's pixel 100 of 200.
	struct Point {
		int x;
		int y;
		uint32_t rgb;
	};
	const Point points[] = {
	    {0, 0, 0xc81e28}, {99, 199, 0xc81e28}, {100, 0, 0x143cd2}, {199, 199, 0x143cd2}};
	for (const Point& point : points) {
		uint32_t seen = 0;
		EXPECT_TRUE(e2e::WaitUntil(
		    [&] {
			    std::optional<waylandtest::Shot> shot = sway.Screenshot();
			    int x = toplevel->x * kScale + point.x;
			    int y = toplevel->y * kScale + point.y;
			    if (!shot || x >= shot->width || y >= shot->height)
				    return false;
			    seen = shot->At(x, y);
			    return seen == point.rgb;
		    },
		    20s))
		    << point.x << "," << point.y << " shows " << std::hex << seen;
	}
	BMessenger(window).SendMessage(B_QUIT_REQUESTED);
	EXPECT_TRUE(platform::WaitForIdle());
}

// A white window with a red frame one unit wide and a line of black text.
class TextView : public BView {
public:
	explicit TextView(BRect frame) : BView(frame, "text", B_FOLLOW_ALL, B_WILL_DRAW)
	{
		SetViewColor(255, 255, 255);
		BFont font(be_plain_font);
		font.SetSize(14);
		SetFont(&font);
	}
	void Draw(BRect /*updateRect*/) override
	{
		SetHighColor(200, 30, 40);
		StrokeRect(Bounds());
		SetHighColor(fInk);
		DrawString("Sharp text, not doubled", BPoint(10, 30));
	}
	// The text's colour; the window redraws in it.
	void SetInk(rgb_color ink)
	{
		fInk = ink;
		Invalidate();
	}
	void MouseDown(BPoint where) override
	{
		std::lock_guard<std::mutex> lock(fLock);
		fPresses.push_back(where);
	}
	std::vector<BPoint> Presses()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fPresses;
	}

private:
	rgb_color fInk = {0, 0, 0, 255};
	std::mutex fLock;
	std::vector<BPoint> fPresses;
};

constexpr uint32_t kFrameRed = 0xc81e28;

// Of the 2 by 2 blocks of device pixels in `area` (even left and top), how
// many are not one colour: none where a picture of whole units was only
// enlarged, many where text was drawn at the device's density.
int MixedBlocks(const waylandtest::Shot& shot, int left, int top, int width, int height)
{
	int mixed = 0;
	for (int y = top; y + 1 < top + height && y + 1 < shot.height; y += 2) {
		for (int x = left; x + 1 < left + width && x + 1 < shot.width; x += 2) {
			const uint32_t first = shot.At(x, y);
			if (shot.At(x + 1, y) != first || shot.At(x, y + 1) != first ||
			    shot.At(x + 1, y + 1) != first)
				mixed++;
		}
	}
	return mixed;
}

// Whether the screen shows the window's red frame where a window of
// `width` by `height` units at `scale` ends, and not past it.
bool ShowsFrameAt(const waylandtest::Shot& shot, const waylandtest::Toplevel& toplevel, int width,
    int height, int scale)
{
	const int right = (toplevel.x + width) * scale - 1;
	const int bottom = (toplevel.y + height) * scale - 1;
	if (right + 1 >= shot.width || bottom + 1 >= shot.height)
		return false;
	return shot.At(right, bottom) == kFrameRed && shot.At(right - scale + 1, bottom) == kFrameRed &&
	       shot.At(right - scale, bottom - scale) != kFrameRed;
}

void SaveShot(SwaySession& sway, const std::string& what)
{
	mkdir(LW_WAYLAND_SHOTS, 0755);
	const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
	std::string name = std::string(test->test_suite_name()) + "." + test->name();
	std::replace(name.begin(), name.end(), '/', '-');
	EXPECT_TRUE(sway.SavePng(std::string(LW_WAYLAND_SHOTS) + "/" + name + "-" + what + ".png"));
}

// With BPLATFORM_SCALE unset the window follows its output; set, it wins.
class WaylandLiveScaleTest : public testing::TestWithParam<const char*> {};

TEST_P(WaylandLiveScaleTest, AWindowFollowsItsOutputsChangeOfScaleAtOnce)
{
	std::string missing = SwaySession::Missing();
	if (!missing.empty())
		LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
	const bool follows = GetParam()[0] == '\0';
	SwaySession sway;
	ASSERT_TRUE(sway.Start(1)) << sway.Log();
	testsupport::ScopedEnv display("WAYLAND_DISPLAY", sway.SocketPath());
	testsupport::ScopedEnv backend("BPLATFORM_BACKEND", "wayland");
	testsupport::ScopedEnv scale(
	    "BPLATFORM_SCALE", follows ? std::nullopt : std::optional<std::string>(GetParam()));
	platform::RegisterWaylandBackend();
	ASSERT_STREQ(platform::CurrentBackend().Name(), "wayland");

	constexpr int kWidth = 200;
	constexpr int kHeight = 50;
	auto* window = new BWindow(BRect(100, 100, 100 + kWidth - 1, 100 + kHeight - 1), "Live",
	    B_TITLED_WINDOW, B_NOT_RESIZABLE);
	auto* view = new TextView(BRect(0, 0, kWidth - 1, kHeight - 1));
	window->AddChild(view);
	window->Show();
	std::optional<waylandtest::Toplevel> toplevel;
	ASSERT_TRUE(e2e::WaitUntil([&] { return (toplevel = sway.Find("Live")).has_value(); }, 20s));
	EXPECT_TRUE(e2e::WaitUntil(
	    [&] {
		    std::optional<waylandtest::Shot> shot = sway.Screenshot();
		    return shot && ShowsFrameAt(*shot, *toplevel, kWidth, kHeight, 1);
	    },
	    20s));
	SaveShot(sway, "scale-1");

	ASSERT_EQ(sway.Tool({"swaymsg", "output", "HEADLESS-1", "scale", "2"}), 0);
	// The output is half as many units across now: sway leaves a floating
	// window where it was, off the screen, until it is moved.
	ASSERT_EQ(sway.Tool({"swaymsg", "[title=\"Live\"]", "move", "position", "center"}), 0);
	// A redraw in blue after the change: what shows then was drawn since.
	ASSERT_TRUE(window->Lock());
	view->SetInk({20, 60, 210, 255});
	window->Unlock();
	std::optional<waylandtest::Shot> shot;
	EXPECT_TRUE(e2e::WaitUntil(
	    [&] {
		    toplevel = sway.Find("Live");
		    shot = sway.Screenshot();
		    if (!toplevel || !shot || !ShowsFrameAt(*shot, *toplevel, kWidth, kHeight, 2))
			    return false;
		    const int left = toplevel->x * 2;
		    const int top = toplevel->y * 2;
		    bool blue = false;
		    for (int y = top; y < top + kHeight * 2 && !blue; y++) {
			    for (int x = left; x < left + kWidth * 2 && !blue; x++)
				    blue = (shot->At(x, y) & 0xff) > 0xa0 && (shot->At(x, y) >> 16) < 0x60;
		    }
		    return blue && (!follows || MixedBlocks(*shot, left, top, kWidth * 2, kHeight * 2) > 0);
	    },
	    20s))
	    << "the window never showed at twice its pixels"
	    << (follows ? " with its text drawn at the device's density" : "");
	SaveShot(sway, "scale-2");
	// Its size in units is what it was; its text is drawn for the device's
	// pixels where it follows the output, and only enlarged where
	// BPLATFORM_SCALE keeps it at 1.
	ASSERT_TRUE(toplevel && shot);
	EXPECT_EQ(toplevel->width, kWidth);
	EXPECT_EQ(toplevel->height, kHeight);
	const int mixed = MixedBlocks(*shot, toplevel->x * 2, toplevel->y * 2, kWidth * 2, kHeight * 2);
	if (follows)
		EXPECT_GT(mixed, 20);
	else
		EXPECT_EQ(mixed, 0);
	// A click lands on the unit it was aimed at, at either density.
	const int outputWidth = SwaySession::kWidth / 2;
	const int outputHeight = SwaySession::kHeight / 2;
	ASSERT_EQ(sway.Tool({LW_VIRTUAL_POINTER, sway.SocketPath(), std::to_string(outputWidth),
	              std::to_string(outputHeight), std::to_string(toplevel->x + 150),
	              std::to_string(toplevel->y + 20), std::to_string(BTN_LEFT)}),
	    0);
	ASSERT_TRUE(e2e::WaitUntil([&] { return !view->Presses().empty(); }, 20s));
	EXPECT_EQ(view->Presses()[0], BPoint(150, 20));
	BMessenger(window).SendMessage(B_QUIT_REQUESTED);
	EXPECT_TRUE(platform::WaitForIdle());
}

INSTANTIATE_TEST_SUITE_P(Environment, WaylandLiveScaleTest, testing::Values("", "1"),
    [](const testing::TestParamInfo<const char*>& test) {
	    return test.param[0] == '\0' ? std::string("FollowsTheOutput")
	                                 : std::string("PlatformScaleWins");
    });

TEST(WaylandScaleTest, AWindowAcrossTwoOutputsIsDrawnAtTheLargerScaleOfTheTwo)
{
	std::string missing = SwaySession::Missing();
	if (!missing.empty())
		LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
	SwaySession sway;
	ASSERT_TRUE(sway.Start(1)) << sway.Log();
	testsupport::ScopedEnv display("WAYLAND_DISPLAY", sway.SocketPath());
	testsupport::ScopedEnv backend("BPLATFORM_BACKEND", "wayland");
	testsupport::ScopedEnv scale("BPLATFORM_SCALE", std::nullopt);
	platform::RegisterWaylandBackend();
	ASSERT_STREQ(platform::CurrentBackend().Name(), "wayland");
	// A second output of scale 2 right of the first.
	ASSERT_EQ(sway.Tool({"swaymsg", "create_output"}), 0);
	ASSERT_EQ(sway.Tool({"swaymsg", "output", "HEADLESS-2", "scale", "2"}), 0);

	constexpr int kWidth = 200;
	constexpr int kHeight = 50;
	auto* window = new BWindow(
	    BRect(0, 0, kWidth - 1, kHeight - 1), "Across", B_TITLED_WINDOW, B_NOT_RESIZABLE);
	window->AddChild(new TextView(BRect(0, 0, kWidth - 1, kHeight - 1)));
	window->Show();
	std::optional<waylandtest::Toplevel> toplevel;
	ASSERT_TRUE(e2e::WaitUntil([&] { return (toplevel = sway.Find("Across")).has_value(); }, 20s));
	// Half of it on each output: the text that lies on the second is drawn
	// for its pixels.
	constexpr int kEdge = SwaySession::kWidth;
	ASSERT_EQ(sway.Tool({"swaymsg", "[title=\"Across\"]", "move", "absolute", "position",
	              std::to_string(kEdge - kWidth / 2), "100"}),
	    0);
	std::optional<waylandtest::Shot> shot;
	int mixed = 0;
	EXPECT_TRUE(e2e::WaitUntil(
	    [&] {
		    toplevel = sway.Find("Across");
		    shot = sway.Screenshot("HEADLESS-2");
		    if (!toplevel || !shot || toplevel->x != kEdge - kWidth / 2)
			    return false;
		    const int right = (toplevel->x + kWidth - kEdge) * 2;
		    const int top = toplevel->y * 2;
		    if (right < 2 || right > shot->width || shot->At(right - 1, top + 2) != kFrameRed)
			    return false;
		    mixed = MixedBlocks(*shot, 0, top, right, kHeight * 2);
		    return mixed > 20;
	    },
	    20s))
	    << "the part on the output of scale 2 was only enlarged (" << mixed << " blocks mixed)";
	SaveShot(sway, "across");
	EXPECT_EQ(toplevel->width, kWidth);
	BMessenger(window).SendMessage(B_QUIT_REQUESTED);
	EXPECT_TRUE(platform::WaitForIdle());
}

// The box of device pixels that show the window's red frame.
BRect RedBox(const waylandtest::Shot& shot)
{
	BRect box(1e9, 1e9, -1, -1);
	for (int y = 0; y < shot.height; y++) {
		for (int x = 0; x < shot.width; x++) {
			if (shot.At(x, y) != kFrameRed)
				continue;
			box.left = std::min<float>(box.left, x);
			box.top = std::min<float>(box.top, y);
			box.right = std::max<float>(box.right, x);
			box.bottom = std::max<float>(box.bottom, y);
		}
	}
	return box;
}

TEST(WaylandScaleTest, AWindowInFrontOfAllFollowsAChangeOfScaleWhereTheProgramPutIt)
{
	std::string missing = SwaySession::Missing();
	if (!missing.empty())
		LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
	SwaySession sway;
	ASSERT_TRUE(sway.Start(1)) << sway.Log();
	testsupport::ScopedEnv display("WAYLAND_DISPLAY", sway.SocketPath());
	testsupport::ScopedEnv backend("BPLATFORM_BACKEND", "wayland");
	testsupport::ScopedEnv scale("BPLATFORM_SCALE", std::nullopt);
	platform::RegisterWaylandBackend();
	ASSERT_STREQ(platform::CurrentBackend().Name(), "wayland");

	// A break that does not block: a layer surface at the program's frame.
	const BRect frame(100, 100, 299, 149);
	auto* window = new BWindow(
	    frame, "Front", B_TITLED_WINDOW_LOOK, B_FLOATING_ALL_WINDOW_FEEL, B_NOT_RESIZABLE);
	window->AddChild(new TextView(frame.OffsetToCopy(0, 0)));
	window->Show();
	BRect box;
	EXPECT_TRUE(e2e::WaitUntil(
	    [&] {
		    std::optional<waylandtest::Shot> shot = sway.Screenshot();
		    return shot && (box = RedBox(*shot)) == frame;
	    },
	    20s))
	    << "the frame shows at " << box.left << "," << box.top << " " << box.right << ","
	    << box.bottom;

	// At scale 2 it covers the same units, twice the pixels, drawn for them.
	ASSERT_EQ(sway.Tool({"swaymsg", "output", "HEADLESS-1", "scale", "2"}), 0);
	const BRect dense(200, 200, 599, 299);
	int mixed = 0;
	EXPECT_TRUE(e2e::WaitUntil(
	    [&] {
		    std::optional<waylandtest::Shot> shot = sway.Screenshot();
		    if (!shot || (box = RedBox(*shot)) != dense)
			    return false;
		    mixed = MixedBlocks(*shot, 200, 200, 400, 100);
		    return mixed > 20;
	    },
	    20s))
	    << "the frame shows at " << box.left << "," << box.top << " " << box.right << ","
	    << box.bottom << " with " << mixed << " blocks mixed";
	SaveShot(sway, "front");
	BMessenger(window).SendMessage(B_QUIT_REQUESTED);
	EXPECT_TRUE(platform::WaitForIdle());
}

} // namespace
