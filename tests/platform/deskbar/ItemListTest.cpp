// The list of remembered tray items as bytes, and the autostart entry as
// text: what is written, what is read back, and what is not a list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "Autostart.h"
#include "DeskbarTestSupport.h"
#include "ItemList.h"
#include "LoadingMark.h"
#include "MissingTool.h"

using namespace platform::login;

namespace {

// The order is not alphabetical and one path holds a space, so a list that got sorted, or split at
// spaces instead of tabs, would not read back equal.
const std::vector<ListedItem> kTwo = {
    {"OtherItem", "/opt/other/other item"}, {"Lullaway", "/usr/bin/lullaway"}};

} // namespace

TEST(ItemList, WrittenListsReadBackInTheirOrder)
{
	// No items, two, and exactly kMaxItems: the largest list must still be accepted, while the
	// next test refuses one item more.
	for (const std::vector<ListedItem>& items :
	    {std::vector<ListedItem>(), kTwo, std::vector<ListedItem>(kMaxItems, {"x", "/x"})}) {
		std::vector<ListedItem> listed = items;
		// Without the number the full list would hold "x" kMaxItems times and be refused as naming
		// an item twice.
		for (size_t i = 0; i < listed.size(); i++)
			listed[i].name += std::to_string(i); // names are unique in a list
		std::string bytes = FormatItemList(listed);
		// The parser must replace what the vector held: if it appended, "stale" would stay in
		// front and the comparison fail.
		std::vector<ListedItem> read = {{"stale", "/stale"}};
		std::string why;
		ASSERT_EQ(ParseItemList(bytes, &read, &why), B_OK) << why;
		EXPECT_EQ(read, listed);
	}
	// A round trip alone would still pass if writer and parser changed their format together, so
	// the bytes themselves are fixed here too.
	EXPECT_EQ(FormatItemList(kTwo),
	    "bdeskbar-host items 1\nOtherItem\t/opt/other/other item\nLullaway\t/usr/bin/lullaway\n"
	    "end\n");
}

TEST(ItemList, WhatIsNotAListOfThisVersionGivesNoItemAndSaysWhy)
{
	const std::string good = FormatItemList(kTwo);
	std::string many = "bdeskbar-host items 1\n";
	// Running to kMaxItems inclusive gives one item too many, n0 to n256 at a limit of 256. The
	// names differ, so the count is the only fault.
	for (size_t i = 0; i <= kMaxItems; i++)
		many += "n" + std::to_string(i) + "\t/p\n";
	many += "end\n";
	// Each case breaks one rule. Cutting 12 bytes off the good list takes "ullaway", its newline
	// and the end line, which leaves "/usr/bin/l": a believable path that only the missing newline
	// and end line give away. The garbage needs its length of 10 because it holds NUL bytes, and
	// its literal is split because the E of ELF would otherwise be read as part of the hex escape.
	// The long path is 4096 bytes with its slash.
	struct Case {
		const char* what;
		std::string bytes;
		const char* why;
	} cases[] = {
	    {"empty", "", "it is empty"},
	    {"cut in the magic", "bdeskbar-ho", "it is truncated"},
	    {"cut after the header", "bdeskbar-host items 1\n", "it is truncated"},
	    {"cut in an item", good.substr(0, good.size() - 12), "it is truncated"},
	    {"no end", good.substr(0, good.size() - 4), "it is truncated"},
	    {"end without newline", good.substr(0, good.size() - 1), "it is truncated"},
	    {"another version", "bdeskbar-host items 2\nend\n", "it is of another version (2)"},
	    {"a version with controls", std::string("bdeskbar-host items \x01\nend\n"),
	        "it is of another version (?)"},
	    {"garbage",
	        std::string("\x7f"
	                    "ELF\x02\x01\x01\0\0\0",
	            10),
	        "it is not a list of tray items"},
	    {"another file", "[Desktop Entry]\nExec=sh\n", "it is not a list of tray items"},
	    {"no tab", "bdeskbar-host items 1\nLullaway /usr/bin/lullaway\nend\n",
	        "line 2 is not an item"},
	    {"empty name", "bdeskbar-host items 1\n\t/usr/bin/lullaway\nend\n",
	        "line 2 is not an item"},
	    {"empty path", "bdeskbar-host items 1\nLullaway\t\nend\n", "line 2 is not an item"},
	    {"a control in the path", "bdeskbar-host items 1\nA\t/a\rb\nend\n",
	        "line 2 is not an item"},
	    {"a tab in the path", "bdeskbar-host items 1\nA\t/a\tb\nend\n", "line 2 is not an item"},
	    {"a name too long", "bdeskbar-host items 1\n" + std::string(256, 'n') + "\t/p\nend\n",
	        "line 2 is not an item"},
	    {"a path too long", "bdeskbar-host items 1\nA\t/" + std::string(4095, 'p') + "\nend\n",
	        "line 2 is not an item"},
	    {"a name twice", "bdeskbar-host items 1\nA\t/a\nA\t/b\nend\n", "it names an item twice"},
	    {"too many", many, "it holds more than 256 items"},
	    {"after the end", good + "B\t/b\n", "something follows its end"},
	};
	for (const Case& c : cases) {
		// A refused list must also clear the vector, so that a caller cannot go on with items from
		// before.
		std::vector<ListedItem> items = {{"stale", "/stale"}};
		std::string why;
		EXPECT_EQ(ParseItemList(c.bytes, &items, &why), B_BAD_DATA) << c.what;
		EXPECT_EQ(why, c.why) << c.what;
		EXPECT_TRUE(items.empty()) << c.what;
	}
}

