// FreeType faces found through fontconfig, and the glyph cache.
#include "FontEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_OUTLINE_H

namespace platform {

// One font file opened for a kind. A kind that found no font of its own gets a copy of the plain
// entry with the same FT_Face, so `owner` decides which entry closes it.
struct FontEngine::Face {
	FT_Face face = nullptr;
	std::string path;
	std::string family;
	std::string style;
	bool owner = false; // another kind may share this face
};

// Everything cached for one kind at one size. `glyphs` owns the images and `ascii` holds plain
// pointers into it, so the two must be emptied together. `ftSize` has no destructor behind it: it
// is released by hand on eviction, or by FreeType along with its face.
struct FontEngine::Strike {
	FaceKind kind = FaceKind::kPlain;
	FT_F26Dot6 size = 0;
	FT_Face face = nullptr;
	FT_Size ftSize = nullptr;
	FaceMetrics metrics;
	uint64 lastUse = 0;
	const GlyphImage* ascii[128][kSubpixelSteps] = {};
	std::unordered_map<uint32, std::unique_ptr<GlyphImage>> glyphs;
	std::unordered_map<uint64, int32> kerning;
};

namespace {

constexpr uint32 kReplacementCharacter = 0xfffd;

// The order within each list is the order of preference, since _Load() stops at the first
// candidate that opens. An empty family in the last entry accepts whatever fontconfig offers.
FontEngine::Requests DefaultRequests()
{
	FontEngine::Requests requests;
	// Liberation Sans has the metrics of the classic Helvetica-class sans
	// the program's frames were laid out for; DejaVu Sans is wider, so it
	// is only the fallback.
	requests[static_cast<int>(FaceKind::kPlain)] = {
	    {"Liberation Sans:style=Regular", "Liberation Sans"},
	    {"DejaVu Sans:style=Book", "DejaVu Sans"}, {"sans-serif", ""}};
	requests[static_cast<int>(FaceKind::kBold)] = {
	    {"Liberation Sans:style=Bold", "Liberation Sans"},
	    {"DejaVu Sans:style=Bold", "DejaVu Sans"}, {"sans-serif:bold", ""}};
	requests[static_cast<int>(FaceKind::kFixed)] = {
	    {"DejaVu Sans Mono:style=Book", "DejaVu Sans Mono"}, {"monospace", ""}};
	return requests;
}

// Asks fontconfig for the best match of a pattern; false when it has none
// or the match is not of the required family.
bool MatchFont(const FaceRequest& request, std::string* path, int* index)
{
	FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(request.pattern.c_str()));
	if (pattern == nullptr)
		return false;
	// Both substitutions have to run before FcFontMatch(), which expects a pattern completed by
	// the configuration's rules and the defaults.
	FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
	FcDefaultSubstitute(pattern);
	FcResult result = FcResultNoMatch;
	FcPattern* match = FcFontMatch(nullptr, pattern, &result);
	FcPatternDestroy(pattern);
	if (match == nullptr)
		return false;
	bool found = false;
	// Both strings belong to `match`, so the path is copied out before the pattern is destroyed.
	FcChar8* file = nullptr;
	FcChar8* family = nullptr;
	int faceIndex = 0;
	if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
		if (FcPatternGetInteger(match, FC_INDEX, 0, &faceIndex) != FcResultMatch)
			faceIndex = 0;
		// fontconfig answers with its nearest font even when the wanted one is not installed.
		// Comparing the family keeps such a substitute from ending the search before the later
		// candidates are tried.
		found = request.requiredFamily.empty() ||
		        (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
		            family != nullptr &&
		            request.requiredFamily == reinterpret_cast<const char*>(family));
		if (found) {
			*path = reinterpret_cast<const char*>(file);
			*index = faceIndex;
		}
	}
	FcPatternDestroy(match);
	return found;
}

// Converts pixels to FreeType's 26.6 format, clamping first. Rounding gives nearly equal sizes one
// strike: 10.3 becomes 659 (659.2 rounded), and so does 10.295 (658.88).
FT_F26Dot6 ToFixed(float size)
{
	size = std::clamp(size, FontEngine::kMinSize, FontEngine::kMaxSize);
	return static_cast<FT_F26Dot6>(std::lround(size * 64.0f));
}

} // namespace

