// The program file and the tray host as a person's session runs them: the
// real `lullaway` started as a program installs its item in a real host on
// the headless backend, and the item runs there.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <Deskbar.h>

#include "AppSettings.h"
#include "BoundedWait.h"
#include "TestEnvironment.h"

namespace {

using testsupport::WaitUntil;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream content;
	content << in.rdbuf();
	return content.str();
}

// Whether a NUL-separated environment block holds the entry exactly.
bool HasVariable(const std::string& environment, const std::string& entry)
{
	std::stringstream entries(environment);
	std::string item;
	while (std::getline(entries, item, '\0')) {
		if (item == entry)
			return true;
	}
	return false;
}

class InstallerTest : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_FALSE(fFolder.empty());
		fRuntime = fFolder + "/runtime";
		fConfig = fFolder + "/config";
		mkdir(fRuntime.c_str(), 0700);
		mkdir(fConfig.c_str(), 0700);
		fCommands = fFolder + "/commands";
		// Every process below inherits these: the host draws nowhere, and
		// records command lines to a file instead of running them.
		const std::pair<const char*, std::optional<std::string>> environment[] = {
		    {"XDG_RUNTIME_DIR", fRuntime}, {"XDG_CONFIG_HOME", fConfig},
		    {"BPLATFORM_BACKEND", "headless"}, {"BPLATFORM_COMMANDS", "record:" + fCommands},
		    {"BDESKBAR_HOST", TRAY_HOST_PROGRAM}, {"BDESKBAR_HOST_LOG", fFolder + "/host.log"},
		    {"DISPLAY", std::nullopt}};
		for (const auto& [name, value] : environment)
			fEnvironment.push_back(std::make_unique<testsupport::ScopedEnv>(name, value));
	}

	void TearDown() override
	{
		if (fHost > 0 && kill(fHost, 0) == 0) {
			kill(fHost, SIGTERM);
			WaitUntil([this] { return kill(fHost, 0) != 0; }, std::chrono::seconds(5));
		}
		// The environment is given back, in the reverse order.
		while (!fEnvironment.empty())
			fEnvironment.pop_back();
	}

	// A settings file whose only feature is a Daily Limit of `seconds`
	// that shuts down without asking.
	void WriteDailyLimitSettings(int32 seconds)
	{
		AppSettings settings;
		settings.mpEnabled = false;
		settings.rbEnabled = false;
		settings.dlEnabled = true;
		settings.SetDLMax(TimeStruct{0, 0, seconds});
		settings.dlShowAlert = false;
		settings.dlAutoShutdown = true;
		AppSettings::Bytes bytes = settings.Flatten();
		std::ofstream(fConfig + "/Lullaway", std::ios::binary)
		    .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
	}

	// Runs the program file and returns its exit status (-1 if it did not
	// end within the bound).
	int RunLullaway()
	{
		pid_t child = fork();
		if (child == 0) {
			execl(LULLAWAY_PROGRAM, "lullaway", static_cast<char*>(nullptr));
			_exit(127);
		}
		int status = 0;
		bool ended = WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; });
		if (!ended) {
			kill(child, SIGKILL);
			waitpid(child, &status, 0);
			return -1;
		}
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}

	// The host serving this test's runtime folder, found by its environment.
	pid_t FindHost(std::string* environment = nullptr)
	{
		DIR* proc = opendir("/proc");
		if (proc == nullptr)
			return -1;
		pid_t found = -1;
		std::string mine = "XDG_RUNTIME_DIR=" + fRuntime;
		while (dirent* entry = readdir(proc)) {
			pid_t pid = atoi(entry->d_name);
			if (pid <= 0)
				continue;
			std::string exe(4096, '\0');
			ssize_t length = readlink(
			    ("/proc/" + std::string(entry->d_name) + "/exe").c_str(), exe.data(), exe.size());
			if (length <= 0 || exe.substr(0, static_cast<size_t>(length)) != TRAY_HOST_PROGRAM)
				continue;
			std::string env = ReadFile("/proc/" + std::string(entry->d_name) + "/environ");
			if (!HasVariable(env, mine))
				continue;
			found = pid;
			if (environment != nullptr)
				*environment = env;
		}
		closedir(proc);
		return found;
	}

	testsupport::TempDir fTemp{"installer-test"};
	const std::string fFolder = fTemp.Path();
	std::vector<std::unique_ptr<testsupport::ScopedEnv>> fEnvironment;
	std::string fRuntime;
	std::string fConfig;
	std::string fCommands;
	pid_t fHost = -1;
};

} // namespace

TEST_F(InstallerTest, InstallsTheItemOnceAndTheItemRunsInTheHost)
{
	WriteDailyLimitSettings(3);
	ASSERT_FALSE(BDeskbar().IsRunning());

	// Started as a program, it installs the item and quits at once.
	Clock::time_point start = Clock::now();
	ASSERT_EQ(RunLullaway(), 0);
	EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
	BDeskbar deskbar;
	EXPECT_TRUE(deskbar.HasItem("LWReplicant"));
	EXPECT_EQ(deskbar.CountItems(), 1);

	std::string environment;
	fHost = FindHost(&environment);
	ASSERT_GT(fHost, 0);
	// The item will run the shutdown command in three seconds: make sure the
	// host records it instead, or stop the host now.
	if (!HasVariable(environment, "BPLATFORM_COMMANDS=record:" + fCommands)) {
		kill(fHost, SIGKILL);
		FAIL() << "the tray host would run commands for real";
	}

	// A second start leaves the host and its item as they are.
	ASSERT_EQ(RunLullaway(), 0);
	EXPECT_EQ(FindHost(), fHost);
	EXPECT_EQ(deskbar.CountItems(), 1);

	// The item ticks: its Daily Limit falls due and asks for "shutdown", once.
	ASSERT_TRUE(WaitUntil([this] { return ReadFile(fCommands) == "shutdown\n"; }))
	    << "commands: '" << ReadFile(fCommands) << "'";

	// Taken out of the tray, the item goes, and with the last item the host.
	EXPECT_EQ(deskbar.RemoveItem("LWReplicant"), B_OK);
	EXPECT_TRUE(WaitUntil([this] { return kill(fHost, 0) != 0; }));
	struct stat info;
	EXPECT_NE(stat((fRuntime + "/bplatform/deskbar").c_str(), &info), 0);
	EXPECT_EQ(ReadFile(fCommands), "shutdown\n");
}
