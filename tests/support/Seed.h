// The seed of a randomised test. Each run draws a fresh one unless LW_SEED
// gives it, and every failure prints it with the line that replays the run:
//
//     const uint64 seed = testsupport::RandomSeed();
//     SCOPED_TRACE(testsupport::SeedNote(seed));
//     std::mt19937 random(seed);
//
// A test whose outcome is not to vary from run to run passes its own fixed
// seed as the default; LW_SEED still overrides it.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include <SupportDefs.h>

namespace testsupport {

constexpr const char* kSeedVariable = "LW_SEED";

// LW_SEED when it is set (a decimal number), else `fixed` when given, else
// a fresh random value. A value that is no number fails the test and runs
// with seed 0.
inline uint64 RandomSeed(std::optional<uint64> fixed = std::nullopt)
{
	if (const char* given = getenv(kSeedVariable)) {
		char* end = nullptr;
		errno = 0;
		const unsigned long long value = strtoull(given, &end, 10);
		if (given[0] == '\0' || given[0] == '-' || *end != '\0' || errno != 0) {
			ADD_FAILURE() << kSeedVariable << "=\"" << given << "\" is not a seed";
			return 0;
		}
		return value;
	}
	if (fixed)
		return *fixed;
	return std::random_device()();
}

// What a failure prints: the seed, and how to replay the run.
inline std::string SeedNote(uint64 seed)
{
	const std::string value = std::to_string(seed);
	return "seed " + value + " (replay: " + kSeedVariable + "=" + value + ")";
}

} // namespace testsupport
