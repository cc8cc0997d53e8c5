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

// A web page chooses words 1 and 2, and a page is not trusted to pick what runs.
// The class-path key must name a Java archive: it ends in ".jar" or ".zip", in any
// case. Other recorded files, such as settings files that users may write, never
// reach the class path.
bool IsClassArchiveKey(const std::string& key);
// The application class must be a Java binary name (identifiers of letters, digits,
// "_" and "$", not starting with a digit, separated by "/" or ".") outside the Java
// platform's own packages java, javax, jdk, sun and com/sun, whose constructors the
// VM would run for the page without any access check.
bool IsApplicationClassName(const std::string& name);
