/*
 * Splits INI text into sections and entries once, then answers every lookup from that parsed list
 * without touching the file again. The constructor does the parsing and fills the only state. The
 * lookups just read it, finding a section first and then walking its entries in file order, with
 * quotes and length limits applied at that point rather than while parsing. Reading the file is a
 * separate step that yields text in the ANSI code page, the form the constructor and the name
 * comparison work on.
 */
#include "script_text.h"

#include <windows.h>

#include <cstring>

#include "handles.h"

namespace {

// 0x1a is Ctrl-Z, the old DOS end-of-file mark; as a blank it leaves no stray entry at the end of
// a script.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == 0x1a; }

// Both ends' blanks off.
std::string Trimmed(const char* begin, const char* end) {
  while (begin < end && IsBlank(*begin)) ++begin;
  while (end > begin && IsBlank(end[-1])) --end;
  return std::string(begin, end);
}

// Case folded as the reader folds names: letters of the ANSI code page too.
std::string Folded(const std::string& name) {
  std::string folded = name;
  bool ascii = true;
  for (char& c : folded) {
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Maps from the untouched `name`, not from `folded`: in a double-byte code page the second byte
  // of a character can look like A-Z, and the loop above may have altered it.
  if (!ascii && !folded.empty()) {
    LCMapStringA(LOCALE_INVARIANT, LCMAP_LOWERCASE, name.data(), static_cast<int>(name.size()), &folded[0],
                 static_cast<int>(folded.size()));
  }
  return folded;
}

// The asked name is trimmed like the stored ones, and null counts as the empty name, which matches
// the section before the first header.
bool SameName(const std::string& a, const char* b) {
  std::string other = b != nullptr ? Trimmed(b, b + strlen(b)) : "";
  return a.size() == other.size() && Folded(a) == Folded(other);
}

// In the code page's text: `count` UTF-16 units from `units`.
std::string FromWide(const wchar_t* units, int count) {
  if (count <= 0) return "";
  int length = WideCharToMultiByte(CP_ACP, 0, units, count, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(length), '\0');
  if (length > 0) WideCharToMultiByte(CP_ACP, 0, units, count, &text[0], length, nullptr, nullptr);
  return text;
}

}  // namespace

ScriptText::ScriptText(const std::string& text) {
  // The nameless section comes first, so sections_.back() is valid even when entries precede any
  // header.
  sections_.push_back(Section());
  const char* at = text.data();
  const char* end = at + text.size();
  while (at < end) {
    const char* lineEnd = at;
    while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n') ++lineEnd;
    const std::string line = Trimmed(at, lineEnd);
    // Steps over one terminator only; the LF of a CR LF pair then yields an empty line, which is
    // skipped.
    at = lineEnd < end ? lineEnd + 1 : end;
    if (line.empty()) continue;
    if (line[0] == '[') {
      // "[a]b] x" names the section "a]b" and drops the rest. A line with "[" but no "]" falls
      // through and is stored as an entry.
      const size_t close = line.find_last_of(']');
      if (close != std::string::npos && close > 0) {
        Section section;
        section.name = Trimmed(line.data() + 1, line.data() + close);
        sections_.push_back(section);
        continue;
      }
    }
    Entry entry;
    // The first "=" splits, so "a=b=c" is the name "a" with the value "b=c".
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      entry.name = line;
    } else {
      entry.name = Trimmed(line.data(), line.data() + equals);
      entry.value = Trimmed(line.data() + equals + 1, line.data() + line.size());
      entry.hasValue = true;
    }
    sections_.back().entries.push_back(entry);
  }
}

const ScriptText::Section* ScriptText::Find(const char* section) const {
  for (const Section& candidate : sections_) {
    if (SameName(candidate.name, section)) return &candidate;
  }
  return nullptr;
}

std::string ScriptText::Value(const char* section, const char* key, const char* fallback) const {
  const Section* found = Find(section);
  if (found != nullptr) {
    for (const Entry& entry : found->entries) {
      if (!SameName(entry.name, key)) continue;
      // The first entry of the name counts, even when it has no value.
      if (!entry.hasValue) break;
      std::string value = entry.value;
      // One pair of matching quotes around the whole value goes.
      if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
        // Trimming came before this, so blanks inside the quotes survive. A lone quote character
        // is kept, hence the size check.
        value = value.substr(1, value.size() - 2);
      }
      if (value.size() > kValueLimit) value.resize(kValueLimit);
      return value;
    }
  }
  std::string value = fallback != nullptr ? fallback : "";
  if (value.size() > kValueLimit) value.resize(kValueLimit);
  return value;
}

std::vector<std::string> ScriptText::KeyNames(const char* section) const {
  std::vector<std::string> names;
  const Section* found = Find(section);
  if (found == nullptr) return names;
  // Room as in a buffer of kValueLimit + 1 characters: each name and its zero,
  // and the zero that closes the list; the name that does not fit is cut.
  size_t room = kValueLimit + 1;
  for (const Entry& entry : found->entries) {
    if (room <= 2) break;
    if (!entry.hasValue || (!entry.name.empty() && entry.name[0] == ';')) continue;
    // The list is names each closed by a zero: an empty name ends it.
    if (entry.name.empty()) break;
    // Two places stay reserved, for this name's zero and the closing one. With room at 5000, a
    // name of 6000 characters is cut to 4998, leaving room at 1, which ends the list.
    std::string name = entry.name.substr(0, room - 2);
    room -= name.size() + 1;
    names.push_back(name);
    if (room < 2) break;
  }
  return names;
}

std::vector<std::string> ScriptText::SectionNames() const {
  std::vector<std::string> names;
  for (const Section& section : sections_) {
    if (!section.name.empty()) names.push_back(section.name);
  }
  return names;
}

std::vector<std::string> ScriptText::List(const char* section) const {
  std::vector<std::string> entries;
  // A gap ends the list: with entries 1, 2 and 4, only the first two are returned.
  for (int number = 1;; ++number) {
    const std::string value = Value(section, std::to_string(number).c_str());
    if (value.empty()) break;
    entries.push_back(value);
  }
  return entries;
}

bool ReadScriptFile(const char* path, std::string& text) {
  text.clear();
  if (path == nullptr || path[0] == '\0') return false;
  UniqueFile file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER size;
  // A script is a few kilobytes; what could not be read into memory is no script.
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > (64 << 20)) return false;
  // The size limit above also keeps the casts to DWORD and int below within range.
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!bytes.empty() && (!ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                         read != bytes.size())) {
    return false;
  }
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    // An odd last byte is dropped: 7 bytes less the mark give 2 units.
    std::wstring units((bytes.size() - 2) / 2, L'\0');
    if (!units.empty()) memcpy(&units[0], bytes.data() + 2, units.size() * 2);
    text = FromWide(units.data(), static_cast<int>(units.size()));
  } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    const int count = MultiByteToWideChar(CP_UTF8, 0, bytes.data() + 3, static_cast<int>(bytes.size() - 3), nullptr, 0);
    std::wstring units(static_cast<size_t>(count > 0 ? count : 0), L'\0');
    if (count > 0) MultiByteToWideChar(CP_UTF8, 0, bytes.data() + 3, static_cast<int>(bytes.size() - 3), &units[0], count);
    text = FromWide(units.data(), count);
  } else {
    // Without a mark the bytes are taken as ANSI text, even if they are UTF-8.
    text = bytes;
  }
  return true;
}