// Fixed spacing is tested first and wins over bold: there is no bold fixed kind, so a bold fixed
// font draws with the regular fixed face.
FaceKind FaceKindOf(const BFont& font)
{
	if (font.IsFixed())
		return FaceKind::kFixed;
	return font.IsBold() ? FaceKind::kBold : FaceKind::kPlain;
}

// The engine is never deleted, so it can still be used while other static objects are destroyed at
// exit. Creating it loads no fonts; that waits for the first query.
FontEngine& FontEngine::Default()
{
	static FontEngine* sEngine = new FontEngine(DefaultRequests());
	return *sEngine;
}

FontEngine::FontEngine(const Requests& requests) : fRequests(requests) {}

// Faces are closed before the library they came from. FT_Done_Face() also frees the sizes made for
// the strikes, and skipping borrowed entries avoids closing one face twice.
FontEngine::~FontEngine()
{
	fStrikes.clear();
	for (auto& face : fFaces) {
		if (face != nullptr && face->owner)
			FT_Done_Face(face->face);
	}
	if (fLibrary != nullptr)
		FT_Done_FreeType(static_cast<FT_Library>(fLibrary));
}

status_t FontEngine::Status()
{
	_LoadOnce();
	return fStatus;
}

std::string FontEngine::ErrorMessage()
{
	_LoadOnce();
	return fError;
}

// Reads without the lock, as fFaces does not change once _LoadOnce() has returned. Either pointer
// may be null, and a borrowed kind reports the plain face's names.
void FontEngine::GetFamilyAndStyle(FaceKind kind, std::string* family, std::string* style)
{
	_LoadOnce();
	const Face* face = fFaces[static_cast<int>(kind)].get();
	if (family != nullptr)
		*family = face != nullptr ? face->family : std::string();
	if (style != nullptr)
		*style = face != nullptr ? face->style : std::string();
}

std::string FontEngine::FilePath(FaceKind kind)
{
	_LoadOnce();
	const Face* face = fFaces[static_cast<int>(kind)].get();
	return face != nullptr ? face->path : std::string();
}

// Takes fLock itself, so callers must call this before locking: the mutex is not recursive, and a
// first call made with it held would deadlock. Later calls return at once, and a failed load is
// not tried again.
void FontEngine::_LoadOnce()
{
	std::call_once(fLoaded, [this] {
		std::lock_guard<std::mutex> lock(fLock);
		_Load();
		if (fStatus != B_OK) {
			fprintf(stderr, "%s\n", fError.c_str());
			fflush(stderr);
		}
	});
}

// Loads each kind's first candidate that fontconfig finds and FreeType
// opens as a scalable face. A kind without one borrows the plain face;
// without a plain face there is no text at all.
void FontEngine::_Load()
{
	FT_Library library = nullptr;
	if (!FcInit() || FT_Init_FreeType(&library) != 0) {
		fStatus = B_ERROR;
		fError = "bplatform: cannot start fontconfig and FreeType; text will not be drawn";
		return;
	}
	fLibrary = library;
	// The interpreter that hints only across the baseline: horizontal
	// strokes land on whole pixels, while glyphs keep the unhinted widths
	// that layout uses, so letters are evenly spaced and never collide.
	FT_UInt interpreter = TT_INTERPRETER_VERSION_40;
	// Set before any face is opened. The result is ignored, so loading goes on even if FreeType
	// refuses the property.
	FT_Property_Set(library, "truetype", "interpreter-version", &interpreter);
	for (int kind = 0; kind < static_cast<int>(FaceKind::kCount); kind++) {
		for (const FaceRequest& request : fRequests[kind]) {
			std::string path;
			int index = 0;
			FT_Face face = nullptr;
			if (!MatchFont(request, &path, &index))
				continue;
			if (FT_New_Face(library, path.c_str(), index, &face) != 0)
				continue;
			// Strikes ask for arbitrary sizes, which a bitmap-only font cannot provide.
			if (!FT_IS_SCALABLE(face)) {
				FT_Done_Face(face);
				continue;
			}
			auto entry = std::make_unique<Face>();
			entry->face = face;
			entry->path = path;
			entry->family = face->family_name != nullptr ? face->family_name : "";
			entry->style = face->style_name != nullptr ? face->style_name : "";
			entry->owner = true;
			fFaces[kind] = std::move(entry);
			break;
		}
	}
	Face* plain = fFaces[static_cast<int>(FaceKind::kPlain)].get();
	if (plain == nullptr) {
		std::string wanted;
		for (const FaceRequest& request : fRequests[static_cast<int>(FaceKind::kPlain)])
			wanted += (wanted.empty() ? "\"" : ", \"") + request.pattern + "\"";
		fStatus = B_ENTRY_NOT_FOUND;
		fError = "bplatform: no font found through fontconfig (tried " + wanted +
		         "); install fonts-liberation2 or fonts-dejavu-core; text will not be drawn";
		return;
	}
	for (auto& face : fFaces) {
		if (face == nullptr) {
			// Copies the FT_Face pointer and names, not the face itself. Strikes are still kept
			// apart, because they are looked up by kind as well as size.
			face = std::make_unique<Face>(*plain);
			face->owner = false;
		}
	}
	fStatus = B_OK;
}

