// Resource archives for the look-up tests (zip archives written by Info-ZIP's
// `zip` and compound files written by libgsf's `gsf createole`) and a fixture
// with a fresh application-data folder, a registry data folder and an empty
// resource store.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/ScratchFolder.h"
#include "common/config/TavrinConfig.h"
#include "common/resources/ArchiveCache.h"
#include "common/resources/ResourceStore.h"
#include "common/text/UtfConvert.h"
#include "dochelpers/cfb/storage_multi_th.h"
#include "platform/registry.h"

namespace tavrin_test {

using ArchiveFiles = std::vector<std::pair<std::string, std::string>>;

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace detail {

// Writes the files into a fresh folder `work`/src and runs `tool` there with
// the archive path and the file names; the archive's bytes, empty on failure.
inline std::string Pack(const std::filesystem::path& work, const std::string& tool, const ArchiveFiles& files) {
  const std::filesystem::path src = work / "src";
  std::filesystem::remove_all(src);
  std::filesystem::create_directories(src);
  const std::filesystem::path archive = work / "packed.bin";
  std::filesystem::remove(archive);
  std::string command = "cd '" + src.string() + "' && " + tool + " '" + archive.string() + "'";
  for (const auto& [name, bytes] : files) {
    WriteBytes(src / name, bytes);
    command += " '" + name + "'";
  }
  command += " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  std::string packed = ReadBytes(archive);
  std::filesystem::remove_all(src);
  std::filesystem::remove(archive);
  return packed;
}

}  // namespace detail

// A zip archive of the files, deflated, or stored when `stored` is set.
inline std::string MakeZip(const std::filesystem::path& work, const ArchiveFiles& files, bool stored = false) {
  std::string zip = detail::Pack(work, stored ? "zip -q -X -0" : "zip -q -X -9", files);
  EXPECT_FALSE(zip.empty()) << "zip failed (is Debian's zip installed?)";
  return zip;
}

// A compound file with one stream per file.
inline std::string MakeCompound(const std::filesystem::path& work, const ArchiveFiles& files) {
  std::string ole = detail::Pack(work, "gsf createole", files);
  EXPECT_FALSE(ole.empty()) << "gsf createole failed (is libgsf-bin installed?)";
  return ole;
}

// Makes the folder the user's own and not writable by others, as the folder
// rule of the archives wants, whatever the test runner's umask.
inline void OwnFolder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

class ResourceFolders : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    Forget();
    // The database check has tests of its own.
    common::resources::instance().databaseChecked = true;
    appData_ = common::TavrinConfig::GetAppDataPath();
    ASSERT_FALSE(appData_.empty());
    OwnFolder(appData_);
    data_ = root_ / "data";
    OwnFolder(data_);
    platform::registry::SetString(platform::registry::Hive::CurrentUser, u"Software\\Tavrin\\Orvessa (x64)",
                                  u"DataPath", Utf8ToWStr(data_.string()));
    work_ = root_ / "work";
  }
  void TearDown() override {
    Forget();
    ScratchFolder::TearDown();
  }
  static void Forget() {
    common::resources::reset();
    common::resources::clearArchiveCache();
    ole::ProcessStorage().close();
  }

  std::filesystem::path appData_;
  std::filesystem::path data_;
  std::filesystem::path work_;
};

}  // namespace tavrin_test
