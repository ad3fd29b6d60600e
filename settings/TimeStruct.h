// One hours/minutes/seconds triple, as the tray view copies it out of the
// settings record.
//
// The parts are not normalised and have no range: 0 h 90 m 0 s stays as it
// is, and negative parts count as they are. Only the total matters.
#pragma once

#include <SupportDefs.h>

struct TimeStruct {
	int32 hours = 0;
	int32 minutes = 0;
	int32 seconds = 0;

	// hours x 3600 + minutes x 60 + seconds in 32-bit two's complement: a total
	// beyond the signed range wraps around. The sum is taken unsigned, where
	// wrapping is defined, and converted back, which C++20 defines as modular.
	constexpr int32 TotalSeconds() const
	{
		uint32 total = static_cast<uint32>(hours) * 3600u + static_cast<uint32>(minutes) * 60u +
		               static_cast<uint32>(seconds);
		return static_cast<int32>(total);
	}

	constexpr bool operator==(const TimeStruct& other) const = default;
};
