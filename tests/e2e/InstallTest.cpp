// `cmake --install` into a temporary prefix puts the program, the tray host,
// the menu entry and the icons where a Linux desktop looks for them, and the
// installed program works from there: it finds the installed host next to
// itself, and the host loads the installed file as the tray item's add-on.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <Deskbar.h>

#include "E2ESupport.h"
#include "TestEnvironment.h"

using namespace e2e;

namespace {

class InstallTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_FALSE(fTemp.Path().empty());
		ASSERT_EQ(mkdir(Runtime().c_str(), 0700), 0);
		ASSERT_EQ(mkdir(Config().c_str(), 0700), 0);
		int status = e2e::Run({LW_E2E_CMAKE, "--install", LW_E2E_BUILD_DIR, "--prefix", Prefix()},
		    {}, fTemp / "install.log", 120s);
		ASSERT_EQ(status, 0) << "cmake --install failed; see " << (fTemp / "install.log");
	}

	void TearDown() override
	{
		for (pid_t pid : Hosts())
			kill(pid, SIGTERM);
		EXPECT_TRUE(WaitUntil([this] { return Hosts().empty(); }));
	}

	std::string Prefix() const { return fTemp / "prefix"; }
	std::string Runtime() const { return fTemp / "runtime"; }
	std::string Config() const { return fTemp / "config"; }
	std::vector<pid_t> Hosts() const
	{
		return FindProcesses("bdeskbar-host", "XDG_RUNTIME_DIR", Runtime());
	}

	// The installed program, started as from the desktop's menu: by its
	// name, on a PATH that holds the prefix's bin folder.
	int StartInstalled(const std::string& backend, const std::string& log)
	{
		const char* path = getenv("PATH");
		return e2e::Run({Prefix() + "/bin/lullaway"},
		    {{"PATH", Prefix() + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin")},
		        {"XDG_RUNTIME_DIR", Runtime()}, {"XDG_CONFIG_HOME", Config()},
		        {"BPLATFORM_BACKEND", backend}, {"DISPLAY", ""}, {"BDESKBAR_HOST", ""},
		        {"BDESKBAR_HOST_LOG", fTemp / "host.log"}},
		    log, 30s);
	}

	TempDir fTemp{"lw-install"};
};

// Width and height from a PNG file's header, or 0 x 0.
std::pair<uint32_t, uint32_t> PngSize(const std::string& path)
{
	std::optional<std::vector<uint8_t>> bytes = ReadFile(path);
	static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
	if (!bytes || bytes->size() < 24 || !std::equal(kSignature, kSignature + 8, bytes->begin()) ||
	    std::string(bytes->begin() + 12, bytes->begin() + 16) != "IHDR")
		return {0, 0};
	auto word = [&](size_t at) {
		return uint32_t((*bytes)[at]) << 24 | uint32_t((*bytes)[at + 1]) << 16 |
		       uint32_t((*bytes)[at + 2]) << 8 | uint32_t((*bytes)[at + 3]);
	};
	return {word(16), word(20)};
}

bool IsExecutable(const std::string& path)
{
	struct stat info;
	return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
}

TEST_F(InstallTest, PutsEverythingWhereTheDesktopLooks)
{
	EXPECT_TRUE(IsExecutable(Prefix() + "/bin/lullaway"));
	EXPECT_TRUE(IsExecutable(Prefix() + "/bin/bdeskbar-host"));

	std::optional<std::vector<uint8_t>> entry =
	    ReadFile(Prefix() + "/share/applications/lullaway.desktop");
	ASSERT_TRUE(entry) << "no menu entry";
	std::string text(entry->begin(), entry->end());
	for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nName=Lullaway\n",
	         "\nExec=lullaway\n", "\nIcon=lullaway\n", "\nCategories=Utility;\n"})
		EXPECT_NE(text.find(line), std::string::npos) << "the entry lacks " << line;

	for (uint32_t size : {16u, 22u, 24u, 32u, 48u, 64u, 128u, 256u}) {
		std::string folder = std::to_string(size) + "x" + std::to_string(size);
		std::string icon = Prefix() + "/share/icons/hicolor/" + folder + "/apps/lullaway.png";
		EXPECT_EQ(PngSize(icon), std::make_pair(size, size)) << icon;
	}
	std::optional<std::vector<uint8_t>> svg =
	    ReadFile(Prefix() + "/share/icons/hicolor/scalable/apps/lullaway.svg");
	ASSERT_TRUE(svg) << "no scalable icon";
	std::string drawing(svg->begin(), svg->end());
	EXPECT_NE(drawing.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
	EXPECT_NE(drawing.find("viewBox=\"0 0 256 256\""), std::string::npos);
}

TEST_F(InstallTest, TheInstalledProgramPutsItsItemIntoTheInstalledHost)
{
	ASSERT_EQ(StartInstalled("headless", fTemp / "lullaway.log"), 0);
	std::vector<pid_t> hosts = Hosts();
	ASSERT_EQ(hosts.size(), 1u) << "no tray host runs";
	char exe[4096] = {};
	ASSERT_GT(
	    readlink(("/proc/" + std::to_string(hosts[0]) + "/exe").c_str(), exe, sizeof(exe) - 1), 0);
	EXPECT_EQ(std::string(exe), Prefix() + "/bin/bdeskbar-host");
	// The host loaded the installed file as the item's add-on.
	std::optional<std::vector<uint8_t>> maps =
	    ReadFile("/proc/" + std::to_string(hosts[0]) + "/maps");
	ASSERT_TRUE(maps);
	EXPECT_NE(std::string(maps->begin(), maps->end()).find(Prefix() + "/bin/lullaway"),
	    std::string::npos);

	// Asked as any program asks: the item is there.
	testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", Runtime());
	BDeskbar deskbar;
	EXPECT_TRUE(deskbar.HasItem("LWReplicant"));
	EXPECT_EQ(deskbar.CountItems(), 1);

	// Started again, it leaves the item as it is.
	ASSERT_EQ(StartInstalled("headless", fTemp / "lullaway.log"), 0);
	EXPECT_EQ(deskbar.CountItems(), 1);
	EXPECT_EQ(Hosts(), hosts);

	// The host leaves with its last item.
	EXPECT_EQ(deskbar.RemoveItem("LWReplicant"), B_OK);
	EXPECT_TRUE(WaitUntil([this] { return Hosts().empty(); })) << "the host stayed";
}

// Without a display (and without the headless backend) the installed
// program says why in one line and starts no host.
TEST_F(InstallTest, WithoutADisplayItSaysSoAndStartsNothing)
{
	std::string log = fTemp / "lullaway.log";
	EXPECT_EQ(StartInstalled("", log), 0);
	std::optional<std::vector<uint8_t>> said = ReadFile(log);
	ASSERT_TRUE(said);
	std::string text(said->begin(), said->end());
	EXPECT_NE(text.find("no display"), std::string::npos) << text;
	EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
	EXPECT_TRUE(Hosts().empty());
}

} // namespace
