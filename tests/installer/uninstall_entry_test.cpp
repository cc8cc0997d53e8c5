/*
 * Checks what RegisterUninstallEntry writes for an informational entry, by calling it in this
 * process and reading the registry back. Both tests set Context.ModulePath first, because the icon
 * and the uninstall command are expected to follow from it, and then compare type and raw bytes by
 * way of ReadValue, Text and Number. The fixture deletes the real key under HKEY_LOCAL_MACHINE
 * before and after each test, so the tests need write access there, and an entry of that name
 * already on the machine is lost.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "context.h"
#include "paths.h"
#include "plan.h"
#include "uninstall_entry.h"

namespace {

const char kEntryKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KVQ on the Web BRISK";

struct Value {
  DWORD type = REG_NONE;
  std::string data;  // raw bytes, terminator included for strings
};

Value ReadValue(const char* name) {
  Value value;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEntryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
  char data[1024];
  DWORD size = sizeof data;
  if (RegQueryValueExA(key, name, nullptr, &value.type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS) {
    value.data.assign(data, size);
  }
  RegCloseKey(key);
  return value;
}

// The + 1 takes in the terminator, which REG_SZ data is stored with: Text("ab") is three bytes
// long.
std::string Text(const char* text) { return std::string(text, strlen(text) + 1); }
std::string Number(DWORD number) { return std::string(reinterpret_cast<const char*>(&number), sizeof number); }

class UninstallEntryTest : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kEntryKey); }
  void TearDown() override { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kEntryKey); }
};

TEST_F(UninstallEntryTest, WritesTheSixValues) {
  CopyText(Context.ModulePath, sizeof Context.ModulePath, "E:\\Setup Disk\\setup.exe");
  ASSERT_TRUE(RegisterUninstallEntry(SetupPlan()));

  const struct {
    const char* name;
    DWORD type;
    std::string data;
  } expected[] = {
      {"DisplayName", REG_SZ, Text("KVQ on the Web BRISK")},
      {"NoRemove", REG_DWORD, Number(1)},
      {"NoModify", REG_DWORD, Number(1)},
      {"NoRepair", REG_DWORD, Number(1)},
      {"DisplayIcon", REG_SZ, Text("E:\\Setup Disk\\setup.exe,1")},
      {"UninstallString", REG_SZ, Text("E:\\Setup Disk\\setup.exe")},
  };
  for (const auto& e : expected) {
    Value value = ReadValue(e.name);
    EXPECT_EQ(e.type, value.type) << e.name;
    EXPECT_EQ(e.data, value.data) << e.name;
  }
}

TEST_F(UninstallEntryTest, ALaterRunPointsToItsOwnInstaller) {
  CopyText(Context.ModulePath, sizeof Context.ModulePath, "C:\\first\\setup.exe");
  ASSERT_TRUE(RegisterUninstallEntry(SetupPlan()));
  CopyText(Context.ModulePath, sizeof Context.ModulePath, "D:\\second\\setup.exe");
  // Runs over the key the first call filled, so both values that hold the path have to be
  // overwritten and not merely created.
  ASSERT_TRUE(RegisterUninstallEntry(SetupPlan()));
  EXPECT_EQ(Text("D:\\second\\setup.exe"), ReadValue("UninstallString").data);
  EXPECT_EQ(Text("D:\\second\\setup.exe,1"), ReadValue("DisplayIcon").data);
}

}  // namespace
