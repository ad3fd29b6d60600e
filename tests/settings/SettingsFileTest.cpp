// The settings record and its file: defaults, the bytes on disk, loading
// back, short and long files, and saves that fail part way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <future>
#include <random>
#include <thread>

#include <AppSettings.h>
#include <Path.h>
#include <SettingsFile.h>
#include <TimeStruct.h>

#include "FileSizeLimit.h"
#include "Seed.h"
#include "SettingsTestSupport.h"

using namespace testsupport;

namespace {

// One row describes one field or one run of padding. The value is held as int64 so that a signed
// 4-byte integer and an unsigned flag byte both fit without a change of sign.
struct FieldBytes {
	size_t offset;
	size_t width;
	int64 value;
};

// The defaults as they lie in the file, padding included.
// clang-format off
const FieldBytes kDefaultBytes[] = {
	{0, 1, 1}, {1, 1, 1}, {2, 2, 0},
	{4, 4, 0}, {8, 4, 10}, {12, 4, 0}, {16, 4, 0}, {20, 4, 2}, {24, 4, 0},
	{28, 1, 1}, {29, 1, 0}, {30, 1, 1}, {31, 1, 0},
	{32, 4, 0}, {36, 4, 30}, {40, 4, 0}, {44, 4, 0}, {48, 4, 10}, {52, 4, 0},
	{56, 1, 1}, {57, 1, 0}, {58, 1, 0}, {59, 1, 0},
	{60, 4, 8}, {64, 4, 0}, {68, 4, 0},
	{72, 1, 1}, {73, 1, 0}, {74, 2, 0},
};
// clang-format on

int64 LittleEndianAt(const std::vector<uint8>& bytes, size_t offset, size_t width)
{
	// Collects the bytes in an unsigned 64-bit value, lowest offset first: 04 03 02 01 becomes
	// 0x01020304 whatever the byte order of the machine. at() throws when a row reaches past the
	// end of the vector.
	uint64 value = 0;
	for (size_t i = 0; i < width; i++)
		value |= static_cast<uint64>(bytes.at(offset + i)) << (8 * i);
	// Four-byte fields are signed, so FE FF FF FF must come out as -2, not 4294967294. Narrower
	// widths stay unsigned: a flag byte of 0xff gives 255, which cannot match a 0 or 1 in a table.
	if (width == 4)
		return static_cast<int32>(static_cast<uint32>(value));
	return static_cast<int64>(value);
}

// A record in which every field differs from its default and from the others,
// with values whose four bytes all differ, so that a swapped byte order or a
// field at the wrong offset shows.
void FillDistinct(AppSettings* s)
{
	s->clickToggle = false;
	s->mpEnabled = false;
	s->SetMPInterval({0x01020304, -2, 90});
	s->SetMPDuration({0, 90, 0});
	s->mpShowAlert = false;
	s->mpBlockInput = true;
	s->rbEnabled = false;
	s->SetRBInterval({1, 30, -15});
	// The two ends of the int32 range show that a duration is stored as given, with no clamping.
	s->SetRBDuration({INT32_MIN, INT32_MAX, 7});
	s->rbShowAlert = false;
	s->rbBlockInput = true;
	s->dlEnabled = true;
	s->SetDLMax({-0x11223344, 59, 3600});
	s->dlShowAlert = false;
	s->dlAutoShutdown = true;
}

// clang-format off
const FieldBytes kDistinctBytes[] = {
	{0, 1, 0}, {1, 1, 0}, {2, 2, 0},
	{4, 4, 0x01020304}, {8, 4, -2}, {12, 4, 90}, {16, 4, 0}, {20, 4, 90}, {24, 4, 0},
	{28, 1, 0}, {29, 1, 1}, {30, 1, 0}, {31, 1, 0},
	{32, 4, 1}, {36, 4, 30}, {40, 4, -15}, {44, 4, INT32_MIN}, {48, 4, INT32_MAX}, {52, 4, 7},
	{56, 1, 0}, {57, 1, 1}, {58, 1, 1}, {59, 1, 0},
	{60, 4, -0x11223344}, {64, 4, 59}, {68, 4, 3600},
	{72, 1, 0}, {73, 1, 1}, {74, 2, 0},
};
// clang-format on

template <size_t N> void ExpectBytes(const std::vector<uint8>& bytes, const FieldBytes (&table)[N])
{
	// The rows of both tables join up from offset 0 to 75, so padding is checked along with the
	// fields. A wrong size ends only this helper, before at() could throw; the calling test goes
	// on.
	ASSERT_EQ(bytes.size(), AppSettings::kFlattenedSize);
	for (const FieldBytes& field : table) {
		EXPECT_EQ(LittleEndianAt(bytes, field.offset, field.width), field.value)
		    << "at offset " << field.offset;
	}
}

// Gives a flattened record the same type as the result of ReadBytes, so the two can be compared
// directly.
std::vector<uint8> AsVector(const AppSettings::Bytes& bytes)
{
	return std::vector<uint8>(bytes.begin(), bytes.end());
}

} // namespace

