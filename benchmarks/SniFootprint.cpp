// What showing Lullaway as a StatusNotifierItem costs, beside the XEmbed
// tray. On a private Xvfb and a private session bus, with a stand-in
// watcher in this process (tests/support/StandInWatcher.h), it prints
//   - the start of `lullaway` to the icon registered with the watcher:
//     median, least and most over the runs (each with a fresh tray host,
//     ended with SIGTERM before the next), and beside it the median start
//     to the program's exit (its item added), which a loaded machine slows
//     alike;
//   - for the last host, shown on the bus, after `settle` seconds: its
//     wake-ups a second (voluntary and involuntary context switches of all
//     its threads) over `idle` seconds, and its resident memory;
//   - the same host figures with no session bus and trayer as the tray
//     (the XEmbed way), measured the same way in the same run.
// It measures and never fails on a number.
//   sni_footprint [runs=20 [settle=5 [idle=30]]]
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "E2ESupport.h"
#include "StandInWatcher.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Idle {
	double wakeups = 0;
	long rssKb = 0;
	int threads = 0;
};

std::vector<std::string> ListFolder(const std::string& path)
{
	std::vector<std::string> names;
	DIR* folder = opendir(path.c_str());
	if (folder == nullptr)
		return names;
	while (dirent* entry = readdir(folder)) {
		if (entry->d_name[0] != '.')
			names.push_back(entry->d_name);
	}
	closedir(folder);
	return names;
}

long Switches(pid_t pid, int* threads)
{
	long total = 0;
	*threads = 0;
	std::string folder = "/proc/" + std::to_string(pid) + "/task";
	for (const auto& task : ListFolder(folder)) {
		(*threads)++;
		std::ifstream status(folder + "/" + task + "/status");
		std::string key;
		long value = 0;
		std::string line;
		while (std::getline(status, line)) {
			std::istringstream fields(line);
			fields >> key >> value;
			if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:")
				total += value;
		}
	}
	return total;
}

long ResidentKb(pid_t pid)
{
	std::ifstream status("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(status, line)) {
		if (line.rfind("VmRSS:", 0) == 0)
			return atol(line.c_str() + 6);
	}
	return -1;
}

Idle MeasureIdle(pid_t host, int settle, int seconds)
{
	std::this_thread::sleep_for(std::chrono::seconds(settle));
	Idle idle;
	long before = Switches(host, &idle.threads);
	std::this_thread::sleep_for(std::chrono::seconds(seconds));
	long after = Switches(host, &idle.threads);
	idle.wakeups = static_cast<double>(after - before) / seconds;
	idle.rssKb = ResidentKb(host);
	return idle;
}

class Run {
public:
	explicit Run(const std::string& display) : fDisplay(display)
	{
		mkdir((fTemp / "runtime").c_str(), 0700);
		mkdir((fTemp / "config").c_str(), 0700);
	}

	~Run() { StopHost(); }

	std::map<std::string, std::string> Environment(const std::string& bus) const
	{
		return {{"DISPLAY", fDisplay}, {"XDG_RUNTIME_DIR", fTemp / "runtime"},
		    {"XDG_CONFIG_HOME", fTemp / "config"}, {"DBUS_SESSION_BUS_ADDRESS", bus},
		    {"BPLATFORM_BACKEND", ""}, {"BDESKBAR_HOST", ""}, {"BDESKBAR_HOST_LOG", ""}};
	}

	pid_t Host() const
	{
		std::vector<pid_t> hosts =
		    e2e::FindProcesses("bdeskbar-host", "XDG_RUNTIME_DIR", fTemp / "runtime");
		return hosts.size() == 1 ? hosts[0] : -1;
	}

	void StopHost()
	{
		for (pid_t pid : e2e::FindProcesses("bdeskbar-host", "XDG_RUNTIME_DIR", fTemp / "runtime"))
			kill(pid, SIGTERM);
		e2e::WaitUntil(
		    [&] {
			    return e2e::FindProcesses("bdeskbar-host", "XDG_RUNTIME_DIR", fTemp / "runtime")
			        .empty();
		    },
		    10s);
	}

