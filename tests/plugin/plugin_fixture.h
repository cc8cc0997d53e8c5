// Fixtures of the plug-in tests: a browser stand-in around the real npvelox.dll, and
// for launches a scratch folder with the launcher stand-in named in a test
// npvelox.ini in the all-users application-data folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "nphost.h"

std::string PluginPath();

// The browser for one test. Every block the plug-in took must be back when the
// test ends, and nothing may be given back that the browser did not hand out.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<nphost::Browser> browser;
  bool shutDown = false;
};

// Replaces a file for the length of a test and puts the old one back afterwards
// (or removes the file when there was none).
class FileSwap {
 public:
  explicit FileSwap(std::string path);
  ~FileSwap();
  FileSwap(const FileSwap&) = delete;
  FileSwap& operator=(const FileSwap&) = delete;

  void Write(const std::string& contents);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::optional<std::string> saved_;
};

// A folder of the test's own, with a space in its name, removed with its files.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& suffix = "");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::optional<std::string> ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::string& contents);

// The launcher stand-in in a scratch folder, named by [Setup] lnvelox.exe in the test
// npvelox.ini. The stand-in writes its command line beside itself.
class LaunchTest : public PluginTest {
 protected:
  void SetUp() override;

  // Makes one instance with these attributes and destroys it again.
  void RunInstance(nphost::Attributes attributes);
  // The command line of the stand-in in the folder (the scratch folder when none is
  // given) once it has written it, or nothing after the time-out.
  std::optional<std::string> LaunchedCommandLine(const ScratchFolder* folder = nullptr,
                                                 DWORD timeoutMs = 30000);
  // True when no launch shows up within a time in which a started stand-in writes.
  bool NoLaunch(const ScratchFolder* folder = nullptr) {
    return !LaunchedCommandLine(folder, 3000);
  }
  // Puts a launcher stand-in into the folder; returns its path.
  std::string PlaceLauncher(const ScratchFolder& folder);
  std::string Quoted(const std::string& path) const { return "\"" + path + "\""; }

  std::unique_ptr<ScratchFolder> scratch;
  std::unique_ptr<FileSwap> settings;
  std::string launcherPath;
};
