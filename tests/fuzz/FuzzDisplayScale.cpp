// Any bytes as the settings that choose the display's scale: BPLATFORM_SCALE
// and GDK_SCALE from the environment, and the X server's resource database
// (RESOURCE_MANAGER, where Xft.dpi is), as another client may have set it.
//
// The scale is always one the windows can draw at, a whole BPLATFORM_SCALE
// from 1 to the largest is taken as it is, the dpi read is a positive
// number or none, and lines before Xft.dpi that are not it change nothing.
#include <stdint.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <interface/DisplayScale.h>

#include "FuzzCheck.h"

namespace {

// A string in a buffer of exactly its size, so that a read past its end is
// caught; null when the input says the variable is not set.
struct Setting {
	explicit Setting(const std::string& text, bool set) : bytes(text.begin(), text.end())
	{
		bytes.push_back('\0');
		if (!set)
			bytes.clear();
	}
	const char* Get() const { return bytes.empty() ? nullptr : bytes.data(); }
	std::vector<char> bytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FuzzedDataProvider provider(data, size);
	bool platformSet = provider.ConsumeBool();
	bool gdkSet = provider.ConsumeBool();
	Setting platformScale(provider.ConsumeRandomLengthString(12), platformSet);
	Setting gdkScale(provider.ConsumeRandomLengthString(12), gdkSet);
	std::string before = provider.ConsumeRandomLengthString(64);
	Setting resources(provider.ConsumeRemainingBytesAsString(), true);

	int32 scale = platform::ScaleFromSettings(platformScale.Get(), gdkScale.Get(), resources.Get());
	FUZZ_CHECK(scale >= 1 && scale <= platform::kMaxScale);
	const char* chosen = platformScale.Get();
	if (chosen != nullptr && chosen[0] >= '1' && chosen[0] <= '0' + platform::kMaxScale &&
	    chosen[1] == '\0')
		FUZZ_CHECK(scale == chosen[0] - '0');

	double dpi = platform::XftDpi(resources.Get());
	FUZZ_CHECK(dpi == 0 || (std::isfinite(dpi) && dpi > 0));
	if (dpi > 0)
		FUZZ_CHECK(platform::ScaleFromSettings(nullptr, nullptr, resources.Get()) ==
		           platform::ScaleFromDpi(dpi));

	// A line of another resource first.
	std::string line = before.substr(0, before.find_first_of(std::string("\n\0", 2)));
	if (line.rfind("Xft.dpi:", 0) != 0) {
		std::string database = line + "\n" + std::string(resources.bytes.data());
		FUZZ_CHECK(platform::XftDpi(Setting(database, true).Get()) == dpi);
	}
	return 0;
}
