// Every test program gets a config folder of its own, and every test in it a
// fresh one: XDG_CONFIG_HOME points at a new temporary folder from the start
// of each test to its end, and the folder goes with everything in it after.
// Tests running side by side then never see each other's settings or tray
// items, and none reaches the config folder of whoever runs them. A test that
// wants another folder sets XDG_CONFIG_HOME itself, as before.
//
// Linked into every test program (lw_test()); it registers itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

#include "TestEnvironment.h"

namespace {

constexpr const char* kConfigHome = "XDG_CONFIG_HOME";

class PrivateConfigHome : public testing::EmptyTestEventListener {
public:
	~PrivateConfigHome() override
	{
		_Leave(&fTest);
		_Leave(&fProgram);
	}

	// The whole program's folder, for what runs outside any test (global
	// environments, static set-up).
	void OnTestProgramStart(const testing::UnitTest&) override
	{
		_Enter(&fProgram, "lw-config-program");
	}
	void OnTestProgramEnd(const testing::UnitTest&) override { _Leave(&fProgram); }

	void OnTestStart(const testing::TestInfo&) override { _Enter(&fTest, "lw-config"); }
	void OnTestEnd(const testing::TestInfo&) override
	{
		_Leave(&fTest);
		if (fProgram.folder)
			setenv(kConfigHome, fProgram.folder->Path().c_str(), 1);
	}

private:
	struct Scope {
		std::unique_ptr<testsupport::TempDir> folder;
		pid_t owner = 0;
	};

	static void _Enter(Scope* scope, const char* prefix)
	{
		scope->folder = std::make_unique<testsupport::TempDir>(prefix);
		scope->owner = getpid();
		if (scope->folder->Path().empty()) {
			ADD_FAILURE() << "cannot make a private " << kConfigHome;
			return;
		}
		setenv(kConfigHome, scope->folder->Path().c_str(), 1);
	}

	// Only the process that made the folder removes it: a forked child that
	// returns through here leaves its parent's folder alone.
	static void _Leave(Scope* scope)
	{
		if (scope->folder && scope->owner != getpid())
			(void)scope->folder.release();
		scope->folder.reset();
	}

	Scope fProgram;
	Scope fTest;
};

[[maybe_unused]] const bool kRegistered = [] {
	testing::UnitTest::GetInstance()->listeners().Append(new PrivateConfigHome);
	return true;
}();

} // namespace
