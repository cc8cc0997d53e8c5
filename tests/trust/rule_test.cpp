// The one trust rule on access lists built in the test: every kind of allow entry
// counts for another account, with the rights each role forbids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "descriptors.h"
#include "trust.h"

using namespace descriptors;
using trust::TrustRole;

namespace {

// Holds none of the rights any role forbids, so an entry with this mask passes for every account.
constexpr ACCESS_MASK kReadExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
// DELETE is what makes this mask refused for all three roles. Without it a folder above would
// still pass, because that role allows adding files and folders.
constexpr ACCESS_MASK kModify = kReadExecute | FILE_GENERIC_WRITE | DELETE;
// With both flags set, two GUIDs of 16 bytes stand before the SID, which moves it from offset 12
// to offset 44 in the entry.
constexpr DWORD kBothTypes = ACE_OBJECT_TYPE_PRESENT | ACE_INHERITED_OBJECT_TYPE_PRESENT;
// INHERIT_ONLY_ACE alone makes the rule skip the entry; the other two flags pass it on to the
// files and folders below.
constexpr BYTE kInheritOnly = INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

// One list judged in three roles. FILE_DELETE_CHILD reads T, F, F, as it forbids nothing for a
// file but counts for both folder roles; FILE_ADD_FILE reads F, F, T, as it is the same bit as
// FILE_WRITE_DATA and a folder above tolerates it.
struct RuleCase {
  const char* name;
  std::vector<Entry> entries;  // after the protected list of our own accounts
  // Trusted as a file, an owned folder, a folder above.
  bool file, owned, above;
};

// Short names keep the three verdicts of each case readable as columns in the table.
const bool T = true;
const bool F = false;

// The base list is the installer's protected one; each case adds to it.
const RuleCase kRuleCases[] = {
    {"our accounts and Users reading", {}, T, T, T},
    {"Users may read and execute by generic rights", {{Kind::Allow, kUsers, GENERIC_READ | GENERIC_EXECUTE}}, T, T, T},
    {"others may set attributes and extended attributes",
     {{Kind::Allow, kEveryone, FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA}}, T, T, T},
    {"the running account may do anything", {{Kind::Allow, kUser, GENERIC_ALL}}, T, T, T},
    {"TrustedInstaller may do anything", {{Kind::Allow, kTrustedInstaller, FILE_ALL_ACCESS}}, T, T, T},
    // What each role forbids.
    {"others may add files", {{Kind::Allow, kUsers, FILE_ADD_FILE}}, F, F, T},
    {"others may add folders", {{Kind::Allow, kUsers, FILE_ADD_SUBDIRECTORY}}, F, F, T},
    {"others may write by generic rights", {{Kind::Allow, kAuthenticatedUsers, GENERIC_WRITE}}, F, F, T},
    {"others may delete what a folder holds", {{Kind::Allow, kUsers, FILE_DELETE_CHILD}}, T, F, F},
    {"others may delete or rename it", {{Kind::Allow, kUsers, DELETE}}, F, F, F},
    {"others may change its access", {{Kind::Allow, kEveryone, WRITE_DAC}}, F, F, F},
    {"others may take it over", {{Kind::Allow, kOtherUser, WRITE_OWNER}}, F, F, F},
    {"others may do anything by generic rights", {{Kind::Allow, kEveryone, GENERIC_ALL}}, F, F, F},
    {"Authenticated Users may modify (a drive root's inheritance)", {{Kind::Allow, kAuthenticatedUsers, kModify}},
     F, F, F},
    // Every kind of allow entry counts.
    {"a conditional allow entry for Users", {{Kind::CallbackAllow, kUsers, kModify}}, F, F, F},
    {"a conditional allow entry that only reads", {{Kind::CallbackAllow, kUsers, kReadExecute}}, T, T, T},
    {"an object allow entry without type GUIDs", {{Kind::ObjectAllow, kUsers, kModify}}, F, F, F},
    {"an object allow entry with an object type",
     {{Kind::ObjectAllow, kUsers, DELETE, 0, ACE_OBJECT_TYPE_PRESENT}}, F, F, F},
    {"an object allow entry with an inherited object type",
     {{Kind::ObjectAllow, kUsers, DELETE, 0, ACE_INHERITED_OBJECT_TYPE_PRESENT}}, F, F, F},
    {"an object allow entry with both types", {{Kind::ObjectAllow, kUsers, DELETE, 0, kBothTypes}}, F, F, F},
    // The SID is found behind the GUIDs: our own account there is ours.
    {"an object allow entry with both types for Administrators",
     {{Kind::ObjectAllow, kAdministrators, FILE_ALL_ACCESS, 0, kBothTypes}}, T, T, T},
    {"a conditional object allow entry", {{Kind::CallbackObjectAllow, kUsers, GENERIC_ALL, 0, ACE_OBJECT_TYPE_PRESENT}},
     F, F, F},
    {"a conditional object allow entry for SYSTEM",
     {{Kind::CallbackObjectAllow, kSystem, GENERIC_ALL, 0, kBothTypes}}, T, T, T},
    {"an inherited allow entry", {{Kind::Allow, kUsers, kModify, INHERITED_ACE}}, F, F, F},
    // What does not apply to the object itself.
    {"inherit-only full control for Users", {{Kind::Allow, kUsers, FILE_ALL_ACCESS, kInheritOnly}}, T, T, T},
    {"inherit-only full control for the creator", {{Kind::Allow, kCreatorOwner, GENERIC_ALL, kInheritOnly}}, T, T, T},
    {"a deny entry alone", {{Kind::Deny, kUsers, GENERIC_ALL}}, T, T, T},
    {"a deny entry does not make up for an allow entry",
     {{Kind::Deny, kEveryone, GENERIC_ALL}, {Kind::Allow, kUsers, DELETE}}, F, F, F},
    {"an entry of a kind that has no place in an access list", {{Kind::Audit, kSystem, FILE_ALL_ACCESS}}, F, F, F},
};

TEST(TrustRule, EveryAllowEntryOfAnotherAccountCountsWithTheRightsOfItsRole) {
  // An owner that is always ours, so in this test the owner can never be the reason for a refusal.
  Sid admins(kAdministrators);
  for (const RuleCase& c : kRuleCases) {
    SCOPED_TRACE(c.name);
    std::vector<Entry> entries = ProtectedList();
    // The added entries go behind the protected ones, so the rule has to walk the list to its end
    // to find them. In the case with a denial and a grant, the denial still comes first.
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    std::vector<BYTE> acl = MakeAcl(entries);
    trust::ObjectFacts facts;
    // Plain facts and an owner of ours leave the access list as the only thing that can refuse.
    facts.plain = true;
    facts.owner = admins.get();
    // Points into acl, which must stay alive and unresized while the roles are judged.
    facts.dacl = AsAcl(acl);
    const std::pair<TrustRole, bool> roles[] = {
        {TrustRole::File, c.file}, {TrustRole::OwnedFolder, c.owned}, {TrustRole::FolderAbove, c.above}};
    for (const auto& role : roles) {
      const char* refusal = trust::TrustRefusal(facts, role.first, trust::ProcessUser());
      // Null means trusted. Otherwise the result is the reason as text, which the failure message
      // prints to show which check decided.
      EXPECT_EQ(refusal == nullptr, role.second)
          << "role " << static_cast<int>(role.first) << ": " << (refusal ? refusal : "trusted");
      // The list is also judged alone. Since the owner and the link check pass here, both
      // functions must agree for every case and role.
      EXPECT_EQ(trust::AccessListRefusal(facts.dacl, role.first, trust::ProcessUser()) == nullptr, role.second);
    }
  }
}

// The owner, the links and the list itself, the same for every role.
TEST(TrustRule, OwnerNamesAndTheListItself) {
  // A single verdict is enough here, unlike in RuleCase, because these outcomes do not depend on
  // the role.
  struct Case {
    const char* name;
    const char* owner;
    bool plain;
    bool list;  // false: no access list at all
    std::vector<Entry> entries;
    bool trusted;
  };
  // ProtectedList gives other accounts reading and executing only, so a refusal with it comes from
  // the owner or from the link check.
  const Case cases[] = {
      {"Administrators", kAdministrators, true, true, ProtectedList(), true},
      {"SYSTEM", kSystem, true, true, ProtectedList(), true},
      {"TrustedInstaller", kTrustedInstaller, true, true, ProtectedList(), true},
      {"the running account", kUser, true, true, ProtectedList(), true},
      {"another user owns it", kOtherUser, true, true, ProtectedList(), false},
      {"the Users group owns it", kUsers, true, true, ProtectedList(), false},
      {"a link, or a file with more than one name", kAdministrators, false, true, ProtectedList(), false},
      {"an empty list: nobody is granted anything", kAdministrators, true, true, {}, true},
      {"no list: every account may do anything", kAdministrators, true, false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sid owner(c.owner);
    std::vector<BYTE> acl = MakeAcl(c.entries);
    trust::ObjectFacts facts;
    facts.plain = c.plain;
    facts.owner = owner.get();
    // An empty list has no entries to walk and so nothing to refuse, while a null one is refused
    // before any entry is looked at.
    facts.dacl = c.list ? AsAcl(acl) : nullptr;
    // The refused cases stop at the link check, the owner or the null list, all of which come
    // before the role's forbidden rights are worked out.
    for (TrustRole role : {TrustRole::File, TrustRole::OwnedFolder, TrustRole::FolderAbove}) {
      // TrustRole is a scoped enum and has no stream output of its own, hence the cast for the
      // message.
      EXPECT_EQ(trust::IsTrusted(facts, role, trust::ProcessUser()), c.trusted) << static_cast<int>(role);
    }
  }
}

TEST(TrustRule, OnlyFullLocalPaths) {
  // Each part behind the root must name something. "C:\" leaves one empty part and "C:\Velox\"
  // leaves "Velox" and an empty one, so both fail. A forward slash does not split parts; it is
  // refused as a character inside "Velox/x.dll", just as the colon is in "x.dll:stream".
  const std::pair<const char*, bool> cases[] = {
      {"C:\\Program Files\\Velox\\lnvelox.exe", true},
      {"z:\\x", true},
      {"C:\\", false},
      {"C:\\Velox\\", false},
      {"C:\\Velox\\..\\Users\\x.dll", false},
      {"C:\\Velox\\.\\x.dll", false},
      {"C:\\Velox\\\\x.dll", false},
      {"C:\\Velox\\x.dll:stream", false},
      {"C:\\Velox/x.dll", false},
      {"C:x.dll", false},
      {"\\\\server\\share\\x.dll", false},
      {"\\\\?\\C:\\x.dll", false},
      {"\\\\.\\C:\\x.dll", false},
      {"x.dll", false},
  };
  for (const auto& c : cases) EXPECT_EQ(trust::IsAbsoluteLocalPath(c.first), c.second) << c.first;
}

}  // namespace
