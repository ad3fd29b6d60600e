// A break that blocks input where the compositor has no layer shell: a
// weston of two outputs (its X11 backend, on an Xvfb of the test's own), on
// which the break's window is a fullscreen toplevel over the main output,
// the rest of it black, and the other output is covered in black too,
// while a break that does not block is an ordinary window beside the
// desktop's panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include <View.h>
#include <Window.h>
#include <platform/VirtualClock.h>
#include <platform/Wayland.h>

#include <interface/Backend.h>

#include "MissingTool.h"
#include "TestEnvironment.h"
#include "WaylandTestKit.h"
#include "WestonSession.h"

using namespace std::chrono_literals;
using e2e::WaitUntil;
using waylandtest::AddCompositorEnvironment;
using waylandtest::Closer;
using waylandtest::ColourView;
using waylandtest::CompositorEnvironment;
using waylandtest::CompositorSetup;
using waylandtest::kBlue;
using waylandtest::Shot;
using waylandtest::WestonSession;

namespace {

// Weston's two outputs are windows of an Xvfb of the program's own, started
// before weston and kept as long as it is.
CompositorSetup<WestonSession> OnTwoOutputsOfXvfb()
{
	auto xvfb = std::make_shared<std::unique_ptr<e2e::Xvfb>>();
	return {.name = "weston",
	    .prepare =
	        [xvfb] {
		        if (!WestonSession::Missing().empty() || !e2e::Xvfb::Available())
			        return false;
		        *xvfb = std::make_unique<e2e::Xvfb>();
		        return (*xvfb)->Start(
		            2 * WestonSession::kWidth + 100, WestonSession::kHeight + 100);
	        },
	    .start = [xvfb](WestonSession& weston) { return weston.Start((*xvfb)->Display(), 2); }};
}

CompositorEnvironment<WestonSession>* const kCompositor =
    AddCompositorEnvironment<WestonSession>(OnTwoOutputsOfXvfb());

constexpr uint32 kBlueRgb = 0x143cd2;
constexpr uint32 kBlack = 0x000000;

class WaylandWestonBlockTest : public testing::Test {
protected:
	void SetUp() override
	{
		std::string missing = WestonSession::Missing();
		if (missing.empty() && !e2e::Xvfb::Available())
			missing = "Xvfb";
		if (!missing.empty())
			LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
		ASSERT_NE(kCompositor->Get(), nullptr) << "weston did not start";
		ASSERT_STREQ(platform::CurrentBackend().Name(), "wayland");
	}

	void TearDown() override
	{
		if (HasFailure())
			printf("weston said:\n%s\n", kCompositor->Get()->Log().c_str());
		EXPECT_TRUE(platform::WaitForIdle());
	}

	// The pixels at `points` once they all show what is wanted.
	bool WaitForPixels(const std::vector<std::pair<int, int>>& points, uint32 rgb)
	{
		std::optional<Shot> shot;
		const bool shown = WaitUntil(
		    [&] {
			    shot = kCompositor->Get()->Screenshot();
			    if (!shot || shot->width != 2 * WestonSession::kWidth)
				    return false;
			    for (auto [x, y] : points) {
				    if (shot->At(x, y) != rgb)
					    return false;
			    }
			    return true;
		    },
		    20s);
		if (!shown && shot) {
			for (auto [x, y] : points)
				ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << shot->At(x, y);
		}
		return shown;
	}
};

TEST_F(WaylandWestonBlockTest, ABreakThatBlocksCoversEveryOutputAndOneThatDoesNotIsAWindow)
{
	auto* blocking = new BWindow(
	    BRect(300, 225, 499, 374), "Blocking", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_CLOSABLE);
	blocking->SetFeel(B_MODAL_ALL_WINDOW_FEEL);
	blocking->AddChild(new ColourView(blocking->Bounds(), kBlue, B_FOLLOW_ALL));
	{
		Closer closer(blocking);
		blocking->Show();
		// The break in the middle of the main output, and nothing of the
		// desktop around it, on either output: not its panel, not its
		// background.
		constexpr int kRight = WestonSession::kWidth;
		constexpr int kBottom = WestonSession::kHeight - 1;
		EXPECT_TRUE(WaitForPixels({{400, 300}}, kBlueRgb));
		EXPECT_TRUE(WaitForPixels({{0, 0}, {kRight - 1, 10}, {10, kBottom}, {kRight + 10, 10},
		                              {kRight + 400, 300}, {2 * kRight - 1, kBottom}},
		    kBlack));
	}

	auto* floating = new BWindow(
	    BRect(300, 225, 499, 374), "Floating", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_CLOSABLE);
	floating->SetFeel(B_FLOATING_ALL_WINDOW_FEEL);
	floating->AddChild(new ColourView(floating->Bounds(), kBlue, B_FOLLOW_ALL));
	Closer closer(floating);
	floating->Show();
	std::optional<Shot> shot;
	ASSERT_TRUE(WaitUntil(
	    [&] {
		    shot = kCompositor->Get()->Screenshot();
		    return shot &&
		           std::count(shot->pixels.begin(), shot->pixels.end(), kBlueRgb) == 200 * 150;
	    },
	    20s))
	    << "the window that does not block never showed whole";
	EXPECT_NE(shot->At(0, 0), kBlack);
	EXPECT_NE(shot->At(WestonSession::kWidth + 10, 10), kBlack);
}

} // namespace
