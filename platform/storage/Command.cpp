/*
 * Sends each command line to one process-wide runner that can be swapped, or to the shell when
 * none is set. run_shell_command() picks the runner, SetCommandRunner() exchanges it and hands
 * back the old one, and CommandRecorder uses that exchange to collect commands for its lifetime.
 * BPLATFORM_COMMANDS is read only on the shell path, so it has no effect while a runner is set.
 */
#include <ShellCommand.h>
#include <platform/Command.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <storage/RegularFile.h>

namespace platform {

namespace {

std::mutex sLock;

// Callers hold sLock while they use the reference.
CommandRunner& Runner()
{
	static CommandRunner runner;
	return runner;
}

// "record:PATH" (an absolute path) appends each command line to that file
// instead of running it: how tests of whole processes see what was asked.
int RecordToFile(const char* path, const char* commandLine)
{
	if (path[0] != '/')
		return -1;
	int fd = OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
	if (fd < 0)
		return -1;
	std::string line = std::string(commandLine) + "\n";
	// One write for the whole line, newline included; a short write counts as failure.
	ssize_t written = write(fd, line.data(), line.size());
	close(fd);
	return written == static_cast<ssize_t>(line.size()) ? 0 : -1;
}

int RunWithShell(const char* commandLine)
{
	const char* policy = getenv("BPLATFORM_COMMANDS");
	if (policy != nullptr && strcmp(policy, "refuse") == 0) {
		fprintf(stderr, "command refused in this run: %s\n", commandLine);
		return -1;
	}
	if (policy != nullptr && strncmp(policy, "record:", 7) == 0)
		return RecordToFile(policy + 7, commandLine);
	return system(commandLine);
}

} // namespace

CommandRunner SetCommandRunner(CommandRunner runner)
{
	std::lock_guard<std::mutex> lock(sLock);
	CommandRunner previous = std::move(Runner());
	Runner() = std::move(runner);
	return previous;
}

CommandRecorder::CommandRecorder(int result) : fResult(result)
{
	fPrevious = SetCommandRunner([this](const char* commandLine) {
		std::lock_guard<std::mutex> lock(fLock);
		fCommands.emplace_back(commandLine);
		return fResult;
	});
}

// Overlapping recorders must end in reverse order of their making, since each puts back the runner
// it found.
CommandRecorder::~CommandRecorder()
{
	SetCommandRunner(std::move(fPrevious));
}

std::vector<std::string> CommandRecorder::Commands() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fCommands;
}

} // namespace platform

int run_shell_command(const char* commandLine)
{
	if (commandLine == nullptr)
		return -1;
	// The call is made on a copy with sLock released, so a runner may itself call
	// SetCommandRunner() or run_shell_command() without deadlock.
	platform::CommandRunner runner;
	{
		std::lock_guard<std::mutex> lock(platform::sLock);
		runner = platform::Runner();
	}
	return runner ? runner(commandLine) : platform::RunWithShell(commandLine);
}
