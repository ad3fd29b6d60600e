#include "SettingsText.h"

#include <limits>

namespace {

// The C locale's white space, as strtol() skips it.
bool IsSpace(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

BString IntToString(int value)
{
	BString text;
	text << value;
	return text;
}

int32 ReadNumber(const char* text)
{
	if (text == nullptr)
		return 0;

	const char* c = text;
	while (IsSpace(*c))
		c++;
	bool negative = false;
	if (*c == '+' || *c == '-') {
		negative = *c == '-';
		c++;
	}

	// Counted as a magnitude in 64 bits and stopped at the first step past
	// the range, so that any number of digits is safe.
	constexpr int64 kLimit = static_cast<int64>(std::numeric_limits<int32>::max()) + 1;
	int64 magnitude = 0;
	for (; *c >= '0' && *c <= '9'; c++) {
		if (magnitude <= kLimit)
			magnitude = magnitude * 10 + (*c - '0');
	}

	if (negative)
		return magnitude >= kLimit ? std::numeric_limits<int32>::min()
		                           : static_cast<int32>(-magnitude);
	return magnitude >= kLimit ? std::numeric_limits<int32>::max() : static_cast<int32>(magnitude);
}

BString TimeSummary(int32 hours, int32 minutes, int32 seconds)
{
	BString text;
	text << static_cast<int>(hours) << "h " << static_cast<int>(minutes) << "m "
	     << static_cast<int>(seconds) << "s";
	return text;
}
