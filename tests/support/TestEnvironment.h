// What many tests need around them: an environment variable set for a
// scope, and a fresh folder removed with everything in it at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace testsupport {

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

// A fresh folder (mode 0700) named after `prefix`, under $TMPDIR when that
// is an absolute path, else /tmp; Path() is empty if it could not be made.
class TempDir {
public:
	explicit TempDir(const std::string& prefix = "lw-test")
	{
		const char* base = getenv("TMPDIR");
		std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/" +
		                      prefix + "-XXXXXX";
		if (mkdtemp(pattern.data()) != nullptr)
			fPath = pattern;
	}
	~TempDir()
	{
		if (fPath.empty())
			return;
		std::error_code ignored;
		std::filesystem::remove_all(fPath, ignored);
	}
	TempDir(const TempDir&) = delete;
	TempDir& operator=(const TempDir&) = delete;

	const std::string& Path() const { return fPath; }
	std::string operator/(const std::string& name) const { return fPath + "/" + name; }

private:
	std::string fPath;
};

} // namespace testsupport
