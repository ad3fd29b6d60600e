/*
 * Checks the lookup of the settings folder, path handling, opening and renaming files, and the
 * diversion of shell commands. Tests that need files work on real ones in a temporary folder of
 * their own, while environment variables are set through ScopedEnv objects that live for one
 * block, loop pass or test. Because the environment belongs to the whole process, these tests
 * depend on those lifetimes and should not run beside other threads that read the same variables.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <Entry.h>
#include <File.h>
#include <FindDirectory.h>
#include <Path.h>
#include <ShellCommand.h>
#include <platform/Command.h>

#include "TestEnvironment.h"

namespace {

using testsupport::ScopedEnv;

// Fixes the name prefix, so that a test can declare its folder without arguments.
class TempDir : public testsupport::TempDir {
public:
	TempDir() : testsupport::TempDir("storage-test") {}
};

} // namespace

TEST(FindDirectory, UserSettingsFollowsTheEnvironment)
{
	struct Case {
		std::optional<std::string> config;
		std::optional<std::string> home;
		status_t status;
		const char* path;
	};
	// An absolute XDG_CONFIG_HOME wins, less any trailing slash. When it is unset, empty or
	// relative, an absolute HOME plus "/.config" is used, and without that the lookup fails. "rel"
	// with "rel" therefore finds nothing.
	const Case cases[] = {
	    {"/cfg", "/home/u", B_OK, "/cfg"},
	    {std::nullopt, "/home/u", B_OK, "/home/u/.config"},
	    {"", "/home/u", B_OK, "/home/u/.config"},
	    {"relative/cfg", "/home/u", B_OK, "/home/u/.config"},
	    {"/cfg/", std::nullopt, B_OK, "/cfg"},
	    {std::nullopt, std::nullopt, B_ENTRY_NOT_FOUND, nullptr},
	    {std::nullopt, "", B_ENTRY_NOT_FOUND, nullptr},
	    {"rel", "rel", B_ENTRY_NOT_FOUND, nullptr},
	};
	for (const Case& c : cases) {
		ScopedEnv config("XDG_CONFIG_HOME", c.config);
		ScopedEnv home("HOME", c.home);
		BPath path;
		status_t status = find_directory(B_USER_SETTINGS_DIRECTORY, &path);
		// Names the row in a failure message. Rows that expect an error have a null path, and the
		// path is not compared for them.
		SCOPED_TRACE(c.config.value_or("(unset)") + " / " + c.home.value_or("(unset)"));
		EXPECT_EQ(status, c.status);
		if (c.path != nullptr) {
			EXPECT_STREQ(path.Path(), c.path);
		}
	}
}

TEST(FindDirectory, CreatesTheFolderOnlyWhenAsked)
{
	TempDir dir;
	// Neither "a" nor "b" exists yet, so creating the folder has to make its parent as well.
	std::string config = dir.Path() + "/a/b";
	ScopedEnv env("XDG_CONFIG_HOME", config);
	BPath path;
	ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path), B_OK);
	struct stat info;
	EXPECT_NE(stat(config.c_str(), &info), 0);
	ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path, true), B_OK);
	ASSERT_EQ(stat(config.c_str(), &info), 0);
	EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST(Path, AppendsAndSplits)
{
	BPath path("/home/u/.config");
	ASSERT_EQ(path.Append("Lullaway"), B_OK);
	EXPECT_STREQ(path.Path(), "/home/u/.config/Lullaway");
	EXPECT_STREQ(path.Leaf(), "Lullaway");
	EXPECT_EQ(path.Append("/abs"), B_BAD_VALUE);
	BPath parent;
	// The parent is still that of the path before the refused Append, so a failed Append must not
	// damage the path.
	ASSERT_EQ(path.GetParent(&parent), B_OK);
	EXPECT_STREQ(parent.Path(), "/home/u/.config");
	// The third argument asks for normalising: "." is dropped and "b/.." cancels out, leaving
	// "/a/c".
	EXPECT_STREQ(BPath("/a/./b/../c", nullptr, true).Path(), "/a/c");
	EXPECT_EQ(BPath("relative").InitCheck(), B_BAD_VALUE);
	EXPECT_EQ(BPath().Path(), nullptr);
}

TEST(File, OpenModesCreateEraseAndRefuse)
{
	TempDir dir;
	std::string name = dir.Path() + "/data";
	BFile missing(name.c_str(), B_READ_ONLY);
	EXPECT_EQ(missing.InitCheck(), B_ENTRY_NOT_FOUND);

	{
		BFile file(name.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
		ASSERT_EQ(file.InitCheck(), B_OK);
		EXPECT_EQ(file.Write("0123456789", 10), 10);
	}
	{
		BFile file(name.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
		ASSERT_EQ(file.InitCheck(), B_OK);
		// Starts at -1 so that the 0 expected below can come from GetSize alone. The ten bytes of
		// the first block must have been erased by opening.
		off_t size = -1;
		EXPECT_EQ(file.GetSize(&size), B_OK);
		EXPECT_EQ(size, 0);
		EXPECT_EQ(file.Write("abc", 3), 3);
		EXPECT_EQ(file.Sync(), B_OK);
	}
	BFile reader(name.c_str(), B_READ_ONLY);
	ASSERT_EQ(reader.InitCheck(), B_OK);
	char buffer[8] = {};
	// Asks for 8 bytes and gets the 3 there are. The zeroed buffer supplies the terminator the
	// string comparison needs.
	EXPECT_EQ(reader.Read(buffer, sizeof(buffer)), 3);
	EXPECT_STREQ(buffer, "abc");
	EXPECT_LT(reader.Write("x", 1), 0);

	BFile folder(dir.Path().c_str(), B_READ_ONLY);
	EXPECT_EQ(folder.InitCheck(), B_IS_A_DIRECTORY);
}

TEST(Entry, RenameReplacesInOneStep)
{
	TempDir dir;
	std::string from = dir.Path() + "/new";
	std::string to = dir.Path() + "/old";
	// Both temporaries are gone at the end of their statements, before the rename starts.
	BFile(from.c_str(), B_WRITE_ONLY | B_CREATE_FILE).Write("new", 3);
	BFile(to.c_str(), B_WRITE_ONLY | B_CREATE_FILE).Write("old!", 4);
	BEntry entry(from.c_str());
	EXPECT_EQ(entry.Rename(to.c_str(), false), B_FILE_EXISTS);
	EXPECT_EQ(entry.Rename(to.c_str(), true), B_OK);
	EXPECT_FALSE(BEntry(from.c_str()).Exists());
	char buffer[8] = {};
	// Three bytes, not the four of "old!", show that the target was replaced and not overwritten
	// in place.
	EXPECT_EQ(BFile(to.c_str(), B_READ_ONLY).Read(buffer, sizeof(buffer)), 3);
	EXPECT_STREQ(buffer, "new");
	entry_ref ref;
	ASSERT_EQ(get_ref_for_path(to.c_str(), &ref), B_OK);
	EXPECT_STREQ(ref.name(), "old");
}

TEST(Command, RecorderTakesTheLineInsteadOfTheShell)
{
	std::vector<std::string> seen;
	{
		platform::CommandRecorder recorder(7);
		EXPECT_EQ(run_shell_command("shutdown"), 7);
		EXPECT_EQ(run_shell_command("echo two"), 7);
		// Copied out here because the recorder ends with this block.
		seen = recorder.Commands();
	}
	EXPECT_EQ(seen, (std::vector<std::string>{"shutdown", "echo two"}));
	// Outside a recorder, test runs refuse to run anything at all.
	{
		ScopedEnv refuse("BPLATFORM_COMMANDS", std::string("refuse"));
		EXPECT_EQ(run_shell_command("true"), -1);
	}
	// Whole processes under test record to a file instead.
	TempDir dir;
	std::string log = dir.Path() + "/commands";
	{
		ScopedEnv record("BPLATFORM_COMMANDS", "record:" + log);
		EXPECT_EQ(run_shell_command("shutdown"), 0);
		// Returns 0 although nothing runs: the line is logged, and the file "ran" must not exist
		// afterwards.
		EXPECT_EQ(run_shell_command(("touch " + dir.Path() + "/ran").c_str()), 0);
	}
	char buffer[256] = {};
	// Reading one byte less than the buffer holds keeps a final zero for the std::string made from
	// it.
	BFile(log.c_str(), B_READ_ONLY).Read(buffer, sizeof(buffer) - 1);
	EXPECT_EQ(std::string(buffer), "shutdown\ntouch " + dir.Path() + "/ran\n");
	EXPECT_FALSE(BEntry((dir.Path() + "/ran").c_str()).Exists());
	ScopedEnv relative("BPLATFORM_COMMANDS", std::string("record:relative"));
	EXPECT_EQ(run_shell_command("true"), -1);
}
