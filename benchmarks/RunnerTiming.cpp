// Real-clock runner timing: runs a runner for a while and reports how late
// its posts arrive, the drift at the end, and the process's CPU time per
// 1,000 idle ticks.
//   runner_timing [seconds=60] [interval_us=1000000]
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <Looper.h>
#include <MessageRunner.h>
#include <Messenger.h>
#include <OS.h>

namespace {

class StampingLooper : public BLooper {
public:
	std::mutex lock;
	std::vector<bigtime_t> stamps;
	void MessageReceived(BMessage*) override
	{
		// Read before taking the lock, so a wait for it does not count as lateness.
		bigtime_t now = system_time();
		std::lock_guard<std::mutex> guard(lock);
		stamps.push_back(now);
	}
};

// User plus system time of the whole process, so the looper's thread counts too.
double CpuSeconds()
{
	rusage usage;
	getrusage(RUSAGE_SELF, &usage);
	return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
	       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
	const int seconds = argc > 1 ? atoi(argv[1]) : 60;
	const bigtime_t interval = argc > 2 ? atoll(argv[2]) : 1000000;
	auto* looper = new StampingLooper;
	looper->Run();
	BMessage tick('tick');
	double cpuBefore = CpuSeconds();
	bigtime_t start = system_time();
	{
		BMessageRunner runner(BMessenger(nullptr, looper), &tick, interval);
		// The extra half interval lets the last tick arrive: by default 60.5 s for 60 ticks.
		snooze(static_cast<bigtime_t>(seconds) * 1000000 + interval / 2);
	}
	double cpu = CpuSeconds() - cpuBefore;
	std::vector<bigtime_t> late;
	{
		std::lock_guard<std::mutex> guard(looper->lock);
		// Due times count from the start, not from the previous tick, so delays that add up show
		// as drift; stamp 0 is due at start + interval.
		for (size_t i = 0; i < looper->stamps.size(); i++)
			late.push_back(looper->stamps[i] - (start + static_cast<bigtime_t>(i + 1) * interval));
	}
	// Quit() needs the lock and deletes the looper, so the stamps are read before it.
	looper->Lock();
	looper->Quit();
	if (late.empty()) {
		printf("no ticks\n");
		return 1;
	}
	// Taken before sorting, while the last element is still the latest tick.
	bigtime_t drift = late.back();
	std::sort(late.begin(), late.end());
	// With 100 ticks or fewer the p99 index is the last one (60 * 99 / 100 = 59), so p99 equals
	// max.
	printf("ticks %zu, lateness median %lld us, p99 %lld us, max %lld us, drift at end %lld us\n",
	    late.size(), static_cast<long long>(late[late.size() / 2]),
	    static_cast<long long>(late[late.size() * 99 / 100]), static_cast<long long>(late.back()),
	    static_cast<long long>(drift));
	printf("cpu %.3f ms per 1000 ticks\n", cpu * 1e6 / static_cast<double>(late.size()));
	return 0;
}