TEST(AppSettingsRecord, DefaultsAreTheTableAndFlattenLittleEndian)
{
	AppSettings settings;
	ExpectBytes(AsVector(settings.Flatten()), kDefaultBytes);
	EXPECT_EQ(settings.MPInterval(), (TimeStruct{0, 10, 0}));
	EXPECT_EQ(settings.MPDuration(), (TimeStruct{0, 2, 0}));
	EXPECT_EQ(settings.RBInterval(), (TimeStruct{0, 30, 0}));
	EXPECT_EQ(settings.RBDuration(), (TimeStruct{0, 10, 0}));
	EXPECT_EQ(settings.DLMax(), (TimeStruct{8, 0, 0}));
	// A failure here does not say which flag is wrong; the byte comparison above names the offset.
	EXPECT_TRUE(settings.clickToggle && settings.mpEnabled && settings.mpShowAlert &&
	            settings.rbEnabled && settings.rbShowAlert && settings.dlShowAlert);
	EXPECT_FALSE(settings.mpBlockInput || settings.rbBlockInput || settings.dlEnabled ||
	             settings.dlAutoShutdown);
}

TEST(AppSettingsRecord, NonZeroFlagBytesReadTrueAndAreWrittenAsOne)
{
	AppSettings source;
	// Starts from a valid record whose three altered flags default to false, so a true after
	// loading can only come from the bytes set here. 0x02 and 0x80 have bit 0 clear, so reading
	// just the lowest bit would fail.
	AppSettings::Bytes bytes = source.Flatten();
	bytes[29] = 0x02;                                                           // mpBlockInput
	bytes[58] = 0xff;                                                           // dlEnabled
	bytes[73] = 0x80;                                                           // dlAutoShutdown
	bytes[2] = bytes[3] = bytes[31] = bytes[59] = bytes[74] = bytes[75] = 0xaa; // padding
	AppSettings settings;
	ASSERT_EQ(settings.Unflatten(bytes.data(), bytes.size()), B_OK);
	EXPECT_TRUE(settings.mpBlockInput);
	EXPECT_TRUE(settings.dlEnabled);
	EXPECT_TRUE(settings.dlAutoShutdown);
	std::vector<uint8> written = AsVector(settings.Flatten());
	EXPECT_EQ(written[29], 1);
	EXPECT_EQ(written[58], 1);
	EXPECT_EQ(written[73], 1);
	for (size_t padding : {2, 3, 31, 59, 74, 75})
		EXPECT_EQ(written[padding], 0) << "padding at " << padding;
}

TEST(AppSettingsRecord, CopiesCompareEqualFieldByField)
{
	AppSettings a;
	FillDistinct(&a);
	AppSettings b(a);
	EXPECT_EQ(a, b);
	// Moves a single field by one, from 3600 to 3601, which is enough to make the records unequal.
	b.dlMaxS = 3601;
	EXPECT_NE(a, b);
	b = a;
	EXPECT_EQ(a, b);
}

TEST(TimeStructTotal, PartsAreNotNormalisedAndTotalsWrapIn32Bits)
{
	// Totals are hours * 3600 + minutes * 60 + seconds, reduced to 32 bits. 596524 hours are
	// 2147486400 seconds, and subtracting 2^32 gives -2147480896; 1193047 hours are 4294969200
	// seconds, which leaves 1904.
	struct Case {
		TimeStruct time;
		int32 total;
	};
	const Case cases[] = {
	    {{0, 10, 0}, 600},
	    {{0, 90, 0}, 5400},   // minutes not carried into hours
	    {{1, 30, -15}, 5385}, // negative seconds lower the total
	    {{0, 0, 0}, 0},
	    {{0, -1, 30}, -30},
	    {{596524, 0, 0}, -2147480896}, // just past the signed range
	    {{1193047, 0, 0}, 1904},       // wrapped all the way round
	    {{0, 35791395, 0}, -2147483596},
	    {{-1, 0, INT32_MIN}, 2147480048},
	    {{INT32_MAX, INT32_MAX, INT32_MAX}, 2147479987},
	};
	for (const Case& c : cases) {
		EXPECT_EQ(c.time.TotalSeconds(), c.total)
		    << c.time.hours << " h " << c.time.minutes << " m " << c.time.seconds << " s";
	}
	// Signed overflow is not allowed in a constant expression, so this compiles only while
	// TotalSeconds() wraps by other means, such as unsigned arithmetic.
	static_assert(TimeStruct{1193047, 0, 0}.TotalSeconds() == 1904);
}

