// An end-to-end test with a session bus of its own: a private dbus-daemon,
// and a connection of the test's that sees who owns which name.
#pragma once

#include <sys/stat.h>

#include <systemd/sd-bus.h>

#include <memory>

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

	bool HasOwner(const char* name)
	{
		return sd_bus_get_name_creds(fWatch->Get(), name, 0, nullptr) >= 0;
	}

	testsupport::PrivateBus fBus;
	std::unique_ptr<testsupport::Connection> fWatch;
};

} // namespace e2e
