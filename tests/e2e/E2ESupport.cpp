/*
 * Starts and stops the child processes of the end-to-end tests, brings up a private X server, and
 * reads and writes test files and settings bytes. Process::Start and Xvfb::Start both resolve the
 * program with FindProgram, fork, and keep the child's pid in fPid, where -1 means there is no
 * child to signal or reap. Running collects the exit status, and Wait and Stop poll through it.
 * Settings is separate from this: it edits a byte buffer that callers can pass to WriteFile.
 */
#include "E2ESupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace e2e {

std::string FindProgram(const std::string& name)
{
	if (name.find('/') != std::string::npos)
		return access(name.c_str(), X_OK) == 0 ? name : std::string();
	const char* path = getenv("PATH");
	std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
	size_t start = 0;
	// The bound is inclusive so that the last entry is handled like the others: with
	// "/usr/bin:/bin" (13 characters) start goes 0, 9, 14, and 14 ends the loop.
	while (start <= dirs.size()) {
		size_t end = dirs.find(':', start);
		if (end == std::string::npos)
			end = dirs.size();
		std::string candidate = dirs.substr(start, end - start) + "/" + name;
		// An empty PATH entry is skipped, so it never stands for the current folder.
		if (end > start && access(candidate.c_str(), X_OK) == 0)
			return candidate;
		start = end + 1;
	}
	return std::string();
}

bool Process::Start(const std::vector<std::string>& argv,
    const std::map<std::string, std::string>& environment, const std::string& log)
{
	// One object holds one child; overwriting fPid while a child still runs would lose track of
	// it.
	Stop();
	std::string program = FindProgram(argv.at(0));
	if (program.empty())
		return false;
	// The argument and environment arrays are built before the fork, because the child of a
	// threaded process must not allocate memory.
	std::vector<char*> args;
	for (const std::string& arg : argv)
		args.push_back(const_cast<char*>(arg.c_str()));
	args.push_back(nullptr);
	std::vector<std::string> envStrings;
	for (char** e = environ; *e != nullptr; e++) {
		std::string entry = *e;
		std::string key = entry.substr(0, entry.find('='));
		if (environment.count(key) == 0)
			envStrings.push_back(entry);
	}
	for (const auto& [key, value] : environment) {
		if (!value.empty())
			envStrings.push_back(key + "=" + value);
	}
	// Pointers are taken only once envStrings is complete, since a later push_back could move the
	// strings.
	std::vector<char*> env;
	for (std::string& s : envStrings)
		env.push_back(s.data());
	env.push_back(nullptr);
	int output = open(
	    log.empty() ? "/dev/null" : log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
	int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
	if (output < 0 || input < 0) {
		if (output >= 0)
			close(output);
		if (input >= 0)
			close(input);
		return false;
	}
	pid_t parent = getpid();
	pid_t pid = fork();
	if (pid == 0) {
		// Only what is safe after fork: the child ends with the test.
		prctl(PR_SET_PDEATHSIG, SIGTERM);
		// If the parent died before prctl took effect, no death signal would come, so the child
		// checks for a changed parent itself.
		if (getppid() != parent)
			_exit(127);
		// The copies made by dup2 lack the close-on-exec flag, so they survive execve while the
		// originals close.
		dup2(input, 0);
		dup2(output, 1);
		dup2(output, 2);
		execve(program.c_str(), args.data(), env.data());
		_exit(127);
	}
	close(output);
	close(input);
	if (pid < 0)
		return false;
	fPid = pid;
	fExit = -1;
	// True means only that the fork worked; a failed execve shows up later as exit status 127.
	return true;
}

bool Process::Running()
{
	if (fPid < 0)
		return false;
	int status;
	// A child can be reaped only once, so its status is kept in fExit and fPid is cleared for
	// later calls.
	if (waitpid(fPid, &status, WNOHANG) == fPid) {
		fPid = -1;
		fExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
		return false;
	}
	return true;
}

std::optional<int> Process::Wait(std::chrono::milliseconds timeout)
{
	if (fPid < 0)
		return fExit;
	if (!WaitUntil([this] { return !Running(); }, timeout))
		return std::nullopt;
	return fExit;
}

void Process::Stop()
{
	if (fPid < 0)
		return;
	kill(fPid, SIGTERM);
	if (!WaitUntil([this] { return !Running(); }, 5s)) {
		kill(fPid, SIGKILL);
		waitpid(fPid, nullptr, 0);
	}
	fPid = -1;
}

int Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
    const std::string& log, std::chrono::milliseconds timeout)
{
	// On a timeout the destructor stops the child, so nothing outlives this call.
	Process process;
	if (!process.Start(argv, environment, log))
		return -1;
	std::optional<int> status = process.Wait(timeout);
	return status.value_or(-1);
}