TEST(LoadingMark, AMarkReadsBackAndNamesOnlyTheProcessThatWroteIt)
{
	ProcessId self = ThisProcess();
	ASSERT_FALSE(self.boot.empty());
	ASSERT_GT(self.started, 0u);
	EXPECT_TRUE(IsRunning(self));
	LoadingMark mark{self, {"Lullaway", "/usr/bin/lullaway"}};
	LoadingMark read;
	std::string why;
	ASSERT_EQ(ParseLoadingMark(FormatLoadingMark(mark), &read, &why), B_OK) << why;
	EXPECT_EQ(read.host, self);
	EXPECT_EQ(read.item, mark.item);
	// The same pid, taken by a process that started at another moment or in
	// another boot, is not the writer.
	ProcessId reused = self;
	// Pid and boot still match here, so the start time alone has to tell the two processes apart.
	reused.started++;
	ProcessId elsewhere = self;
	elsewhere.boot = "another-boot";
	// Pid 0 names no single process, yet kill(0, 0) succeeds for the caller's own group, so a bare
	// signal probe would wrongly report it as running.
	for (const ProcessId& other : {reused, elsewhere, ProcessId{self.boot, 0, self.started}})
		EXPECT_FALSE(IsRunning(other)) << other.boot << " " << other.pid << " " << other.started;

	const std::string good = FormatLoadingMark(mark);
	// Offset of the second line. The cases keep everything before it and put another line in its
	// place, or start one byte earlier to keep the header's newline.
	size_t second = good.find('\n') + 1;
	const std::string cases[] = {
	    "",
	    good.substr(0, good.size() - 1),
	    "bdeskbar-host loading 2" + good.substr(second - 1),
	    good.substr(0, second) + "boot 12 34 56\n" + good.substr(good.find('\n', second) + 1),
	    good.substr(0, second) + "boot -12 34\n" + good.substr(good.find('\n', second) + 1),
	    good.substr(0, second) + "bo/ot 12 34\n" + good.substr(good.find('\n', second) + 1),
	    good.substr(0, good.rfind("end")) + "Extra\t/x\nend\n",
	    good + "more",
	};
	for (const std::string& bytes : cases) {
		// Filled again for each case, so an empty name afterwards shows that the parser cleared
		// it.
		read = mark;
		EXPECT_EQ(ParseLoadingMark(bytes, &read, &why), B_BAD_DATA) << bytes;
		EXPECT_FALSE(why.empty());
		EXPECT_TRUE(read.item.name.empty()) << bytes;
	}
}

