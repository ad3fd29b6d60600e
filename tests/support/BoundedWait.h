// Waiting for another thread or process with a bound: a watchdog that fails
// the test rather than a sleep that hopes long enough. The result never
// depends on how long it took, only on whether the condition came true.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// Polls `condition` until it holds; false if it still did not after
// `bound`. Checks once more at the end, so that a slow machine which held
// the caller up past the bound does not fail a condition that holds.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(10),
    std::chrono::milliseconds step = std::chrono::milliseconds(5))
{
	const auto end = std::chrono::steady_clock::now() + bound;
	while (!condition()) {
		if (std::chrono::steady_clock::now() > end)
			return condition();
		std::this_thread::sleep_for(step);
	}
	return true;
}

} // namespace testsupport
