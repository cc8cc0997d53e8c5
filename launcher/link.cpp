#include "link.h"

#include <windows.h>

#include <cstring>

#include "client_invocation.h"
#include "command_line.h"
#include "platform.h"

namespace {

const char kScheme[] = "velox:";
const char kAction[] = "launch";
const char kRefused[] = "The start was refused: ";

// The parameters that fill words 1 to 5, as the plug-in's attributes do.
enum Required { ClassPath, Channel, LoginId, Password, RequiredCount };
const char* const kRequiredNames[RequiredCount] = {"classpath", "channel", "lid", "pswd"};

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whole-length comparison: a decoded "%00" must not end a name early.
bool EqualsNoCase(const std::string& text, const char* name) {
  size_t length = strlen(name);
  if (text.size() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (LowerAscii(text[i]) != LowerAscii(name[i])) return false;
  }
  return true;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  return EqualsNoCase(text.substr(0, strlen(prefix)), prefix);
}

// What a link may hold as it is; everything else must come percent-encoded.
bool IsRawLinkCharacter(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && strchr("-._~!$&'()*+,;=:@/?%", c) != nullptr;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class DecodeResult { Ok, RawCharacter, BadEscape, NotUtf8, NotInCodePage };

struct Decoded {
  std::string text;  // in the system's ANSI code page
  bool blank = false;
  bool control = false;
};

bool IsControl(unsigned int c) { return c < 32 || (c >= 127 && c <= 159); }

// UTF-8 bytes to the ANSI code page, refusing what the code page cannot hold
// rather than letting the system put a look-alike or a "?" in its place.
DecodeResult ToAnsi(const std::string& utf8, Decoded& out) {
  const int length = static_cast<int>(utf8.size());
  int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (wideLength <= 0) return DecodeResult::NotUtf8;
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, &wide[0], wideLength) != wideLength) {
    return DecodeResult::NotUtf8;
  }
  for (wchar_t c : wide) {
    if (IsControl(static_cast<unsigned int>(c))) out.control = true;
  }
  if (GetACP() == CP_UTF8) {
    out.text = utf8;
    return DecodeResult::Ok;
  }
  BOOL usedDefault = FALSE;
  int ansiLength =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, nullptr, 0, nullptr, &usedDefault);
  if (ansiLength <= 0 || usedDefault) return DecodeResult::NotInCodePage;
  std::string ansi(static_cast<size_t>(ansiLength), '\0');
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, &ansi[0], ansiLength, nullptr,
                          &usedDefault) != ansiLength ||
      usedDefault) {
    return DecodeResult::NotInCodePage;
  }
  // Only a text that comes back unchanged was represented, whatever the flags did.
  int backLength = MultiByteToWideChar(CP_ACP, 0, ansi.data(), ansiLength, nullptr, 0);
  std::wstring back(static_cast<size_t>(backLength > 0 ? backLength : 0), L'\0');
  if (backLength <= 0 || MultiByteToWideChar(CP_ACP, 0, ansi.data(), ansiLength, &back[0], backLength) != backLength ||
      back != wide) {
    return DecodeResult::NotInCodePage;
  }
  out.text = ansi;
  return DecodeResult::Ok;
}

// One name or value of the link. The result is never longer than the text.
DecodeResult Decode(const std::string& text, Decoded& out) {
  std::string bytes;
  bytes.reserve(text.size());
  bool ascii = true;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!IsRawLinkCharacter(c)) return DecodeResult::RawCharacter;
    if (c == '%') {
      int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
      int low = high >= 0 ? HexValue(text[i + 2]) : -1;
      if (low < 0) return DecodeResult::BadEscape;
      c = static_cast<unsigned char>(high * 16 + low);
      i += 2;
    }
    if (c >= 0x80) ascii = false;
    bytes.push_back(static_cast<char>(c));
  }
  out = Decoded();
  if (ascii) {
    out.text = bytes;
    for (char c : bytes) {
      if (IsControl(static_cast<unsigned char>(c))) out.control = true;
    }
  } else {
    DecodeResult result = ToAnsi(bytes, out);
    if (result != DecodeResult::Ok) return result;
  }
  out.blank = out.text.find(' ') != std::string::npos;
  return DecodeResult::Ok;
}

// A name from the page is shown only when it is short plain text; otherwise the
// parameter is named by its place in the link.
std::string Describe(const std::string& name, int number) {
  bool plain = !name.empty() && name.size() <= 40;
  for (char c : name) {
    if (c <= ' ' || c > '~') plain = false;
  }
  return plain ? "'" + name + "'" : "parameter " + std::to_string(number);
}

std::string DecodeRefusal(DecodeResult result, const char* part, const std::string& which) {
  const char* what = "";
  switch (result) {
    case DecodeResult::RawCharacter:
      what = "holds a character that must be percent-encoded";
      break;
    case DecodeResult::BadEscape:
      what = "holds a malformed percent escape";
      break;
    case DecodeResult::NotUtf8:
      what = "holds percent escapes that are not UTF-8 text";
      break;
    case DecodeResult::NotInCodePage:
      what = "holds a character that this system's code page cannot represent";
      break;
    case DecodeResult::Ok:
      break;
  }
  return std::string(kRefused) + "the link's " + part + " of " + which + " " + what + ".";
}

struct Parameter {
  Decoded name;
  Decoded value;
};