// Finds or creates the strike and makes its size the active one on the face. The caller must hold
// fLock. Strikes are held by pointer, so a result stays in place when the vector grows, until that
// strike is evicted.
FontEngine::Strike* FontEngine::_Strike(FaceKind kind, float size)
{
	Face* face = fFaces[static_cast<int>(kind)].get();
	if (face == nullptr)
		return nullptr;
	FT_F26Dot6 fixed = ToFixed(size);
	fStrikeClock++;
	for (auto& strike : fStrikes) {
		if (strike->kind == kind && strike->size == fixed) {
			strike->lastUse = fStrikeClock;
			// Strikes of one face share its FT_Face, and glyphs load at whichever size is active.
			// Without this, a cached strike could be filled with glyphs of the size used last.
			FT_Activate_Size(strike->ftSize);
			return strike.get();
		}
	}
	if (static_cast<int32>(fStrikes.size()) >= kMaxStrikes) {
		// The clock rises with each lookup, so the smallest `lastUse` marks the strike unused for
		// longest.
		auto oldest = std::min_element(fStrikes.begin(), fStrikes.end(),
		    [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; });
		FT_Done_Size((*oldest)->ftSize);
		fStrikes.erase(oldest);
	}
	auto strike = std::make_unique<Strike>();
	strike->kind = kind;
	strike->size = fixed;
	strike->face = face->face;
	strike->lastUse = fStrikeClock;
	if (FT_New_Size(face->face, &strike->ftSize) != 0)
		return nullptr;
	FT_Activate_Size(strike->ftSize);
	// A width of 0 means the same as the height, and at 72 dpi a point is a pixel, so `fixed` is
	// the size in pixels.
	if (FT_Set_Char_Size(face->face, 0, fixed, 72, 72) != 0) {
		FT_Done_Size(strike->ftSize);
		return nullptr;
	}
	// Ascender rounded up and descender down, as FreeType scales them;
	// the leading is what the line height adds beyond the two.
	const FT_Size_Metrics& m = face->face->size->metrics;
	// Adding 63 before the shift rounds up to whole pixels: an ascender of 580 gives 643 >> 6 =
	// 10, and a descender of -136 gives 199 >> 6 = 3. The gap is rounded to nearest instead, so 20
	// gives 0.
	strike->metrics.ascent = static_cast<float>((m.ascender + 63) >> 6);
	strike->metrics.descent = static_cast<float>((-m.descender + 63) >> 6);
	FT_Pos gap = m.height - (m.ascender - m.descender);
	strike->metrics.leading = gap > 0 ? static_cast<float>((gap + 32) >> 6) : 0.0f;
	fStrikes.push_back(std::move(strike));
	return fStrikes.back().get();
}

