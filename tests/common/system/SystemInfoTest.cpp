#include "common/system/SystemInfo.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <string>

#include "common/system/Handles.h"

namespace {

TEST(SystemInfoTest, MakeGlobalMutexName) {
  EXPECT_EQ(MakeGlobalMutexName("QR-68 Reader #1"), "Global\\QR68READER1");
  EXPECT_EQ(MakeGlobalMutexName("-- # !"), "Global\\");
  EXPECT_EQ(MakeGlobalMutexName("\xC3\xA9x"), "Global\\X");  // non-ASCII letters go too
  std::string longName(400, 'a');
  std::string made = MakeGlobalMutexName(longName);
  EXPECT_EQ(made.size(), 259u);
  EXPECT_EQ(made.substr(0, 8), "Global\\A");
}

TEST(SystemInfoTest, MachineDescriptionsMatchTheSystem) {
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof(host) - 1), 0);
  std::string expected = std::string(host).size() <= 32 ? host : "";  // 32 characters fit
  EXPECT_EQ(GetComputerNameUtf8(), expected);
  EXPECT_FALSE(GetUserNameUtf8().empty());
  utsname u{};
  ASSERT_EQ(::uname(&u), 0);
  std::string os = GetOsVersionString();
  EXPECT_EQ(os.rfind(std::string(u.sysname) + " " + u.release, 0), 0u) << os;
}

TEST(SystemInfoTest, CloseHandleAndClear) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  SystemHandle h = fds[0];
  CloseHandleAndClear(h);
  EXPECT_EQ(h, kNoHandle);
  EXPECT_EQ(::close(fds[0]), -1);  // already closed
  CloseHandleAndClear(h);           // nothing to close
  EXPECT_EQ(h, kNoHandle);
  ::close(fds[1]);
}

}  // namespace
