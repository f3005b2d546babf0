#pragma once

#include <string>

// The program as it was started, for the messages it writes: installed it is
// the command "bytewell", from a build or portable folder "Bytewell", and a
// link or copy under another name goes by that name.

// Keeps the program's first argument (argv[0]); main sets it before anything
// is said, and so does the windows module for its own copy of the core.
void SetStartedAs(const char* argv0);

// The command as it was started ("bytewell" from the path,
// "build/Bytewell/Bytewell", "/usr/bin/bytewell"): what a message asks the
// user to type again. "Bytewell" when nothing was kept.
std::string StartCommand();

// Its file name alone ("bytewell"; on Windows without ".exe"): what each
// line on standard error begins with, and the name in the usage lines.
std::string ProgramName();
