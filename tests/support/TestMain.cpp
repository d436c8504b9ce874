// The main function of every test program. It runs the tests the command
// line selects, as the framework's own main does, and exits with 77 when
// each of them was skipped, so that CTest counts the run as skipped. A run of
// several tests of which one passed counts as passed, and any failure fails.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  const testing::UnitTest& all = *testing::UnitTest::GetInstance();
  if (result == 0 && all.test_to_run_count() > 0 && all.failed_test_count() == 0 &&
      all.skipped_test_count() == all.test_to_run_count())
    return 77;
  return result;
}