// Looks in the ASCII table, then the map, and otherwise renders and stores the glyph. The strike's
// size must be active, as _Strike() leaves it.
const GlyphImage* FontEngine::_Glyph(Strike& strike, uint32 codePoint, int32 phase)
{
	// The mask keeps the phase within 0 to 3 and relies on kSubpixelSteps being a power of two.
	phase &= kSubpixelSteps - 1;
	if (codePoint < 128 && strike.ascii[codePoint][phase] != nullptr)
		return strike.ascii[codePoint][phase];
	// Code points end at 0x10ffff: the phase goes above them.
	uint32 key = codePoint | static_cast<uint32>(phase) << 24;
	// For example, U+0041 at phase 2 has the key 0x02000041.
	auto found = strike.glyphs.find(key);
	if (found != strike.glyphs.end())
		return found->second.get();
	if (static_cast<int32>(strike.glyphs.size()) >= kMaxGlyphsPerStrike) {
		// The table's pointers lead into the map, so they are reset before the images go.
		for (auto& phases : strike.ascii)
			std::fill(std::begin(phases), std::end(phases), nullptr);
		strike.glyphs.clear();
	}

	FT_Face face = strike.face;
	FT_UInt index = FT_Get_Char_Index(face, codePoint);
	// Index 0 means the font lacks the character. If it lacks U+FFFD too, the index stays 0 and
	// the font's own missing-glyph shape is drawn.
	if (index == 0 && codePoint != kReplacementCharacter)
		index = FT_Get_Char_Index(face, kReplacementCharacter);
	auto glyph = std::make_unique<GlyphImage>();
	glyph->glyphIndex = index;
	// A glyph that fails to load or render is still cached, as an empty image with no advance, so
	// it is not attempted again on each use.
	bool loaded = FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0;
	// Shifted right by the phase before it becomes pixels.
	if (loaded && phase != 0 && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
		FT_Outline_Translate(&face->glyph->outline, phase * (64 / kSubpixelSteps), 0);
	if (loaded && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
		FT_GlyphSlot slot = face->glyph;
		const FT_Bitmap& bitmap = slot->bitmap;
		// The unhinted advance, 16.16 turned into 26.6: widths then scale
		// with the size and add up with the unfitted kerning.
		glyph->advance = static_cast<int32>((slot->linearHoriAdvance + 512) >> 10);
		// A glyph without pixels, such as a space, keeps its advance but has zero width and rows,
		// which LayOut() takes as nothing to visit.
		if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.buffer != nullptr) {
			glyph->left = slot->bitmap_left;
			glyph->top = slot->bitmap_top;
			glyph->width = static_cast<int32>(bitmap.width);
			glyph->rows = static_cast<int32>(bitmap.rows);
			// The pixels are copied because the face has a single glyph slot, which the next load
			// overwrites.
			glyph->coverage.resize(static_cast<size_t>(glyph->width) * glyph->rows);
			// The pitch may be larger than the width, or negative for a
			// bitmap stored bottom-up.
			for (int32 row = 0; row < glyph->rows; row++) {
				// With three rows and a pitch of -8, row 0 is read 16 bytes in, so the copy always
				// runs top-down and tightly packed.
				const uint8* source =
				    bitmap.pitch >= 0
				        ? bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch
				        : bitmap.buffer +
				              static_cast<ptrdiff_t>(glyph->rows - 1 - row) * -bitmap.pitch;
				memcpy(glyph->coverage.data() + static_cast<size_t>(row) * glyph->width, source,
				    static_cast<size_t>(glyph->width));
			}
		}
	}
	const GlyphImage* result = glyph.get();
	strike.glyphs.emplace(key, std::move(glyph));
	if (codePoint < 128)
		strike.ascii[codePoint][phase] = result;
	return result;
}

