// Small fixtures for tests that touch the settings file: a temporary folder
// that find_directory() reports as the user's settings folder, and helpers to
// read and write raw files.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <SupportDefs.h>

#include "TestEnvironment.h"

namespace testsupport {

// A temporary folder standing in for the user's settings folder.
class SettingsFolder {
public:
	SettingsFolder() : fConfig("XDG_CONFIG_HOME", fDir.Path()) { EXPECT_FALSE(Root().empty()); }
	explicit SettingsFolder(const std::string& relative)
	    : fConfig("XDG_CONFIG_HOME", fDir.Path() + "/" + relative)
	{
		EXPECT_FALSE(Root().empty());
	}

	std::string Folder() const { return getenv("XDG_CONFIG_HOME"); }
	std::string FilePath() const { return Folder() + "/Lullaway"; }
	const std::string& Root() const { return fDir.Path(); }

private:
	TempDir fDir{"lw-settings-test"};
	ScopedEnv fConfig;
};

inline std::vector<uint8> ReadBytes(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::vector<uint8>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8>& bytes)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(
	    reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The names in a folder; empty when it does not exist.
inline std::set<std::string> Entries(const std::string& folder)
{
	std::set<std::string> names;
	std::error_code error;
	for (const auto& entry : std::filesystem::directory_iterator(folder, error))
		names.insert(entry.path().filename().string());
	return names;
}

} // namespace testsupport
