// Runs a command line with the shell, as the C library's system() does, but
// through the platform's command runner so that it can be replaced.
#pragma once

int run_shell_command(const char* commandLine);
