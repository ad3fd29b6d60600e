// The XDG autostart entry that starts the tray host at login:
// <config>/autostart/bdeskbar-host.desktop, which runs the host's own file
// with --login (it restores the remembered items, or ends at once when
// there are none). Written when the first item is remembered, removed with
// the last one; a user turns the start at login off by deleting it.
#pragma once

#include <string>

#include <SupportDefs.h>

namespace platform::login {

constexpr const char* kAutostartName = "bdeskbar-host.desktop";
constexpr const char* kLoginOption = "--login";

// The entry's text for the host at `hostPath` (absolute); empty when the
// path cannot be written into an entry (it holds control characters).
std::string AutostartEntry(const std::string& hostPath);

// The path as one argument of an entry's Exec= key, and as a value of a
// string key (TryExec=), quoted and escaped as desktop entries want.
std::string ExecArgument(const std::string& argument);
std::string StringValue(const std::string& value);

// Writes or removes the entry in `folder` (the autostart folder, made when
// missing). B_OK, or an error with `why` for the log.
status_t WriteAutostartEntry(
    const std::string& folder, const std::string& hostPath, std::string* why);
status_t RemoveAutostartEntry(const std::string& folder, std::string* why);

} // namespace platform::login
