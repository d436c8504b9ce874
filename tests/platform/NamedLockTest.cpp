// Named locks of the user: present while held, gone when released, and
// never set by a file that others could write.
#include "platform/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/ScratchFolder.h"

namespace {

class NamedLockTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    Save("XDG_RUNTIME_DIR", Path("run"));
  }
};

TEST_F(NamedLockTest, PresentOnlyWhileHeld) {
  EXPECT_FALSE(platform::NamedLockExists("DO2380ZI-R080-4138-80ER-7IRO7VU13796"));
  {
    platform::NamedLock lock("DO2380ZI-R080-4138-80ER-7IRO7VU13796");
    ASSERT_TRUE(lock.Held());
    EXPECT_TRUE(platform::NamedLockExists("DO2380ZI-R080-4138-80ER-7IRO7VU13796"));
    EXPECT_FALSE(platform::NamedLockExists("another"));
    // A second holder is refused while the first holds it.
    platform::NamedLock second("DO2380ZI-R080-4138-80ER-7IRO7VU13796");
    EXPECT_FALSE(second.Held());
  }
  // The file stays behind, but nobody holds it.
  EXPECT_FALSE(platform::NamedLockExists("DO2380ZI-R080-4138-80ER-7IRO7VU13796"));
  EXPECT_EQ(platform::NamedLockFolder().rfind(Path("run"), 0), 0u);
}

TEST_F(NamedLockTest, FilesOthersCanWriteDoNotCount) {
  const std::string path = platform::NamedLockFolder() + "/open.lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fchmod(fd, 0666), 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(platform::NamedLockExists("open"));
  ASSERT_EQ(::fchmod(fd, 0600), 0);
  EXPECT_TRUE(platform::NamedLockExists("open"));
  ::close(fd);
  // Names cannot step out of the folder.
  EXPECT_FALSE(platform::NamedLockExists("../open"));
}

}  // namespace
