// The numbers of the time fields: shown with IntToString, read back like
// strtol() with base 10 and clamped to the signed 32-bit range.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <string>

#include <SettingsText.h>

#include "Seed.h"

namespace {

// What the C library makes of the text, clamped to 32 bits.
int32 Reference(const std::string& text)
{
	errno = 0;
	long long value = std::strtoll(text.c_str(), nullptr, 10);
	if (value > INT32_MAX)
		return INT32_MAX;
	if (value < INT32_MIN)
		return INT32_MIN;
	return static_cast<int32>(value);
}

} // namespace

TEST(SettingsText, IntToStringIsPlainDecimal)
{
	const std::pair<int, const char*> cases[] = {
	    {0, "0"},
	    {7, "7"},
	    {10, "10"},
	    {-5, "-5"},
	    {90, "90"},
	    {INT32_MAX, "2147483647"},
	    {INT32_MIN, "-2147483648"},
	};
	for (const auto& [value, text] : cases)
		EXPECT_EQ(IntToString(value), text) << value;
}

TEST(SettingsText, ReadNumberReadsLikeStrtolAndClampsTo32Bits)
{
	const std::pair<const char*, int32> cases[] = {
	    {"12abc", 12},
	    {" 7", 7},
	    {"\t\n\v\f\r 8", 8},
	    {"+4", 4},
	    {"-3", -3},
	    {"0x1F", 0},
	    {"", 0},
	    {"abc", 0},
	    {"+", 0},
	    {"-", 0},
	    {"- 5", 0},
	    {"+-5", 0},
	    {"5 6", 5},
	    {"007", 7},
	    {"-0", 0},
	    {"99999999999", INT32_MAX},
	    {"-99999999999", INT32_MIN},
	    {"2147483647", INT32_MAX},
	    {"2147483648", INT32_MAX},
	    {"-2147483648", INT32_MIN},
	    {"-2147483649", INT32_MIN},
	    {"000000000000000000000000000042", 42},
	    {"123456789012345678901234567890", INT32_MAX},
	};
	for (const auto& [text, value] : cases)
		EXPECT_EQ(ReadNumber(text), value) << '"' << text << '"';
	EXPECT_EQ(ReadNumber(nullptr), 0);
}

// Random texts from an alphabet that matters to the reading (white space,
// signs, digits, the letters of a hexadecimal prefix) agree with strtoll().
TEST(SettingsText, ReadNumberAgreesWithTheCLibraryOnRandomTexts)
{
	const uint64 seed = testsupport::RandomSeed();
	SCOPED_TRACE(testsupport::SeedNote(seed));
	std::mt19937 random(static_cast<uint32>(seed));
	const std::string alphabet = " \t+-0123456789999xXaF.";
	std::uniform_int_distribution<size_t> length(0, 24);
	std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
	for (int run = 0; run < 20000; run++) {
		std::string text;
		for (size_t i = length(random); i > 0; i--)
			text += alphabet[pick(random)];
		ASSERT_EQ(ReadNumber(text.c_str()), Reference(text)) << '"' << text << '"';
	}
}

TEST(SettingsText, TimeSummaryShowsThePartsAsTheyAre)
{
	EXPECT_EQ(TimeSummary(0, 10, 0), "0h 10m 0s");
	EXPECT_EQ(TimeSummary(1, 0, 30), "1h 0m 30s");
	EXPECT_EQ(TimeSummary(0, 90, -5), "0h 90m -5s");
	EXPECT_EQ(TimeSummary(INT32_MIN, 0, INT32_MAX), "-2147483648h 0m 2147483647s");
}
