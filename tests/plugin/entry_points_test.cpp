// The exports, the function table, version negotiation, the version block and the
// functions a browser calls for streams and printing.
#include <stdio.h>
#include <string.h>

#include <ostream>

#include "plugin_fixture.h"
#include "velox_version.h"

using nphost::Attributes;

namespace {

// Plays the browser's part: one test reads the version resource straight from the DLL file, the
// others call the loaded library and then the pointers it wrote into the fixture's pluginFuncs.
// The usual order is getEntryPoints, initialize, New, Destroy, and several tests break that order
// on purpose. Slots the plug-in has not written still hold the kUntouched markers, so a test can
// tell "left alone" from "set to null". The allocation count of nphost::Memory() shows whether a
// call took memory through the browser's table.
const uint16_t kPluginVersion = 9;

TEST(PluginVersionBlock, RegistersTheMimeTypeAsBrowsersReadIt) {
  std::string dll = PluginPath();
  auto translations = nphost::VersionTranslations(dll);
  ASSERT_EQ(translations.size(), 1u);
  EXPECT_EQ(translations[0].first, 0x0409);
  EXPECT_EQ(translations[0].second, 0x04E4);

  const std::pair<const char*, const char*> fields[] = {
      {"MIMEType", "application/x-QBX-VELOX-LAUNCHER"},
      {"FileExtents", "vlx"},
      {"FileOpenName", "Velox Files (*.vlx)"},
      {"OriginalFilename", "npvelox.dll"},
      {"FileDescription", "VeloxLauncher"},
      {"InternalName", "VeloxLauncher"},
      {"FileVersion", VELOX_VERSION_TEXT},
      {"ProductVersion", VELOX_VERSION_TEXT},
      {"Comments", ""},
      {"LegalTrademarks", ""},
      {"PrivateBuild", ""},
      {"SpecialBuild", ""},
  };
  // VersionString returns an optional. A key missing from the resource gives nullopt, which equals
  // no string, so a field that was dropped fails here too.
  for (const auto& field : fields) {
    EXPECT_EQ(nphost::VersionString(dll, field.first), std::string(field.second)) << field.first;
  }
  // The company name is read from the DLL and not spelled out here; ProductName only has to be
  // built on the same name.
  std::string company = nphost::VersionString(dll, "CompanyName").value_or("");
  EXPECT_FALSE(company.empty());
  EXPECT_EQ(nphost::VersionString(dll, "ProductName"), company + " Velox Launcher");
  EXPECT_NE(nphost::VersionString(dll, "LegalCopyright").value_or(""), "");
  EXPECT_EQ(nphost::VersionString(dll, "NoSuchKey"), std::nullopt);

  VS_FIXEDFILEINFO fixed{};
  ASSERT_TRUE(nphost::FixedVersion(dll, fixed));
  // Each DWORD packs two 16-bit numbers, high word first: 0x00010000 is 1 and 0, 0x00090009 is 9
  // and 9.
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed.dwFileVersionLS, 0x00090009u);
  EXPECT_EQ(fixed.dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed.dwProductVersionLS, 0x00090009u);
  EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_DLL));
  EXPECT_EQ(fixed.dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed.dwFileFlags, 0u);

  // Browsers show the text as it stands: "1, 0, 9, 9", the numbers of the fixed block.
  char expected[64];
  // HIWORD and LOWORD give 16-bit values that would be passed as int, so the casts are needed to
  // match %lu. Four numbers of at most five digits, three separators and the terminator take 27
  // bytes at most.
  snprintf(expected, sizeof expected, "%lu, %lu, %lu, %lu", static_cast<unsigned long>(HIWORD(fixed.dwFileVersionMS)),
           static_cast<unsigned long>(LOWORD(fixed.dwFileVersionMS)),
           static_cast<unsigned long>(HIWORD(fixed.dwFileVersionLS)),
           static_cast<unsigned long>(LOWORD(fixed.dwFileVersionLS)));
  EXPECT_EQ(nphost::VersionString(dll, "FileVersion"), std::string(expected));
  EXPECT_EQ(nphost::VersionString(dll, "ProductVersion"), std::string(expected));
}

using PluginEntryPoints = PluginTest;

