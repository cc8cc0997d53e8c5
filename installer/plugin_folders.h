#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "browser_record.h"

// Gives every record of `browsers` its plug-in folders, worked out from what is on
// disk now: every "Plugins" folder below the browser's folder, then
// browser\Plugins when it has a "browser" subfolder, and only when both gave
// nothing, the browser's folder followed by Plugins.
void DerivePluginFolders(std::vector<BrowserRecord>& browsers);

// Adds every folder called `name` (ignoring case) at any depth below `folder` to the
// working list of DerivePluginFolders.
void FindNamedSubfolders(std::string folder, std::string name);

// Makes the plug-in folders of the BrowserList that do not exist yet, logging each
// one, each level it makes with the protected access list. Returns the folders it made, each ending in
// a backslash.
std::vector<std::string> EnsurePluginFolders();

// Empties DerivePluginFolders' working list.
void ForgetFoundFolders();

// The path of a browser's program: the file its source named in its folder, else
// the program of its kind there; empty when neither is known.
std::string BrowserProgram(const BrowserRecord& record);

// Whether the plug-in file `source` belongs in the plug-in folder `folder`: a
// program only when its machine is that of the folder's browser in the BrowserList
// (a browser whose machine cannot be told takes the 32-bit one); a file that is no
// program, and a folder of no browser, always. What is left out is logged.
bool PluginFitsFolder(const char* source, const char* folder);
