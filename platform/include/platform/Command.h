// Running shell commands through one replaceable place, so that tests
// record the command lines instead of running them.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

using CommandRunner = std::function<int(const char* commandLine)>;

// Replaces the process's command runner and returns the previous one. An
// empty runner restores the default, which hands the line to the shell
// (unless the environment variable BPLATFORM_COMMANDS says otherwise:
// "refuse", which test runs set as a safety net, runs nothing and gives -1;
// "record:PATH" appends each line to the file PATH and runs nothing).
CommandRunner SetCommandRunner(CommandRunner runner);

// Records every command line for its lifetime instead of running it.
class CommandRecorder {
public:
	explicit CommandRecorder(int result = 0);
	~CommandRecorder();
	CommandRecorder(const CommandRecorder&) = delete;
	CommandRecorder& operator=(const CommandRecorder&) = delete;

	std::vector<std::string> Commands() const;

private:
	mutable std::mutex fLock;
	std::vector<std::string> fCommands;
	CommandRunner fPrevious;
	int fResult;
};

} // namespace platform
