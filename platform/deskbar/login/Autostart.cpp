/*
 * Builds the text of a desktop entry and writes it to a folder or removes it from there. The
 * host's path goes into the text twice, under different escaping: as a command argument for Exec
 * and as a plain string for TryExec. An empty text means the path was refused, and the writer
 * checks for that before it makes the folder.
 */
#include "Autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <platform/ReplaceFile.h>

#include <storage/Folders.h>

namespace platform::login {

namespace {

// Characters that make an Exec= argument need quotes.
constexpr const char* kReserved = " \t\n\"'\\><~|&;$*?#()`";
constexpr mode_t kEntryMode = 0644;

bool HasControls(const std::string& text)
{
	for (char c : text) {
		// Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
		// character without the cast.
		unsigned char byte = static_cast<unsigned char>(c);
		if (byte < 0x20 || byte == 0x7f)
			return true;
	}
	return false;
}

} // namespace

std::string ExecArgument(const std::string& argument)
{
	// A field code starts with '%': a literal one is doubled.
	std::string text;
	for (char c : argument) {
		if (c == '%')
			text += '%';
		text += c;
	}
	// With no reserved character, /opt/50% simply becomes /opt/50%%. A path /opt/a $b is quoted as
	// "/opt/a \$b", and the string escaping then doubles the backslash: "/opt/a \\$b".
	if (text.find_first_of(kReserved) == std::string::npos)
		return StringValue(text);
	std::string quoted = "\"";
	for (char c : text) {
		if (c == '"' || c == '`' || c == '$' || c == '\\')
			quoted += '\\';
		quoted += c;
	}
	quoted += '"';
	// The key's value is a string too, whose backslashes are escaped again.
	return StringValue(quoted);
}

std::string StringValue(const std::string& value)
{
	std::string text;
	for (char c : value) {
		if (c == '\\')
			text += '\\';
		text += c;
	}
	// A leading space would be lost as padding after the equals sign. This follows the doubling
	// loop, which would otherwise turn the new \s into \\s.
	if (!text.empty() && text[0] == ' ')
		text = "\\s" + text.substr(1);
	return text;
}

std::string AutostartEntry(const std::string& hostPath)
{
	// A newline in the path would end the Exec line and let the rest be read as further keys.
	if (hostPath.empty() || hostPath[0] != '/' || HasControls(hostPath))
		return std::string();
	return "[Desktop Entry]\n"
	       "Type=Application\n"
	       "Name=Tray host\n"
	       "Comment=Brings back the tray items that programs installed\n"
	       "Exec=" +
	       ExecArgument(hostPath) + " " + kLoginOption +
	       "\n"
	       "TryExec=" +
	       StringValue(hostPath) +
	       "\n"
	       "NoDisplay=true\n"
	       "X-GNOME-Autostart-enabled=true\n";
}

status_t WriteAutostartEntry(
    const std::string& folder, const std::string& hostPath, std::string* why)
{
	std::string entry = AutostartEntry(hostPath);
	if (entry.empty()) {
		*why = "the host's path cannot be written into an entry: " + hostPath;
		return B_BAD_VALUE;
	}
	status_t status = MakeFolders(folder);
	if (status != B_OK) {
		*why = "cannot make " + folder + ": " + strerror(errno);
		return status;
	}
	return ReplaceFile(folder + "/" + kAutostartName, entry, kEntryMode, why);
}

status_t RemoveAutostartEntry(const std::string& folder, std::string* why)
{
	std::string path = folder + "/" + kAutostartName;
	// An entry that is already gone counts as removed, so the call can be repeated.
	if (unlink(path.c_str()) == 0 || errno == ENOENT)
		return B_OK;
	*why = "cannot remove " + path + ": " + strerror(errno);
	return b_status_from_errno(errno);
}

} // namespace platform::login