// Takes glyph indices, not code points, and returns a 26.6 distance. Kerning scales with the size,
// hence a cache in each strike. A failed query counts as 0 and is cached as well.
int32 FontEngine::_Kerning(Strike& strike, uint32 left, uint32 right)
{
	if (!FT_HAS_KERNING(strike.face))
		return 0;
	uint64 key = static_cast<uint64>(left) << 32 | right;
	auto found = strike.kerning.find(key);
	if (found != strike.kerning.end())
		return found->second;
	FT_Vector delta{0, 0};
	if (FT_Get_Kerning(strike.face, left, right, FT_KERNING_UNFITTED, &delta) != 0)
		delta.x = 0;
	if (static_cast<int32>(strike.kerning.size()) >= kMaxKerningPairs)
		strike.kerning.clear();
	strike.kerning.emplace(key, static_cast<int32>(delta.x));
	return static_cast<int32>(delta.x);
}

FaceMetrics FontEngine::Metrics(FaceKind kind, float size)
{
	_LoadOnce();
	std::lock_guard<std::mutex> lock(fLock);
	Strike* strike = _Strike(kind, size);
	return strike != nullptr ? strike->metrics : FaceMetrics{};
}

// Runs the same layout as drawing with a visitor that does nothing, so measured and drawn advances
// agree. Glyphs are rendered into the cache on the way.
float FontEngine::StringWidth(FaceKind kind, float size, const char* text, int32 length)
{
	return LayOut(kind, size, text, length, 0, 0, [](const GlyphImage&, int32, int32) {});
}

// The caller must ensure *text is before `end`, since the first byte is read unchecked. Each path
// advances at least one byte, which is what ends LayOut()'s loop.
uint32 FontEngine::_NextCodePoint(const char** text, const char* end)
{
	const auto* p = reinterpret_cast<const uint8*>(*text);
	const auto* stop = reinterpret_cast<const uint8*>(end);
	uint8 lead = *p;
	if (lead < 0x80) {
		*text += 1;
		return lead;
	}
	int32 extra = 0;
	uint32 codePoint = 0;
	// The smallest value that needs this many bytes. C0 80 decodes to 0, below 0x80, so it is
	// refused as overlong; being complete in form, it is consumed whole.
	uint32 minimum = 0;
	if ((lead & 0xe0) == 0xc0) {
		extra = 1;
		codePoint = lead & 0x1f;
		minimum = 0x80;
	} else if ((lead & 0xf0) == 0xe0) {
		extra = 2;
		codePoint = lead & 0x0f;
		minimum = 0x800;
	} else if ((lead & 0xf8) == 0xf0) {
		extra = 3;
		codePoint = lead & 0x07;
		minimum = 0x10000;
	} else {
		*text += 1;
		return kReplacementCharacter;
	}
	// The sequence needs `extra` bytes after the lead: a three-byte lead with two bytes left gives
	// 2 <= 2 and is cut off.
	if (stop - p <= extra) {
		*text += 1;
		return kReplacementCharacter;
	}
	for (int32 i = 1; i <= extra; i++) {
		// Only the lead is skipped, so the byte that broke the sequence is decoded afresh: E2 41
		// 42 gives U+FFFD, then A and B.
		if ((p[i] & 0xc0) != 0x80) {
			*text += 1;
			return kReplacementCharacter;
		}
		// Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20ac.
		codePoint = codePoint << 6 | (p[i] & 0x3f);
	}
	*text += 1 + extra;
	// Overlong forms, surrogates and values beyond Unicode are not text.
	if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
		return kReplacementCharacter;
	return codePoint;
}

// Control characters, tab and newline among them. LayOut() skips them without moving the pen, and
// still kerns the glyphs on either side as neighbours.
bool FontEngine::_IsInvisible(uint32 codePoint)
{
	return codePoint < 0x20 || codePoint == 0x7f || (codePoint >= 0x80 && codePoint < 0xa0);
}

} // namespace platform

#if defined(__SANITIZE_ADDRESS__)
#define LW_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test is nested because a compiler without __has_feature could not parse it in the
// same condition as the `defined` check.
#define LW_LEAK_CHECKED 1
#endif
#endif
#if defined(LW_LEAK_CHECKED)
// fontconfig 2.14 loses a few hundred bytes once, while it parses its
// configuration; the leak checker is told so that it reports ours only.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
	// The leak checker finds this function by its name, hence the C linkage and default
	// visibility. The pattern covers leaks whose stack passes through that library.
	return "leak:libfontconfig.so\n";
}
#endif