// Looks at the table between getEntryPoints and initialize, so that what each of the two calls
// writes can be told apart.
TEST_F(PluginEntryPoints, FillTheTableAndLeaveTheBrowsersSlotsAlone) {
  NPPluginFuncs& table = browser->pluginFuncs;
  ASSERT_EQ(browser->library.getEntryPoints(&table), NPERR_NO_ERROR);
  EXPECT_EQ(table.size, sizeof(NPPluginFuncs));
  EXPECT_EQ(table.version, kPluginVersion);
  EXPECT_NE(table.newp, nullptr);
  EXPECT_NE(table.destroy, nullptr);
  EXPECT_NE(table.setwindow, nullptr);
  EXPECT_NE(table.newstream, nullptr);
  EXPECT_NE(table.destroystream, nullptr);
  EXPECT_NE(table.asfile, nullptr);
  EXPECT_NE(table.writeready, nullptr);
  EXPECT_NE(table.write, nullptr);
  EXPECT_NE(table.print, nullptr);
  // Null, not a marker: getEntryPoints itself clears this slot, as the plug-in offers no event
  // handler.
  EXPECT_EQ(table.event, nullptr);
  // Those two belong to NP_Initialize; the rest of the table is the browser's.
  EXPECT_EQ(table.urlnotify, nphost::kUntouchedUrlNotify);
  EXPECT_EQ(table.javaClass, nphost::kUntouchedJavaClass);
  EXPECT_EQ(table.getvalue, nphost::kUntouchedGetValue);
  EXPECT_EQ(table.setvalue, nphost::kUntouchedSetValue);
  // Has to follow the slot checks, because initialize replaces urlnotify and javaClass when the
  // browser's version is high enough.
  NPNetscapeFuncs funcs = nphost::BrowserFuncs(nphost::kBrowserVersion);
  EXPECT_EQ(browser->library.initialize(&funcs), NPERR_NO_ERROR);
}

