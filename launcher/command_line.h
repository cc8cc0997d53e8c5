#pragma once

#include <string>
#include <vector>

// Words 1 to 5 are the class-path key, the application class, the channel, the
// login id and the password; up to 40 extra arguments follow.
constexpr int kRequiredWords = 5;
constexpr int kMaxExtraArguments = 40;

// Splits the whole process command line (as GetCommandLineA gives it) into words.
// The program path is skipped first: up to the closing double quote when it starts
// with one, otherwise up to the first space. The rest is split at runs of spaces;
// tabs and double quotes are ordinary characters. Words after the 45th are dropped.
std::vector<std::string> SplitCommandLine(const char* commandLine);
