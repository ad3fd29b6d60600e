// Any text as typed into one of the settings window's number fields:
// ReadNumber() must read it as strtol() does with base 10, clamped to the
// signed 32-bit range, and the number it gives must print and read back
// unchanged.
#include <stdint.h>

#include <climits>
#include <cstdlib>
#include <string>

#include <SettingsText.h>

#include "FuzzCheck.h"

namespace {

int32 Expected(const char* text)
{
	long value = strtol(text, nullptr, 10);
	if (value > INT32_MAX)
		return INT32_MAX;
	if (value < INT32_MIN)
		return INT32_MIN;
	return static_cast<int32>(value);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	FUZZ_CHECK(ReadNumber(nullptr) == 0);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	// A field's text ends at its first NUL, as a C string does.
	std::string text(reinterpret_cast<const char*>(data), size);
	int32 value = ReadNumber(text.c_str());
	FUZZ_CHECK(value == Expected(text.c_str()));

	BString shown = IntToString(value);
	FUZZ_CHECK(std::string(shown.String()) == std::to_string(value));
	FUZZ_CHECK(ReadNumber(shown.String()) == value);
	return 0;
}
