// The least that a process waking once a second can cost on this machine: it
// sleeps to the next whole second, does nothing, and sleeps again, for the
// given number of seconds. scripts/probe-idle runs it next to the tray host
// and measures both the same way, so that the host's figures come with the
// machine's floor beside them.
//   wake_floor SECONDS
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
	char* end = nullptr;
	long seconds = argc == 2 ? strtol(argv[1], &end, 10) : 0;
	if (argc != 2 || *end != '\0' || seconds < 1 || seconds > 86400) {
		fprintf(stderr, "usage: wake_floor SECONDS (1 to 86400)\n");
		return 2;
	}
	timespec next;
	clock_gettime(CLOCK_MONOTONIC, &next);
	for (long second = 0; second < seconds; second++) {
		next.tv_sec++;
		while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
		}
	}
	return 0;
}