TEST(AppSettingsRecord, RandomBytesRoundTripToTheirCleanForm)
{
	const uint64 seed = testsupport::RandomSeed();
	SCOPED_TRACE(testsupport::SeedNote(seed));
	// The generator takes a 32-bit seed, so only the low half of the 64-bit value matters. The
	// trace above adds the seed note to any failure.
	std::mt19937 random(static_cast<uint32>(seed));
	// These offsets must follow the record layout. The 10 flags and 6 padding bytes leave 60
	// bytes, the 15 integers, which have to come back unchanged for any bit pattern.
	const size_t kFlags[] = {0, 1, 28, 29, 30, 56, 57, 58, 72, 73};
	const size_t kPadding[] = {2, 3, 31, 59, 74, 75};
	for (int round = 0; round < 2000; round++) {
		// Sizes run from 76 to 115, never short, so each load must succeed and ignore whatever
		// follows byte 75.
		std::vector<uint8> bytes(AppSettings::kFlattenedSize + random() % 40);
		for (uint8& byte : bytes)
			byte = static_cast<uint8>(random());
		AppSettings settings;
		ASSERT_EQ(settings.Unflatten(bytes.data(), bytes.size()), B_OK) << "round " << round;
		std::vector<uint8> clean(bytes.begin(), bytes.begin() + AppSettings::kFlattenedSize);
		for (size_t flag : kFlags)
			clean[flag] = clean[flag] != 0 ? 1 : 0;
		for (size_t padding : kPadding)
			clean[padding] = 0;
		ASSERT_EQ(AsVector(settings.Flatten()), clean) << "round " << round;
	}
}

TEST(SettingsFileLoad, NoFileGivesTheDefaultsAndCreatesNothing)
{
	SettingsFolder folder("not-yet/config");
	AppSettings settings;
	// Filling the record first means the defaults found afterwards were put there by the failed
	// load, not left over from construction.
	FillDistinct(&settings);
	EXPECT_NE(SettingsFile::Load(&settings), B_OK);
	EXPECT_EQ(settings, AppSettings());
	EXPECT_TRUE(Entries(folder.Root()).empty());

	// Takes over the environment variable while the first folder is still alive. Destruction in
	// reverse order puts the first folder's value back, then the original one.
	SettingsFolder existing;
	std::shared_ptr<AppSettings> shared = SettingsFile::Load();
	ASSERT_NE(shared, nullptr);
	EXPECT_EQ(*shared, AppSettings());
	EXPECT_TRUE(Entries(existing.Folder()).empty());
}

TEST(SettingsFileLoad, PathIsTheFileDirectlyInTheSettingsFolder)
{
	SettingsFolder folder;
	BPath path;
	ASSERT_EQ(SettingsFile::GetPath(&path), B_OK);
	EXPECT_EQ(std::string(path.Path()), folder.FilePath());
}

TEST(SettingsFileSave, SavedFileIs76LittleEndianBytesAndLoadsBackIdentically)
{
	SettingsFolder folder;
	AppSettings saved;
	FillDistinct(&saved);
	ASSERT_EQ(SettingsFile::Save(saved), B_OK);
	// Compares the file with a table written by hand. A round trip alone would miss a mistake that
	// Flatten and Unflatten share.
	ExpectBytes(ReadBytes(folder.FilePath()), kDistinctBytes);
	EXPECT_EQ(Entries(folder.Folder()), std::set<std::string>{"Lullaway"});

	AppSettings loaded;
	ASSERT_EQ(SettingsFile::Load(&loaded), B_OK);
	EXPECT_EQ(loaded, saved);
	EXPECT_EQ(loaded.MPDuration(), (TimeStruct{0, 90, 0}));
	EXPECT_EQ(loaded.MPDuration().TotalSeconds(), 5400);
	EXPECT_EQ(loaded.RBInterval(), (TimeStruct{1, 30, -15}));
	EXPECT_EQ(loaded.RBInterval().TotalSeconds(), 5385);
}

