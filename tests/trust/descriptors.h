// Access lists built in the test, with every kind of entry the trust rule reads.
// Wine's SDDL reader knows only plain allow, deny and label entries, so the lists
// are built with the ACL functions and, for callback and object entries, from
// their bytes through AddAce.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "trust.h"

namespace descriptors {

// Well-known accounts as SID strings; kUser stands for the account the test runs for.
extern const char kAdministrators[];
extern const char kSystem[];
extern const char kTrustedInstaller[];
extern const char kUsers[];
extern const char kAuthenticatedUsers[];
extern const char kEveryone[];
extern const char kCreatorOwner[];
extern const char kOtherUser[];
extern const char kUser[];

// A SID from its string form (kUser: the running account's), freed with the holder.
class Sid {
 public:
  explicit Sid(const std::string& text);
  ~Sid() { LocalFree(sid_); }
  Sid(const Sid&) = delete;
  Sid& operator=(const Sid&) = delete;
  PSID get() const { return sid_; }

 private:
  PSID sid_ = nullptr;
};

enum class Kind { Allow, Deny, CallbackAllow, ObjectAllow, CallbackObjectAllow, Audit };

// ObjectAllow and CallbackObjectAllow entries carry the type GUIDs their flags
// name (ACE_OBJECT_TYPE_PRESENT, ACE_INHERITED_OBJECT_TYPE_PRESENT).
struct Entry {
  Kind kind;
  const char* who;
  ACCESS_MASK mask;
  BYTE flags = 0;
  DWORD objectFlags = 0;
};

// An access list holding exactly these entries, in this order.
std::vector<BYTE> MakeAcl(const std::vector<Entry>& entries);
inline PACL AsAcl(std::vector<BYTE>& buffer) { return reinterpret_cast<PACL>(buffer.data()); }

// The protected list the installer gives what it makes: SYSTEM and Administrators
// full control, Users read and execute.
std::vector<Entry> ProtectedList();

}  // namespace descriptors

namespace descriptors {

// Stands in trust::g_readObjectFacts while it lives, for what Wine cannot show
// (Wine answers every file as the user's, with lists from Unix modes): the file or
// folder a marked path leads to (by identity, as marked) is answered with the
// protected list plus the given entries, or with another owner. Everything else is
// answered by the system. One at a time.
class FactsOverride {
 public:
  FactsOverride();
  ~FactsOverride();
  FactsOverride(const FactsOverride&) = delete;
  FactsOverride& operator=(const FactsOverride&) = delete;

  // False when the path cannot be opened to be marked.
  bool Grant(const std::string& path, const std::vector<Entry>& extra);
  bool Own(const std::string& path, const char* owner);
  // Objects asked about so far.
  int asked() const;

 private:
  trust::ObjectFactsReader saved_;
};

}  // namespace descriptors