	e2e::TempDir fTemp{"lw-sni-bench"};
	std::string fDisplay;
	e2e::Process fProgram;
};

double Median(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
	int runs = argc > 1 ? atoi(argv[1]) : 20;
	int settle = argc > 2 ? atoi(argv[2]) : 5;
	int idleSeconds = argc > 3 ? atoi(argv[3]) : 30;
	if (runs < 1 || settle < 0 || idleSeconds < 1) {
		fprintf(stderr, "usage: sni_footprint [runs [settle [idle]]]\n");
		return 2;
	}
	e2e::Xvfb xvfb;
	testsupport::PrivateBus bus;
	if (!xvfb.Start() || !bus.Start()) {
		fprintf(stderr, "sni_footprint: needs Xvfb and dbus-daemon (scripts/install-deps)\n");
		return 1;
	}
	testsupport::StandInWatcher watcher(bus.Address(), true);
	if (!watcher.Ok()) {
		fprintf(stderr, "sni_footprint: cannot own the watcher's name\n");
		return 1;
	}

	// Start to registered, each run with a fresh host; beside it, start to
	// the program's exit (its item added to the host), which registration
	// follows.
	std::vector<double> times;
	std::vector<double> exits;
	Idle onBus;
	for (int i = 0; i < runs; i++) {
		Run run(xvfb.Display());
		size_t before = watcher.Registered().size();
		Clock::time_point started = Clock::now();
		Clock::time_point registered;
		Clock::time_point exited;
		bool ended = false;
		run.fProgram.Start({LW_PROGRAM}, run.Environment(bus.Address()));
		bool came = testsupport::Until(
		    {&watcher},
		    [&] {
			    if (!ended && !run.fProgram.Running()) {
				    ended = true;
				    exited = Clock::now();
			    }
			    if (registered == Clock::time_point() && watcher.Registered().size() > before)
				    registered = Clock::now();
			    return ended && registered != Clock::time_point();
		    },
		    20s);
		if (!came) {
			fprintf(stderr, "sni_footprint: the icon was never registered\n");
			return 1;
		}
		times.push_back(std::chrono::duration<double, std::milli>(registered - started).count());
		exits.push_back(std::chrono::duration<double, std::milli>(exited - started).count());
		if (i == runs - 1)
			onBus = MeasureIdle(run.Host(), settle, idleSeconds);
	}

	// The XEmbed way: no bus, trayer as the tray.
	e2e::Process trayer;
	trayer.Start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
	                 "--height", "24", "--SetDockType", "true"},
	    {{"DISPLAY", xvfb.Display()}});
	std::this_thread::sleep_for(1s);
	Idle xembed;
	{
		Run run(xvfb.Display());
		run.fProgram.Start({LW_PROGRAM}, run.Environment(""));
		run.fProgram.Wait(20s);
		e2e::WaitUntil([&] { return run.Host() > 0; }, 10s);
		xembed = MeasureIdle(run.Host(), settle, idleSeconds);
	}

	std::vector<double> sorted = times;
	std::sort(sorted.begin(), sorted.end());
	printf("start of lullaway to the icon registered with the watcher: median %.1f ms over %d runs "
	       "(%.1f to %.1f ms)\n",
	    Median(times), runs, sorted.front(), sorted.back());
	printf("start of lullaway to its exit (the item in the host), same runs: median %.1f ms\n",
	    Median(exits));
	printf("host at rest, %d s after %d s settling:\n", idleSeconds, settle);
	printf(
	    "  on the bus (StatusNotifierItem): %.2f wake-ups a second, %ld kB resident, %d threads\n",
	    onBus.wakeups, onBus.rssKb, onBus.threads);
	printf(
	    "  XEmbed in trayer, no bus:        %.2f wake-ups a second, %ld kB resident, %d threads\n",
	    xembed.wakeups, xembed.rssKb, xembed.threads);
	return 0;
}
