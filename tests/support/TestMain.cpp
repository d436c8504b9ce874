// The main function of every test program. It runs the tests the command
// line selects, as the framework's own main does, and exits with 77 when
// each of them was skipped, so that CTest counts the run as skipped. A run of
// several tests of which one passed counts as passed, and any failure fails.
//
// The tests see no installation of the machine they run on: unless the
// environment names a settings registry folder, each test program gets an
// empty one of its own (removed at the end), so that an installation made
// on this machine (scripts/install.sh writes the user's registry) cannot
// change what the library finds. Tests that need a registry make their own.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string privateRegistry;
  const char* named = std::getenv("TAVRIN_REGISTRY_DIR");
  if (named == nullptr || *named == '\0') {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-test-registry-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) {
      privateRegistry = pattern;
      setenv("TAVRIN_REGISTRY_DIR", privateRegistry.c_str(), 1);
    }
  }
  const int result = RUN_ALL_TESTS();
  if (!privateRegistry.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(privateRegistry, ignored);
  }
  const testing::UnitTest& all = *testing::UnitTest::GetInstance();
  if (result == 0 && all.test_to_run_count() > 0 && all.failed_test_count() == 0 &&
      all.skipped_test_count() == all.test_to_run_count())
    return 77;
  return result;
}
