// An end-to-end test with a session bus of its own: a private dbus-daemon,
// and a connection of the test's that sees who owns which name.
#pragma once

#include <sys/stat.h>

#include <systemd/sd-bus.h>

#include <map>
#include <memory>
#include <string>

#include "ProgramTest.h"
#include "StandInWatcher.h"

namespace e2e {

class SessionBusTest : public ProgramTest {
protected:
	using ProgramTest::ProgramTest;

	// The test's runtime, config and home folders, its bus, and a display
	// of the given size.
	void StartBusAndDisplay(int width, int height)
	{
		for (const char* folder : {"runtime", "config", "home"})
			ASSERT_EQ(mkdir((fTemp / folder).c_str(), 0700), 0);
		ASSERT_TRUE(fBus.Start()) << "cannot start a private dbus-daemon";
		ASSERT_NO_FATAL_FAILURE(StartDisplay(width, height));
		fWatch = std::make_unique<testsupport::Connection>(fBus.Address());
		ASSERT_TRUE(fWatch->Started());
	}

	// The program, the tray host and the test's helpers run on the test's
	// display and bus, with its folders, and pick their own backend and host.
	std::map<std::string, std::string> Environment() const override
	{
		return {{"DISPLAY", fXvfb.Display()}, {"XDG_RUNTIME_DIR", RuntimeDir()},
		    {"XDG_CONFIG_HOME", ConfigDir()}, {"HOME", fTemp / "home"},
		    {"BDESKBAR_HOST_LOG", HostLog()}, {"DBUS_SESSION_BUS_ADDRESS", fBus.Address()},
		    {"BPLATFORM_BACKEND", ""}, {"BDESKBAR_HOST", ""}};
	}

	bool HasOwner(const char* name)
	{
		return sd_bus_get_name_creds(fWatch->Get(), name, 0, nullptr) >= 0;
	}

	testsupport::PrivateBus fBus;
	std::unique_ptr<testsupport::Connection> fWatch;
};

} // namespace e2e
