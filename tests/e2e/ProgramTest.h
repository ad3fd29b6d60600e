// What every end-to-end test of the program has around it: a folder of its
// own (so its own tray host and settings file), an X server and a second X
// client that sees what shows, and at its end no tray host left.
//
// A fixture gives the environment the program runs in; the test binary
// defines LW_E2E_PROGRAM and LW_E2E_SHOTS.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "E2ESupport.h"
#include "XClient.h"

namespace e2e {

class ProgramTest : public ::testing::Test {
protected:
	explicit ProgramTest(const char* prefix) : fTemp(prefix) {}

	// The environment the program, its tray host and their helpers run in.
	virtual std::map<std::string, std::string> Environment() const = 0;

	// Xvfb of the given size and a client of it; screenshots go to
	// LW_E2E_SHOTS.
	void StartDisplay(int width = 1024, int height = 768)
	{
		ASSERT_TRUE(fXvfb.Start(width, height)) << "Xvfb did not start";
		fX = XClient::Connect(fXvfb.Display());
		ASSERT_TRUE(fX) << "the display " << fXvfb.Display() << " does not answer";
		mkdir(LW_E2E_SHOTS, 0755);
	}

	// The host runs in a process of its own: what a sanitizer found there is
	// only in its log. A failure leaves a screenshot and the log; a host still
	// running goes as on logout, so that nothing of the test stays.
	void EndTheHost()
	{
		std::string said = HostSaid();
		EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << "the tray host said:\n" << said;
		if (HasFailure()) {
			Shot("failure");
			if (!said.empty())
				printf("tray host log:\n%s\n", said.c_str());
		}
		for (pid_t pid : Hosts())
			kill(pid, SIGTERM);
		bool ended = WaitUntil([this] { return Hosts().empty(); }, 10s);
		for (pid_t pid : Hosts())
			kill(pid, SIGKILL);
		EXPECT_TRUE(ended) << "the tray host did not end on SIGTERM";
	}

	std::string RuntimeDir() const { return fTemp / "runtime"; }
	std::string ConfigDir() const { return fTemp / "config"; }
	std::string SettingsPath() const { return ConfigDir() + "/Lullaway"; }
	std::string HostLog() const { return fTemp / "host.log"; }

	std::string HostSaid() const
	{
		std::optional<std::vector<uint8_t>> log = ReadFile(HostLog());
		return log ? std::string(log->begin(), log->end()) : std::string();
	}

	// The tray hosts of this test (of its runtime folder).
	std::vector<pid_t> Hosts() const
	{
		return FindProcesses("bdeskbar-host", "XDG_RUNTIME_DIR", RuntimeDir());
	}

	void WriteSettings(const Settings& settings)
	{
		ASSERT_TRUE(WriteFile(SettingsPath(), settings.Bytes()));
	}

	std::optional<Settings> ReadSettings() const
	{
		std::optional<std::vector<uint8_t>> bytes = ReadFile(SettingsPath());
		if (!bytes || bytes->size() != Settings::kSize)
			return std::nullopt;
		return Settings(*bytes);
	}

	// Starts the program as a person does; it installs its tray item and
	// ends.
	void StartLullaway()
	{
		int status = e2e::Run({LW_E2E_PROGRAM}, Environment(), fTemp / "lullaway.log", 30s);
		ASSERT_EQ(status, 0) << "lullaway did not end well";
	}

	void Xdotool(const std::vector<std::string>& arguments)
	{
		std::vector<std::string> argv = {"xdotool"};
		argv.insert(argv.end(), arguments.begin(), arguments.end());
		ASSERT_EQ(e2e::Run(argv, {{"DISPLAY", fXvfb.Display()}}, fTemp / "xdotool.log", 20s), 0);
	}

	// xfwm4, without its compositor, as the display's window manager, once
	// it manages the screen: a window mapped before that is never given the
	// focus, so a test that looks at the focus would wait for nothing.
	void StartXfwm4(Process* manager, const std::map<std::string, std::string>& environment)
	{
		ASSERT_TRUE(
		    manager->Start({"xfwm4", "--compositor=off"}, environment, fTemp / "xfwm4.log"));
		ASSERT_TRUE(WaitUntil([this] { return fX->SelectionOwner("WM_S0") != XCB_NONE; }, 30s))
		    << "xfwm4 never took the screen";
	}

	void Shot(const std::string& what)
	{
		const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
		std::string name = std::string(test->test_suite_name()) + "." + test->name();
		std::replace(name.begin(), name.end(), '/', '-');
		std::string path = std::string(LW_E2E_SHOTS) + "/" + name + "-" + what + ".png";
		EXPECT_TRUE(fX && fX->Screenshot(path)) << "no screenshot " << path;
	}

	TempDir fTemp;
	Xvfb fXvfb;
	std::unique_ptr<XClient> fX;
};

} // namespace e2e
