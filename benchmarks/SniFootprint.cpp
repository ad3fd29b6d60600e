// What showing Lullaway as a StatusNotifierItem costs, on X11 and on
// Wayland in the same run, beside the other ways of showing the icon. On a
// private Xvfb and a private headless sway (no X server in it), with a
// private session bus and a stand-in watcher in this process
// (tests/support/StandInWatcher.h), it prints
//   - the start of `lullaway` to the icon registered with the watcher, on
//     each display: median, least and most over the runs (each with a fresh
//     tray host, ended with SIGTERM before the next; the two displays take
//     turns, so that the machine's load falls on both alike), and beside it
//     the median start to the program's exit (its item added);
//   - the hosts at rest, all measured over the same `idle` seconds after
//     `settle` seconds: the last host of each display, shown on the bus;
//     a host with no session bus on each (the XEmbed way in trayer on X11,
//     its own icon window on Wayland); and build/benchmarks/wake_floor, a
//     process that only wakes once a second. For each: CPU time (user and
//     system, from /proc/PID/task/*/schedstat), wake-ups a second (voluntary
//     and involuntary context switches of all its threads), resident memory
//     and threads; and the Wayland figures over the X11 ones.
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
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "E2ESupport.h"
#include "StandInWatcher.h"
#include "SwaySession.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Idle {
	double cpuMsAMinute = 0;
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

// CPU nanoseconds and context switches of all of a process's threads.
struct Sample {
	long long cpuNs = 0;
	long switches = 0;
	int threads = 0;
};

