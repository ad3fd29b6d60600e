// The font engine: FreeType faces found through fontconfig, with a cache of
// rendered glyphs per face and size.
//
// One engine serves the process (FontEngine::Default()); it loads its faces
// on first use and, when no font can be found, says so once on stderr and
// reports the failure through Status(). Every call takes the engine's lock,
// because FreeType faces must not be used by two threads at once while
// several window threads draw and measure text.
//
// Layout follows the font's unhinted advances and its unhinted kerning
// (FT_KERNING_UNFITTED), summed in 26.6 fixed point. Each glyph is placed at
// its pen position to a quarter of a pixel: it is rendered at that fraction
// of a pixel (a cached image for each of the four) and blitted at the whole
// pixel below, so letters keep their spacing instead of each snapping to the
// nearest pixel. Glyphs are hinted only vertically, so their shapes agree
// with those widths.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <Font.h>
#include <SupportDefs.h>

namespace platform {

// Kinds of face the engine holds; a BFont picks one by its face and spacing.
enum class FaceKind : uint8 {
	kPlain,
	kBold,
	kFixed,
	kCount,
};

// The anti-aliased coverage of one glyph, 0 ... 255 a pixel, rows of
// `width` bytes. `left` and `top` place it relative to the pen on the
// baseline (top is upwards).
struct GlyphImage {
	int32 left = 0;
	int32 top = 0;
	int32 width = 0;
	int32 rows = 0;
	int32 advance = 0; // 26.6
	uint32 glyphIndex = 0;
	std::vector<uint8> coverage;
};

// Where to find a face: a fontconfig pattern, and the family the match
// must have to count (empty: any scalable font fontconfig offers).
struct FaceRequest {
	std::string pattern;
	std::string requiredFamily;
};

struct FaceMetrics {
	float ascent = 0;
	float descent = 0;
	float leading = 0;
};

class FontEngine {
public:
	// The candidates for each kind, tried in order.
	using Requests = std::array<std::vector<FaceRequest>, static_cast<size_t>(FaceKind::kCount)>;

	// The process's engine, with Liberation Sans (Regular and Bold) and
	// DejaVu Sans Mono first, DejaVu Sans and fontconfig's sans-serif and
	// monospace after them.
	static FontEngine& Default();

	// An engine of its own (tests); loads on first use like the default.
	explicit FontEngine(const Requests& requests);
	~FontEngine();
	FontEngine(const FontEngine&) = delete;
	FontEngine& operator=(const FontEngine&) = delete;

	// B_OK once the plain face is loaded; B_ENTRY_NOT_FOUND when no font
	// could be found. Loads the faces if that has not happened yet.
	status_t Status();
	// The line that was printed when loading failed ("" on success).
	std::string ErrorMessage();
	// The family and style of the face a kind maps to ("" when none).
	void GetFamilyAndStyle(FaceKind kind, std::string* family, std::string* style);
	// The file of the face a kind maps to.
	std::string FilePath(FaceKind kind);

	FaceMetrics Metrics(FaceKind kind, float size);
	// The advance of `length` bytes of UTF-8 text, in pixels.
	float StringWidth(FaceKind kind, float size, const char* text, int32 length);

	// Calls visit(const GlyphImage&, int32 x, int32 y) for each visible glyph
	// of the text laid out from `x` (pixels, fractional) on the baseline `y`,
	// with (x, y) the glyph image's left-top pixel; returns the advance in
	// pixels. The lock is held throughout, so the images stay valid for the
	// visitor's whole call.
	template <typename Visitor>
	float LayOut(FaceKind kind, float size, const char* text, int32 length, float x, int32 y,
	    Visitor&& visit);

	// Named bounds of the caches.
	static constexpr int32 kMaxStrikes = 24;
	static constexpr int32 kMaxGlyphsPerStrike = 2048;
	static constexpr int32 kMaxKerningPairs = 8192;
	// Positions a glyph can take within one pixel.
	static constexpr int32 kSubpixelSteps = 4;
	// Sizes are clamped to this range (pixels).
	static constexpr float kMinSize = 1.0f;
	static constexpr float kMaxSize = 512.0f;

	struct Strike;

private:
	struct Face;

	void _LoadOnce();
	void _Load();
	Strike* _Strike(FaceKind kind, float size);
	// The glyph's image rendered `phase` quarters of a pixel to the right
	// (its advance and index are the same for every phase).
	const GlyphImage* _Glyph(Strike& strike, uint32 codePoint, int32 phase = 0);
	int32 _Kerning(Strike& strike, uint32 left, uint32 right);

	// Decodes one UTF-8 character from [*text, end), advancing *text;
	// malformed input gives U+FFFD and moves on by one byte.
	static uint32 _NextCodePoint(const char** text, const char* end);
	static bool _IsInvisible(uint32 codePoint);

	std::mutex fLock;
	std::once_flag fLoaded;
	Requests fRequests;
	void* fLibrary = nullptr; // FT_Library
	std::unique_ptr<Face> fFaces[static_cast<int>(FaceKind::kCount)];
	std::vector<std::unique_ptr<Strike>> fStrikes;
	uint64 fStrikeClock = 0;
	status_t fStatus = B_NO_INIT;
	std::string fError;
};

// The FaceKind a BFont draws with.
FaceKind FaceKindOf(const BFont& font);

template <typename Visitor>
float FontEngine::LayOut(
    FaceKind kind, float size, const char* text, int32 length, float x, int32 y, Visitor&& visit)
{
	_LoadOnce();
	if (text == nullptr || length <= 0)
		return 0;
	std::lock_guard<std::mutex> lock(fLock);
	Strike* strike = _Strike(kind, size);
	if (strike == nullptr)
		return 0;
	const char* end = text;
	while (end - text < length && *end != '\0')
		end++;
	int64 origin = static_cast<int64>(x * 64.0f + (x >= 0 ? 0.5f : -0.5f));
	int64 pen = 0;
	uint32 previous = 0;
	for (const char* p = text; p < end;) {
		uint32 codePoint = _NextCodePoint(&p, end);
		if (_IsInvisible(codePoint))
			continue;
		const GlyphImage* glyph = _Glyph(*strike, codePoint);
		if (glyph == nullptr)
			continue;
		if (previous != 0)
			pen += _Kerning(*strike, previous, glyph->glyphIndex);
		if (glyph->width > 0 && glyph->rows > 0) {
			// The pen in quarter pixels, rounded: the whole pixel and the
			// quarter within it.
			constexpr int64 kStep = 64 / kSubpixelSteps;
			int64 quarters = (origin + pen + kStep / 2) >> 4;
			int64 left = quarters >> 2;
			int32 phase = static_cast<int32>(quarters & (kSubpixelSteps - 1));
			const GlyphImage* image = phase == 0 ? glyph : _Glyph(*strike, codePoint, phase);
			if (image != nullptr && image->width > 0 && image->rows > 0)
				visit(*image, static_cast<int32>(left) + image->left, y - image->top);
		}
		pen += glyph->advance;
		previous = glyph->glyphIndex;
	}
	return static_cast<float>(pen) / 64.0f;
}

} // namespace platform
