// Helpers of the deskbar tests: temporary folders, environment variables for
// a scope, running a program with a bound, and waiting for a condition with
// a bound.
#pragma once

#include <memory>

#include <sys/prctl.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BoundedWait.h"
#include "TestEnvironment.h"

extern char** environ;

namespace deskbar_test {

using testsupport::ScopedEnv;

// A fresh folder, removed with everything in it at the end.
class TempDir : public testsupport::TempDir {
public:
	TempDir() : testsupport::TempDir("deskbar-test") {}
};

inline std::string ReadFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream out;
	out << in.rdbuf();
	return out.str();
}

inline bool FileExists(const std::string& path)
{
	struct stat info;
	return lstat(path.c_str(), &info) == 0;
}

struct RunResult {
	int exitCode = -1; // -1 when the program did not exit normally
	std::string out;
	std::string err;
	bool timedOut = false;
};

// Runs a program with arguments and the current environment, collecting its
// standard output and error; kills it if it runs longer than the bound.
inline RunResult RunProgram(const std::string& path, const std::vector<std::string>& args,
    std::chrono::milliseconds bound = std::chrono::milliseconds(20000))
{
	RunResult result;
	int outPipe[2];
	int errPipe[2];
	if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
		return result;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
	posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
	std::vector<char*> argv;
	argv.push_back(const_cast<char*>(path.c_str()));
	for (const std::string& arg : args)
		argv.push_back(const_cast<char*>(arg.c_str()));
	argv.push_back(nullptr);
	pid_t pid = -1;
	int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	close(outPipe[1]);
	close(errPipe[1]);
	if (spawned != 0) {
		close(outPipe[0]);
		close(errPipe[0]);
		return result;
	}
	auto end = std::chrono::steady_clock::now() + bound;
	pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
	int open = 2;
	while (open > 0) {
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
		    end - std::chrono::steady_clock::now());
		if (left.count() <= 0) {
			result.timedOut = true;
			kill(pid, SIGKILL);
			break;
		}
		if (poll(fds, 2, static_cast<int>(left.count())) < 0)
			continue;
		for (int i = 0; i < 2; i++) {
			if (fds[i].fd < 0 || fds[i].revents == 0)
				continue;
			char buffer[4096];
			ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
			if (got > 0) {
				(i == 0 ? result.out : result.err).append(buffer, got);
			} else {
				close(fds[i].fd);
				fds[i].fd = -1;
				open--;
			}
		}
	}
	for (pollfd& fd : fds) {
		if (fd.fd >= 0)
			close(fd.fd);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	if (WIFEXITED(status))
		result.exitCode = WEXITSTATUS(status);
	return result;
}

// A folder of its own for a tray host under test: the runtime folder that
// holds its socket, a config folder and a home for the list of items it
// remembers and its autostart entry, a folder for the fixture item's
// markers, and the host's log, with the environment that points the host
// and its items there.
class HostSandbox : public ::testing::Test {
protected:
	void SetUpSandbox(const char* hostProgram)
	{
		ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
		fMarkers = fDir.Path() + "/markers";
		fRuntime = fDir.Path() + "/runtime";
		fLog = fDir.Path() + "/host.log";
		fConfig = fDir.Path() + "/config";
		fHome = fDir.Path() + "/home";
		ASSERT_EQ(mkdir(fMarkers.c_str(), 0700), 0);
		ASSERT_EQ(mkdir(fRuntime.c_str(), 0700), 0);
		ASSERT_EQ(mkdir(fHome.c_str(), 0700), 0);
		fEnv.emplace_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", fConfig));
		fEnv.emplace_back(std::make_unique<ScopedEnv>("HOME", fHome));
		fEnv.emplace_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", fRuntime));
		fEnv.emplace_back(std::make_unique<ScopedEnv>("LW_FIXTURE_DIR", fMarkers));
		fEnv.emplace_back(std::make_unique<ScopedEnv>("BPLATFORM_BACKEND", "headless"));
		fEnv.emplace_back(std::make_unique<ScopedEnv>("BDESKBAR_HOST", hostProgram));
		fEnv.emplace_back(std::make_unique<ScopedEnv>("BDESKBAR_HOST_LOG", fLog));
		fEnv.emplace_back(std::make_unique<ScopedEnv>("DISPLAY", std::nullopt));
		fEnv.emplace_back(std::make_unique<ScopedEnv>("LW_FIXTURE_QUIT", std::nullopt));
		fEnv.emplace_back(std::make_unique<ScopedEnv>("LW_FIXTURE_EXIT", std::nullopt));
		fEnv.emplace_back(std::make_unique<ScopedEnv>("LW_FIXTURE_BLOCK", std::nullopt));
		fEnv.emplace_back(std::make_unique<ScopedEnv>("LW_FIXTURE_WINDOW", std::nullopt));
	}

	// Reaps what the host left, checks that its log holds no sanitizer
	// report or crash, and restores the environment.
	void TearDownSandbox()
	{
		while (waitpid(-1, nullptr, WNOHANG) > 0) {
		}
		std::string log = ReadFile(fLog);
		for (const char* bad : {"Sanitizer", "runtime error", "terminate called"})
			EXPECT_EQ(log.find(bad), std::string::npos) << "host log:\n" << log;
		fEnv.clear();
	}

	TempDir fDir;
	std::string fMarkers;
	std::string fRuntime;
	std::string fLog;
	std::string fConfig;
	std::string fHome;
	std::vector<std::unique_ptr<ScopedEnv>> fEnv;
};

} // namespace deskbar_test