TEST(SettingsFileSave, ClickToggleIsStoredAndNothingElseChanges)
{
	SettingsFolder folder;
	AppSettings settings;
	settings.clickToggle = !settings.clickToggle;
	ASSERT_EQ(SettingsFile::Save(settings), B_OK);
	std::vector<uint8> bytes = ReadBytes(folder.FilePath());
	std::vector<uint8> defaults = AsVector(AppSettings().Flatten());
	ASSERT_EQ(bytes.size(), defaults.size());
	EXPECT_EQ(bytes[0], 0);
	// With the one changed byte put back, comparing the whole arrays proves that the other 75 are
	// still the defaults.
	bytes[0] = defaults[0];
	EXPECT_EQ(bytes, defaults);
}

TEST(SettingsFileSave, LongerFileIsReadToByte76AndCutTo76)
{
	SettingsFolder folder;
	AppSettings original;
	FillDistinct(&original);
	std::vector<uint8> longer = AsVector(original.Flatten());
	// Adds 224 bytes of 0x5a after the record. They must neither disturb the load nor survive the
	// save below.
	longer.resize(300, 0x5a);
	WriteBytes(folder.FilePath(), longer);

	AppSettings loaded;
	ASSERT_EQ(SettingsFile::Load(&loaded), B_OK);
	EXPECT_EQ(loaded, original);

	loaded.dlMaxM = 45;
	ASSERT_EQ(SettingsFile::Save(loaded), B_OK);
	std::vector<uint8> bytes = ReadBytes(folder.FilePath());
	ASSERT_EQ(bytes.size(), 76u);
	EXPECT_EQ(LittleEndianAt(bytes, 64, 4), 45);
	EXPECT_EQ(bytes, AsVector(loaded.Flatten()));
}

TEST(SettingsFileLoad, ShortFileGivesTheDefaultsForTheWholeRecordAndIsLeftAlone)
{
	// 40 bytes end just before the seconds of the RB interval, in the middle of a group. 75 bytes
	// lack only a padding byte, so every field is present and the file is still rejected.
	for (size_t size : {0, 1, 4, 40, 75}) {
		SettingsFolder folder;
		AppSettings distinct;
		FillDistinct(&distinct);
		std::vector<uint8> bytes = AsVector(distinct.Flatten());
		bytes.resize(size);
		WriteBytes(folder.FilePath(), bytes);

		AppSettings loaded;
		// Values distinct from the defaults in memory and on disk expose both a record left
		// untouched and one filled only from the bytes that were there.
		FillDistinct(&loaded);
		EXPECT_EQ(SettingsFile::Load(&loaded), B_BAD_DATA) << size << " bytes";
		EXPECT_EQ(loaded, AppSettings()) << size << " bytes";
		EXPECT_EQ(ReadBytes(folder.FilePath()), bytes) << size << " bytes";
	}
}

TEST(SettingsFileLoad, UnreadableEntriesGiveTheDefaults)
{
	// A folder where the file should be, and no settings folder to look up.
	SettingsFolder folder;
	ASSERT_EQ(mkdir(folder.FilePath().c_str(), 0755), 0);
	AppSettings loaded;
	FillDistinct(&loaded);
	EXPECT_NE(SettingsFile::Load(&loaded), B_OK);
	EXPECT_EQ(loaded, AppSettings());

	// From here on folder.FilePath() must not be called: it builds a string from getenv(), which
	// now returns null. The two guards are destroyed before the folder, so its variable is
	// restored first.
	ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
	ScopedEnv noHome("HOME", std::nullopt);
	FillDistinct(&loaded);
	EXPECT_NE(SettingsFile::Load(&loaded), B_OK);
	EXPECT_EQ(loaded, AppSettings());
}

TEST(SettingsFileSave, FirstSaveOnAFreshAccountMakesTheSettingsFolder)
{
	// Neither "home" nor ".config" exists yet, so the save has to create two levels.
	SettingsFolder folder("home/.config");
	ASSERT_TRUE(Entries(folder.Root()).empty());
	AppSettings settings;
	settings.mpIntervalM = 25;
	ASSERT_EQ(SettingsFile::Save(settings), B_OK);
	std::vector<uint8> bytes = ReadBytes(folder.FilePath());
	ASSERT_EQ(bytes.size(), 76u);
	EXPECT_EQ(LittleEndianAt(bytes, 8, 4), 25);
}

