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
//
// Launches are counted, not waited for: the test program runs in a job object of its
// own, so every process the plug-in starts is in the job from its creation on, and
// the job's total tells how many were started once the plug-in call has returned.
class LaunchTest : public PluginTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes one instance with these attributes and destroys it again.
  void RunInstance(nphost::Attributes attributes);
  // Processes started since the test began (the plug-in's, and any the test starts).
  int LaunchCount() const;
  // Waits until every process started since the test began has ended.
  void WaitForLaunchesToEnd();
  // The command line the stand-in in the folder (the scratch folder when none is
  // given) wrote, once every started process has ended; nothing when none did.
  std::optional<std::string> LaunchedCommandLine(const ScratchFolder* folder = nullptr);
  // True when the plug-in started no process at all.
  bool NoLaunch() const { return LaunchCount() == 0; }
  // Puts a launcher stand-in into the folder; returns its path.
  std::string PlaceLauncher(const ScratchFolder& folder);
  std::string Quoted(const std::string& path) const { return "\"" + path + "\""; }

  std::unique_ptr<ScratchFolder> scratch;
  std::unique_ptr<FileSwap> settings;
  std::string launcherPath;

 private:
  int processesBefore = 0;
};
