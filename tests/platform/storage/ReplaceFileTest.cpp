// Replacing a file in one step: the bytes and permissions it ends with,
// what a failed replace leaves (the old file, and nothing else), and the
// leftovers of killed writers that later writes clean away.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include <Errors.h>
#include <platform/ReplaceFile.h>

#include "FileSizeLimit.h"
#include "TestEnvironment.h"

namespace {

using testsupport::TempDir;

// A path that cannot be opened gives an empty string here, not an error.
std::string Read(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so the bytes are flushed and the file closed before chmod runs.
// Setting the mode afterwards makes it exact whatever the umask, and lets a case ask for 0400,
// which could not be opened for writing again.
void Write(const std::string& path, const std::string& bytes, mode_t mode = 0600)
{
	std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
	ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// Names starting with a dot are listed too, so a stray temporary file shows up in a comparison. A
// folder that cannot be opened gives an empty set instead of an exception.
std::set<std::string> Entries(const std::string& folder)
{
	std::set<std::string> names;
	std::error_code error;
	for (const auto& entry : std::filesystem::directory_iterator(folder, error))
		names.insert(entry.path().filename().string());
	return names;
}

// Uses lstat so that a link left at the path fails the plain file check instead of passing on its
// target's mode.
mode_t ModeOf(const std::string& path)
{
	struct stat info;
	EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
	EXPECT_TRUE(S_ISREG(info.st_mode)) << path;
	return info.st_mode & 07777;
}

// Runs `body` in a child process and gives its exit code (128 + the signal
// that ended it), so that a fault set up there ends with the child.
int RunInChild(const std::function<int()>& body)
{
	// Output still buffered at the fork would be copied into the child and could be printed twice.
	fflush(nullptr);
	pid_t child = fork();
	// _exit runs no exit handlers, and the child never returns into the parent's test.
	if (child == 0)
		_exit(body());
	int status = 0;
	if (child < 0 || waitpid(child, &status, 0) != child)
		return -1;
	// A child ended by signal 9 gives 137. The -1 above lies outside the 0 to 255 of an exit
	// status, so a failed fork or wait stays distinct.
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const std::string kOld = "the old bytes\n";
// Longer than the 40 given to ScopedFileSizeLimit below, so that the write there breaks off
// part-way.
const std::string kNew(100, 'n');

} // namespace

TEST(ReplaceFile, NewBytesTakeTheKeptOrGivenPermissions)
{
	enum class Before { kNothing, kFile, kLink };
	struct Case {
		const char* what;
		// The umask during the replace only. Where a new file gets default permissions, the
		// expected mode is 0666 without these bits: 022 gives 0644, 077 gives 0600, 002 gives
		// 0664.
		mode_t mask;
		Before before;
		mode_t beforeMode;
		mode_t permissions;
		mode_t expected;
	};
	const Case cases[] = {
	    {"a new file", 022, Before::kNothing, 0, platform::kKeepPermissions, 0644},
	    {"a new file, private umask", 077, Before::kNothing, 0, platform::kKeepPermissions, 0600},
	    {"a new file, group umask", 002, Before::kNothing, 0, platform::kKeepPermissions, 0664},
	    {"the replaced file's mode", 022, Before::kFile, 0640, platform::kKeepPermissions, 0640},
	    {"the replaced file's mode, not the umask", 077, Before::kFile, 0604,
	        platform::kKeepPermissions, 0604},
	    {"a read-only file", 022, Before::kFile, 0400, platform::kKeepPermissions, 0400},
	    {"a link, replaced as a new file", 077, Before::kLink, 0644, platform::kKeepPermissions,
	        0600},
	    {"given, over a wider file", 022, Before::kFile, 0666, 0600, 0600},
	    {"given, not the umask", 077, Before::kNothing, 0, 0644, 0644},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		TempDir dir;
		// The link's target lies in a second folder, so the listing of the first can be expected
		// to hold "file" alone.
		TempDir elsewhere;
		const std::string path = dir / "file";
		const std::string target = elsewhere / "target";
		if (c.before == Before::kFile) {
			Write(path, kOld, c.beforeMode);
		} else if (c.before == Before::kLink) {
			// The target's 0644 differs from the expected 0600, so a mode taken through the link
			// would be noticed.
			Write(target, kOld, c.beforeMode);
			ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
		}
		// The umask belongs to the whole process: it changes after the setup and is put back
		// before the first assertion that can leave the test.
		mode_t oldMask = umask(c.mask);
		std::string why;
		status_t status = platform::ReplaceFile(path, kNew, c.permissions, &why);
		umask(oldMask);
		ASSERT_EQ(status, B_OK) << why;
		EXPECT_EQ(Read(path), kNew);
		EXPECT_EQ(ModeOf(path), c.expected) << std::oct << ModeOf(path);
		EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"file"});
		if (c.before == Before::kLink) {
			EXPECT_EQ(Read(target), kOld) << "the link was followed";
		}
	}
}

TEST(ReplaceFile, EmptyBytesMakeAnEmptyFile)
{
	TempDir dir;
	// Starts with bytes in the file, so a call that did nothing for empty input would be caught.
	Write(dir / "file", kOld);
	ASSERT_EQ(platform::ReplaceFile(dir / "file", ""), B_OK);
	EXPECT_EQ(Read(dir / "file"), "");
}

namespace {

using testsupport::ScopedFileSizeLimit;

// Kept apart from 0 to 3, the results of ReplaceInClosedFolder, so that a failed setup is not
// taken for a failed replace.
constexpr int kCannotArrange = 77;

// A replace in a folder that this process may read but not write: as
// nobody when run as root, whom the folder's mode does not stop.
int ReplaceInClosedFolder(const std::string& folder)
{
	// Must come before the change of user: nobody could not change the mode of root's folder.
	// Without write permission, entries can be read but none created or renamed.
	if (chmod(folder.c_str(), 0555) != 0)
		return kCannotArrange;
	if (geteuid() == 0 && seteuid(65534) != 0)
		return kCannotArrange;
	std::string why;
	status_t status =
	    platform::ReplaceFile(folder + "/file", kNew, platform::kKeepPermissions, &why);
	// Only the effective user was changed, so the real one is still root and allows the way back.
	// For anyone else both are equal and this is skipped.
	if (geteuid() != getuid() && seteuid(getuid()) != 0)
		return 3;
	chmod(folder.c_str(), 0755);
	if (status == B_OK)
		return 1;
	return why.empty() ? 2 : 0;
}

} // namespace

TEST(ReplaceFile, FailureLeavesWhatWasThereAndNoTemporaryFile)
{
	struct Case {
		const char* what;
		status_t expected; // B_OK: any error
		std::function<status_t(const TempDir& dir, std::string* why)> replace;
	};
	const Case cases[] = {
	    {"a write that fails half-way", B_DEVICE_FULL,
	        [](const TempDir& dir, std::string* why) {
		        // The limit lives as long as this lambda: the replace runs under it, the checks in
		        // the loop below do not.
		        ScopedFileSizeLimit limit(40);
		        return platform::ReplaceFile(dir / "file", kNew, platform::kKeepPermissions, why);
	        }},
	    {"a folder at the path", B_OK,
	        [](const TempDir& dir, std::string* why) {
		        EXPECT_EQ(unlink((dir / "file").c_str()), 0);
		        EXPECT_EQ(mkdir((dir / "file").c_str(), 0700), 0);
		        // A folder with something in it shows that the replace neither removes nor empties
		        // what stands in its way.
		        Write(dir / "file/inside", kOld);
		        return platform::ReplaceFile(dir / "file", kNew, platform::kKeepPermissions, why);
	        }},
	    {"a missing folder", B_ENTRY_NOT_FOUND,
	        [](const TempDir& dir, std::string* why) {
		        return platform::ReplaceFile(
		            dir / "missing/file", kNew, platform::kKeepPermissions, why);
	        }},
	    {"no file name", B_BAD_VALUE,
	        [](const TempDir& dir, std::string* why) {
		        return platform::ReplaceFile(
		            dir.Path() + "/", kNew, platform::kKeepPermissions, why);
	        }},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		TempDir dir;
		Write(dir / "file", kOld, 0640);
		std::string why;
		status_t status = c.replace(dir, &why);
		EXPECT_NE(status, B_OK);
		if (c.expected != B_OK) {
			EXPECT_EQ(status, c.expected);
		}
		EXPECT_FALSE(why.empty());
		// Holds for every case, as "file" is the one entry whether it is a file or a folder; a
		// temporary file or a newly made "missing" folder would add a name.
		EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"file"});
		struct stat info;
		ASSERT_EQ(lstat((dir / "file").c_str(), &info), 0);
		if (S_ISDIR(info.st_mode)) {
			EXPECT_EQ(Entries(dir / "file"), std::set<std::string>{"inside"});
		} else {
			EXPECT_EQ(Read(dir / "file"), kOld);
			EXPECT_EQ(ModeOf(dir / "file"), 0640u);
		}
	}
}

