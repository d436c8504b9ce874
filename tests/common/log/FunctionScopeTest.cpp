/*
 * Runs the scope timers against the shared logger and reads back the lines that reach a capture
 * writer. ScopeFixture attaches a new writer, switches logging on and lowers the threshold; a
 * scope then opens, logs and closes, and the test takes the records. A scope has to be closed
 * before its end line can be read, which is why most scopes sit in an inner block. The logger
 * outlives each test, so TearDown puts its switch and threshold back.
 */
#include "common/log/function_scope.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "common/log/CaptureWriter.h"

namespace cl = common::log;

namespace {

struct ScopeFixture : ::testing::Test {
  std::shared_ptr<testlog::CaptureWriter> capture = std::make_shared<testlog::CaptureWriter>();
  void SetUp() override {
    capture->level = cl::level::Debug;
    auto lg = cl::get_logger();
    lg->add_writer(capture);
    lg->enabled = true;
    lg->threshold = cl::level::Debug;
    // Drops anything that arrived during the setup, so the tests can count records from zero.
    capture->take();
  }
  void TearDown() override {
    cl::get_logger()->enabled = false;
    cl::get_logger()->threshold = cl::level::Info;
  }
};

TEST_F(ScopeFixture, BeginAndEndWithElapsedTime) {
  ::testing::internal::CaptureStderr();
  {
    // The macro declares the local fs_ used below. Four records follow: begin, the two logged
    // texts and end, the last written when the block closes.
    TAVRIN_FUNCTION_SCOPE_NAMED("TFieldPosCorrector::Process()");
    fs_.log(cl::level::Warning, "FPS: {}", 25);
    fs_.log(std::string("whole text"));
  }
  ::testing::internal::GetCapturedStderr();
  auto seen = capture->take();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].message, "begin");
  EXPECT_EQ(seen[0].tag, "TFieldPosCorrector::Process()");
  EXPECT_EQ(seen[0].level, cl::level::Info);
  // The character class admits an exponent because short times can print as 1e-05ms.
  EXPECT_TRUE(std::regex_match(seen[1].message, std::regex(R"(FPS: 25 \([0-9.e+-]+ms\))"))) << seen[1].message;
  EXPECT_EQ(seen[1].level, cl::level::Warning);
  EXPECT_TRUE(std::regex_match(seen[2].message, std::regex(R"(whole text \([0-9.e+-]+ms\))")));
  EXPECT_TRUE(std::regex_match(seen[3].message, std::regex(R"(end \([0-9.e+-]+ms\))"))) << seen[3].message;
}

TEST_F(ScopeFixture, ClosingLineCarriesTheResult) {
  struct Case {
    int32_t code;
    const char* pattern;
  };
  // The code appears in decimal and in hexadecimal with at least two digits: 4 gives 0x04, and 300
  // gives 0x12c.
  const Case cases[] = {{0, R"(end, result = 0 \(0x00\) \([0-9.e+-]+ms\))"},
                        {4, R"(end, result = 4 \(0x04\) \([0-9.e+-]+ms\))"},
                        {300, R"(end, result = 300 \(0x12c\) \([0-9.e+-]+ms\))"}};
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    {
      TAVRIN_FUNCTION_SCOPE_NAMED("TBarcodesMT::Process");
      fs_.set_result(c.code);
    }
    ::testing::internal::GetCapturedStderr();
    auto seen = capture->take();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(std::regex_match(seen[1].message, std::regex(c.pattern))) << seen[1].message;
  }
}

TEST_F(ScopeFixture, EndIsWrittenWhenLeftByAnException) {
  ::testing::internal::CaptureStderr();
  try {
    TAVRIN_FUNCTION_SCOPE_NAMED("Thrower");
    throw std::runtime_error("boom");
  } catch (const std::exception&) {
  }
  ::testing::internal::GetCapturedStderr();
  auto seen = capture->take();
  ASSERT_EQ(seen.size(), 2u);
  // No result was set, so the time follows "end" directly. The line is written while the exception
  // unwinds the scope.
  EXPECT_EQ(seen[1].message.rfind("end (", 0), 0u);
}

TEST_F(ScopeFixture, WholeTextWithStrayBraceIsDroppedAndReported) {
  cl::function_scope scope("S");
  ::testing::internal::CaptureStderr();
  // Even a whole text goes through the formatter, so a lone brace fails as it would in a format
  // string.
  scope.log(std::string("{"));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(capture->take().empty());
  EXPECT_NE(err.find("Failed format string"), std::string::npos);
}

TEST_F(ScopeFixture, ElapsedUsesGeneralFormatWithSixDigits) {
  std::chrono::duration<double, std::milli> tiny(0.00001), big(1234567);
  // Six significant digits turn 1234567 into 1.23457e+06.
  EXPECT_EQ(fmt::format("{}", tiny), "1e-05ms");
  EXPECT_EQ(fmt::format("{}", big), "1.23457e+06ms");
}

TEST_F(ScopeFixture, WideCallsCarryTheElapsedTimeToo) {
  cl::scope_timer timer("W");
  ::testing::internal::CaptureStderr();
  timer.log(cl::level::Info, std::u16string_view(u"n={}"), 3);
  ::testing::internal::GetCapturedStderr();
  auto seen = capture->take();
  // Only the logged line arrives: scope_timer adds no begin of its own.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(std::regex_match(seen[0].message, std::regex(R"(n=3 \([0-9.e+-]+ms\))"))) << seen[0].message;
}

TEST(ScopeOff, NothingReachesWritersWhenLoggingIsOff) {
  auto capture = std::make_shared<testlog::CaptureWriter>();
  cl::get_logger()->add_writer(capture);
  cl::get_logger()->enabled = false;
  { TAVRIN_FUNCTION_SCOPE_NAMED("Off"); }
  EXPECT_TRUE(capture->take().empty());
}

}  // namespace
