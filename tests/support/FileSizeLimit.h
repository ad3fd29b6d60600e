// Every write past a limit fails with EFBIG, as when the disk fills up in
// the middle of a write, for as long as a ScopedFileSizeLimit lives. It
// works for root too, whom a full disk's reserved blocks would not stop.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

namespace testsupport {

class ScopedFileSizeLimit {
public:
	explicit ScopedFileSizeLimit(rlim_t limit)
	{
		getrlimit(RLIMIT_FSIZE, &fOld);
		fOldHandler = signal(SIGXFSZ, SIG_IGN);
		rlimit lowered = fOld;
		lowered.rlim_cur = limit;
		EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
	}
	~ScopedFileSizeLimit()
	{
		setrlimit(RLIMIT_FSIZE, &fOld);
		signal(SIGXFSZ, fOldHandler);
	}
	ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
	ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
	rlimit fOld{};
	sighandler_t fOldHandler;
};

} // namespace testsupport
