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

namespace testing_support {

// Sets or clears an environment variable for the lifetime of the object.
class ScopedEnv {
public:
	ScopedEnv(const char* name, std::optional<std::string> value) : fName(name)
	{
		if (const char* old = getenv(name))
			fOld = old;
		if (value)
			setenv(name, value->c_str(), 1);
		else
			unsetenv(name);
	}
	~ScopedEnv()
	{
		if (fOld)
			setenv(fName.c_str(), fOld->c_str(), 1);
		else
			unsetenv(fName.c_str());
	}
	ScopedEnv(const ScopedEnv&) = delete;
	ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
	std::string fName;
	std::optional<std::string> fOld;
};

// A fresh folder, removed with everything in it at the end.
class TempDir {
public:
	TempDir()
	{
		char pattern[] = "/tmp/lw-settings-test-XXXXXX";
		const char* made = mkdtemp(pattern);
		EXPECT_NE(made, nullptr);
		fPath = made != nullptr ? made : "/tmp";
	}
	~TempDir()
	{
		std::error_code ignored;
		std::filesystem::remove_all(fPath, ignored);
	}
	TempDir(const TempDir&) = delete;
	TempDir& operator=(const TempDir&) = delete;

	const std::string& Path() const { return fPath; }

private:
	std::string fPath;
};

// A temporary folder standing in for the user's settings folder.
class SettingsFolder {
public:
	SettingsFolder() : fConfig("XDG_CONFIG_HOME", fDir.Path()) {}
	explicit SettingsFolder(const std::string& relative)
	    : fConfig("XDG_CONFIG_HOME", fDir.Path() + "/" + relative)
	{
	}

	std::string Folder() const { return getenv("XDG_CONFIG_HOME"); }
	std::string FilePath() const { return Folder() + "/Lullaway"; }
	const std::string& Root() const { return fDir.Path(); }

private:
	TempDir fDir;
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

} // namespace testing_support
