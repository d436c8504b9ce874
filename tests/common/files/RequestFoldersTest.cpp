#include "common/files/RequestFolders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "common/LogCapture.h"
#include "common/ScratchFolder.h"
#include "common/text/UtfConvert.h"
#include "common/threads/RequestScope.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;
using namespace common::files;

constexpr const char16_t* kProduct = u"Software\\Tavrin\\Orvessa (x64)";

// The installation registered, the application-data folder below the
// scratch data folder, and two folders of the host's setting (one in each
// hive); beside them a folder nobody allows, links out of the allowed
// folders and into them, and a folder whose name only begins like one.
class RequestFoldersTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    for (const char* folder : {"install", "host-a", "host-b", "outside", "install-other"}) {
      fs::create_directories(root_ / folder);
      std::ofstream(root_ / folder / "file") << folder;
    }
    ASSERT_EQ(reg::SetString(reg::Hive::CurrentUser, kProduct, u"Path", Utf8ToWStr(Path("install"))),
              reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::SetString(reg::Hive::CurrentUser, kProduct, u"RequestFolders",
                             Utf8ToWStr(Path("host-a") + ":relative:" + Path("missing") + "::/")),
              reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::SetString(reg::Hive::LocalMachine, kProduct, u"RequestFolders", Utf8ToWStr(Path("host-b"))),
              reg::ERROR_SUCCESS);
    fs::create_directory_symlink(root_ / "outside", root_ / "install" / "away");
    fs::create_directory_symlink(root_ / "host-a", root_ / "outside" / "in");
  }
};

TEST_F(RequestFoldersTest, TheInstallationTheDataFolderAndTheHostsFolders) {
  const std::vector<fs::path> folders = requestFolders();
  const fs::path appData = fs::canonical(root_ / "xdg-data" / "Tavrin" / "Orvessa (x64)");
  EXPECT_EQ(folders, (std::vector<fs::path>{fs::canonical(root_ / "install"), appData,
                                            fs::canonical(root_ / "host-a"), fs::canonical(root_ / "host-b")}))
      << "a relative, missing or root folder is left out";
}

// Each name resolved before it is judged, part by part.
TEST_F(RequestFoldersTest, ANameIsJudgedByWhereItLeads) {
  const struct {
    std::string name;
    std::string resolved;  // empty: refused
  } cases[] = {
      {Path("install/file"), Path("install/file")},
      {Path("install"), Path("install")},
      {Path("install/not-yet/db.dat"), Path("install/not-yet/db.dat")},
      {Path("install/./sub/../file"), Path("install/file")},
      {Path("host-a/file"), Path("host-a/file")},
      {Path("host-b/file"), Path("host-b/file")},
      {Path("xdg-data/Tavrin/Orvessa (x64)/db.dat"), Path("xdg-data/Tavrin/Orvessa (x64)/db.dat")},
      {Path("outside/in/file"), Path("host-a/file")},  // a link into an allowed folder
      {Path("outside/file"), ""},
      {Path("install-other/file"), ""},                // begins like "install"
      {Path("install/../outside/file"), ""},
      {Path("install/away/file"), ""},                 // a link out of it
      {Path("install/away"), ""},
      {Path("registry/user.json"), ""},
      {"install/file", ""},                            // relative
      {"", ""},
      {"/etc/passwd", ""},
  };
  const std::vector<fs::path> folders = requestFolders();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason;
    EXPECT_EQ(resolveInFolders(c.name, folders, reason).string(), c.resolved) << reason;
  }
  // The settings registry's files stay out, also inside an allowed folder.
  std::string reason;
  EXPECT_TRUE(resolveInFolders(Path("registry/user.json"), {root_}, reason).empty());
  EXPECT_EQ(resolveInFolders(Path("outside/file"), {root_}, reason).string(), Path("outside/file"));
}

// The guard: outside a custom request the name as given; within one the
// resolved name inside the folders, else nothing and one log line.
TEST_F(RequestFoldersTest, TheGuardHandsOnOnlyAllowedNamesWithinARequest) {
  const struct {
    std::string name;
    bool request;
    std::string answer;
  } cases[] = {
      {Path("install/file"), true, Path("install/file")},
      {Path("install/away/file"), true, ""},
      {Path("install/../outside/file"), true, ""},
      {"relative/name", true, ""},
      {Path("install/away/file"), false, Path("install/away/file")},
      {"relative/name", false, "relative/name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + (c.request ? ", within a request" : ", the host's"));
    tavrin_test::LogCapture log;
    std::optional<common::threads::RequestScope> scope;
    if (c.request) scope.emplace();
    EXPECT_EQ(requestNamedPath(c.name, "the member"), c.answer);
    EXPECT_EQ(log.count("the member \"" + c.name + "\" of a custom request is left out"), c.answer.empty() ? 1u : 0u);
  }
}

}  // namespace
