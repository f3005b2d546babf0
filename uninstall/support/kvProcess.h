// Running another program to its end while the calling thread's windows stay responsive.
#pragma once

#include <windows.h>

#include <string>

// Starts program with parameters (both may be quoted; the program is unquoted first) in folder
// (none when empty) and waits for it to end, servicing the thread's messages every 100 ms.
// Programs (".exe", ".com", ".bat", ".pif") that exist are started directly. A shortcut (".lnk")
// is read and its target started with the shortcut's arguments followed by parameters, in
// folder or else the shortcut's working folder; reading it needs COM on the calling thread.
// Anything else (documents, missing files) goes to the shell's default verb, and the process the
// shell starts is waited for. showCommand is the SW_ value the program's window asks for.
// Returns the exit code, 0 when it cannot be read, or -1 when no process was started (also when
// the shell handed the document to a program that was already running, and for names too long
// to start: a command line of 32767 characters or more, or a shell name of MAX_PATH or more).
int RunAndWait(HWND owner, const std::string& program, const std::string& parameters,
               int showCommand, const std::string& folder);

// False when the shell cannot take the names: a file or folder of MAX_PATH characters or more
// names nothing it can start, and handing it one only risks its fixed buffers.
bool ShellTakesNames(const std::string& file, const std::string& folder);

// Takes and dispatches every message waiting for the calling thread, then sleeps 1 ms. A quit
// message ends the servicing at once; it is taken from the queue and not dispatched.
void ServiceMessages();
