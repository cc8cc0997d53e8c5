#pragma once

#include <string>
#include <vector>

// Gives every record of the BrowserList its plug-in folders, worked out from what
// is on disk now: every "Plugins" folder below the browser's folder, then
// browser\Plugins when it has a "browser" subfolder, and only when both gave
// nothing, the browser's folder followed by Plugins.
void DerivePluginFolders();

// Adds every folder called `name` (ignoring case) at any depth below `folder` to the
// working list of DerivePluginFolders.
void FindNamedSubfolders(std::string folder, std::string name);

// Makes the plug-in folders that do not exist yet, logging each one. Returns the
// folders it made, each ending in a backslash.
std::vector<std::string> EnsurePluginFolders();

// Empties DerivePluginFolders' working list.
void ForgetFoundFolders();
