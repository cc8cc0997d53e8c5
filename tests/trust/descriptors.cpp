/*
 * Builds access lists from short entry descriptions and makes chosen files or folders appear to
 * have them, or another owner, without changing anything on disk. MakeAcl turns entries into a
 * binary list, resolving each account through Sid. While a FactsOverride lives,
 * trust::g_readObjectFacts points to ReadMarkedFacts, which reads the real facts and then lays
 * over them the marks that Grant and Own stored for that object. Marks, owner SIDs and the call
 * count are shared globals, so only one FactsOverride may live at a time.
 */
#include "descriptors.h"

#include <sddl.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "trust.h"

namespace descriptors {

const char kAdministrators[] = "S-1-5-32-544";
const char kSystem[] = "S-1-5-18";
const char kTrustedInstaller[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
const char kUsers[] = "S-1-5-32-545";
const char kAuthenticatedUsers[] = "S-1-5-11";
const char kEveryone[] = "S-1-1-0";
const char kCreatorOwner[] = "S-1-3-0";
const char kOtherUser[] = "S-1-5-21-1-2-3-1001";
// Not a SID string but a word that Sid's constructor recognises, taking the running account
// instead.
const char kUser[] = "user";

// Both branches leave memory from the local heap in sid_, as ConvertStringSidToSidA allocates
// there too, so LocalFree suits either. Unknown text throws instead of leaving an empty SID.
Sid::Sid(const std::string& text) {
  if (text == kUser) {
    PSID user = trust::ProcessUser();
    if (user == nullptr) throw std::runtime_error("the running account is not known");
    DWORD length = GetLengthSid(user);
    sid_ = LocalAlloc(LMEM_FIXED, length);
    CopySid(length, sid_, user);
  } else if (!ConvertStringSidToSidA(text.c_str(), &sid_)) {
    throw std::runtime_error("not a SID: " + text);
  }
}

namespace {

const GUID kObjectType = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kInheritedObjectType = {0x44444444, 0x5555, 0x6666, {8, 7, 6, 5, 4, 3, 2, 1}};
// A conditional expression's signature and a little of its body: the rule does not
// evaluate conditions (any of them may hold for the account), it only has to find
// the SID before them.
const BYTE kCondition[] = {'a', 'r', 't', 'x', 0x01, 0x00, 0x00, 0x00};

void Append(std::vector<BYTE>& bytes, const void* data, size_t size) {
  const BYTE* start = static_cast<const BYTE*>(data);
  bytes.insert(bytes.end(), start, start + size);
}

// An entry from its bytes: header, mask, [object part], SID, [condition].
void AddFromBytes(PACL acl, BYTE type, const Entry& e, PSID sid) {
  // Keeps room for the header, which is written last because it holds the size of the whole entry.
  std::vector<BYTE> bytes(sizeof(ACE_HEADER));
  Append(bytes, &e.mask, sizeof e.mask);
  // A callback object entry is both object and callback, so it gets the object part and the
  // condition.
  const bool object = type == ACCESS_ALLOWED_OBJECT_ACE_TYPE || type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
  const bool callback = type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE || type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
  if (object) {
    Append(bytes, &e.objectFlags, sizeof e.objectFlags);
    // The flags decide which GUIDs are present, so the SID starts 0, 16 or 32 bytes after the
    // flags field; code reading the entry has to work that out from the flags.
    if (e.objectFlags & ACE_OBJECT_TYPE_PRESENT) Append(bytes, &kObjectType, sizeof kObjectType);
    if (e.objectFlags & ACE_INHERITED_OBJECT_TYPE_PRESENT) {
      Append(bytes, &kInheritedObjectType, sizeof kInheritedObjectType);
    }
  }
  Append(bytes, sid, GetLengthSid(sid));
  if (callback) Append(bytes, kCondition, sizeof kCondition);
  // For example, a CallbackAllow entry for kUsers takes 4 bytes of header, 4 of mask, 16 of SID
  // and 8 of condition, 32 in all. Every part is a multiple of four bytes long, as an entry's size
  // must be.
  ACE_HEADER header = {type, e.flags, static_cast<WORD>(bytes.size())};
  memcpy(bytes.data(), &header, sizeof header);
  // MAXDWORD appends at the end of the list, and object entries need the ACL_REVISION_DS revision.
  if (!AddAce(acl, ACL_REVISION_DS, MAXDWORD, bytes.data(), static_cast<DWORD>(bytes.size()))) {
    throw std::runtime_error("AddAce failed");
  }
}

}  // namespace

// Entries stay in the given order, with no sorting of denies before allows. The buffer has a fixed
// size, so a list that outgrows it throws. An empty vector gives a list without entries, which
// grants nobody anything.
std::vector<BYTE> MakeAcl(const std::vector<Entry>& entries) {
  std::vector<BYTE> buffer(4096);
  PACL acl = AsAcl(buffer);
  if (!InitializeAcl(acl, static_cast<DWORD>(buffer.size()), ACL_REVISION_DS)) {
    throw std::runtime_error("InitializeAcl failed");
  }
  for (const Entry& e : entries) {
    Sid sid(e.who);
    // Stays TRUE for the kinds written by AddFromBytes, which throws on failure by itself.
    BOOL added = TRUE;
    switch (e.kind) {
      case Kind::Allow:
        added = AddAccessAllowedAceEx(acl, ACL_REVISION_DS, e.flags, e.mask, sid.get());
        break;
      case Kind::Deny:
        added = AddAccessDeniedAceEx(acl, ACL_REVISION_DS, e.flags, e.mask, sid.get());
        break;
      case Kind::ObjectAllow:
        // Wine 8's AddAccessAllowedObjectAce is a stub (ERROR_INVALID_FUNCTION):
        // the entry is written as the system would write it.
        AddFromBytes(acl, ACCESS_ALLOWED_OBJECT_ACE_TYPE, e, sid.get());
        break;
      case Kind::CallbackAllow:
        AddFromBytes(acl, ACCESS_ALLOWED_CALLBACK_ACE_TYPE, e, sid.get());
        break;
      case Kind::CallbackObjectAllow:
        AddFromBytes(acl, ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE, e, sid.get());
        break;
      case Kind::Audit:
        // An entry that has no place in an access list: the rule cannot say what it grants.
        added = AddAuditAccessAceEx(acl, ACL_REVISION_DS, e.flags, e.mask, sid.get(), TRUE, TRUE);
        break;
    }
    if (!added) {
      throw std::runtime_error(std::string("the entry for ") + e.who + " was not added: error " +
                               std::to_string(GetLastError()));
    }
  }
  return buffer;
}

// The base under every Grant: Users may only read and execute, so any right to change the object
// comes from the entries a test adds.
std::vector<Entry> ProtectedList() {
  return {{Kind::Allow, kSystem, FILE_ALL_ACCESS},
          {Kind::Allow, kAdministrators, FILE_ALL_ACCESS},
          {Kind::Allow, kUsers, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE}};
}

}  // namespace descriptors

namespace descriptors {

namespace {

// Keyed by the object's identity and not its path, because the reader is given only a handle.
struct Mark {
  BY_HANDLE_FILE_INFORMATION identity;
  std::vector<BYTE> acl;  // empty: the system's list
  std::string owner;      // empty: the system's owner
};

std::vector<Mark> g_marks;
// Owns the SIDs that facts().owner points to. Each has its own allocation, so its address survives
// growth of the vector; all are freed when the FactsOverride ends.
std::vector<std::unique_ptr<Sid>> g_owners;
int g_asked = 0;

bool SameObject(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Counts the call before reading, so failed reads count too. The loop does not stop at the first
// match: Grant and Own on one object both take effect, and of two marks for the same field the
// later wins.
bool ReadMarkedFacts(HANDLE handle, trust::ObjectSecurity& security) {
  ++g_asked;
  if (!security.Read(handle)) return false;
  BY_HANDLE_FILE_INFORMATION found;
  if (!GetFileInformationByHandle(handle, &found)) return false;
  for (Mark& mark : g_marks) {
    if (!SameObject(mark.identity, found)) continue;
    // Points into the mark's own buffer, so these facts must not be used once the marks are
    // cleared.
    if (!mark.acl.empty()) security.facts().dacl = AsAcl(mark.acl);
    if (!mark.owner.empty()) {
      g_owners.push_back(std::make_unique<Sid>(mark.owner));
      security.facts().owner = g_owners.back()->get();
    }
  }
  return true;
}

// FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder, and FILE_FLAG_OPEN_REPARSE_POINT
// identifies a link itself rather than its target. The path must exist, otherwise the answer is
// false.
bool Identify(const std::string& path, BY_HANDLE_FILE_INFORMATION& identity) {
  HANDLE handle = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool known = GetFileInformationByHandle(handle, &identity) != FALSE;
  CloseHandle(handle);
  return known;
}

}  // namespace

FactsOverride::FactsOverride() : saved_(trust::g_readObjectFacts) {
  g_marks.clear();
  g_asked = 0;
  trust::g_readObjectFacts = ReadMarkedFacts;
}

// Puts the former reader back before freeing the marks and SIDs that ReadMarkedFacts hands out.
FactsOverride::~FactsOverride() {
  trust::g_readObjectFacts = saved_;
  g_marks.clear();
  g_owners.clear();
}

// Replaces the object's real list rather than extending it: granting Users DELETE yields four
// entries, the three of ProtectedList and then the extra one.
bool FactsOverride::Grant(const std::string& path, const std::vector<Entry>& extra) {
  Mark mark{};
  if (!Identify(path, mark.identity)) return false;
  std::vector<Entry> entries = ProtectedList();
  entries.insert(entries.end(), extra.begin(), extra.end());
  mark.acl = MakeAcl(entries);
  g_marks.push_back(std::move(mark));
  return true;
}

// Leaves the list empty, so the object's real one stays in force. The owner text is turned into a
// SID only when the object is read, so a malformed one throws there and not here.
bool FactsOverride::Own(const std::string& path, const char* owner) {
  Mark mark{};
  if (!Identify(path, mark.identity)) return false;
  mark.owner = owner;
  g_marks.push_back(std::move(mark));
  return true;
}

// Calls since this override was constructed, for marked and unmarked objects alike.
int FactsOverride::asked() const { return g_asked; }

}  // namespace descriptors