TEST_F(PluginEntryPoints, NullTablesAreRefusedAndChangeNothing) {
  EXPECT_EQ(browser->library.getEntryPoints(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
  EXPECT_EQ(browser->library.initialize(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);

  // 0x0009 is the lowest version in kVersionCases for which initialize sets urlnotify, which the
  // check below depends on.
  ASSERT_TRUE(browser->Start(0x0009));
  // A later null table keeps the plug-in on the tables it had.
  EXPECT_EQ(browser->library.getEntryPoints(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
  EXPECT_EQ(browser->library.initialize(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
  // Cleared so that a non-null value afterwards proves initialize wrote to this very table, and
  // that the refused null did not take its place.
  browser->pluginFuncs.urlnotify = nullptr;
  EXPECT_EQ(browser->library.initialize(&browser->browserFuncs), NPERR_NO_ERROR);
  EXPECT_NE(browser->pluginFuncs.urlnotify, nullptr);

  NPP_t instance{};
  Attributes none;
  EXPECT_EQ(browser->New(&instance, none), NPERR_NO_ERROR);
  EXPECT_EQ(nphost::Memory().allocations, 1);
  EXPECT_EQ(browser->Destroy(&instance), NPERR_NO_ERROR);
}

// One browser version and what initialize must do with it. The result and the notification flag
// are separate because 0x0008 is accepted and still gets no urlnotify.
struct VersionCase {
  uint16_t browserVersion;
  NPError result;
  bool setsNotification;
};

// GoogleTest finds this overload by argument type and uses it to describe the parameter; without
// it the struct would be printed as raw bytes.
void PrintTo(const VersionCase& c, std::ostream* out) {
  *out << "browser version " << std::hex << c.browserVersion;
}

class PluginVersions : public PluginTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(PluginVersions, NegotiateWithTheBrowsersTable) {
  const VersionCase& c = GetParam();
  NPPluginFuncs& table = browser->pluginFuncs;
  ASSERT_EQ(browser->library.getEntryPoints(&table), NPERR_NO_ERROR);
  // Kept in the fixture's browser object and not in a local, so the table is still there when New
  // and Destroy use memory below.
  browser->browserFuncs = nphost::BrowserFuncs(c.browserVersion);
  EXPECT_EQ(browser->library.initialize(&browser->browserFuncs), c.result);
  if (c.setsNotification) {
    ASSERT_NE(table.urlnotify, nullptr);
    EXPECT_NE(table.urlnotify, nphost::kUntouchedUrlNotify);
    EXPECT_EQ(table.javaClass, nullptr);
    // This instance never went through New, so its pdata is null; the notification call only has
    // to return.
    NPP_t instance{};
    table.urlnotify(&instance, "http://example.com/", NPRES_DONE, nullptr);
  } else {
    EXPECT_EQ(table.urlnotify, nphost::kUntouchedUrlNotify);
    EXPECT_EQ(table.javaClass, nphost::kUntouchedJavaClass);
  }
  EXPECT_EQ(table.getvalue, nphost::kUntouchedGetValue);

  // Even a refused browser's table is the one the plug-in allocates from.
  NPP_t instance{};
  Attributes none;
  EXPECT_EQ(browser->New(&instance, none), NPERR_NO_ERROR);
  EXPECT_EQ(nphost::Memory().allocations, 1);
  EXPECT_EQ(browser->Destroy(&instance), NPERR_NO_ERROR);
}

// The high byte is the major version, the low byte the minor. 0x0100 is major 1 and is refused;
// 0x0008 and 0x0009 lie on either side of the minor version where URL notification begins.
const VersionCase kVersionCases[] = {
    {0x0100, NPERR_INCOMPATIBLE_VERSION_ERROR, false},
    {0x0008, NPERR_NO_ERROR, false},
    {0x0009, NPERR_NO_ERROR, true},
    {0x0011, NPERR_NO_ERROR, true},
};

INSTANTIATE_TEST_SUITE_P(Versions, PluginVersions, ::testing::ValuesIn(kVersionCases),
                         [](const ::testing::TestParamInfo<VersionCase>& info) {
                           // Test names may hold only letters, digits and underscores and must be
                           // unique. 0x0100 becomes "Version0100", 11 characters and a terminator,
                           // which fits.
                           char name[20];
                           snprintf(name, sizeof name, "Version%04X", info.param.browserVersion);
                           return std::string(name);
                         });

// Calls the two exports in reverse order. Initialize has no plug-in table to write to yet, and the
// later getEntryPoints does not make up for it, so urlnotify keeps its marker even for 0x0011.
TEST_F(PluginEntryPoints, WithoutEntryPointsInitialisationStillSucceeds) {
  NPNetscapeFuncs funcs = nphost::BrowserFuncs(0x0011);
  EXPECT_EQ(browser->library.initialize(&funcs), NPERR_NO_ERROR);
  EXPECT_EQ(browser->library.getEntryPoints(&browser->pluginFuncs), NPERR_NO_ERROR);
  EXPECT_EQ(browser->pluginFuncs.urlnotify, nphost::kUntouchedUrlNotify);
}

TEST_F(PluginEntryPoints, StreamsAreAcceptedAndDiscarded) {
  ASSERT_TRUE(browser->Start());
  NPPluginFuncs& table = browser->pluginFuncs;
  NPP_t instance{};
  Attributes none;
  ASSERT_EQ(browser->New(&instance, none), NPERR_NO_ERROR);

  // An array and not a literal, because NPAPI declares the MIME type parameter as a pointer to
  // non-const char.
  char type[] = "application/x-QBX-VELOX-LAUNCHER";
  NPStream stream{};
  stream.url = "http://example.com/a.vlx";
  uint16_t streamType = NP_NORMAL;
  EXPECT_EQ(table.newstream(&instance, type, &stream, false, &streamType), NPERR_NO_ERROR);
  EXPECT_EQ(streamType, NP_NORMAL);
  EXPECT_EQ(table.writeready(&instance, &stream), 268435455);
  // The same answer without an instance or a stream: writeready looks at neither.
  EXPECT_EQ(table.writeready(nullptr, nullptr), 268435455);
  char data[100] = {};
  // The result is the number of bytes taken. 100 of 100 leaves the browser nothing to send again,
  // and an empty write gives 0, not a negative number, which would mean an error.
  EXPECT_EQ(table.write(&instance, &stream, 0, 100, data), 100);
  EXPECT_EQ(table.write(&instance, &stream, 100, 0, data), 0);
  table.asfile(&instance, &stream, "C:\\a.vlx");
  EXPECT_EQ(table.destroystream(&instance, &stream, NPRES_DONE), NPERR_NO_ERROR);
  EXPECT_EQ(nphost::Memory().allocations, 1) << "streams take no memory";

  EXPECT_EQ(browser->Destroy(&instance), NPERR_NO_ERROR);
  EXPECT_EQ(instance.pdata, nullptr);
}

TEST_F(PluginEntryPoints, NullInstancesAreRefused) {
  ASSERT_TRUE(browser->Start());
  NPPluginFuncs& table = browser->pluginFuncs;
  Attributes attributes{{"classpath", "client.jar com/example/App"}};
  char type[] = "application/x-QBX-VELOX-LAUNCHER";
  // The attributes are valid, so the null instance is the only ground for refusal.
  EXPECT_EQ(table.newp(type, nullptr, NP_EMBED, attributes.Count(), attributes.Names(),
                       attributes.Values(), nullptr),
            NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(table.destroy(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  NPWindow window{};
  EXPECT_EQ(table.setwindow(nullptr, &window), NPERR_INVALID_INSTANCE_ERROR);
  NPStream stream{};
  // Differs from the NP_NORMAL of the accepted stream, so a refused call that still wrote the
  // stream type would show.
  uint16_t streamType = NP_ASFILE;
  EXPECT_EQ(table.newstream(nullptr, type, &stream, false, &streamType),
            NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(streamType, NP_ASFILE);
  EXPECT_EQ(table.destroystream(nullptr, &stream, NPRES_DONE), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(nphost::Memory().allocations, 0);
}

TEST_F(PluginEntryPoints, FullPagePrintingIsLeftToTheBrowser) {
  ASSERT_TRUE(browser->Start());
  NPPluginFuncs& table = browser->pluginFuncs;
  NPP_t instance{};
  Attributes none;
  ASSERT_EQ(browser->New(&instance, none, NP_FULL), NPERR_NO_ERROR);

  NPPrint full{};
  full.mode = NP_FULL;
  // Starts as true so that false afterwards must come from the plug-in; it tells the browser that
  // the page is still to be printed.
  full.print.fullPrint.pluginPrinted = true;
  full.print.fullPrint.printOne = true;
  table.print(&instance, &full);
  EXPECT_FALSE(full.print.fullPrint.pluginPrinted);
  EXPECT_TRUE(full.print.fullPrint.printOne);

  NPPrint embed{};
  embed.mode = NP_EMBED;
  // A fill pattern makes a write to any byte of the embedded print record visible in the
  // comparison.
  memset(&embed.print, 0xA5, sizeof embed.print);
  NPPrint before = embed;
  table.print(&instance, &embed);
  EXPECT_EQ(memcmp(&embed, &before, sizeof embed), 0);

  NPPrint noInstance = full;
  // The copy was taken after the first call had cleared the flag, so it is set again to show that
  // a null instance changes nothing.
  noInstance.print.fullPrint.pluginPrinted = true;
  table.print(nullptr, &noInstance);
  EXPECT_TRUE(noInstance.print.fullPrint.pluginPrinted);
  table.print(&instance, nullptr);

  EXPECT_EQ(browser->Destroy(&instance), NPERR_NO_ERROR);
}

// New still runs the plug-in's code after shutdown. An allocation count of zero shows that it did
// not reach for the old table's allocator.
TEST_F(PluginEntryPoints, ShutdownLetsGoOfTheBrowsersTable) {
  ASSERT_TRUE(browser->Start());
  EXPECT_EQ(browser->Shutdown(), NPERR_NO_ERROR);
  shutDown = true;
  // No table, no memory: the instance cannot be made, and nothing crashes.
  NPP_t instance{};
  Attributes none;
  EXPECT_EQ(browser->New(&instance, none), NPERR_OUT_OF_MEMORY_ERROR);
  EXPECT_EQ(instance.pdata, nullptr);
  EXPECT_EQ(nphost::Memory().allocations, 0);
}

}  // namespace
