// What must never happen, checked where it would happen.
//
// LW_ASSERT(condition, message) is on in every build: when the condition is
// false it writes one line naming the file, the line, the condition and the
// message to standard error, and aborts. It is for broken invariants of the
// platform and the program (a runner's deadline moving back, a countdown
// below zero), never for input from outside, which is checked and refused
// at the edge instead.
#pragma once

namespace platform {

[[noreturn]] void AssertionFailed(
    const char* file, int line, const char* condition, const char* message);

} // namespace platform

#define LW_ASSERT(condition, message)                                                              \
	do {                                                                                           \
		if (!(condition)) [[unlikely]]                                                             \
			::platform::AssertionFailed(__FILE__, __LINE__, #condition, message);                  \
	} while (false)
