// Which program a window belongs to, as a desktop names it.
//
// A window made by code of a program file loaded as an add-on (the tray
// host runs the program's tray view, its settings window and its alerts)
// belongs to that program, not to the process that loaded it. The window
// finds the file from the code that made it, and the program's identity
// comes from the file's resources: its name (the last part of its
// signature, else the file's name) and its icons.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <SupportDefs.h>

namespace platform {

struct ProgramIdentity {
	// WM_CLASS: "lullaway" and "Lullaway".
	std::string instance;
	std::string className;
	// _NET_WM_ICON: for each size, width, height and width x height
	// non-premultiplied 0xAARRGGBB pixels; empty without icons.
	std::vector<uint32> icons;
};

// The file of the first code on the calling thread's stack that is not the
// platform library's own: the program or add-on that is making a window.
std::string CallerProgramFile();

// The file that holds the class of a polymorphic object (its vtable): the
// program or add-on that made a view. The process's executable for null.
std::string ProgramFileOf(const void* object);

// The identity of a program file, read once per file. Never null.
std::shared_ptr<const ProgramIdentity> IdentityOfProgram(const std::string& path);

// The name a program goes by, from its signature ("application/x-vnd.
// maker-Name" gives "Name"), else from the file name.
std::string ProgramName(const std::string& signature, const std::string& path);

} // namespace platform
