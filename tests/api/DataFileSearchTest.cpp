// The data-file search of the loaded library (FilesystemUtils::GetPath and
// the file-path function the library hands the modules): a folder that is
// not set, or set to a relative name, adds no copy, so no data file is taken
// from the process's working folder, which whoever starts the process
// chooses.
#include <filesystem>

#include "ApiTestSupport.h"
#include "common/files/FilePathCallback.h"
#include "common/files/FilesystemUtils.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class DataFileSearchTest : public apitest::ApiTest {};

TEST_F(DataFileSearchTest, NoCopyIsTakenFromTheWorkingFolder) {
  const FilePathFunction libraryFunction = GetFilePathFunction();
  ASSERT_NE(libraryFunction, nullptr);  // handed to the modules at initialisation
  const std::string update = Path("xdg-data") + "/Tavrin/Orvessa (x64)/updates/bin/stray.json";
  struct Case {
    const char* what;
    std::string appData;      // the maker's "AppData" setting, "" for none
    std::string install;      // the product's "Path" setting, "" for none
    bool xdgDataIsAFile;      // XDG_DATA_HOME names a file
    const char* inWorking;    // where the working folder holds a copy
    std::string updateCopy;   // a copy placed here too, when set
    std::string expected;     // what the search answers
  } cases[] = {
      {"no installation registered", Path("app"), "", false, "stray.json", "", ""},
      {"no application-data folder (XDG_DATA_HOME names a file)", "", "", true, "updates/bin/stray.json", "", ""},
      {"a relative application-data folder", "rel", "", false, "rel/Orvessa (x64)/updates/bin/stray.json", "", ""},
      {"a relative installation folder", "", "inst", false, "inst/stray.json", "", ""},
      {"the ordinary environment", "", "", false, "updates/bin/stray.json", update, update},
  };
  const fs::path previous = fs::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Path("work"));
    fs::remove_all(Path("xdg-data"));
    fs::remove(Path("a-file"));
    reg::DeleteValue(reg::Hive::CurrentUser, u"Software\\Tavrin", u"AppData");
    reg::DeleteValue(reg::Hive::CurrentUser, u"Software\\Tavrin\\Orvessa (x64)", u"Path");
    if (!c.appData.empty()) reg::SetString(reg::Hive::CurrentUser, u"Software\\Tavrin", u"AppData", W(c.appData));
    if (!c.install.empty())
      reg::SetString(reg::Hive::CurrentUser, u"Software\\Tavrin\\Orvessa (x64)", u"Path", W(c.install));
    if (c.xdgDataIsAFile) {
      WriteFile("a-file", "");
      Save("XDG_DATA_HOME", Path("a-file"));
    } else {
      Save("XDG_DATA_HOME", Path("xdg-data"));
    }
    WriteFile(std::string("work/") + c.inWorking, "{}");
    if (!c.updateCopy.empty()) {
      fs::create_directories(fs::path(c.updateCopy).parent_path());
      fs::copy_file(Path(std::string("work/") + c.inWorking), c.updateCopy);
    }
    fs::current_path(Path("work"));
    const std::string found = FilesystemUtils::GetPath("stray.json", true);
    char buffer[kFilePathBufferSize] = {};
    libraryFunction("stray.json", buffer);
    fs::current_path(previous);
    EXPECT_EQ(found, c.expected);
    EXPECT_EQ(std::string(buffer), c.expected);
  }
}

}  // namespace
