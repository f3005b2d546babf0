// The system's folder browser, dressed for the uninstaller's pages.
#pragma once

#include <windows.h>

#include <string>

// Shows the folder browser below owner, rooted at the special folder root (a CSIDL_ value) and
// with the BIF_ flags given; instruction is the text above the tree. The browser's title becomes
// caption, it takes owner's font, its first two buttons read "OK" and "Cancel", and folder is
// selected when it opens. OK is enabled only while the selection is a file-system folder outside
// the user's desktop and network-neighbourhood folders. On OK folder receives the chosen path
// (the display name when flags hold BIF_BROWSEFORCOMPUTER) and the result is true; on Cancel
// folder is left as it was.
//
// The calling thread must have initialised COM.
bool BrowseForFolder(HWND owner, const std::string& caption, const std::string& instruction,
                     std::string& folder, UINT flags, int root);