using testsupport::ScopedFileSizeLimit;

TEST(SettingsFileSave, SaveThatFailsPartWayKeepsThePreviousFileAndLeavesNoTempFile)
{
	SettingsFolder folder;
	AppSettings previous;
	FillDistinct(&previous);
	ASSERT_EQ(SettingsFile::Save(previous), B_OK);
	std::vector<uint8> before = ReadBytes(folder.FilePath());

	AppSettings next;
	{
		// 40 is less than the 76 bytes of a record, so the write cannot finish. The inner block
		// confines the limit to this one save.
		ScopedFileSizeLimit limit(40);
		EXPECT_NE(SettingsFile::Save(next), B_OK);
	}
	EXPECT_EQ(ReadBytes(folder.FilePath()), before);
	EXPECT_EQ(Entries(folder.Folder()), std::set<std::string>{"Lullaway"});
	AppSettings loaded;
	ASSERT_EQ(SettingsFile::Load(&loaded), B_OK);
	EXPECT_EQ(loaded, previous);
	EXPECT_EQ(next, AppSettings()) << "the record in memory stays as it was";
}

TEST(SettingsFileSave, SaveThatCannotReplaceTheFileLeavesNoTempFile)
{
	SettingsFolder folder;
	ASSERT_EQ(mkdir(folder.FilePath().c_str(), 0755), 0);
	// With an entry inside, the folder can neither be overwritten by a rename nor removed by
	// rmdir, so the save has no way to put its file there.
	ASSERT_EQ(mkdir((folder.FilePath() + "/inside").c_str(), 0755), 0);
	EXPECT_NE(SettingsFile::Save(AppSettings()), B_OK);
	EXPECT_EQ(Entries(folder.Folder()), std::set<std::string>{"Lullaway"});
	EXPECT_EQ(Entries(folder.FilePath()), std::set<std::string>{"inside"});
}

TEST(SettingsFileSave, NoSettingsFolderMeansNothingIsWritten)
{
	// The lookup fails: neither variable names a folder.
	{
		ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
		ScopedEnv noHome("HOME", std::nullopt);
		EXPECT_NE(SettingsFile::Save(AppSettings()), B_OK);
	}
	// The folder cannot be made: a plain file stands in its path.
	TempDir dir;
	ASSERT_FALSE(dir.Path().empty());
	WriteBytes(dir.Path() + "/file", {1, 2, 3});
	// Creating a folder below a plain file fails with ENOTDIR, whatever the permissions.
	ScopedEnv config("XDG_CONFIG_HOME", dir.Path() + "/file/config");
	EXPECT_NE(SettingsFile::Save(AppSettings()), B_OK);
	EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"file"});
	EXPECT_EQ(ReadBytes(dir.Path() + "/file"), (std::vector<uint8>{1, 2, 3}));
}

namespace {

// Makes a special file at `path`; false where this machine cannot.
using MakeEntry = bool (*)(const std::string& path);

// Opening a FIFO for reading normally blocks until a writer opens it, which is the case the time
// limit in the test below exists for.
bool MakeFifo(const std::string& path)
{
	return mkfifo(path.c_str(), 0600) == 0;
}

bool MakeFolder(const std::string& path)
{
	return mkdir(path.c_str(), 0700) == 0;
}

// A device that reads as an endless run of zero bytes: a plausible record.
bool MakeDevice(const std::string& path)
{
	// 76 zero bytes would decode with every flag false and every time zero, which differs from the
	// defaults, so accepting the device as a record would show.
	return symlink("/dev/zero", path.c_str()) == 0;
}

bool MakeSocket(const std::string& path)
{
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	// The >= keeps room for the terminating zero that the copy below includes.
	if (fd < 0 || path.size() >= sizeof(address.sun_path))
		return false;
	memcpy(address.sun_path, path.c_str(), path.size() + 1);
	bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
	// Closing the descriptor does not remove the name that bind() created, so the socket entry
	// stays in the folder.
	close(fd);
	return bound;
}

} // namespace

