// Saves under faults: a saving process killed at random moments, a folder
// that refuses writes, a file-size limit, and what killed saves leave behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include <AppSettings.h>
#include <SettingsFile.h>

#include "Seed.h"
#include "SettingsTestSupport.h"

using namespace testsupport;

namespace {

// Two records whose bytes differ in many places, flags and integers alike.
AppSettings OldRecord()
{
	return AppSettings();
}

AppSettings NewRecord()
{
	AppSettings s;
	s.clickToggle = false;
	s.mpEnabled = false;
	s.SetMPInterval({1, 2, 3});
	s.mpBlockInput = true;
	s.SetRBDuration({-4, 70, INT32_MAX});
	s.dlEnabled = true;
	s.SetDLMax({0, 0, -1});
	s.dlShowAlert = false;
	s.dlAutoShutdown = true;
	return s;
}

std::vector<uint8> BytesOf(const AppSettings& settings)
{
	AppSettings::Bytes bytes = settings.Flatten();
	return std::vector<uint8>(bytes.begin(), bytes.end());
}

// What lies in the settings folder besides the settings file.
std::set<std::string> Leftovers(const std::string& folder)
{
	std::set<std::string> names = Entries(folder);
	names.erase(SettingsFile::kFileName);
	return names;
}

// Waits for a child and gives its exit code, or 128 + the signal that ended it.
int WaitForChild(pid_t child)
{
	int status = 0;
	while (waitpid(child, &status, 0) < 0) {
		if (errno != EINTR)
			return -1;
	}
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `body` in a child process, as a program of its own would run, and
// gives what WaitForChild() gives.
int RunInChild(const std::function<int()>& body)
{
	fflush(nullptr);
	pid_t child = fork();
	if (child < 0)
		return -1;
	if (child == 0)
		_exit(body());
	return WaitForChild(child);
}

// A child that runs `body` one step at a time: it stops before its first
// step, and each Step() lets it run to its next system call boundary (the
// entry to a call, or its return). What a process leaves on disk changes
// only in system calls, so the boundaries are every moment a kill can make
// a difference at, and their count replays where wall-clock delays do not.
class SteppedChild {
public:
	explicit SteppedChild(const std::function<void()>& body)
	{
		fflush(nullptr);
		fPid = fork();
		if (fPid == 0) {
			if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
				_exit(kUntraceable);
			raise(SIGSTOP);
			body();
			_exit(0);
		}
		if (fPid < 0) {
			fEnded = fReaped = true;
			return;
		}
		int status = 0;
		if (waitpid(fPid, &status, 0) != fPid) {
			fEnded = true;
		} else if (!WIFSTOPPED(status)) {
			_Ended(status);
		} else if (ptrace(PTRACE_SETOPTIONS, fPid, nullptr,
		               PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
			fEnded = true;
		}
		fTraced = !fEnded;
	}
	~SteppedChild() { Kill(); }
	SteppedChild(const SteppedChild&) = delete;
	SteppedChild& operator=(const SteppedChild&) = delete;

	// False where this system lets no process trace its child.
	bool Traced() const { return fTraced; }
	// Runs to the next boundary; false once the child has ended.
	bool Step()
	{
		if (fEnded)
			return false;
		int status = 0;
		if (ptrace(PTRACE_SYSCALL, fPid, nullptr, nullptr) != 0 ||
		    waitpid(fPid, &status, 0) != fPid)
			fEnded = true;
		else if (WIFEXITED(status) || WIFSIGNALED(status))
			_Ended(status);
		return !fEnded;
	}
	// Kills the child where it stands; true if it was still there.
	bool Kill()
	{
		if (fReaped)
			return false;
		const bool wasRunning = !fEnded;
		kill(fPid, SIGKILL);
		WaitForChild(fPid);
		fReaped = fEnded = true;
		return wasRunning;
	}
	// The exit code of a child that ended on its own; -1 otherwise.
	int ExitCode() const { return fExit; }

private:
	static constexpr int kUntraceable = 2;

	// The child is gone and reaped: its pid is no longer ours to signal.
	void _Ended(int status)
	{
		fEnded = fReaped = true;
		fExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}

	pid_t fPid = -1;
	bool fTraced = false;
	bool fEnded = false;
	bool fReaped = false;
	int fExit = -1;
};

// The system call boundaries of two saves in a row, the span the kills
// fall in. Saving the record the file holds leaves the folder as it was;
// the count grows with what lies in the folder.
int64 BoundariesOfTwoSaves(const AppSettings& held)
{
	SteppedChild child([&] {
		SettingsFile::Save(held);
		SettingsFile::Save(held);
	});
	int64 steps = 0;
	while (child.Step())
		steps++;
	return child.ExitCode() == 0 ? steps : -1;
}

} // namespace

TEST(SettingsFileFaults, SaveKilledAtAnyMomentLeavesTheOldOrTheNewRecord)
{
	const uint64 seed = RandomSeed();
	SCOPED_TRACE(SeedNote(seed));
	std::mt19937 random(static_cast<uint32>(seed));

	SettingsFolder folder;
	const AppSettings records[2] = {OldRecord(), NewRecord()};
	const std::vector<uint8> contents[2] = {BytesOf(records[0]), BytesOf(records[1])};
	ASSERT_NE(contents[0], contents[1]);
	ASSERT_EQ(SettingsFile::Save(records[0]), B_OK);

	// The kills fall at any system call boundary of the child's first two
	// saves: before the first rename the file holds the old record, after
	// it the new one. The seed alone picks the boundaries, so a run replays.
	if (!SteppedChild([] {}).Traced())
		GTEST_SKIP() << "this system lets no process trace its child (ptrace)";
	std::uniform_real_distribution<double> where(0, 1);
	std::map<size_t, int64> spans;

	constexpr int kRounds = 300;
	int rounds = 0;
	int current = 0; // which record the file holds
	int kept = 0;
	int replaced = 0;
	int leftBehind = 0;
	for (; rounds < kRounds; rounds++) {
		size_t leftoversBefore = Leftovers(folder.Folder()).size();
		// Saves the two records in turn, the one the file does not hold
		// first, until it is killed.
		SteppedChild child([&] {
			for (int next = 1 - current;; next = 1 - next)
				SettingsFile::Save(records[next]);
		});
		// Measured again only when what lies in the folder changed.
		int64& span = spans[leftoversBefore];
		if (span == 0)
			span = BoundariesOfTwoSaves(records[current]);
		ASSERT_GT(span, 0) << "round " << rounds << ": the saving child cannot be traced";
		bool running = true;
		for (auto steps = static_cast<int64>(where(random) * static_cast<double>(span));
		     steps > 0 && running; steps--)
			running = child.Step();
		ASSERT_TRUE(running) << "round " << rounds << ": the child ended";
		ASSERT_TRUE(child.Kill()) << "round " << rounds;

		std::vector<uint8> now = ReadBytes(folder.FilePath());
		ASSERT_EQ(now.size(), AppSettings::kFlattenedSize) << "round " << rounds;
		ASSERT_TRUE(now == contents[0] || now == contents[1])
		    << "round " << rounds << ": the file is neither record";
		int holds = now == contents[1] ? 1 : 0;
		(holds == current ? kept : replaced)++;
		current = holds;
		if (Leftovers(folder.Folder()).size() > leftoversBefore)
			leftBehind++;
	}
	std::set<std::string> leftovers = Leftovers(folder.Folder());
	std::cout << rounds << " kills within two saves: old record " << kept << " times, new "
	          << replaced << " times; " << leftBehind << " kills fell inside a save and left "
	          << leftovers.size() << " temporary files" << std::endl;
	EXPECT_GT(kept, 0);
	EXPECT_GT(replaced, 0);
	EXPECT_GT(leftBehind, 0) << "no kill fell between making a temporary file and its rename";

	// What killed saves leave is theirs alone, and never more than a record.
	for (const std::string& name : leftovers) {
		EXPECT_TRUE(name.starts_with(".Lullaway-") && name.ends_with(".tmp")) << name;
		EXPECT_LE(ReadBytes(folder.Folder() + "/" + name).size(), AppSettings::kFlattenedSize)
		    << name;
	}

	// Loading reads the settings file alone, and the next save works. The
	// leftovers are too young to be known as stale: a save running now might
	// own them.
	std::vector<uint8> last = ReadBytes(folder.FilePath());
	AppSettings loaded;
	ASSERT_EQ(SettingsFile::Load(&loaded), B_OK);
	EXPECT_EQ(BytesOf(loaded), last);
	AppSettings third;
	third.SetRBInterval({5, 5, 5});
	ASSERT_EQ(SettingsFile::Save(third), B_OK);
	EXPECT_EQ(ReadBytes(folder.FilePath()), BytesOf(third));
	EXPECT_EQ(Leftovers(folder.Folder()), leftovers);
}

namespace {

enum class Age { kFresh, kNineMinutes, kElevenMinutes, kHour };
enum class Kind { kFile, kFolder, kLink };

void SetAge(const std::string& path, Age age)
{
	static const int kMinutes[] = {0, 9, 11, 60};
	timespec times[2];
	clock_gettime(CLOCK_REALTIME, &times[0]);
	times[0].tv_sec -= kMinutes[static_cast<int>(age)] * 60;
	times[1] = times[0];
	ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

} // namespace

TEST(SettingsFileFaults, LaterSaveRemovesStaleTemporaryFilesOfKilledSavesOnly)
{
	SettingsFolder folder("config");
	ASSERT_EQ(mkdir(folder.Folder().c_str(), 0700), 0);
	const std::string outside = folder.Root() + "/outside";
	WriteBytes(outside, {1, 2, 3});
	SetAge(outside, Age::kHour);

	struct Case {
		const char* name;
		Kind kind;
		Age age;
		bool removed;
	};
	const Case cases[] = {
	    {".Lullaway-1700000000000000-3.tmp", Kind::kFile, Age::kHour, true},
	    {".Lullaway-5-0.tmp", Kind::kFile, Age::kElevenMinutes, true},
	    {".Lullaway--20-1.tmp", Kind::kFile, Age::kHour, true},
	    // Young enough to belong to a save that is running now.
	    {".Lullaway-1700000000000001-4.tmp", Kind::kFile, Age::kFresh, false},
	    {".Lullaway-1700000000000002-5.tmp", Kind::kFile, Age::kNineMinutes, false},
	    // Names that no save makes.
	    {".Lullaway-notes.tmp", Kind::kFile, Age::kHour, false},
	    {".Lullaway-.tmp", Kind::kFile, Age::kHour, false},
	    {".Lullaway-1-2.tmp.bak", Kind::kFile, Age::kHour, false},
	    {"Lullaway-1-2.tmp", Kind::kFile, Age::kHour, false},
	    {".Other-1-2.tmp", Kind::kFile, Age::kHour, false},
	    // Not a plain file: a folder, and a link to a file elsewhere.
	    {".Lullaway-7-7.tmp", Kind::kFolder, Age::kHour, false},
	    {".Lullaway-8-8.tmp", Kind::kLink, Age::kHour, false},
	};
	std::set<std::string> kept = {SettingsFile::kFileName};
	for (const Case& c : cases) {
		std::string path = folder.Folder() + "/" + c.name;
		if (c.kind == Kind::kFile)
			WriteBytes(path, {7, 7});
		else if (c.kind == Kind::kFolder)
			ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
		else
			ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0);
		SetAge(path, c.age);
		if (!c.removed)
			kept.insert(c.name);
	}

	AppSettings record = NewRecord();
	ASSERT_EQ(SettingsFile::Save(record), B_OK);
	EXPECT_EQ(ReadBytes(folder.FilePath()), BytesOf(record));
	EXPECT_EQ(Entries(folder.Folder()), kept);
	EXPECT_EQ(ReadBytes(outside), (std::vector<uint8>{1, 2, 3}));
}

TEST(SettingsFileFaults, StaleTemporaryFilesGoABoundedNumberPerSave)
{
	SettingsFolder folder;
	constexpr int kStale = 40;
	for (int i = 0; i < kStale; i++) {
		std::string path = folder.Folder() + "/.Lullaway-" + std::to_string(1000 + i) + "-0.tmp";
		WriteBytes(path, {1});
		SetAge(path, Age::kHour);
	}
	ASSERT_EQ(SettingsFile::Save(OldRecord()), B_OK);
	size_t left = Leftovers(folder.Folder()).size();
	EXPECT_GT(left, 0u) << "one save removed every leftover at once";
	EXPECT_LT(left, static_cast<size_t>(kStale)) << "the save removed none";

	// Later saves catch up.
	for (int save = 0; save < kStale && !Leftovers(folder.Folder()).empty(); save++)
		ASSERT_EQ(SettingsFile::Save(OldRecord()), B_OK);
	EXPECT_TRUE(Leftovers(folder.Folder()).empty());
	EXPECT_EQ(ReadBytes(folder.FilePath()), BytesOf(OldRecord()));
}

namespace {

constexpr int kCannotArrange = 77;

// A fault that makes every write of a save fail, set up in the calling
// process and lifted again, as a real account or disk would go bad and
// recover while the program runs.
class Fault {
public:
	virtual ~Fault() = default;
	virtual bool Arrange(const SettingsFolder& folder) = 0;
	virtual bool Lift(const SettingsFolder& folder) = 0;
};

// The settings folder closed to the user: the process runs as nobody, and
// the folder may be read but not written.
class ClosedFolder : public Fault {
public:
	bool Arrange(const SettingsFolder& folder) override
	{
		if (chmod(folder.Root().c_str(), 0755) != 0 || chmod(folder.Folder().c_str(), 0555) != 0)
			return false;
		return geteuid() != 0 || seteuid(65534) == 0;
	}
	bool Lift(const SettingsFolder& folder) override
	{
		if (getuid() == 0 && seteuid(0) != 0)
			return false;
		return chmod(folder.Folder().c_str(), 0755) == 0;
	}
};

// The settings folder on a read-only mount, in a mount namespace of this
// process alone.
class ReadOnlyMount : public Fault {
public:
	bool Arrange(const SettingsFolder& folder) override
	{
		const std::string path = folder.Folder();
		return unshare(CLONE_NEWNS) == 0 &&
		       mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
		       mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
		       mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) ==
		           0;
	}
	bool Lift(const SettingsFolder& folder) override
	{
		return umount(folder.Folder().c_str()) == 0;
	}
};

// A file-size limit: no file may grow past `limit` bytes. SIGXFSZ is
// ignored, so that the write fails instead of ending the process.
class FileSizeLimit : public Fault {
public:
	explicit FileSizeLimit(rlim_t limit) : fLimit(limit) {}
	bool Arrange(const SettingsFolder&) override
	{
		signal(SIGXFSZ, SIG_IGN);
		rlimit limit;
		if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
			return false;
		fOld = limit;
		limit.rlim_cur = fLimit;
		return setrlimit(RLIMIT_FSIZE, &limit) == 0;
	}
	bool Lift(const SettingsFolder&) override { return setrlimit(RLIMIT_FSIZE, &fOld) == 0; }

private:
	rlim_t fLimit;
	rlimit fOld{};
};

// The steps of a program whose save fails: it goes on running, keeps its
// record in memory, still reads the previous file, and stores its record
// with the first save after the fault is gone. Returns 0 or what went wrong.
int SaveThroughFault(Fault& fault, const SettingsFolder& folder, const std::vector<uint8>& before)
{
	auto fail = [](const char* what) {
		fprintf(stderr, "%s\n", what);
		return 1;
	};
	AppSettings record = NewRecord();
	if (!fault.Arrange(folder))
		return kCannotArrange;
	if (SettingsFile::Save(record) == B_OK)
		return fail("the save reported success");
	if (BytesOf(record) != BytesOf(NewRecord()))
		return fail("the record in memory changed");
	if (ReadBytes(folder.FilePath()) != before)
		return fail("the previous file changed");
	if (!Leftovers(folder.Folder()).empty())
		return fail("the failed save left a file behind");
	AppSettings loaded;
	if (SettingsFile::Load(&loaded) != B_OK || BytesOf(loaded) != before)
		return fail("the previous file no longer loads");
	if (!fault.Lift(folder))
		return fail("the fault could not be lifted");
	if (SettingsFile::Save(record) != B_OK)
		return fail("the save after the fault failed");
	return 0;
}

} // namespace

TEST(SettingsFileFaults, SaveThatCannotWriteKeepsThePreviousFileAndTheRecordInMemory)
{
	struct Case {
		const char* name;
		std::function<std::unique_ptr<Fault>()> make;
	};
	const Case cases[] = {
	    {"folder closed to the user", [] { return std::make_unique<ClosedFolder>(); }},
	    {"read-only mount", [] { return std::make_unique<ReadOnlyMount>(); }},
	    {"file-size limit 0", [] { return std::make_unique<FileSizeLimit>(0); }},
	    {"file-size limit 75", [] { return std::make_unique<FileSizeLimit>(75); }},
	};
	std::vector<std::string> notArranged;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		SettingsFolder folder("config");
		AppSettings previous = OldRecord();
		previous.SetMPDuration({0, 0, 42});
		ASSERT_EQ(SettingsFile::Save(previous), B_OK);
		const std::vector<uint8> before = BytesOf(previous);

		std::unique_ptr<Fault> fault = c.make();
		int result = RunInChild([&] { return SaveThroughFault(*fault, folder, before); });
		if (result == kCannotArrange) {
			notArranged.push_back(c.name);
			continue;
		}
		EXPECT_EQ(result, 0) << "the child's exit code (128 + signal when killed)";
		EXPECT_EQ(ReadBytes(folder.FilePath()), BytesOf(NewRecord()));
		EXPECT_TRUE(Leftovers(folder.Folder()).empty());
	}
	// Only a process without the privilege to mount may lack a fault.
	for (const std::string& name : notArranged)
		std::cout << "could not arrange here: " << name << std::endl;
	EXPECT_LE(notArranged.size(), 1u);
	if (!notArranged.empty()) {
		EXPECT_EQ(notArranged.front(), "read-only mount");
	}
}
