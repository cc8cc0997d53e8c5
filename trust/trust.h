#pragma once

// Whether a file, and every folder on the way to it, may be believed: one rule for
// the installer, the removal, the plug-in and the launcher. Whatever another account
// could have made, changed, replaced or re-permitted is not believed. The facts come
// from handles opened without following links, and the handles stay open while the
// name is used, so that what was judged is what is then read, loaded or started.

#include <windows.h>

#include <string>
#include <vector>

// In a namespace of its own: the installer has its own handle holders of these names.
namespace trust {

// What a path element is to the product, which decides the rights another account
// must not hold on it.
enum class TrustRole {
  // A file we rely on: no other account may write or append its data, delete it, or
  // change its owner or access.
  File,
  // A folder the product owns (the target and all below it, every folder the
  // installer made): no other account may add, write, delete or rename anything in
  // it, delete it, or change its owner or access.
  OwnedFolder,
  // A folder above those, up to the drive root: no other account may delete or
  // rename it or what it holds, or change its owner or access. Adding entries stays
  // allowed (C:\ProgramData and C:\Program Files let users add).
  FolderAbove,
};

// The facts the rule decides on, as one handle gives them.
struct ObjectFacts {
  bool plain = false;  // no reparse point, and a file has exactly one name
  PSID owner = nullptr;
  PACL dacl = nullptr;  // null: no access list, so every account may do anything
};

// Ours: Administrators, SYSTEM, TrustedInstaller and `user` (the account the program
// runs for). Every other account is another account.
bool IsOurAccount(PSID sid, PSID user);

// The rights, after generic rights are mapped for files, that an allow entry for
// another account must not hold on an object of `role`.
ACCESS_MASK ForbiddenRights(TrustRole role);

// Why the object fails the rule for `role`, or nullptr when it is trusted. Every
// allow entry (plain, callback, object, callback object; inherited or not) counts;
// an inherit-only entry does not apply to the object itself; deny entries never
// make up for an allow; an entry of a kind the rule does not know refuses.
const char* TrustRefusal(const ObjectFacts& facts, TrustRole role, PSID user);
inline bool IsTrusted(const ObjectFacts& facts, TrustRole role, PSID user) {
  return TrustRefusal(facts, role, user) == nullptr;
}

// The access list's part of the rule alone: why `dacl` lets another account do
// what `role` forbids, or nullptr. For callers that judge the owner and links
// themselves (the installer's settings file facts).
const char* AccessListRefusal(PACL dacl, TrustRole role, PSID user);

// The account this process runs for, or null. Kept for the process's life.
PSID ProcessUser();

// A handle's facts and the security descriptor they point into; freed on every way out.
class ObjectSecurity {
 public:
  ObjectSecurity() = default;
  ~ObjectSecurity() { LocalFree(descriptor_); }
  ObjectSecurity(const ObjectSecurity&) = delete;
  ObjectSecurity& operator=(const ObjectSecurity&) = delete;

  // False when the system cannot answer; such an object is not trusted.
  bool Read(HANDLE handle);
  const ObjectFacts& facts() const { return facts_; }
  ObjectFacts& facts() { return facts_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  ObjectFacts facts_;
};

// Answers the facts of an open handle. Tests replace it: Wine reports every file as
// owned by the user and derives access lists from Unix modes.
using ObjectFactsReader = bool (*)(HANDLE handle, ObjectSecurity& security);
extern ObjectFactsReader g_readObjectFacts;

// An owned file or folder handle; INVALID_HANDLE_VALUE is empty.
class UniqueFile {
 public:
  UniqueFile() = default;
  explicit UniqueFile(HANDLE handle) : handle_(handle) {}
  ~UniqueFile() { reset(); }
  UniqueFile(const UniqueFile&) = delete;
  UniqueFile& operator=(const UniqueFile&) = delete;
  UniqueFile(UniqueFile&& other) noexcept : handle_(other.release()) {}
  UniqueFile& operator=(UniqueFile&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (valid()) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

enum class FileTrust { Missing, Trusted, Refused };

// "X:\..." and nothing else: no relative path, no UNC or device spelling, no "." or
// ".." part.
bool IsAbsoluteLocalPath(const std::string& path);

// The checked handles of a path: the file (or last folder) and every folder above
// it up to the drive root, each opened without following a link, with read access
// and shared for reading only, so that while they are held nobody can change,
// rename or delete what was judged, nor rename something else into its place.
// Release them once the call that uses the name (a read, LoadLibrary,
// CreateProcess) is done.
class HeldPath {
 public:
  HeldPath() = default;
  HeldPath(const HeldPath&) = delete;
  HeldPath& operator=(const HeldPath&) = delete;
  HeldPath(HeldPath&&) = default;
  HeldPath& operator=(HeldPath&&) = default;

  // The file's handle (opened for reading); invalid unless a file was trusted.
  HANDLE file() const { return file_.get(); }
  // True while a trusted path is held.
  bool held() const { return file_.valid() || !folders_.empty(); }
  // Why the path was refused or missing: the element and the rule's reason.
  const std::string& why() const { return why_; }
  // The element that was refused or missing (the path itself, or a folder on the
  // way to it); empty when the path was trusted or no full local path.
  const std::string& where() const { return where_; }
  void reset() {
    file_.reset();
    folders_.clear();
  }

 private:
  friend class ChainWalk;
  UniqueFile file_;
  std::vector<UniqueFile> folders_;
  std::string why_;
  std::string where_;
};

// Judges the file `path` and the whole chain of folders to it: the file by the file
// rule; `ownedRoot` and every folder below it on the way as owned folders; every
// folder above up to the drive root (which is not judged) as a folder above. An
// empty `ownedRoot`, or one that `path` does not lie in, makes the file's own folder
// the owned root, so nobody can put a library beside it. Missing when the file
// is not there (nor a folder on the way: nothing can be used); a folder or link in
// the file's place, or any element that fails the rule, refuses. A trusted path
// stays held.
FileTrust OpenTrustedPath(const std::string& path, const std::string& ownedRoot, HeldPath& held);

// The same for a file that lies in a folder others may add to (the shared settings
// file in C:\ProgramData): the file by the file rule, every folder above it as a
// folder above.
FileTrust OpenTrustedSharedFile(const std::string& path, HeldPath& held);

// The folder `folder` and every folder above it: `ownedRoot` and the folders below
// it as owned folders, every other one as a folder above (an empty `ownedRoot`, or
// one that `folder` is not in, owns nothing). Missing when a folder on the way is
// not there; a file in a folder's place refuses.
FileTrust OpenTrustedFolder(const std::string& folder, const std::string& ownedRoot, HeldPath& held);

// The file alone, by the file rule, held open for reading and shared for reading
// only.
FileTrust OpenTrustedFile(const std::string& path, UniqueFile& held);

}  // namespace trust
