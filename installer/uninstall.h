#pragma once

// The product's entry in Windows' list of installed programs. The entry only
// informs: removing, changing and repairing are not offered.

// The display name the entry is registered under; built into the installer.
extern const char kUninstallDisplayName[];

// Creates or opens the entry's key and writes its six values. True when the key
// and every value were written and the key closed.
bool RegisterUninstallEntry();
