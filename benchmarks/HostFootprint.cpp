// What putting Lullaway into the tray costs: each run starts the real
// program file on the headless backend, in runtime and settings folders of
// its own; the program starts a tray host, which loads the same file as its
// add-on, and exits once its item is in the tray. It prints the medians of
//   - start-up: from starting the program to its exit (the host started,
//     the add-on loaded and its item made), in wall time and in the CPU
//     time the program and the host's threads took (what the machine's
//     load changes least);
//   - the host's resident memory a second later (VmRSS; its proportional
//     share Pss and its private pages from /proc/PID/smaps_rollup).
// Each run ends its host with SIGTERM before the next starts.
//   host_footprint [RUNS=11 [PROGRAM HOST]...]
// Other builds' programs and hosts may be named (this build's are the
// default): the runs then take turns between them, so that the load of the
// machine falls on each alike, and the ratios to the first are printed.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Processes.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream content;
	content << in.rdbuf();
	return content.str();
}

// The "Key: value kB" lines of a /proc file, in kilobytes.
std::map<std::string, long> ReadKilobytes(const std::string& path)
{
	std::map<std::string, long> values;
	std::istringstream lines(ReadFile(path));
	std::string line;
	while (std::getline(lines, line)) {
		size_t colon = line.find(':');
		if (colon != std::string::npos && line.find(" kB") != std::string::npos)
			values[line.substr(0, colon)] = atol(line.c_str() + colon + 1);
	}
	return values;
}

// The host serving `runtime`: the process of the host's file whose
// environment names that runtime folder.
pid_t FindHost(const std::string& host, const std::string& runtime)
{
	std::vector<pid_t> hosts = testsupport::FindProcesses(
	    std::filesystem::path(host).filename(), "XDG_RUNTIME_DIR", runtime);
	return hosts.empty() ? -1 : hosts.back();
}

bool Ended(pid_t pid)
{
	return kill(pid, 0) != 0;
}

// Runs the program and returns its exit status (-1: not ended in 20 s);
// the CPU time it took goes into `cpuMs`.
int RunProgram(const std::string& program, double* cpuMs)
{
	pid_t child = fork();
	if (child == 0) {
		execl(program.c_str(), "lullaway", static_cast<char*>(nullptr));
		_exit(127);
	}
	Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
	int status = 0;
	rusage usage{};
	while (wait4(child, &status, WNOHANG, &usage) != child) {
		if (Clock::now() > deadline) {
			kill(child, SIGKILL);
			waitpid(child, &status, 0);
			return -1;
		}
		std::this_thread::sleep_for(std::chrono::microseconds(200));
	}
	*cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
	         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The CPU time of every thread of a process so far, from their schedstat.
double ThreadsCpuMs(pid_t pid)
{
	double total = 0;
	std::error_code error;
	std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
	for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
		std::ifstream in(task.path() / "schedstat");
		double nanoseconds = 0;
		if (in >> nanoseconds)
			total += nanoseconds / 1e6;
	}
	return total;
}

double Median(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	return values[values.size() / 2];
}

struct Run {
	double startMs = 0;
	double cpuMs = 0;
	double rssKb = 0;
	double pssKb = 0;
	double privateKb = 0;
};

struct Build {
	std::string program;
	std::string host;
	std::vector<Run> runs;

	double Median(double Run::*field) const
	{
		std::vector<double> values;
		for (const Run& run : runs)
			values.push_back(run.*field);
		return ::Median(values);
	}
};