TEST(ReplaceFile, FolderThatRefusesWritesFailsAndKeepsTheOldFile)
{
	TempDir dir;
	Write(dir / "file", kOld, 0644);
	// In a child, so that the changed user cannot carry over into later tests.
	int result = RunInChild([&] { return ReplaceInClosedFolder(dir.Path()); });
	// Done here as well, since the child may have ended before reopening the folder.
	chmod(dir.Path().c_str(), 0700);
	// Root becomes nobody, anyone else closes the folder to itself: one of
	// them works on every machine.
	ASSERT_NE(result, kCannotArrange) << "the folder could not be closed";
	EXPECT_EQ(result, 0) << "1: success reported, 2: no reason given, 3: cannot change back";
	EXPECT_EQ(Read(dir / "file"), kOld);
	EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"file"});
}

namespace {

// Sets the times of what lies at `path` (not a link's target) to `minutes`
// ago.
void SetAge(const std::string& path, int minutes)
{
	timespec times[2];
	clock_gettime(CLOCK_REALTIME, &times[0]);
	times[0].tv_sec -= minutes * 60;
	// The first entry is the access time, the second the modification time; both get the same age.
	times[1] = times[0];
	ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

} // namespace

TEST(ReplaceFile, LeftoversOfKilledWritersGoByOneRule)
{
	enum class Kind { kFile, kFolder, kLink };
	struct Case {
		const char* name;
		Kind kind;
		int minutes;
		// Tells only whether name and kind fit; whether the entry goes also depends on its age and
		// the cleaner.
		bool leftover; // what a killed writer of "items" leaves
	};
	const Case cases[] = {
	    {".items-1234-0.tmp", Kind::kFile, 60, true},
	    {".items-99-17.tmp", Kind::kFile, 11, true},
	    // Young enough to belong to a write that runs now.
	    {".items-1234-1.tmp", Kind::kFile, 0, true},
	    {".items-1234-2.tmp", Kind::kFile, 9, true},
	    // Names that earlier writers gave.
	    {".items-1700000000000000-3.tmp", Kind::kFile, 60, true},
	    {".items--20-1.tmp", Kind::kFile, 60, true},
	    // Names that no writer of "items" makes.
	    {".items-.tmp", Kind::kFile, 60, false},
	    {".items-1-2.tmp.bak", Kind::kFile, 60, false},
	    {".items-a-2.tmp", Kind::kFile, 60, false},
	    {"items-1-2.tmp", Kind::kFile, 60, false},
	    {".items2-1-2.tmp", Kind::kFile, 60, false},
	    {".other-1-2.tmp", Kind::kFile, 60, false},
	    {"items.tmp", Kind::kFile, 60, false},
	    // Not a plain file.
	    {".items-7-7.tmp", Kind::kFolder, 60, false},
	    {".items-8-8.tmp", Kind::kLink, 60, false},
	};
	struct Cleaner {
		const char* what;
		bool alone; // young leftovers go too
		std::function<void(const TempDir&)> clean;
	};
	const Cleaner cleaners[] = {
	    {"a write", false,
	        [](const TempDir& dir) {
		        ASSERT_EQ(platform::ReplaceFile(dir / "items", kNew), B_OK);
	        }},
	    {"the cleaning on its own", false,
	        [](const TempDir& dir) { platform::RemoveReplaceLeftovers(dir.Path(), "items"); }},
	    {"the cleaning by the only writer", true,
	        [](const TempDir& dir) {
		        platform::RemoveReplaceLeftovers(
		            dir.Path(), "items", platform::OtherWriters::kNone);
	        }},
	};
	for (const Cleaner& cleaner : cleaners) {
		SCOPED_TRACE(cleaner.what);
		TempDir dir;
		TempDir elsewhere;
		Write(elsewhere / "outside", kOld);
		// Old enough to go by age, so an age check that followed the link would not spare it.
		SetAge(elsewhere / "outside", 60);
		Write(dir / "items", kOld);
		std::set<std::string> kept = {"items"};
		for (const Case& c : cases) {
			std::string path = dir / c.name;
			if (c.kind == Kind::kFile)
				Write(path, "x");
			else if (c.kind == Kind::kFolder)
				ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
			else
				ASSERT_EQ(symlink((elsewhere / "outside").c_str(), path.c_str()), 0);
			// Comes after the entry is made, because making it sets its times to now.
			SetAge(path, c.minutes);
			// The expected survivors are worked out from the table. The 9 minute leftover stays
			// after a write but goes when there are no other writers; the 11 minute one goes each
			// time.
			if (!c.leftover || (!cleaner.alone && c.minutes < 10))
				kept.insert(c.name);
		}
		cleaner.clean(dir);
		EXPECT_EQ(Entries(dir.Path()), kept);
		// Removing a link must not reach the file it points to.
		EXPECT_EQ(Read(elsewhere / "outside"), kOld);
	}
}
