#include <ShellCommand.h>
#include <platform/Command.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

std::mutex sLock;

CommandRunner& Runner()
{
	static CommandRunner runner;
	return runner;
}

int RunWithShell(const char* commandLine)
{
	const char* policy = getenv("BPLATFORM_COMMANDS");
	if (policy != nullptr && strcmp(policy, "refuse") == 0) {
		fprintf(stderr, "command refused in this run: %s\n", commandLine);
		return -1;
	}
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
	platform::CommandRunner runner;
	{
		std::lock_guard<std::mutex> lock(platform::sLock);
		runner = platform::Runner();
	}
	return runner ? runner(commandLine) : platform::RunWithShell(commandLine);
}