TEST(Autostart, TheEntryRunsTheHostsOwnFileAtLogin)
{
	// LoginItemsTest compares the installed file with this same function's result, so the full
	// text is pinned only here.
	EXPECT_EQ(AutostartEntry("/usr/bin/bdeskbar-host"),
	    "[Desktop Entry]\n"
	    "Type=Application\n"
	    "Name=Tray host\n"
	    "Comment=Brings back the tray items that programs installed\n"
	    "Exec=/usr/bin/bdeskbar-host --login\n"
	    "TryExec=/usr/bin/bdeskbar-host\n"
	    "NoDisplay=true\n"
	    "X-GNOME-Autostart-enabled=true\n");
	// Paths that are no path, or cannot be written into a line.
	EXPECT_EQ(AutostartEntry(""), "");
	EXPECT_EQ(AutostartEntry("bin/bdeskbar-host"), "");
	// The newline would otherwise end the Exec line and let the rest of the path stand as a second
	// Exec key.
	EXPECT_EQ(AutostartEntry("/opt/a\nExec=rm -rf ~/bdeskbar-host"), "");
}

TEST(Autostart, PathsAreQuotedAndEscapedAsDesktopEntriesWant)
{
	// Exec is escaped twice: quoting puts a backslash before a quote, backtick, dollar or
	// backslash, then the string value doubles every backslash. One backslash in a path thus
	// becomes two, then four. TryExec is a plain string, not a command line, so it gets only the
	// second step: two backslashes, no quotes and a single percent sign.
	struct Case {
		std::string path;
		std::string exec;
		std::string tryExec;
	} cases[] = {
	    {"/opt/plain/bdeskbar-host", "/opt/plain/bdeskbar-host", "/opt/plain/bdeskbar-host"},
	    {"/opt/my tray/host", "\"/opt/my tray/host\"", "/opt/my tray/host"},
	    {"/opt/100%/host", "/opt/100%%/host", "/opt/100%/host"},
	    {"/opt/$HOME/host", "\"/opt/\\\\$HOME/host\"", "/opt/$HOME/host"},
	    {"/opt/a\"b/host", "\"/opt/a\\\\\"b/host\"", "/opt/a\"b/host"},
	    {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\"", "/opt/back\\\\slash"},
	    {"/opt/`x`;y", "\"/opt/\\\\`x\\\\`;y\"", "/opt/`x`;y"},
	};
	for (const Case& c : cases) {
		EXPECT_EQ(ExecArgument(c.path), c.exec) << c.path;
		EXPECT_EQ(StringValue(c.path), c.tryExec) << c.path;
	}
}

TEST(Autostart, EntriesPassTheDesktopEntryValidator)
{
	const char* validator = "/usr/bin/desktop-file-validate";
	if (access(validator, X_OK) != 0)
		LW_MISSING_TOOL("desktop-file-validate is not installed (scripts/install-deps does)");
	deskbar_test::TempDir dir;
	// The validator also checks the file name, which must end in .desktop.
	std::string file = dir.Path() + "/bdeskbar-host.desktop";
	for (const char* host : {"/usr/bin/bdeskbar-host", "/opt/my tray/bdeskbar-host",
	         "/opt/100%/$HOME/a\"b`c`/bdeskbar-host"}) {
		// The temporary stream closes at the end of this statement, so the text is on file before
		// the validator reads it, and each round truncates the one before.
		std::ofstream(file) << AutostartEntry(host);
		deskbar_test::RunResult run = deskbar_test::RunProgram(validator, {file});
		EXPECT_EQ(run.exitCode, 0) << host << "\n" << run.out << run.err;
		// It also says what it merely dislikes, with exit status 0.
		EXPECT_EQ(run.out + run.err, "") << host;
	}
}
