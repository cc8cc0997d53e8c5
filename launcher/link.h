#pragma once

#include <string>
#include <vector>

// Browsers that no longer load plug-ins still hand a link of a registered scheme to
// its program, so a page can also start the launcher with
//   velox:launch?classpath=client.jar%20com/example/App&channel=...&lid=...&pswd=...&lang=en
// The link gives the same words the plug-in would, under the plug-in's rules.

// The launcher's words from its whole command line (as GetCommandLineA gives it):
// from the link when the rest of the line is one velox: link, otherwise split as
// the plug-in passes them. False, after telling the user, when a link is refused.
bool ReadLauncherWords(const char* commandLine, std::vector<std::string>& words);

// The link, when the command line after the program path is exactly one word
// (double quotes around it removed) that begins with "velox:" in any case.
bool FindLink(const char* commandLine, std::string& link);

// The class-path key, the class name, the channel, the login id and the password,
// then one "-name:value" word per other parameter in link order (at most 40).
// False with the message to show when the link is refused; the message never
// holds a value from the link.
bool ParseLink(const std::string& link, std::vector<std::string>& words, std::string& refusal);
