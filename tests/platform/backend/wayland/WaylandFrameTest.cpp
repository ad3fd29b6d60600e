// The platform's own window frame, below the compositor: its parts, its
// pixels and what the pointer does on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <AppDefs.h>
#include <InterfaceDefs.h>

#include "WaylandDecoration.h"

using platform::wayland::Decoration;
using platform::wayland::DrawnFrame;
using Part = DrawnFrame::Part;
using Action = DrawnFrame::Action;

namespace {

constexpr uint32 kRed = 0xFFC81E28;

uint32 Argb(rgb_color colour)
{
	return static_cast<uint32>(colour.alpha) << 24 | static_cast<uint32>(colour.red) << 16 |
	       static_cast<uint32>(colour.green) << 8 | colour.blue;
}

// A frame around a canvas of one colour, drawn.
struct Drawn {
	DrawnFrame frame;
	std::vector<uint32> pixels;
	int32 contentWidth;
	int32 contentHeight;

	Drawn(const char* title, bool active, bool closable, int32 scale = 1, int32 width = 200,
	    int32 height = 100)
	    : contentWidth(width * scale), contentHeight(height * scale)
	{
		frame.SetTitle(title);
		frame.SetActive(active);
		frame.SetClosable(closable);
		frame.SetScale(scale);
		frame.SetContentSize(contentWidth, contentHeight);
		Redraw(kRed);
	}
	void Redraw(uint32 colour)
	{
		std::vector<uint32> content(
		    static_cast<size_t>(contentWidth) * static_cast<size_t>(contentHeight), colour);
		pixels.assign(static_cast<size_t>(frame.Width()) * static_cast<size_t>(frame.Height()), 0);
		frame.Draw(pixels.data(), content.data());
	}
	uint32 At(BPoint where) const
	{
		return pixels[static_cast<size_t>(where.y) * static_cast<size_t>(frame.Width()) +
		              static_cast<size_t>(where.x)];
	}
	// The tab's pixels along its middle row, from the left.
	std::vector<uint32> TabRow() const
	{
		std::vector<uint32> row;
		const BRect tab = frame.Tab();
		for (float x = tab.left; x <= tab.right; x++)
			row.push_back(At(BPoint(x, std::floor(tab.top + tab.Height() / 2))));
		return row;
	}
	BPoint CloseBoxCentre() const
	{
		const BRect tab = frame.Tab();
		for (float x = tab.left; x <= tab.right; x++) {
			BPoint where(x, std::floor(tab.top + tab.Height() / 2));
			if (frame.PartAt(where) == Part::kCloseBox)
				return where + BPoint(2, 0);
		}
		return BPoint(-1, -1);
	}
};

TEST(DrawnFrameTest, TheFrameSurroundsTheCanvasAtEveryScale)
{
	for (int32 scale : {1, 2, 3}) {
		SCOPED_TRACE("scale " + std::to_string(scale));
		Drawn drawn("Settings", true, true, scale);
		const DrawnFrame& frame = drawn.frame;
		EXPECT_EQ(frame.Width(), 200 * scale + 2 * frame.Left());
		EXPECT_EQ(frame.Height(), 100 * scale + frame.Top() + frame.Left());
		// Every side is whole units, so that the compositor's geometry is.
		EXPECT_EQ(frame.Left() % scale, 0);
		EXPECT_EQ(frame.Top() % scale, 0);
		EXPECT_GT(frame.Top(), frame.Left());
		const float left = static_cast<float>(frame.Left());
		const float top = static_cast<float>(frame.Top());
		const float right = left + static_cast<float>(200 * scale) - 1;
		const float bottom = top + static_cast<float>(100 * scale) - 1;
		struct Case {
			BPoint where;
			Part part;
		};
		const Case cases[] = {
		    {BPoint(left, top), Part::kContent},
		    {BPoint(right, bottom), Part::kContent},
		    {BPoint(left - 1, top), Part::kBorder},
		    {BPoint(right + 1, bottom + 1), Part::kBorder},
		    {BPoint(left, top - 1), Part::kBorder},
		    {BPoint(frame.Tab().right - 1, 2), Part::kTab},
		    {drawn.CloseBoxCentre(), Part::kCloseBox},
		    // Beside the tab, above the border: nothing of the window.
		    {BPoint(frame.Tab().right + 1, 2), Part::kNone},
		    {BPoint(static_cast<float>(frame.Width() + 3), top), Part::kNone},
		};
		for (const Case& c : cases) {
			EXPECT_EQ(frame.PartAt(c.where), c.part) << c.where.x << "," << c.where.y;
			if (c.part == Part::kContent) {
				EXPECT_EQ(drawn.At(c.where), kRed);
			}
		}
		// Beside the tab the frame is see-through; the border is not.
		EXPECT_EQ(drawn.At(BPoint(frame.Tab().right + 1, 2)) >> 24, 0u);
		EXPECT_EQ(drawn.At(BPoint(left - 1, top)) >> 24, 0xFFu);
	}
}

TEST(DrawnFrameTest, TheTabIsYellowWhileActiveAndShowsTheTitleAndTheCloseBox)
{
	const uint32 yellow = Argb(ui_color(B_WINDOW_TAB_COLOR));
	const uint32 grey = Argb(ui_color(B_WINDOW_INACTIVE_TAB_COLOR));
	Drawn active("Settings", true, true);
	Drawn inactive("Settings", false, true);
	const BPoint tabEnd(active.frame.Tab().right - 3, active.frame.Tab().Height() / 2);
	EXPECT_EQ(active.At(tabEnd), yellow);
	EXPECT_EQ(inactive.At(tabEnd), grey);

	// The title is dark text on the tab.
	auto dark = [](const std::vector<uint32>& row) {
		return std::count_if(
		    row.begin(), row.end(), [](uint32 pixel) { return ((pixel >> 8) & 0xFF) < 100; });
	};
	Drawn untitled("", true, true);
	EXPECT_GT(dark(active.TabRow()), dark(untitled.TabRow()) + 3);
	EXPECT_LT(untitled.frame.Tab().Width(), active.frame.Tab().Width());

	// The close box is there only where the window may be closed: the
	// same title then starts further left, on a narrower tab.
	Drawn fixed("Settings", true, false);
	EXPECT_NE(active.CloseBoxCentre(), BPoint(-1, -1));
	EXPECT_EQ(fixed.CloseBoxCentre(), BPoint(-1, -1));
	EXPECT_LT(fixed.frame.Tab().Width(), active.frame.Tab().Width());
	EXPECT_NE(active.At(active.CloseBoxCentre()), yellow);
	Drawn bare("", true, false);
	EXPECT_EQ(bare.At(active.CloseBoxCentre()), yellow);
}

TEST(DrawnFrameTest, ATitleWiderThanTheWindowIsCutOnItsTab)
{
	Drawn drawn("A title far too long for a window that is only this wide", true, true, 1, 120, 40);
	const DrawnFrame& frame = drawn.frame;
	EXPECT_EQ(frame.Tab().right, static_cast<float>(frame.Width() - 1));
	// The tab's outline still closes it at the right.
	const uint32 end = drawn.At(BPoint(frame.Tab().right, frame.Tab().Height() / 2));
	EXPECT_LT((end >> 8) & 0xFF, 120u);
	// A canvas as narrow as nothing still has its frame.
	Drawn narrow("Title", true, true, 1, 1, 1);
	EXPECT_EQ(narrow.frame.Width(), 1 + 2 * narrow.frame.Left());
	EXPECT_EQ(narrow.At(BPoint(
	              static_cast<float>(narrow.frame.Left()), static_cast<float>(narrow.frame.Top()))),
	    kRed);
}

TEST(DrawnFrameTest, TheCanvasShowsOpaqueWhateverItsAlpha)
{
	Drawn drawn("Title", true, true);
	drawn.Redraw(0x00336699);
	EXPECT_EQ(drawn.At(BPoint(static_cast<float>(drawn.frame.Left() + 10),
	              static_cast<float>(drawn.frame.Top() + 10))),
	    0xFF336699u);
}

// What the frame answers to pointer events, one after the other.
struct Step {
	uint32 what;
	BPoint where;
	uint32 buttons;
	Action action;
	BPoint inContent = BPoint(-1000, -1000); // where the views hear it, for kContent
};

void Play(DrawnFrame& frame, const std::vector<Step>& steps)
{
	for (size_t i = 0; i < steps.size(); i++) {
		SCOPED_TRACE("step " + std::to_string(i));
		BPoint where = steps[i].where;
		EXPECT_EQ(frame.Pointer(steps[i].what, &where, steps[i].buttons), steps[i].action);
		if (steps[i].action == Action::kContent) {
			EXPECT_EQ(where, steps[i].inContent);
		}
	}
}

class DrawnFramePointerTest : public testing::Test {
protected:
	Drawn fDrawn{"Settings", true, true};
	DrawnFrame& fFrame = fDrawn.frame;
	const BPoint fClose = fDrawn.CloseBoxCentre();
	const BPoint fTab = BPoint(fFrame.Tab().right - 3, 4);
	const BPoint fBorder = BPoint(1, static_cast<float>(fFrame.Top() + 10));
	const BPoint fOrigin =
	    BPoint(static_cast<float>(fFrame.Left()), static_cast<float>(fFrame.Top()));
	const BPoint fOutside = BPoint(static_cast<float>(fFrame.Width() + 5), 2);
};

TEST_F(DrawnFramePointerTest, TheCloseBoxClosesOnAReleaseInsideIt)
{
	const uint32 primary = B_PRIMARY_MOUSE_BUTTON;
	Play(fFrame, {
	                 {B_MOUSE_DOWN, fClose, primary, Action::kRedraw},
	                 {B_MOUSE_MOVED, fClose + BPoint(1, 0), primary, Action::kNone},
	                 {B_MOUSE_UP, fClose, 0, Action::kClose},
	             });
	// Pressed and let go elsewhere it does nothing; back over it before
	// the release, it closes after all.
	Play(fFrame, {
	                 {B_MOUSE_DOWN, fClose, primary, Action::kRedraw},
	                 {B_MOUSE_MOVED, fTab, primary, Action::kRedraw},
	                 {B_MOUSE_UP, fTab, 0, Action::kNone},
	                 {B_MOUSE_DOWN, fClose, primary, Action::kRedraw},
	                 {B_MOUSE_MOVED, fOrigin, primary, Action::kRedraw},
	                 {B_MOUSE_MOVED, fClose, primary, Action::kRedraw},
	                 {B_MOUSE_UP, fClose, 0, Action::kClose},
	             });
	// Another button, or a press that began elsewhere, never closes.
	Play(fFrame, {
	                 {B_MOUSE_DOWN, fClose, B_SECONDARY_MOUSE_BUTTON, Action::kNone},
	                 {B_MOUSE_UP, fClose, 0, Action::kNone},
	                 {B_MOUSE_DOWN, fTab, primary, Action::kMove},
	                 {B_MOUSE_UP, fClose, 0, Action::kNone},
	                 {B_MOUSE_DOWN, fBorder, primary, Action::kNone},
	                 {B_MOUSE_MOVED, fClose, primary, Action::kNone},
	                 {B_MOUSE_UP, fClose, 0, Action::kNone},
	             });
}

TEST_F(DrawnFramePointerTest, APressOnTheTabMovesTheWindowAndADoubleClickOnlyMovesItAgain)
{
	const uint32 primary = B_PRIMARY_MOUSE_BUTTON;
	Play(fFrame, {
	                 {B_MOUSE_DOWN, fTab, primary, Action::kMove},
	                 {B_MOUSE_UP, fTab, 0, Action::kNone},
	                 {B_MOUSE_DOWN, fTab, primary, Action::kMove},
	                 {B_MOUSE_UP, fTab, 0, Action::kNone},
	                 {B_MOUSE_DOWN, fTab, B_SECONDARY_MOUSE_BUTTON, Action::kNone},
	                 {B_MOUSE_UP, fTab, 0, Action::kNone},
	             });
	// The compositor takes the pointer for the move and the release never
	// comes; the pointer's next move, with nothing held, ends the press.
	Play(fFrame, {
	                 {B_MOUSE_DOWN, fTab, primary, Action::kMove},
	                 {B_MOUSE_MOVED, fOrigin, 0, Action::kContent, BPoint(0, 0)},
	                 {B_MOUSE_DOWN, fClose, primary, Action::kRedraw},
	                 {B_MOUSE_UP, fClose, 0, Action::kClose},
	             });
}

TEST_F(DrawnFramePointerTest, TheViewsHearOnlyThePointerOverTheCanvas)
{
	const uint32 primary = B_PRIMARY_MOUSE_BUTTON;
	const BPoint inside = fOrigin + BPoint(30, 20);
	const BPoint border = fBorder - fOrigin;
	Play(fFrame, {
	                 {B_MOUSE_MOVED, fTab, 0, Action::kNone},
	                 {B_MOUSE_MOVED, inside, 0, Action::kContent, BPoint(30, 20)},
	                 // Out onto the frame: once, at a point outside the canvas.
	                 {B_MOUSE_MOVED, fBorder, 0, Action::kContent, border},
	                 {B_MOUSE_MOVED, fBorder + BPoint(0, 1), 0, Action::kNone},
	                 {B_MOUSE_DOWN, fBorder, primary, Action::kNone},
	                 {B_MOUSE_UP, fBorder, 0, Action::kNone},
	             });
	// A press on the canvas keeps the pointer for the views until its
	// release, wherever that is.
	Play(fFrame, {
	                 {B_MOUSE_DOWN, inside, primary, Action::kContent, BPoint(30, 20)},
	                 {B_MOUSE_MOVED, fClose, primary, Action::kContent, fClose - fOrigin},
	                 {B_MOUSE_DOWN, fClose, primary | B_SECONDARY_MOUSE_BUTTON, Action::kContent,
	                     fClose - fOrigin},
	                 {B_MOUSE_UP, fClose, primary, Action::kContent, fClose - fOrigin},
	                 {B_MOUSE_UP, fOutside, 0, Action::kContent, fOutside - fOrigin},
	                 {B_MOUSE_MOVED, fOutside, 0, Action::kNone},
	             });
}

TEST(DecorationTest, OnlyTitledWindowsThatStandAmongOthersHaveAFrame)
{
	struct Case {
		window_look look;
		window_feel feel;
		platform::WindowRole role;
		bool titled;
	};
	using platform::WindowRole;
	const Case cases[] = {
	    {B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, WindowRole::kNormal, true},
	    {B_MODAL_WINDOW_LOOK, B_MODAL_APP_WINDOW_FEEL, WindowRole::kAlert, true},
	    {B_FLOATING_WINDOW_LOOK, B_FLOATING_APP_WINDOW_FEEL, WindowRole::kNormal, true},
	    {B_NO_BORDER_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, WindowRole::kNormal, false},
	    {B_BORDERED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, WindowRole::kNormal, false},
	    {B_NO_BORDER_WINDOW_LOOK, B_FLOATING_ALL_WINDOW_FEEL, WindowRole::kMenu, false},
	    {B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, WindowRole::kStatusIcon, false},
	    // The breaks: titled windows over everything.
	    {B_TITLED_WINDOW_LOOK, B_MODAL_ALL_WINDOW_FEEL, WindowRole::kNormal, false},
	    {B_TITLED_WINDOW_LOOK, B_FLOATING_ALL_WINDOW_FEEL, WindowRole::kNormal, false},
	};
	for (const Case& c : cases) {
		platform::NativeWindowSpec spec;
		spec.look = c.look;
		spec.feel = c.feel;
		spec.role = c.role;
		EXPECT_EQ(Decoration::Titled(spec), c.titled)
		    << "look " << c.look << ", feel " << c.feel << ", role " << static_cast<int>(c.role);
	}
}

} // namespace
