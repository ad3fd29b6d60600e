// Text: the system fonts and their metrics, widths, and glyphs drawn in the
// high colour inside the clip.
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Font.h>

#include <interface/Canvas.h>

#include "FontEngine.h"

namespace {

using platform::Canvas;
using platform::Painter;

const rgb_color kWhite = {255, 255, 255, 255};
const rgb_color kRed = {255, 0, 0, 255};

BFont FontOfSize(float size, bool bold = false)
{
	BFont font(be_plain_font);
	font.SetSize(size);
	if (bold)
		font.SetFace(B_BOLD_FACE);
	return font;
}

std::unique_ptr<Canvas> WhiteCanvas(int32 width, int32 height)
{
	auto canvas = Canvas::Create(width, height);
	canvas->GetPainter().FillRect(BRect(0, 0, width - 1, height - 1), kWhite, B_OP_COPY);
	return canvas;
}

// The smallest rectangle holding every pixel that is not white.
BRect InkBounds(const Canvas& canvas)
{
	BRect ink;
	bool any = false;
	for (int32 y = 0; y < canvas.Height(); y++) {
		for (int32 x = 0; x < canvas.Width(); x++) {
			if (canvas.PixelAt(x, y) == kWhite)
				continue;
			BRect pixel(x, y, x, y);
			ink = any ? ink | pixel : pixel;
			any = true;
		}
	}
	return ink;
}

TEST(TextTest, SystemFontsAreLiberationSansAndDejaVuSansMono)
{
	ASSERT_EQ(platform::FontStatus(), B_OK);
	font_family family;
	font_style style;
	be_plain_font->GetFamilyAndStyle(&family, &style);
	EXPECT_STREQ(family, "Liberation Sans");
	EXPECT_STREQ(style, "Regular");
	be_bold_font->GetFamilyAndStyle(&family, &style);
	EXPECT_STREQ(family, "Liberation Sans");
	EXPECT_STREQ(style, "Bold");
	be_fixed_font->GetFamilyAndStyle(&family, &style);
	EXPECT_STREQ(family, "DejaVu Sans Mono");
	EXPECT_TRUE(be_bold_font->IsBold());
	EXPECT_FALSE(be_plain_font->IsBold());
	EXPECT_EQ(be_plain_font->Size(), 10.0f);
	EXPECT_EQ(be_bold_font->Size(), 12.0f);
	EXPECT_EQ(be_fixed_font->Size(), 12.0f);
	EXPECT_EQ(BFont(), *be_plain_font);
}

TEST(TextTest, HeightsAreTheFontsOwn)
{
	struct Case {
		float size;
		float ascent;
		float descent;
	};
	// Liberation Sans: ascender 1854 and descender -434 of 2048 units;
	// scaled, the ascender rounds up and the descender down, and the line
	// height FreeType rounds leaves no leading at these sizes.
	const Case cases[] = {{12, 11, 3}, {16, 15, 4}, {10, 10, 3}};
	for (const Case& c : cases) {
		font_height height;
		FontOfSize(c.size).GetHeight(&height);
		EXPECT_EQ(height.ascent, c.ascent) << c.size;
		EXPECT_EQ(height.descent, c.descent) << c.size;
		EXPECT_EQ(height.leading, 0) << c.size;
	}
}

TEST(TextTest, WidthsGrowWithTheTextAndFollowKerning)
{
	BFont font = FontOfSize(12);
	EXPECT_EQ(font.StringWidth(""), 0);
	EXPECT_EQ(font.StringWidth(nullptr), 0);
	EXPECT_EQ(font.StringWidth("abc", 0), 0);
	float previous = 0;
	const char* text = "Time Remaining: 00:01:30";
	for (int32 length = 1; length <= static_cast<int32>(strlen(text)); length++) {
		float width = font.StringWidth(text, length);
		EXPECT_GT(width, previous) << length;
		previous = width;
	}
	EXPECT_EQ(font.StringWidth(text), previous);
	// The length counts bytes: the rest of the string is not read.
	EXPECT_EQ(font.StringWidth("Time", 2), font.StringWidth("Ti"));

	// "AV" is kerned closer than its letters apart, by a fraction of a
	// pixel that whole-pixel kerning would lose.
	float pair = font.StringWidth("AV");
	float apart = font.StringWidth("A") + font.StringWidth("V");
	EXPECT_LT(pair, apart);
	EXPECT_GT(pair, apart - 2);
	EXPECT_NE(pair, static_cast<float>(static_cast<int32>(pair)));

	EXPECT_GT(FontOfSize(12, true).StringWidth("Settings"), font.StringWidth("Settings"));
	// Widths are the font's own, unhinted: they scale with the size.
	EXPECT_NEAR(FontOfSize(24).StringWidth("Settings"), 2 * font.StringWidth("Settings"), 0.1f);
	EXPECT_EQ(be_fixed_font->StringWidth("iiii"), be_fixed_font->StringWidth("MMMM"));
}

TEST(TextTest, Utf8IsDecodedAndBrokenBytesAreReplaced)
{
	BFont font = FontOfSize(12);
	// "é" takes the width of one letter, not of two bytes' worth of them.
	float accented = font.StringWidth("\xc3\xa9");
	EXPECT_GT(accented, 3);
	EXPECT_LT(accented, font.StringWidth("ee"));
	EXPECT_GT(font.StringWidth("\xe2\x82\xac"), 3); // the euro sign
	// A stray continuation byte, an overlong form and a cut sequence each
	// stand for one replacement character.
	float replacement = font.StringWidth("\xef\xbf\xbd");
	EXPECT_GT(replacement, 0);
	EXPECT_EQ(font.StringWidth("\x80"), replacement);
	EXPECT_EQ(font.StringWidth("\xc0\xaf"), replacement);
	const char cut[] = {'a', '\xe2', '\x82', '\xac'};
	EXPECT_EQ(font.StringWidth(cut, 3), font.StringWidth("a") + 2 * replacement);
	// Control characters take no room.
	EXPECT_EQ(font.StringWidth("a\nb\tc"), font.StringWidth("abc"));
}

TEST(TextTest, GlyphsTakeTheHighColour)
{
	// Large enough that the stems cover whole pixels.
	auto canvas = WhiteCanvas(80, 30);
	float advance =
	    canvas->GetPainter().DrawString("HIM", 3, BPoint(5, 25), FontOfSize(24), kRed, B_OP_COPY);
	EXPECT_EQ(advance, FontOfSize(24).StringWidth("HIM"));
	int32 solid = 0;
	int32 edges = 0;
	for (int32 y = 0; y < 30; y++) {
		for (int32 x = 0; x < 80; x++) {
			rgb_color c = canvas->PixelAt(x, y);
			if (c == kWhite)
				continue;
			// Red over white: full red, with the edges paler by coverage.
			ASSERT_EQ(c.red, 255) << x << "," << y;
			ASSERT_EQ(c.green, c.blue) << x << "," << y;
			if (c == kRed)
				solid++;
			else
				edges++;
		}
	}
	EXPECT_GT(solid, 50);
	EXPECT_GT(edges, 0);
}

TEST(TextTest, InkMatchesTheWidthAndTheHeights)
{
	const char* text = "Hello, Break";
	BFont font = FontOfSize(12);
	auto canvas = WhiteCanvas(120, 30);
	canvas->GetPainter().DrawString(text, static_cast<int32>(strlen(text)), BPoint(10, 20), font,
	    make_color(0, 0, 0), B_OP_COPY);
	BRect ink = InkBounds(*canvas);
	float width = font.StringWidth(text);
	font_height height;
	font.GetHeight(&height);
	EXPECT_GE(ink.left, 10);
	EXPECT_LE(ink.left, 12);
	EXPECT_LE(ink.right, 10 + width + 1);
	EXPECT_GE(ink.right, 10 + width - 3);
	EXPECT_GE(ink.top, 20 - height.ascent);
	EXPECT_LE(ink.top, 20 - 7);
	// Letters sit on row 19, just above the baseline; a comma reaches
	// below it, within the descent.
	EXPECT_GE(ink.bottom, 20);
	EXPECT_LE(ink.bottom, 20 + height.descent - 1);
}

TEST(TextTest, TextNeverLandsOutsideTheClip)
{
	const char* text = "Automatically Shutdown";
	const BRect clips[] = {
	    BRect(20, 5, 60, 14), BRect(0, 0, 200, 11), BRect(33, 0, 33, 40), BRect(0, 30, 199, 39)};
	for (const BRect& clip : clips) {
		auto canvas = WhiteCanvas(200, 40);
		Painter& painter = canvas->GetPainter();
		painter.SetClip(clip);
		painter.DrawString(
		    text, static_cast<int32>(strlen(text)), BPoint(4, 20), FontOfSize(16), kRed, B_OP_COPY);
		int32 inside = 0;
		for (int32 y = 0; y < 40; y++) {
			for (int32 x = 0; x < 200; x++) {
				bool changed = canvas->PixelAt(x, y) != kWhite;
				if (clip.Contains(BPoint(x, y)))
					inside += changed ? 1 : 0;
				else
					ASSERT_FALSE(changed) << x << "," << y << " outside clip " << clip.left;
			}
		}
		if (clip.top < 30)
			EXPECT_GT(inside, 0) << clip.left;
		else
			EXPECT_EQ(inside, 0);
	}
}

TEST(TextTest, AlphaTextBlendsByTheColoursAlpha)
{
	auto opaque = WhiteCanvas(30, 30);
	auto half = WhiteCanvas(30, 30);
	auto clear = WhiteCanvas(30, 30);
	opaque->GetPainter().DrawString("I", 1, BPoint(5, 25), FontOfSize(24), kRed, B_OP_ALPHA);
	half->GetPainter().DrawString(
	    "I", 1, BPoint(5, 25), FontOfSize(24), make_color(255, 0, 0, 128), B_OP_ALPHA);
	clear->GetPainter().DrawString(
	    "I", 1, BPoint(5, 25), FontOfSize(24), make_color(255, 0, 0, 0), B_OP_ALPHA);
	int32 compared = 0;
	for (int32 y = 0; y < 30; y++) {
		for (int32 x = 0; x < 30; x++) {
			EXPECT_EQ(clear->PixelAt(x, y), kWhite);
			if (opaque->PixelAt(x, y) != kRed)
				continue;
			EXPECT_NEAR(half->PixelAt(x, y).green, 127, 1);
			compared++;
		}
	}
	EXPECT_GT(compared, 5);
}

TEST(TextTest, NoFontIsReportedAndDrawsNothing)
{
	platform::FontEngine::Requests requests;
	for (auto& kind : requests)
		kind = {{"NoSuchFamilyAnywhere", "NoSuchFamilyAnywhere"}};
	platform::FontEngine engine(requests);
	EXPECT_EQ(engine.Status(), B_ENTRY_NOT_FOUND);
	std::string message = engine.ErrorMessage();
	EXPECT_NE(message.find("NoSuchFamilyAnywhere"), std::string::npos) << message;
	EXPECT_EQ(message.find('\n'), std::string::npos);
	EXPECT_EQ(engine.StringWidth(platform::FaceKind::kPlain, 12, "abc", 3), 0);
	int32 glyphs = 0;
	engine.LayOut(platform::FaceKind::kBold, 12, "abc", 3, 0, 10,
	    [&](const platform::GlyphImage&, int32, int32) { glyphs++; });
	EXPECT_EQ(glyphs, 0);
}

TEST(TextTest, AMissingBoldFaceBorrowsThePlainOne)
{
	platform::FontEngine::Requests requests;
	requests[static_cast<int>(platform::FaceKind::kPlain)] = {{"DejaVu Sans", "DejaVu Sans"}};
	platform::FontEngine engine(requests);
	ASSERT_EQ(engine.Status(), B_OK);
	EXPECT_EQ(
	    engine.FilePath(platform::FaceKind::kBold), engine.FilePath(platform::FaceKind::kPlain));
	EXPECT_EQ(engine.StringWidth(platform::FaceKind::kBold, 12, "Settings", 8),
	    engine.StringWidth(platform::FaceKind::kPlain, 12, "Settings", 8));
}

TEST(TextTest, ManySizesAndGlyphsStayWithinTheCachesBounds)
{
	platform::FontEngine& engine = platform::FontEngine::Default();
	float reference = engine.StringWidth(platform::FaceKind::kPlain, 12, "Lullaway", 8);
	for (int32 size = 6; size < 6 + 2 * platform::FontEngine::kMaxStrikes; size++)
		engine.StringWidth(platform::FaceKind::kPlain, static_cast<float>(size), "Lullaway", 8);
	// Enough distinct characters to fill a strike's cache more than once.
	std::string text;
	for (uint32 c = 0x4e00; c < 0x4e00 + 2 * platform::FontEngine::kMaxGlyphsPerStrike; c++) {
		text += static_cast<char>(0xe0 | (c >> 12));
		text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
		text += static_cast<char>(0x80 | (c & 0x3f));
	}
	EXPECT_GT(engine.StringWidth(
	              platform::FaceKind::kPlain, 12, text.c_str(), static_cast<int32>(text.size())),
	    0);
	EXPECT_EQ(engine.StringWidth(platform::FaceKind::kPlain, 12, "Lullaway", 8), reference);
}

TEST(TextTest, ThreadsMeasureAndDrawAtOnce)
{
	const char* texts[] = {"Micro Pause", "Rest Break", "Daily Limit", "Time Remaining: 00:00:09"};
	std::vector<float> expected;
	for (const char* text : texts)
		expected.push_back(be_plain_font->StringWidth(text));
	auto reference = WhiteCanvas(200, 20);
	reference->GetPainter().DrawString(texts[3], static_cast<int32>(strlen(texts[3])),
	    BPoint(3, 15), *be_bold_font, kRed, B_OP_COPY);

	constexpr int32 kThreads = 4;
	constexpr int32 kRounds = 50;
	std::vector<int32> faults(kThreads, 0);
	std::vector<std::thread> threads;
	for (int32 t = 0; t < kThreads; t++) {
		threads.emplace_back([&, t] {
			auto canvas = Canvas::Create(200, 20);
			for (int32 round = 0; round < kRounds; round++) {
				BFont font = FontOfSize(static_cast<float>(10 + (round + t) % 6));
				font.StringWidth(texts[round % 3]);
				for (size_t i = 0; i < expected.size(); i++)
					faults[t] += be_plain_font->StringWidth(texts[i]) != expected[i] ? 1 : 0;
				Painter& painter = canvas->GetPainter();
				painter.FillRect(BRect(0, 0, 199, 19), kWhite, B_OP_COPY);
				painter.DrawString(texts[3], static_cast<int32>(strlen(texts[3])), BPoint(3, 15),
				    *be_bold_font, kRed, B_OP_COPY);
				faults[t] += memcmp(canvas->Pixels(), reference->Pixels(), 200 * 20 * 4) != 0;
			}
		});
	}
	for (auto& thread : threads)
		thread.join();
	for (int32 t = 0; t < kThreads; t++)
		EXPECT_EQ(faults[t], 0) << "thread " << t;
}

} // namespace

// Glyphs sit at their pen positions to a quarter of a pixel: text moved by
// a quarter shows other pixels, while the same text at the same place
// shows the same ones; a whole pixel further it is the same picture moved.
TEST(TextTest, GlyphsArePlacedToAQuarterOfAPixel)
{
	auto draw = [](float x) {
		auto canvas = WhiteCanvas(40, 20);
		canvas->GetPainter().DrawString("il", 2, BPoint(x, 15), FontOfSize(12), kRed, B_OP_COPY);
		return std::vector<uint32>(canvas->Pixels(), canvas->Pixels() + 40 * 20);
	};
	std::vector<uint32> at10 = draw(10);
	EXPECT_EQ(draw(10), at10);
	EXPECT_NE(draw(10.25f), at10);
	std::vector<uint32> at11 = draw(11);
	// One pixel to the right: each row shifted by one.
	for (int32 y = 0; y < 20; y++) {
		for (int32 x = 1; x < 40; x++)
			EXPECT_EQ(at11[y * 40 + x], at10[y * 40 + x - 1]) << x << "," << y;
	}
}
