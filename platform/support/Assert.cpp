#include <platform/Assert.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

void AssertionFailed(const char* file, int line, const char* condition, const char* message)
{
	// One line, flushed before the abort, so that a log or a test sees it
	// even when the process's other streams are buffered.
	fprintf(stderr, "%s:%d: must never happen: %s (%s)\n", file, line, message, condition);
	fflush(stderr);
	abort();
}

} // namespace platform
