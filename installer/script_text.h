#pragma once

#include <string>
#include <vector>

// The setup script read from its text alone, by the rules the system's profile
// reader reads an INI file with, so that a script means what it meant when it was
// read from the file: lines end at a CR or LF and lose their surrounding blanks;
// "[name]" (up to the last "]" of the line, the name trimmed) begins a section;
// "name=value" is an entry, its name and value trimmed, a value in matching quotes
// unquoted; a line without "=" is an entry without a value, which reads as absent;
// what comes before the first section belongs to a section without a name. Names
// are compared without regard to case; of two sections or two entries of one name
// the first counts.
class ScriptText {
 public:
  // A value is cut to this many characters, as the reader cuts it to the buffers
  // the installer has always read the script into.
  static constexpr size_t kValueLimit = 4999;

  ScriptText() = default;
  explicit ScriptText(const std::string& text);

  // The value of `key` in `section`; `fallback` when either is absent.
  std::string Value(const char* section, const char* key, const char* fallback = "") const;
  // The entry names of `section` in their order, comments (";") and lines without
  // "=" left out, as the reader lists them into a buffer of kValueLimit + 1: up to
  // an empty name, which ends the reader's list.
  std::vector<std::string> KeyNames(const char* section) const;
  // Every section's name in order; a section without a name is not listed.
  std::vector<std::string> SectionNames() const;
  // Entries 1, 2, ... of a numbered list, up to the first that reads as empty.
  std::vector<std::string> List(const char* section) const;

 private:
  struct Entry {
    std::string name;
    std::string value;
    bool hasValue = false;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  const Section* Find(const char* section) const;

  std::vector<Section> sections_;
};

// The text of the file `path`; false when it cannot be read. A file in UTF-16 or
// UTF-8 (by its byte-order mark) is given in the ANSI code page, as the reader
// gives its values.
bool ReadScriptFile(const char* path, std::string& text);
