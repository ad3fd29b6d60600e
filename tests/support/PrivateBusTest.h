// A test fixture on a dbus-daemon of the test's own, with one connection of
// the platform's bus front to it, for tests of the objects the platform puts
// on a bus. A fixture that derives from it calls PrivateBusTest::SetUp()
// first and returns when that skipped or failed (BusReady()).
#pragma once

#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Bus.h"
#include "MissingTool.h"
#include "StandInWatcher.h"

namespace testsupport {

class PrivateBusTest : public testing::Test {
protected:
	void SetUp() override
	{
		if (access(PrivateBus::kDaemon, X_OK) != 0)
			LW_MISSING_TOOL("dbus-daemon is not installed (scripts/install-deps installs it)");
		ASSERT_TRUE(fDaemon.Start()) << "cannot start a private dbus-daemon";
		std::string why;
		fBus = platform::dbus::Bus::OpenAddress(fDaemon.Address().c_str(), &why);
		ASSERT_TRUE(fBus) << why;
		const char* unique = nullptr;
		ASSERT_GE(sd_bus_get_unique_name(fBus->Get(), &unique), 0);
		fServer = unique;
	}

	// Whether SetUp() got as far as a connection with its name.
	bool BusReady() const { return fBus != nullptr && !fServer.empty(); }

	PrivateBus fDaemon;
	std::unique_ptr<platform::dbus::Bus> fBus;
	// The connection's unique name, where other connections call it.
	std::string fServer;
};

} // namespace testsupport
