#pragma once

#include <string>
#include <vector>

#include "trust.h"

class InstallView;

// Where an install may go, decided before anything is written. Every user's browser
// starts what the target folder holds, so the target and every folder above it must
// be beyond other accounts' reach, and a folder of the system is never made ours.
// The facts about each folder come from a handle (trust::g_readObjectFacts), and
// the handles stay open until the install has made and protected its folders.

// Why `typed` cannot name a target folder at all, or nullptr. `resolved` gets the
// folder it names: full (from the current folder), no "." or ".." part, and the
// part that exists named as the file system finally names it (short names
// expanded, links followed); no trailing backslash, a drive root as "X:\".
// Refused: a network or device spelling ("\\server\...", "\\.\", "\\?\"), what does
// not end on a local drive or does not fit a path, a drive root, and, compared by
// file identity (volume serial number and file index), the Windows folder, a
// program files folder, ProgramData, the folder that holds the profiles, and a
// profile.
const char* ResolveTargetFolder(const std::string& typed, std::string& resolved);

// The folders that exist from the first below the drive root down to the target,
// each held open (without sharing for deletion, so none can be renamed or replaced)
// from its check until the install has made and protected its folders.
struct HeldFolder {
  std::string path;
  trust::UniqueFile handle;
  // A folder above the target that an earlier install made before it was
  // protected: owned by us, holding nothing of another account.
  bool protectAgain = false;
};

struct TargetChain {
  std::vector<HeldFolder> folders;
  bool targetExists = false;
  void clear() {
    folders.clear();
    targetExists = false;
  }
};

// What the check of the chain found.
struct TargetVerdict {
  enum Kind {
    Trusted,
    // Another account may change the target, what it holds, or a folder above it.
    Untrusted,
    // The target, or something it holds, is a link or belongs to another account.
    Foreign,
  };
  Kind kind = Trusted;
  std::string folder;  // the folder or file that failed
  std::string why;
};

// Judges the existing folders of the resolved target `folder` by the trust rule:
// each folder above the target as a folder above (one that fails it but that an
// earlier install made is marked to be protected again), an existing target as an
// owned folder, and everything it holds as owned folders and files. When all is
// trusted, `chain` holds what was judged; otherwise it is empty.
TargetVerdict JudgeTargetChain(const std::string& folder, TargetChain& chain);

// Resolves and judges Context.TargetFolder, which then holds the resolved folder;
// a refusal is logged and shown (the view decides how) and gives false. The folders
// above that an earlier install made get the protected list again through their
// held handles here, before anything else is written.
bool AcceptTarget(InstallView& view, TargetChain& chain);
