// Finding the processes a test or a benchmark started among everyone's:
// by the name of their executable and a variable of their environment.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

// Processes whose executable is named `name` (any, when `name` is empty)
// and whose environment holds `variable`=`value` (how a test finds the tray
// host it started, among the hosts of other tests). A zombie has no
// environment left and counts as gone.
inline std::vector<pid_t> FindProcesses(
    const std::string& name, const std::string& variable, const std::string& value)
{
	std::vector<pid_t> found;
	DIR* proc = opendir("/proc");
	if (proc == nullptr)
		return found;
	std::string wanted = variable + "=" + value;
	while (dirent* entry = readdir(proc)) {
		char* end = nullptr;
		long pid = strtol(entry->d_name, &end, 10);
		if (end == entry->d_name || *end != '\0')
			continue;
		std::string base = std::string("/proc/") + entry->d_name;
		char exe[4096];
		ssize_t length = readlink((base + "/exe").c_str(), exe, sizeof(exe) - 1);
		if (length <= 0)
			continue;
		exe[length] = '\0';
		std::string path = exe;
		if (path.size() > 10 && path.compare(path.size() - 10, 10, " (deleted)") == 0)
			path.resize(path.size() - 10);
		if (!name.empty() && path.substr(path.rfind('/') + 1) != name)
			continue;
		std::ifstream file(base + "/environ", std::ios::binary);
		if (!file)
			continue;
		std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
		size_t start = 0;
		while (start < all.size()) {
			size_t stop = all.find('\0', start);
			if (stop == std::string::npos)
				stop = all.size();
			if (all.compare(start, stop - start, wanted) == 0) {
				found.push_back(static_cast<pid_t>(pid));
				break;
			}
			start = stop + 1;
		}
	}
	closedir(proc);
	return found;
}

} // namespace testsupport
