/*
 * Formats and parses a small text mark that names an item and the process loading it, and tells
 * whether that process still runs. ThisProcess collects the boot id, pid and start time that the
 * mark carries, and IsRunning compares them with the system's present state. All three are needed:
 * a pid can be reused within a boot, and a start time is counted from the boot, so it means
 * nothing in another one.
 */
#include "LoadingMark.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <fstream>
#include <sstream>

namespace platform::login {

namespace {

constexpr std::string_view kMagic = "bdeskbar-host loading ";
constexpr std::string_view kVersion = "1";
constexpr std::string_view kEnd = "end";
// The start time's place among the fields of /proc/<pid>/stat, counted from
// the one after the command's closing parenthesis (the state).
constexpr int kStartTimeField = 19;

bool IsBootId(std::string_view text)
{
	if (text.empty() || text.size() > kMaxBootIdLength)
		return false;
	for (char c : text) {
		bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
		if (!letter && !(c >= '0' && c <= '9') && c != '-')
			return false;
	}
	return true;
}

// A decimal number of digits only.
template <typename Number> bool ReadNumber(std::string_view text, Number* number)
{
	// from_chars takes a minus sign for signed types, so the first character is checked here.
	// Comparing the end pointer refuses "12x", and a number too large for the type comes back as
	// an error.
	if (text.empty() || text[0] < '0' || text[0] > '9')
		return false;
	auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number);
	return error == std::errc() && end == text.data() + text.size();
}

bool NextLine(std::string_view bytes, size_t* at, std::string_view* line)
{
	// Text without a closing newline is no line, so a mark cut off right after "end" is still
	// refused.
	size_t newline = bytes.find('\n', *at);
	if (newline == std::string_view::npos)
		return false;
	*line = bytes.substr(*at, newline - *at);
	*at = newline + 1;
	return true;
}

status_t Bad(std::string* why, const char* text)
{
	*why = text;
	return B_BAD_DATA;
}

std::string BootId()
{
	std::string boot;
	std::ifstream("/proc/sys/kernel/random/boot_id") >> boot;
	return IsBootId(boot) ? boot : std::string();
}

// When the process of that pid started, 0 when there is none (or only what
// is left of it until its parent reaps it).
uint64 StartTimeOf(int64 pid)
{
	std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
	std::stringstream content;
	content << file.rdbuf();
	std::string stat = content.str();
	// The command name may itself hold spaces and parentheses, as in "42 (a) b) S 1", so the
	// fields are counted from the last parenthesis.
	size_t close = stat.rfind(')');
	if (close == std::string::npos)
		return 0;
	std::istringstream fields(stat.substr(close + 1));
	std::string field;
	// Reads twenty fields, 0 to 19, and leaves the last in field. The state is the line's third
	// field, so index 19 is its 22nd, the start time.
	for (int i = 0; i <= kStartTimeField; i++) {
		if (!(fields >> field))
			return 0;
		if (i == 0 && (field == "Z" || field == "X"))
			return 0;
	}
	uint64 started = 0;
	return ReadNumber(field, &started) ? started : 0;
}

} // namespace

ProcessId ThisProcess()
{
	ProcessId self;
	self.boot = BootId();
	self.pid = getpid();
	self.started = StartTimeOf(self.pid);
	return self;
}

bool IsRunning(const ProcessId& process)
{
	// kill() takes zero and negative pids as process groups, and a pid above INT_MAX would change
	// in the cast to pid_t.
	if (process.pid <= 0 || process.pid > INT_MAX || process.boot != BootId())
		return false;
	// Signal 0 only tests for existence. Another error, such as EPERM, means the process is there,
	// so only ESRCH ends the check.
	if (kill(static_cast<pid_t>(process.pid), 0) != 0 && errno == ESRCH)
		return false;
	// A newer process that was given the same pid has another start time.
	return StartTimeOf(process.pid) == process.started;
}

// For boot id ab-1, pid 42 and start time 900 the second line is "ab-1 42 900". Nothing is checked
// here: a name or path that is not listable gives bytes that the parser refuses.
std::string FormatLoadingMark(const LoadingMark& mark)
{
	std::string bytes;
	bytes.append(kMagic).append(kVersion).append("\n");
	bytes.append(mark.host.boot)
	    .append(" ")
	    .append(std::to_string(mark.host.pid))
	    .append(" ")
	    .append(std::to_string(mark.host.started))
	    .append("\n");
	bytes.append(mark.item.name).append("\t").append(mark.item.path).append("\n");
	bytes.append(kEnd).append("\n");
	return bytes;
}

status_t ParseLoadingMark(std::string_view bytes, LoadingMark* mark, std::string* why)
{
	*mark = LoadingMark();
	size_t at = 0;
	std::string_view line;
	if (!NextLine(bytes, &at, &line) || line.substr(0, kMagic.size()) != kMagic)
		return Bad(why, "it is not a mark of an item being loaded");
	// The whole rest of the line is compared, so "12" is another version too.
	if (line.substr(kMagic.size()) != kVersion)
		return Bad(why, "it is of another version");
	if (!NextLine(bytes, &at, &line))
		return Bad(why, "it is truncated");
	size_t first = line.find(' ');
	// Without a first space, second is npos as well, so the one test below covers both and stops
	// before any offset is computed from them.
	size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
	// Filled piece by piece and moved to the caller after the last check, so a failure leaves
	// *mark as reset above, never half read.
	LoadingMark read;
	if (second == std::string_view::npos || !IsBootId(line.substr(0, first)) ||
	    !ReadNumber(line.substr(first + 1, second - first - 1), &read.host.pid) ||
	    !ReadNumber(line.substr(second + 1), &read.host.started))
		return Bad(why, "it names no process");
	read.host.boot = std::string(line.substr(0, first));
	if (!NextLine(bytes, &at, &line))
		return Bad(why, "it is truncated");
	size_t tab = line.find('\t');
	if (tab == std::string_view::npos || !IsListableName(line.substr(0, tab)) ||
	    !IsListablePath(line.substr(tab + 1)))
		return Bad(why, "it names no item");
	read.item = ListedItem{std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))};
	if (!NextLine(bytes, &at, &line) || line != kEnd)
		return Bad(why, "it is truncated");
	if (at != bytes.size())
		return Bad(why, "something follows its end");
	*mark = std::move(read);
	return B_OK;
}

} // namespace platform::login
