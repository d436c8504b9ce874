// The shared archive reader: opening once, memory or file mode, close and
// disk mode. Archives are written by libgsf's `gsf createole`.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "dochelpers/cfb/storage_multi_th.h"

namespace fs = std::filesystem;

namespace {

const std::string kOriginal = "MARKER-ORIGINAL-0001";
const std::string kChanged = "MARKER-CHANGED!-0001";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class StorageMultiThTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavrin-cfb-mt-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "src");
    writeFile(dir_ / "src" / "marker.txt", kOriginal);
    const std::string command = "cd '" + (dir_ / "src").string() + "' && gsf createole '" +
                                (dir_ / "base.ole").string() + "' marker.txt >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "gsf createole failed (libgsf-bin installed?)";
    base_ = readFile(dir_ / "base.ole");
    ASSERT_NE(base_.find(kOriginal), std::string::npos);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Writes the archive padded with zeros to `size` bytes.
  fs::path archiveOfSize(uint64_t size) {
    std::string bytes = base_;
    bytes.resize(static_cast<size_t>(size), '\0');
    const fs::path path = dir_ / "archive.ole";
    writeFile(path, bytes);
    return path;
  }
  // Changes the stream's bytes inside the file on disk.
  void changeOnDisk(const fs::path& path) {
    std::string bytes = readFile(path);
    bytes.replace(bytes.find(kOriginal), kChanged.size(), kChanged);
    std::fstream(path, std::ios::in | std::ios::out | std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(base_.size()));
  }
  std::string read(ole::StorageMultiTh& storage, const std::string& name) {
    std::lock_guard<std::mutex> lock(storage.Mutex());
    return storage.ReadStream(name);
  }

  fs::path dir_;
  std::string base_;
};

TEST_F(StorageMultiThTest, SmallArchiveIsHeldInMemory) {
  const fs::path path = archiveOfSize(ole::kInMemoryArchiveLimit - 1);
  ole::StorageMultiTh storage;
  EXPECT_EQ(read(storage, "marker.txt"), "");  // nothing open yet
  storage.init(path.u16string());
  EXPECT_EQ(read(storage, "marker.txt"), kOriginal);
  changeOnDisk(path);
  EXPECT_EQ(read(storage, "marker.txt"), kOriginal);
  // Opening again keeps the reader that is open.
  storage.init(u"/no/such/archive.ole");
  EXPECT_EQ(read(storage, "/MARKER.TXT"), kOriginal);
  storage.close();
  storage.init(path.u16string());
  EXPECT_EQ(read(storage, "marker.txt"), kChanged);
}

TEST_F(StorageMultiThTest, ArchiveAtTheLimitIsReadFromTheFile) {
  const fs::path path = archiveOfSize(ole::kInMemoryArchiveLimit);
  ole::StorageMultiTh storage;
  storage.init(path.u16string());
  EXPECT_EQ(read(storage, "marker.txt"), kOriginal);
  changeOnDisk(path);
  EXPECT_EQ(read(storage, "marker.txt"), kChanged);
}

TEST_F(StorageMultiThTest, DiskModeAfterClose) {
  const fs::path path = archiveOfSize(base_.size());
  ole::StorageMultiTh storage;
  storage.init(path.u16string());
  EXPECT_EQ(read(storage, "marker.txt"), kOriginal);
  storage.close();
  storage.SetDiskMode(true);
  storage.init(path.u16string());
  EXPECT_EQ(read(storage, "marker.txt"), kOriginal);
  changeOnDisk(path);
  EXPECT_EQ(read(storage, "marker.txt"), kChanged);
}

TEST_F(StorageMultiThTest, BadArchives) {
  ole::StorageMultiTh storage;
  EXPECT_THROW(storage.init((dir_ / "missing.ole").u16string()), fs::filesystem_error);

  // In memory a bad archive stays open (and empty) until closed.
  const fs::path bad = dir_ / "bad.ole";
  writeFile(bad, std::string(4096, 'x'));
  storage.init(bad.u16string());
  EXPECT_EQ(read(storage, "marker.txt"), "");
  writeFile(bad, base_);
  storage.init(bad.u16string());
  EXPECT_EQ(read(storage, "marker.txt"), "");
  storage.close();

  // On the file a bad archive is dropped, so the next opening tries again.
  storage.SetDiskMode(true);
  writeFile(bad, std::string(4096, 'x'));
  storage.init(bad.u16string());
  EXPECT_EQ(read(storage, "marker.txt"), "");
  writeFile(bad, base_);
  storage.init(bad.u16string());
  EXPECT_EQ(read(storage, "marker.txt"), kOriginal);
}

}  // namespace