bool ReadParameters(const std::string& query, std::vector<Parameter>& parameters, std::string& refusal) {
  int number = 0;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string segment = query.substr(start, end - start);
    start = end + 1;
    // An empty segment ("a=1&&b=2", a trailing "&") carries nothing.
    if (segment.empty()) continue;
    ++number;
    size_t equals = segment.find('=');
    std::string rawName = segment.substr(0, equals);
    std::string rawValue = equals == std::string::npos ? "" : segment.substr(equals + 1);

    Decoded name;
    DecodeResult result = Decode(rawName, name);
    if (result != DecodeResult::Ok) {
      refusal = DecodeRefusal(result, "name", "parameter " + std::to_string(number));
      return false;
    }
    if (name.text.empty()) {
      refusal = std::string(kRefused) + "parameter " + std::to_string(number) + " of the link has no name.";
      return false;
    }
    Parameter parameter;
    parameter.name = name;
    result = Decode(rawValue, parameter.value);
    if (result != DecodeResult::Ok) {
      refusal = DecodeRefusal(result, "value", Describe(name.text, number));
      return false;
    }
    parameters.push_back(parameter);
  }
  return true;
}

// The class path's two words, split at runs of blanks.
std::vector<std::string> SplitAtBlanks(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at == text.size()) break;
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

std::string ListNames(const std::vector<const char*>& names) {
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
    list += names[i];
  }
  return list;
}

}  // namespace

bool FindLink(const char* commandLine, std::string& link) {
  if (commandLine == nullptr) return false;
  // The program path, by the same rule as the plug-in's words.
  const char* p = commandLine;
  if (*p == '"') {
    const char* close = strchr(p + 1, '"');
    p = close ? close + 1 : p + strlen(p);
  } else {
    while (*p != '\0' && *p != ' ') ++p;
  }
  std::string rest(p);
  size_t first = rest.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  rest = rest.substr(first, rest.find_last_not_of(' ') - first + 1);

  // Quoted whole, as the registered command hands it on, the link is one word even
  // if it holds a blank; the parser then refuses that blank.
  bool quoted = rest.size() >= 2 && rest.front() == '"' && rest.back() == '"';
  if (quoted) {
    rest = rest.substr(1, rest.size() - 2);
  } else if (rest.find(' ') != std::string::npos) {
    return false;
  }
  if (!StartsWithNoCase(rest, kScheme)) return false;
  link = rest;
  return true;
}

bool ParseLink(const std::string& link, std::vector<std::string>& words, std::string& refusal) {
  words.clear();
  if (!StartsWithNoCase(link, kScheme)) {
    refusal = std::string(kRefused) + "the link is not a velox: link.";
    return false;
  }
  std::string afterScheme = link.substr(strlen(kScheme));
  size_t question = afterScheme.find('?');
  if (!EqualsNoCase(afterScheme.substr(0, question), kAction)) {
    refusal = std::string(kRefused) + "the link asks for another action than launch.";
    return false;
  }
  std::vector<Parameter> parameters;
  if (question != std::string::npos &&
      !ReadParameters(afterScheme.substr(question + 1), parameters, refusal)) {
    return false;
  }

  // A later parameter of a required name replaces an earlier one, as a later
  // attribute does on the embed element.
  const Decoded* required[RequiredCount] = {};
  std::vector<const Parameter*> others;
  for (const Parameter& parameter : parameters) {
    bool taken = false;
    for (int r = 0; r < RequiredCount; ++r) {
      if (EqualsNoCase(parameter.name.text, kRequiredNames[r])) {
        required[r] = &parameter.value;
        taken = true;
      }
    }
    if (!taken) others.push_back(&parameter);
  }

  std::vector<const char*> missing;
  for (int r = 0; r < RequiredCount; ++r) {
    if (required[r] == nullptr) missing.push_back(kRequiredNames[r]);
  }
  if (!missing.empty()) {
    refusal = std::string(kRefused) + "the link lacks " + ListNames(missing) + ".";
    return false;
  }
  // Each value must arrive as exactly one word: the launcher's words are split at
  // blanks, and an empty word would shift the password into another place.
  for (int r = 0; r < RequiredCount; ++r) {
    std::string which = std::string("the link's ") + kRequiredNames[r];
    if (required[r]->text.empty()) {
      refusal = kRefused + which + " is empty.";
      return false;
    }
    if (required[r]->control) {
      refusal = kRefused + which + " holds a control character.";
      return false;
    }
    if (r != ClassPath && required[r]->blank) {
      refusal = kRefused + which + " holds a blank.";
      return false;
    }
  }
  std::vector<std::string> classPath = SplitAtBlanks(required[ClassPath]->text);
  if (classPath.size() != 2) {
    refusal = std::string(kRefused) +
              "the link's classpath is not an archive key and a class name separated by a blank.";
    return false;
  }

  words = {classPath[0], classPath[1], required[Channel]->text, required[LoginId]->text, required[Password]->text};
  int extras = 0;
  for (const Parameter* parameter : others) {
    if (extras == kMaxExtraArguments) break;
    // The browser's own attributes on the embed element; never the client's.
    const std::string& name = parameter->name.text;
    if (EqualsNoCase(name, "width") || EqualsNoCase(name, "height") || EqualsNoCase(name, "src")) continue;
    // A blank or a control character would split or bend the word: left out, as
    // the plug-in leaves out such an attribute.
    if (parameter->name.blank || parameter->name.control || parameter->value.blank || parameter->value.control) {
      continue;
    }
    words.push_back("-" + name + ":" + parameter->value.text);
    ++extras;
  }
  return true;
}

bool ReadLauncherWords(const char* commandLine, std::vector<std::string>& words) {
  std::string link;
  if (!FindLink(commandLine, link)) {
    words = SplitCommandLine(commandLine);
    return true;
  }
  std::string refusal;
  if (ParseLink(link, words, refusal)) return true;
  words.clear();
  ShowLauncherMessage(refusal.c_str(), kLauncherCaption);
  return false;
}