TEST(SettingsFileLoad, WhatIsNoRegularFileGivesTheDefaultsAtOnce)
{
	struct Case {
		const char* what;
		MakeEntry make;
	};
	const Case cases[] = {
	    {"a FIFO", MakeFifo},
	    {"a folder", MakeFolder},
	    {"a device", MakeDevice},
	    {"a socket", MakeSocket},
	};
	for (const Case& c : cases) {
		SettingsFolder folder;
		ASSERT_TRUE(c.make(folder.FilePath())) << c.what;
		AppSettings loaded;
		FillDistinct(&loaded);
		std::promise<status_t> result;
		std::future<status_t> done = result.get_future();
		// The load runs on its own thread so that the test can stop waiting for it. The thread
		// writes to `loaded` by reference, so the record may be read only after join().
		std::thread loader([&] { result.set_value(SettingsFile::Load(&loaded)); });
		// A bound, not a measure: a load that blocks is released by a writer.
		bool returned = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
		if (!returned) {
			// Opening the write end releases a reader stuck in open(), and closing it gives that
			// reader end of file. Without this, join() would hang with the load.
			int writer = open(folder.FilePath().c_str(), O_WRONLY | O_CLOEXEC);
			close(writer);
		}
		loader.join();
		EXPECT_TRUE(returned) << c.what << ": the load blocked";
		EXPECT_NE(done.get(), B_OK) << c.what;
		EXPECT_EQ(loaded, AppSettings()) << c.what;
		// Nothing was written, and what stood there still does.
		struct stat info;
		// lstat() looks at the entry itself, so the device case checks the link and not its
		// target.
		EXPECT_EQ(lstat(folder.FilePath().c_str(), &info), 0) << c.what;
	}
}

TEST(SettingsFileSave, SaveKeepsThePermissionsOfTheFileItReplaces)
{
	struct Case {
		mode_t mask;
		int existing; // the mode of the file before the save, -1: none
		mode_t expected;
	};
	// An existing mode wins over the mask: 0644 stays 0644 under 077. A new file gets 0666 with
	// the mask bits cleared, so 022 gives 0644, 077 gives 0600 and 002 gives 0664.
	const Case cases[] = {
	    {022, 0600, 0600},
	    {022, 0640, 0640},
	    {077, 0644, 0644},
	    {022, -1, 0644},
	    {077, -1, 0600},
	    {002, -1, 0664},
	};
	for (const Case& c : cases) {
		SettingsFolder folder;
		if (c.existing >= 0) {
			WriteBytes(folder.FilePath(), std::vector<uint8>(76, 0));
			// chmod() ignores the umask, so the file has exactly the listed mode whatever mask the
			// test was started with.
			ASSERT_EQ(chmod(folder.FilePath().c_str(), static_cast<mode_t>(c.existing)), 0);
		}
		mode_t oldMask = umask(c.mask);
		status_t status = SettingsFile::Save(AppSettings());
		// The umask belongs to the whole process. It is restored before the status is checked,
		// because a failed ASSERT leaves the test at once.
		umask(oldMask);
		ASSERT_EQ(status, B_OK);
		struct stat info;
		ASSERT_EQ(lstat(folder.FilePath().c_str(), &info), 0);
		EXPECT_TRUE(S_ISREG(info.st_mode));
		EXPECT_EQ(info.st_mode & 07777, c.expected)
		    << "umask 0" << std::oct << c.mask << ", before 0" << c.existing << std::dec;
	}
}

TEST(SettingsFileSave, ALinkAtThePathIsReplacedNotFollowed)
{
	SettingsFolder folder;
	TempDir elsewhere;
	std::string target = elsewhere.Path() + "/other";
	WriteBytes(target, {1, 2, 3});
	// 0604 differs from the 0600 a new file gets under mask 077, so a mode copied through the link
	// would be noticed.
	ASSERT_EQ(chmod(target.c_str(), 0604), 0);
	ASSERT_EQ(symlink(target.c_str(), folder.FilePath().c_str()), 0);
	mode_t oldMask = umask(077);
	ASSERT_EQ(SettingsFile::Save(AppSettings()), B_OK);
	umask(oldMask);
	// Unchanged content shows that the save did not write through the link; lstat() below then
	// finds a regular file where the link was.
	EXPECT_EQ(ReadBytes(target), (std::vector<uint8>{1, 2, 3}));
	struct stat info;
	ASSERT_EQ(lstat(folder.FilePath().c_str(), &info), 0);
	EXPECT_TRUE(S_ISREG(info.st_mode));
	// A link's own mode says nothing; the target's is not the file's.
	EXPECT_EQ(info.st_mode & 07777, 0600u);
}
