/*
 * Picks the whole number of device pixels that one program unit covers, and converts rectangles,
 * points and extents between units and pixels. The first usable setting decides the factor, with 1
 * as the fallback. The conversions take the factor from their caller, and at 1 or less they return
 * their input unrounded.
 */
#include <interface/DisplayScale.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <interface/Backend.h>

namespace platform {

namespace {

// A whole number from 1 up, or 0 when `text` is not one.
int32 WholeNumber(const char* text)
{
	if (text == nullptr || *text == '\0')
		return 0;
	errno = 0;
	char* end = nullptr;
	long value = std::strtol(text, &end, 10);
	// Trailing characters reject the whole text, so "2x" and "1.5" give 0.
	if (errno != 0 || end == text || *end != '\0' || value < 1)
		return 0;
	return static_cast<int32>(std::min<long>(value, 1000));
}

// Halves go up on both sides of zero: -1.5 gives -1, where std::round would give -2.
float Round(float value)
{
	return std::floor(value + 0.5f);
}

} // namespace

double XftDpi(const char* resources)
{
	if (resources == nullptr)
		return 0;
	// One resource a line: "Xft.dpi:\t192".
	const char* line = resources;
	while (*line != '\0') {
		const char* end = std::strchr(line, '\n');
		size_t length = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
		static constexpr char kName[] = "Xft.dpi:";
		if (length > sizeof(kName) - 1 && std::strncmp(line, kName, sizeof(kName) - 1) == 0) {
			// The zeroed copy ends the value at its own line; strtod skips newlines and could
			// otherwise read a number from the next one.
			char value[32] = {};
			size_t count = std::min(length - (sizeof(kName) - 1), sizeof(value) - 1);
			std::memcpy(value, line + sizeof(kName) - 1, count);
			char* stop = nullptr;
			double dpi = std::strtod(value, &stop);
			if (stop != value && std::isfinite(dpi) && dpi > 0)
				return dpi;
		}
		if (end == nullptr)
			break;
		line = end + 1;
	}
	return 0;
}

int32 ScaleFromDpi(double dpi)
{
	if (dpi >= 240)
		return 3;
	if (dpi >= 144)
		return 2;
	return 1;
}

int32 ScaleFromSettings(const char* platformScale, const char* gdkScale, const char* resources)
{
	int32 chosen = WholeNumber(platformScale);
	// A value above kMaxScale is passed over here, while gdkScale below is lowered to the limit.
	if (chosen >= 1 && chosen <= kMaxScale)
		return chosen;
	chosen = WholeNumber(gdkScale);
	if (chosen >= 1)
		return std::min(chosen, kMaxScale);
	double dpi = XftDpi(resources);
	return dpi > 0 ? ScaleFromDpi(dpi) : 1;
}

int32 ScaleFromEnvironment()
{
	return ScaleFromSettings(std::getenv("BPLATFORM_SCALE"), nullptr, nullptr);
}

BRect ToDevice(BRect rect, int32 factor)
{
	if (factor <= 1)
		return rect;
	float f = static_cast<float>(factor);
	// Right and bottom name the last pixel covered: at factor 2, units 10 to 19 become pixels 20
	// to 39.
	return BRect(Round(rect.left) * f, Round(rect.top) * f, Round(rect.right) * f + f - 1,
	    Round(rect.bottom) * f + f - 1);
}

BRect FromDevice(BRect rect, int32 factor)
{
	if (factor <= 1)
		return rect;
	float f = static_cast<float>(factor);
	return BRect(std::floor(Round(rect.left) / f), std::floor(Round(rect.top) / f),
	    std::floor(Round(rect.right) / f), std::floor(Round(rect.bottom) / f));
}

BPoint ToDevice(BPoint point, int32 factor)
{
	if (factor <= 1)
		return point;
	float f = static_cast<float>(factor);
	return BPoint(Round(point.x) * f, Round(point.y) * f);
}

BPoint FromDevice(BPoint point, int32 factor)
{
	if (factor <= 1)
		return point;
	float f = static_cast<float>(factor);
	// Floor keeps pixel -1 in unit -1 at factor 2; truncation would put it in unit 0.
	return BPoint(std::floor(point.x / f), std::floor(point.y / f));
}

float ExtentToDevice(float extent, int32 factor)
{
	if (factor <= 1)
		return extent;
	// An extent is one less than the count it spans: at factor 2, 9 means 10 units, so 20 pixels
	// and extent 19.
	return (Round(extent) + 1) * static_cast<float>(factor) - 1;
}

float ExtentFromDevice(float extent, int32 factor)
{
	if (factor <= 1)
		return extent;
	return std::max(0.0f, Round((Round(extent) + 1) / static_cast<float>(factor)) - 1);
}

BRect ScreenFrameInUnits()
{
	Backend& backend = CurrentBackend();
	return FromDevice(backend.ScreenFrame(), backend.ScaleFactor());
}

} // namespace platform
