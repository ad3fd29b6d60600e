// What the end-to-end tests need around the program: an X server of their
// own (Xvfb on a display number it picks itself), child processes with a
// chosen environment, temporary folders, the 76-byte settings file, and
// bounded waits.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BoundedWait.h"
#include "Processes.h"
#include "TestEnvironment.h"

namespace e2e {

using namespace std::chrono_literals;

using testsupport::WaitUntil;

// The full path of a program on PATH, or "".
std::string FindProgram(const std::string& name);

using testsupport::TempDir;

// A child process. Its environment is this process's with `environment`
// put over it (an empty value removes the variable); its standard output
// and error go to `log` (or nowhere). Stopped (SIGTERM, then SIGKILL) when
// the object goes.
class Process {
public:
	Process() = default;
	~Process() { Stop(); }
	Process(const Process&) = delete;
	Process& operator=(const Process&) = delete;

	bool Start(const std::vector<std::string>& argv,
	    const std::map<std::string, std::string>& environment = {}, const std::string& log = "");
	pid_t Pid() const { return fPid; }
	bool Running();
	// The exit status once the process ends by itself within `timeout`
	// (-1 for a signal); nothing when it is still running.
	std::optional<int> Wait(std::chrono::milliseconds timeout);
	void Stop();

private:
	pid_t fPid = -1;
	int fExit = -1;
};

// Runs a program to its end (bounded) and gives its exit status, or -1.
int Run(const std::vector<std::string>& argv,
    const std::map<std::string, std::string>& environment = {}, const std::string& log = "",
    std::chrono::milliseconds timeout = 60s);

// Xvfb on a free display number of its own choosing (-displayfd), so that
// tests running at the same time never meet.
class Xvfb {
public:
	~Xvfb() { Stop(); }
	static bool Available() { return !FindProgram("Xvfb").empty(); }
	bool Start(int width = 1024, int height = 768);
	void Stop();
	const std::string& Display() const { return fDisplay; }

private:
	pid_t fPid = -1;
	std::string fDisplay;
};

using testsupport::FindProcesses;

// The file's bytes, or nothing when it cannot be read.
std::optional<std::vector<uint8_t>> ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The settings file: 76 bytes, little-endian, the layout the program reads.
class Settings {
public:
	static constexpr size_t kSize = 76;
	enum Offset : size_t {
		kClickToggle = 0,
		kMPEnabled = 1,
		kMPIntervalH = 4,
		kMPIntervalM = 8,
		kMPIntervalS = 12,
		kMPDurationH = 16,
		kMPDurationM = 20,
		kMPDurationS = 24,
		kMPShowAlert = 28,
		kMPBlockInput = 29,
		kRBEnabled = 30,
		kRBIntervalH = 32,
		kRBIntervalM = 36,
		kRBIntervalS = 40,
		kRBDurationH = 44,
		kRBDurationM = 48,
		kRBDurationS = 52,
		kRBShowAlert = 56,
		kRBBlockInput = 57,
		kDLEnabled = 58,
		kDLMaxH = 60,
		kDLMaxM = 64,
		kDLMaxS = 68,
		kDLShowAlert = 72,
		kDLAutoShutdown = 73,
	};

	// The defaults: a Micro Pause every 10 minutes for 2, a Rest Break
	// every 30 for 10, the daily limit of 8 hours off.
	Settings();
	explicit Settings(std::vector<uint8_t> bytes) : fBytes(std::move(bytes)) {}

	Settings& SetFlag(Offset offset, bool value);
	Settings& SetInt(Offset offset, int32_t value);
	bool Flag(Offset offset) const { return fBytes.at(offset) != 0; }
	int32_t Int(Offset offset) const;
	const std::vector<uint8_t>& Bytes() const { return fBytes; }

private:
	std::vector<uint8_t> fBytes;
};

} // namespace e2e
