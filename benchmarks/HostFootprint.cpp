// What putting Lullaway into the tray costs: each run starts the real
// program file on the headless backend, in runtime and settings folders of
// its own; the program starts a tray host, which loads the same file as its
// add-on, and exits once its item is in the tray. It prints the medians of
//   - start-up: from starting the program to its exit (the host started,
//     the add-on loaded and its item made);
//   - the host's resident memory a second later (VmRSS; its proportional
//     share Pss and its private pages from /proc/PID/smaps_rollup).
// Each run ends its host with SIGTERM before the next starts. Another
// build's program and host may be named, to compare two builds in one run.
//   host_footprint [runs=11 [PROGRAM HOST]]
#include <dirent.h>
#include <signal.h>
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

namespace {

using Clock = std::chrono::steady_clock;

std::string sProgram = LW_PROGRAM;
std::string sHost = LW_HOST;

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
pid_t FindHost(const std::string& runtime)
{
	DIR* proc = opendir("/proc");
	if (proc == nullptr)
		return -1;
	pid_t found = -1;
	std::string wanted = "XDG_RUNTIME_DIR=" + runtime;
	while (dirent* entry = readdir(proc)) {
		pid_t pid = atoi(entry->d_name);
		if (pid <= 0)
			continue;
		std::string folder = "/proc/" + std::string(entry->d_name);
		std::error_code error;
		if (std::filesystem::read_symlink(folder + "/exe", error) != sHost)
			continue;
		std::istringstream environment(ReadFile(folder + "/environ"));
		std::string variable;
		while (std::getline(environment, variable, '\0')) {
			if (variable == wanted)
				found = pid;
		}
	}
	closedir(proc);
	return found;
}

bool Ended(pid_t pid)
{
	return kill(pid, 0) != 0;
}

// Runs the program and returns its exit status (-1: not ended in 20 s).
int RunProgram()
{
	pid_t child = fork();
	if (child == 0) {
		execl(sProgram.c_str(), "lullaway", static_cast<char*>(nullptr));
		_exit(127);
	}
	Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
	int status = 0;
	while (waitpid(child, &status, WNOHANG) != child) {
		if (Clock::now() > deadline) {
			kill(child, SIGKILL);
			waitpid(child, &status, 0);
			return -1;
		}
		std::this_thread::sleep_for(std::chrono::microseconds(200));
	}
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Median(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	return values[values.size() / 2];
}

struct Run {
	double startMs = 0;
	double rssKb = 0;
	double pssKb = 0;
	double privateKb = 0;
};

} // namespace

int main(int argc, char** argv)
{
	int runs = argc > 1 ? atoi(argv[1]) : 11;
	if (runs < 1 || (argc != 2 && argc != 1 && argc != 4)) {
		fprintf(stderr, "usage: host_footprint [runs [PROGRAM HOST]]\n");
		return 2;
	}
	if (argc == 4) {
		std::error_code error;
		sProgram = std::filesystem::canonical(argv[2], error).string();
		sHost = std::filesystem::canonical(argv[3], error).string();
		if (sProgram.empty() || sHost.empty()) {
			fprintf(
			    stderr, "host_footprint: no such file: %s\n", sProgram.empty() ? argv[2] : argv[3]);
			return 2;
		}
	}
	std::filesystem::path work =
	    std::filesystem::temp_directory_path() / ("host-footprint-" + std::to_string(getpid()));
	setenv("BPLATFORM_BACKEND", "headless", 1);
	setenv("BPLATFORM_COMMANDS", "refuse", 1);
	setenv("BDESKBAR_HOST", sHost.c_str(), 1);
	unsetenv("DISPLAY");
	unsetenv("BDESKBAR_HOST_LOG");

	std::vector<Run> results;
	for (int i = 0; i < runs; i++) {
		std::string runtime = (work / std::to_string(i) / "runtime").string();
		std::string config = (work / std::to_string(i) / "config").string();
		std::filesystem::create_directories(runtime);
		std::filesystem::create_directories(config);
		std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
		setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
		setenv("XDG_CONFIG_HOME", config.c_str(), 1);

		Clock::time_point start = Clock::now();
		int status = RunProgram();
		Run run;
		run.startMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
		pid_t host = FindHost(runtime);
		if (status != 0 || host <= 0) {
			fprintf(stderr, "host_footprint: run %d: program status %d, host %d\n", i + 1, status,
			    static_cast<int>(host));
			if (host > 0)
				kill(host, SIGTERM);
			std::filesystem::remove_all(work);
			return 1;
		}
		std::this_thread::sleep_for(std::chrono::seconds(1));
		std::string folder = "/proc/" + std::to_string(host);
		run.rssKb = static_cast<double>(ReadKilobytes(folder + "/status")["VmRSS"]);
		std::map<std::string, long> rollup = ReadKilobytes(folder + "/smaps_rollup");
		run.pssKb = static_cast<double>(rollup["Pss"]);
		run.privateKb = static_cast<double>(rollup["Private_Clean"] + rollup["Private_Dirty"]);
		results.push_back(run);

		kill(host, SIGTERM);
		Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
		while (!Ended(host) && Clock::now() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		if (!Ended(host))
			kill(host, SIGKILL);
	}
	std::filesystem::remove_all(work);

	auto median = [&](double Run::*field) {
		std::vector<double> values;
		for (const Run& run : results)
			values.push_back(run.*field);
		return Median(values);
	};
	std::string all;
	for (const Run& run : results) {
		char figure[32];
		snprintf(figure, sizeof(figure), "%s%.1f", all.empty() ? "" : " ", run.startMs);
		all += figure;
	}
	printf("%s into a headless tray host, %d runs (medians):\n", sProgram.c_str(), runs);
	printf("  start-up   %.1f ms (all: %s ms)\n", median(&Run::startMs), all.c_str());
	printf("  resident   %.0f kB VmRSS, %.0f kB Pss, %.0f kB private\n", median(&Run::rssKb),
	    median(&Run::pssKb), median(&Run::privateKb));
	return 0;
}
