/*
 * Holds the process-wide browser list and maps each kind to a fixed text; a value outside the enum
 * gives "Unknown".
 */
#include "browser_record.h"

std::vector<BrowserRecord> BrowserList;

const char* BrowserKindName(BrowserKind kind) {
  switch (kind) {
    case BrowserDefault: return "Default";
    case BrowserIE: return "IE";
    case BrowserFF: return "FF";
    case BrowserChrome: return "Chrome";
    case BrowserOpera: return "Opera";
    case BrowserSafari: return "Safari";
    case BrowserUnknown: return "Unknown";
  }
  return "Unknown";
}
