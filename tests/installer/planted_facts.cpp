/*
 * Plant builds a SID and an access list in memory for each path and points
 * trust::g_readObjectFacts at Answer, which turns a handle into its path and looks that up,
 * ignoring case. A path that is not found goes to security.Read. The bytes belong to answers, and
 * ObjectSecurity gets only pointers to them.
 */
#include "planted_facts.h"

#include <sddl.h>

#include <deque>

#include "trust.h"

namespace planted {

const char kAdministrators[] = "S-1-5-32-544";
const char kOtherUser[] = "S-1-5-21-1-2-3-1001";

namespace {

// The owners and lists the answers point into; they live as long as the program.
struct Built {
  std::vector<BYTE> owner;
  std::vector<BYTE> dacl;
  bool plain = true;
  std::string path;
};
// Plant clears this first, so pointers handed out by Answer are dead after the next Plant.
std::deque<Built> answers;

std::vector<BYTE> SidBytes(const char* text) {
  PSID sid = nullptr;
  if (!ConvertStringSidToSidA(text, &sid)) return {};
  std::vector<BYTE> bytes(static_cast<const BYTE*>(sid), static_cast<const BYTE*>(sid) + GetLengthSid(sid));
  LocalFree(sid);
  return bytes;
}

// SYSTEM and Administrators with full control, and Users with `othersMayDo`.
std::vector<BYTE> ListBytes(DWORD othersMayDo) {
  std::vector<BYTE> system = SidBytes("S-1-5-18");
  std::vector<BYTE> admins = SidBytes(kAdministrators);
  std::vector<BYTE> users = SidBytes("S-1-5-32-545");
  // Room for three entries with the longest possible SID, so the AddAccessAllowedAce calls below
  // cannot run out of space.
  std::vector<BYTE> acl(sizeof(ACL) + 3 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE));
  auto* list = reinterpret_cast<PACL>(acl.data());
  InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION);
  AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, system.data());
  AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, admins.data());
  if (othersMayDo != 0) AddAccessAllowedAce(list, ACL_REVISION, othersMayDo, users.data());
  return acl;
}

bool Answer(HANDLE handle, trust::ObjectSecurity& security) {
  const std::string path = PathOfHandle(handle);
  for (Built& built : answers) {
    if (_stricmp(built.path.c_str(), path.c_str()) != 0) continue;
    security.facts().plain = built.plain;
    security.facts().owner = built.owner.data();
    security.facts().dacl = reinterpret_cast<PACL>(built.dacl.data());
    return true;
  }
  return security.Read(handle);
}

}  // namespace

void Plant(const std::vector<Facts>& facts) {
  answers.clear();
  for (const Facts& fact : facts) answers.push_back({SidBytes(fact.owner), ListBytes(fact.othersMayDo), fact.plain, fact.path});
  trust::g_readObjectFacts = Answer;
}

std::string PathOfHandle(HANDLE handle) {
  char path[MAX_PATH * 2] = {};
  DWORD length = GetFinalPathNameByHandleA(handle, path, sizeof path, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  // When the buffer is too small the call returns the size it needs, not 0, so both are tested;
  // either way the path comes back empty.
  if (length == 0 || length >= sizeof path) return "";
  std::string name(path, length);
  return name.compare(0, 4, "\\\\?\\") == 0 ? name.substr(4) : name;
}

}  // namespace planted