// One run of a build in the folder `work`; false if it failed.
bool Measure(const std::filesystem::path& work, Build* build)
{
	std::string runtime = (work / "runtime").string();
	std::string config = (work / "config").string();
	std::filesystem::create_directories(runtime);
	std::filesystem::create_directories(config);
	std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
	setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
	setenv("XDG_CONFIG_HOME", config.c_str(), 1);
	// Nothing of the benchmark shows in the panel of whoever runs it.
	unsetenv("DBUS_SESSION_BUS_ADDRESS");
	setenv("BDESKBAR_HOST", build->host.c_str(), 1);

	Clock::time_point start = Clock::now();
	Run run;
	int status = RunProgram(build->program, &run.cpuMs);
	run.startMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
	pid_t host = FindHost(build->host, runtime);
	if (host > 0)
		run.cpuMs += ThreadsCpuMs(host);
	if (status != 0 || host <= 0) {
		fprintf(stderr, "host_footprint: %s: program status %d, host %d\n", build->program.c_str(),
		    status, static_cast<int>(host));
		if (host > 0)
			kill(host, SIGTERM);
		return false;
	}
	std::this_thread::sleep_for(std::chrono::seconds(1));
	std::string folder = "/proc/" + std::to_string(host);
	run.rssKb = static_cast<double>(ReadKilobytes(folder + "/status")["VmRSS"]);
	std::map<std::string, long> rollup = ReadKilobytes(folder + "/smaps_rollup");
	run.pssKb = static_cast<double>(rollup["Pss"]);
	run.privateKb = static_cast<double>(rollup["Private_Clean"] + rollup["Private_Dirty"]);
	build->runs.push_back(run);

	kill(host, SIGTERM);
	Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
	while (!Ended(host) && Clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	if (!Ended(host))
		kill(host, SIGKILL);
	return true;
}

} // namespace

int main(int argc, char** argv)
{
	int runs = argc > 1 ? atoi(argv[1]) : 11;
	if (runs < 1 || argc == 3 || (argc > 2 && argc % 2 != 0)) {
		fprintf(stderr, "usage: host_footprint [RUNS [PROGRAM HOST]...]\n");
		return 2;
	}
	std::vector<Build> builds;
	for (int i = 2; i + 1 < argc; i += 2) {
		std::error_code error;
		Build build;
		build.program = std::filesystem::canonical(argv[i], error).string();
		build.host = std::filesystem::canonical(argv[i + 1], error).string();
		if (build.program.empty() || build.host.empty()) {
			fprintf(stderr, "host_footprint: no such file: %s\n",
			    build.program.empty() ? argv[i] : argv[i + 1]);
			return 2;
		}
		builds.push_back(build);
	}
	if (builds.empty())
		builds.push_back(Build{LW_PROGRAM, LW_HOST, {}});

	std::filesystem::path work =
	    std::filesystem::temp_directory_path() / ("host-footprint-" + std::to_string(getpid()));
	setenv("BPLATFORM_BACKEND", "headless", 1);
	setenv("BPLATFORM_COMMANDS", "refuse", 1);
	unsetenv("DISPLAY");
	unsetenv("BDESKBAR_HOST_LOG");
	for (int i = 0; i < runs; i++) {
		for (size_t b = 0; b < builds.size(); b++) {
			std::filesystem::path folder = work / (std::to_string(i) + "-" + std::to_string(b));
			if (!Measure(folder, &builds[b])) {
				std::filesystem::remove_all(work);
				return 1;
			}
		}
	}
	std::filesystem::remove_all(work);

	printf("Lullaway into a headless tray host, %d runs each (medians):\n", runs);
	const Build& first = builds.front();
	for (const Build& build : builds) {
		std::string all;
		for (const Run& run : build.runs) {
			char figure[32];
			snprintf(figure, sizeof(figure), "%s%.1f", all.empty() ? "" : " ", run.startMs);
			all += figure;
		}
		printf("%s (host %s)\n", build.program.c_str(), build.host.c_str());
		printf("  start-up   %.1f ms wall (all: %s ms), %.1f ms CPU\n", build.Median(&Run::startMs),
		    all.c_str(), build.Median(&Run::cpuMs));
		printf("  resident   %.0f kB VmRSS, %.0f kB Pss, %.0f kB private\n",
		    build.Median(&Run::rssKb), build.Median(&Run::pssKb), build.Median(&Run::privateKb));
		if (&build != &first) {
			printf("  to the first: start-up %.2f wall, %.2f CPU; VmRSS %.2f, private %.2f\n",
			    build.Median(&Run::startMs) / first.Median(&Run::startMs),
			    build.Median(&Run::cpuMs) / first.Median(&Run::cpuMs),
			    build.Median(&Run::rssKb) / first.Median(&Run::rssKb),
			    build.Median(&Run::privateKb) / first.Median(&Run::privateKb));
		}
	}
	return 0;
}
