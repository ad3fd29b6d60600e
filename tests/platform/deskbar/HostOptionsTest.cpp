// The tray host's command line: --help and --version answer on standard
// output and start nothing; anything else is refused in one line with exit
// status 2, and starts nothing either.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <deskbar/DeskbarProtocol.h>

#include "DeskbarTestSupport.h"

using deskbar_test::FileExists;

namespace {

const char* kHost = LW_DESKBAR_HOST;

class HostOptionsTest : public deskbar_test::HostSandbox {
protected:
	void SetUp() override { ASSERT_NO_FATAL_FAILURE(SetUpSandbox(kHost)); }
	void TearDown() override { TearDownSandbox(); }

	// Neither process of a host ran: no socket, and no child left.
	void ExpectNoHost()
	{
		EXPECT_FALSE(FileExists(fRuntime + "/bplatform/" + platform::deskbar::kSocketName));
		EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
	}
};

TEST_F(HostOptionsTest, HelpAndVersionAnswerOnStandardOutput)
{
	struct Case {
		std::vector<std::string> args;
		std::string firstLine;
	};
	const Case cases[] = {
	    {{"--help"}, "Usage: bdeskbar-host [--login] [--foreground]\n"},
	    {{"--version"}, "bdeskbar-host " LW_VERSION "\n"},
	    // The first answer ends the command line: nothing after it runs.
	    {{"--version", "--foreground"}, "bdeskbar-host " LW_VERSION "\n"},
	    {{"--foreground", "--help"}, "Usage: bdeskbar-host [--login] [--foreground]\n"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
		deskbar_test::RunResult run = deskbar_test::RunProgram(kHost, c.args);
		EXPECT_EQ(run.exitCode, 0);
		EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), c.firstLine);
		EXPECT_EQ(run.err, "");
		ExpectNoHost();
	}
	deskbar_test::RunResult help = deskbar_test::RunProgram(kHost, {"--help"});
	for (const char* option : {"--foreground", "--help", "--version"})
		EXPECT_NE(help.out.find("  " + std::string(option) + " "), std::string::npos) << option;
}

TEST_F(HostOptionsTest, AnythingElseIsRefusedInOneLine)
{
	for (const char* argument : {"--fore", "-h", "--", "item", "--help=all"}) {
		SCOPED_TRACE(argument);
		deskbar_test::RunResult run = deskbar_test::RunProgram(kHost, {argument});
		EXPECT_EQ(run.exitCode, 2);
		EXPECT_EQ(run.out, "");
		EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
		EXPECT_NE(run.err.find(std::string("'") + argument + "'"), std::string::npos) << run.err;
		ExpectNoHost();
	}
}

} // namespace