bool Xvfb::Start(int width, int height)
{
	std::string program = FindProgram("Xvfb");
	if (program.empty())
		return false;
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) != 0)
		return false;
	std::string fd = std::to_string(fds[1]);
	std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
	const char* args[] = {program.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
	    "-nolisten", "tcp", "-noreset", nullptr};
	pid_t parent = getpid();
	pid_t pid = fork();
	if (pid == 0) {
		prctl(PR_SET_PDEATHSIG, SIGTERM);
		if (getppid() != parent)
			_exit(127);
		int null = open("/dev/null", O_RDWR);
		dup2(null, 0);
		dup2(null, 1);
		dup2(null, 2);
		// The write end stays open across exec: Xvfb writes its number there.
		fcntl(fds[1], F_SETFD, 0);
		execv(program.c_str(), const_cast<char**>(args));
		_exit(127);
	}
	// With the parent's write end closed, read reports end of file if Xvfb exits early, instead of
	// leaving the loop to wait out its deadline.
	close(fds[1]);
	if (pid < 0) {
		close(fds[0]);
		return false;
	}
	fPid = pid;
	// The server writes its display number once it takes connections.
	std::string number;
	auto deadline = std::chrono::steady_clock::now() + 20s;
	while (std::chrono::steady_clock::now() < deadline) {
		pollfd pfd = {fds[0], POLLIN, 0};
		// The 200 ms limit lets the loop check the deadline again while the server is silent.
		if (poll(&pfd, 1, 200) <= 0)
			continue;
		char c;
		if (read(fds[0], &c, 1) != 1 || c == '\n')
			break;
		number.push_back(c);
	}
	close(fds[0]);
	if (number.empty()) {
		Stop();
		return false;
	}
	// The bytes "99\n" give ":99".
	fDisplay = ":" + number;
	return true;
}

void Xvfb::Stop()
{
	if (fPid < 0)
		return;
	kill(fPid, SIGTERM);
	// The lambda captures a copy of the pid and reaps the child itself, as there is no Running
	// here.
	pid_t pid = fPid;
	bool ended = WaitUntil([pid] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 5s);
	if (!ended) {
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
	fPid = -1;
}

std::optional<std::vector<uint8_t>> ReadFile(const std::string& path)
{
	std::ifstream file(path, std::ios::binary);
	if (!file)
		return std::nullopt;
	// Reading to end of file without asking for the size also works for /proc files, which report
	// a size of 0.
	return std::vector<uint8_t>(
	    std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
	std::ofstream file(path, std::ios::binary | std::ios::trunc);
	file.write(
	    reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	return static_cast<bool>(file);
}

// Fields not set here stay zero, which leaves the daily limit and input blocking off.
Settings::Settings() : fBytes(kSize, 0)
{
	SetFlag(kClickToggle, true).SetFlag(kMPEnabled, true);
	SetInt(kMPIntervalM, 10).SetInt(kMPDurationM, 2).SetFlag(kMPShowAlert, true);
	SetFlag(kRBEnabled, true).SetInt(kRBIntervalM, 30).SetInt(kRBDurationM, 10);
	SetFlag(kRBShowAlert, true);
	SetInt(kDLMaxH, 8).SetFlag(kDLShowAlert, true);
}

Settings& Settings::SetFlag(Offset offset, bool value)
{
	fBytes.at(offset) = value ? 1 : 0;
	return *this;
}

Settings& Settings::SetInt(Offset offset, int32_t value)
{
	uint32_t bits = static_cast<uint32_t>(value);
	// Lowest byte first, whatever the machine's byte order: 300 is stored as 2c 01 00 00. A buffer
	// too short for the field makes at() throw.
	for (size_t i = 0; i < 4; i++)
		fBytes.at(offset + i) = static_cast<uint8_t>(bits >> (8 * i));
	return *this;
}

int32_t Settings::Int(Offset offset) const
{
	uint32_t bits = 0;
	for (size_t i = 0; i < 4; i++)
		bits |= static_cast<uint32_t>(fBytes.at(offset + i)) << (8 * i);
	return static_cast<int32_t>(bits);
}

} // namespace e2e
