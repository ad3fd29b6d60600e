// What a test does when a program it needs is not on the machine. A
// developer's machine may lack one: the test is skipped and says which. Under
// CI (CI=true, as CI services set it) every tool is installed by
// scripts/install-deps, so a missing one is a broken set-up: the test fails
// with the same message rather than passing untested.
//
//     if (FindProgram("trayer").empty())
//         LW_MISSING_TOOL("trayer is not installed");
//
// Like GTEST_SKIP() and GTEST_FAIL(), it returns from the function it is in.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace testsupport {

// Whether the tests run under CI, where a missing tool fails the test.
inline bool MissingToolsFail()
{
	const char* ci = getenv("CI");
	return ci != nullptr && strcmp(ci, "true") == 0;
}

} // namespace testsupport

#define LW_MISSING_TOOL(message)                                                                   \
	do {                                                                                           \
		if (::testsupport::MissingToolsFail())                                                     \
			GTEST_FAIL() << (message) << " (CI=true: a missing tool fails the test)";              \
		else                                                                                       \
			GTEST_SKIP() << (message);                                                             \
	} while (false)