Sample Take(pid_t pid)
{
	Sample sample;
	std::string folder = "/proc/" + std::to_string(pid) + "/task";
	for (const auto& task : ListFolder(folder)) {
		sample.threads++;
		std::ifstream schedstat(folder + "/" + task + "/schedstat");
		long long ns = 0;
		if (schedstat >> ns)
			sample.cpuNs += ns;
		std::ifstream status(folder + "/" + task + "/status");
		std::string key;
		long value = 0;
		std::string line;
		while (std::getline(status, line)) {
			std::istringstream fields(line);
			fields >> key >> value;
			if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:")
				sample.switches += value;
		}
	}
	return sample;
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

// Every process over the same window, after the settling.
std::vector<Idle> MeasureIdle(const std::vector<pid_t>& pids, int settle, int seconds)
{
	std::this_thread::sleep_for(std::chrono::seconds(settle));
	std::vector<Sample> before;
	for (pid_t pid : pids)
		before.push_back(Take(pid));
	std::this_thread::sleep_for(std::chrono::seconds(seconds));
	std::vector<Idle> idle;
	for (size_t i = 0; i < pids.size(); i++) {
		Sample after = Take(pids[i]);
		Idle one;
		one.cpuMsAMinute = static_cast<double>(after.cpuNs - before[i].cpuNs) / 1e6 * 60 / seconds;
		one.wakeups = static_cast<double>(after.switches - before[i].switches) / seconds;
		one.rssKb = ResidentKb(pids[i]);
		one.threads = after.threads;
		idle.push_back(one);
	}
	return idle;
}

class Run {
public:
	// `display`: the variables that choose the display (DISPLAY, WAYLAND_DISPLAY).
	explicit Run(std::map<std::string, std::string> display) : fDisplay(std::move(display))
	{
		mkdir((fTemp / "runtime").c_str(), 0700);
		mkdir((fTemp / "config").c_str(), 0700);
	}

	~Run() { StopHost(); }

	std::map<std::string, std::string> Environment(const std::string& bus) const
	{
		std::map<std::string, std::string> environment = {{"XDG_RUNTIME_DIR", fTemp / "runtime"},
		    {"XDG_CONFIG_HOME", fTemp / "config"}, {"DBUS_SESSION_BUS_ADDRESS", bus},
		    {"BPLATFORM_BACKEND", ""}, {"BDESKBAR_HOST", ""}, {"BDESKBAR_HOST_LOG", ""}};
		environment.insert(fDisplay.begin(), fDisplay.end());
		return environment;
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
	std::map<std::string, std::string> fDisplay;
	e2e::Process fProgram;
};

double Median(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	return values[values.size() / 2];
}

// The start of `lullaway` to its icon registered, and to its exit, on one
// display; the run's host is left running in `run`.
bool TimeOneStart(Run& run, testsupport::StandInWatcher& watcher, const std::string& bus,
    double* registeredMs, double* exitedMs)
{
	size_t before = watcher.Registered().size();
	Clock::time_point started = Clock::now();
	Clock::time_point registered;
	Clock::time_point exited;
	bool ended = false;
	run.fProgram.Start({LW_PROGRAM}, run.Environment(bus));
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
	*registeredMs = std::chrono::duration<double, std::milli>(registered - started).count();
	*exitedMs = std::chrono::duration<double, std::milli>(exited - started).count();
	return came;
}

struct Starts {
	std::vector<double> registered;
	std::vector<double> exited;

	void Print(const char* display) const
	{
		std::vector<double> sorted = registered;
		std::sort(sorted.begin(), sorted.end());
		printf("  %-8s median %.1f ms (%.1f to %.1f ms); to the program's exit median %.1f ms\n",
		    display, Median(registered), sorted.front(), sorted.back(), Median(exited));
	}
};

void PrintIdle(const char* what, const Idle& idle)
{
	printf("  %-37s %5.1f ms a minute  %5.2f wake-ups a second  %6ld kB  %d threads\n", what,
	    idle.cpuMsAMinute, idle.wakeups, idle.rssKb, idle.threads);
}

void PrintRatio(const char* what, const Idle& wayland, const Idle& x11)
{
	printf("  %-37s CPU %.2f  wake-ups %.2f  resident %.2f\n", what,
	    wayland.cpuMsAMinute / x11.cpuMsAMinute, wayland.wakeups / x11.wakeups,
	    static_cast<double>(wayland.rssKb) / static_cast<double>(x11.rssKb));
}

// The two displays and the bus, with the watcher on it.
struct Desktops {
	e2e::Xvfb xvfb;
	waylandtest::SwaySession sway;
	testsupport::PrivateBus bus;
	std::map<std::string, std::string> onX11;
	std::map<std::string, std::string> onWayland;

	bool Start()
	{
		if (!xvfb.Start() || !sway.Start() || !bus.Start())
			return false;
		onX11 = {{"DISPLAY", xvfb.Display()}, {"WAYLAND_DISPLAY", ""}};
		onWayland = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", sway.SocketPath()}};
		return true;
	}
};

// Start to registered, each run with a fresh host, the displays taking
// turns; the last host of each stays in `last` for the measure at rest.
bool TimeStarts(Desktops& desktops, testsupport::StandInWatcher& watcher, int runs,
    Starts (&starts)[2], std::unique_ptr<Run> (&last)[2])
{
	for (int i = 0; i < runs; i++) {
		for (int turn = 0; turn < 2; turn++) {
			const int wayland = (turn == 0) == (i % 2 == 0) ? 1 : 0;
			auto run = std::make_unique<Run>(wayland ? desktops.onWayland : desktops.onX11);
			double registered = 0;
			double exited = 0;
			if (!TimeOneStart(*run, watcher, desktops.bus.Address(), &registered, &exited)) {
				fprintf(stderr, "sni_footprint: the icon was never registered on %s\n",
				    wayland ? "Wayland" : "X11");
				return false;
			}
			starts[wayland].registered.push_back(registered);
			starts[wayland].exited.push_back(exited);
			if (i == runs - 1)
				last[wayland] = std::move(run);
		}
	}
	return true;
}

void PrintResults(
    int runs, int settle, int idleSeconds, const Starts (&starts)[2], const std::vector<Idle>& idle)
{
	printf("start of lullaway to the icon registered with the watcher, %d runs on each:\n", runs);
	starts[0].Print("X11");
	starts[1].Print("Wayland");
	printf("  Wayland over X11: %.2f (registered), %.2f (exit)\n",
	    Median(starts[1].registered) / Median(starts[0].registered),
	    Median(starts[1].exited) / Median(starts[0].exited));
	printf("at rest, all over the same %d s after %d s settling:\n", idleSeconds, settle);
	PrintIdle("X11, on the bus", idle[0]);
	PrintIdle("Wayland, on the bus", idle[1]);
	PrintIdle("X11, XEmbed in trayer, no bus", idle[2]);
	PrintIdle("Wayland, its own icon window, no bus", idle[3]);
	PrintIdle("wake_floor", idle[4]);
	printf("Wayland over X11:\n");
	PrintRatio("on the bus", idle[1], idle[0]);
	PrintRatio("no bus (own window over XEmbed)", idle[3], idle[2]);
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
	Desktops desktops;
	if (!waylandtest::SwaySession::Missing().empty() || !desktops.Start()) {
		fprintf(stderr, "sni_footprint: needs Xvfb, sway and dbus-daemon (scripts/install-deps)\n");
		return 1;
	}
	testsupport::StandInWatcher watcher(desktops.bus.Address(), true);
	if (!watcher.Ok()) {
		fprintf(stderr, "sni_footprint: cannot own the watcher's name\n");
		return 1;
	}
	Starts starts[2]; // X11, Wayland
	std::unique_ptr<Run> onBus[2];
	if (!TimeStarts(desktops, watcher, runs, starts, onBus))
		return 1;

	// Without a bus: the XEmbed way in trayer on X11, the icon's own window
	// on Wayland.
	e2e::Process trayer;
	trayer.Start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
	                 "--height", "24", "--SetDockType", "true"},
	    {{"DISPLAY", desktops.xvfb.Display()}});
	std::this_thread::sleep_for(1s);
	Run x11Alone(desktops.onX11);
	Run waylandAlone(desktops.onWayland);
	for (Run* run : {&x11Alone, &waylandAlone}) {
		run->fProgram.Start({LW_PROGRAM}, run->Environment(""));
		run->fProgram.Wait(20s);
		e2e::WaitUntil([&] { return run->Host() > 0; }, 10s);
	}
	if (!e2e::WaitUntil([&] { return desktops.sway.Find("Deskbar tray").has_value(); }, 20s)) {
		fprintf(stderr, "sni_footprint: the icon's own window never showed on sway\n");
		return 1;
	}
	e2e::Process floor;
	floor.Start({LW_WAKE_FLOOR, std::to_string(settle + idleSeconds + 5)});
	const std::vector<pid_t> pids = {
	    onBus[0]->Host(), onBus[1]->Host(), x11Alone.Host(), waylandAlone.Host(), floor.Pid()};
	if (std::any_of(pids.begin(), pids.end(), [](pid_t pid) { return pid <= 0; })) {
		fprintf(stderr, "sni_footprint: a host did not stay\n");
		return 1;
	}
	PrintResults(runs, settle, idleSeconds, starts, MeasureIdle(pids, settle, idleSeconds));
	return 0;
}
