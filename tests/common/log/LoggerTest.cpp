/*
 * Follows a log call from the logger to its writers, using CaptureWriter objects to see what gets
 * through. A call has to pass the switch and the threshold, its text is formatted, and each writer
 * applies its own level; a flush pass may follow. Lower numbers are more severe, from 0 for fatal
 * to 4 for debug. LoggerFixture builds a separate logger for each test, so its settings do not
 * touch the shared one behind get_logger.
 */
#include "common/log/logger.h"

#include <gtest/gtest.h>

#include "common/log/CaptureWriter.h"

using common::log::logger;
using testlog::CaptureWriter;
namespace lvl = common::log::level;

namespace {

struct LoggerFixture : ::testing::Test {
  std::shared_ptr<CaptureWriter> debugger = std::make_shared<CaptureWriter>();
  std::shared_ptr<CaptureWriter> session = std::make_shared<CaptureWriter>();
  // Members are initialised in order of declaration, so debugger has to stand above the logger
  // that takes it as its default writer.
  logger log{debugger};

  void SetUp() override {
    debugger->level = lvl::Debug;
    session->level = lvl::Info;
  }
};

// Fatal is level 0 and would pass the default threshold, so the switch alone holds it back, and no
// flush pass runs.
TEST_F(LoggerFixture, FreshLoggerDropsEveryCallEvenFatal) {
  log.add_writer(session);
  log.log("Tag", lvl::FatalError, "x {}", 1);
  EXPECT_TRUE(debugger->take().empty());
  EXPECT_TRUE(session->take().empty());
  EXPECT_EQ(debugger->flushes, 0);
}

TEST_F(LoggerFixture, ThresholdAndWriterLevelsFilterSeparately) {
  log.add_writer(session);
  log.enabled = true;
  log.log("T", lvl::Debug, "dbg");
  EXPECT_TRUE(debugger->take().empty());

  log.threshold = lvl::Debug;
  log.log("T", lvl::Debug, "dbg {}", 2);
  auto seen = debugger->take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].message, "dbg 2");
  EXPECT_EQ(seen[0].tag, "T");
  EXPECT_TRUE(session->take().empty()) << "the session writer keeps level 3";

  // Taken as unsigned, -1 becomes 4294967295, far above a threshold of 4.
  log.log("T", -1, "negative levels never pass the unsigned check");
  EXPECT_TRUE(debugger->take().empty());
}

TEST_F(LoggerFixture, FlushPassFollowsRecordsAtOrBelowFlushLevel) {
  log.add_writer(session);
  log.enabled = true;
  log.threshold = lvl::Debug;
  log.log("T", lvl::Info, "info");
  EXPECT_EQ(debugger->flushes, 1);
  EXPECT_EQ(session->flushes, 1);
  // Debug is 4 and the default flush level is 3, so the record is written without a flush until
  // the level is raised to 4.
  log.log("T", lvl::Debug, "debug");
  EXPECT_EQ(debugger->flushes, 1);
  log.flush_level = lvl::Debug;
  log.log("T", lvl::Debug, "debug");
  EXPECT_EQ(debugger->flushes, 2);
}

TEST_F(LoggerFixture, BadFormatReachesNoWriterAndIsReported) {
  log.enabled = true;
  std::vector<std::string> reported;
  log.error_handler = [&](const std::string& t) { reported.push_back(t); };
  ::testing::internal::CaptureStderr();
  log.log("T", lvl::Error, "{");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(debugger->take().empty());
  EXPECT_NE(err.find("Failed format string '{'\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Failed write log line: "), std::string::npos) << err;
  ASSERT_EQ(reported.size(), 1u);

  // More fields than arguments fails the same way.
  log.log("T", lvl::Error, "{} {}", 1);
  EXPECT_TRUE(debugger->take().empty());
  EXPECT_EQ(reported.size(), 2u);
}

TEST_F(LoggerFixture, FailingWriterDoesNotStopTheNextOne) {
  auto second = std::make_shared<CaptureWriter>();
  session->throw_on_write = true;
  log.add_writer(session);
  log.add_writer(second);
  log.enabled = true;
  std::vector<std::string> reported;
  log.error_handler = [&](const std::string& t) { reported.push_back(t); };
  ::testing::internal::CaptureStderr();
  log.log("T", lvl::Warning, "w");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(second->take().size(), 1u);
  // The handler gets the bare exception text, while stderr gets the same text with a prefix and a
  // trailing space.
  EXPECT_EQ(reported, std::vector<std::string>{"writer failed"});
  EXPECT_EQ(err, "Failed write log line: writer failed \n");
  EXPECT_EQ(second->flushes, 1) << "the flush pass still runs";
}

TEST_F(LoggerFixture, AddWriterKeepsOneEntryPerObjectButNotForTheDefault) {
  log.enabled = true;
  log.add_writer(session);
  log.add_writer(session);
  // Repeated additions of session are ignored, but the default writer is not part of that
  // comparison. Adding it again gives it a second entry, and it receives the record twice.
  log.add_writer(debugger);
  log.log("T", lvl::Info, "m");
  EXPECT_EQ(session->take().size(), 1u);
  EXPECT_EQ(debugger->take().size(), 2u);
}

TEST_F(LoggerFixture, ExplicitSwitchWinsOverWeakerOnes) {
  log.set_if_not_explicit(true);
  EXPECT_TRUE(log.enabled);
  log.set_explicitly(false);
  log.set_if_not_explicit(true);
  EXPECT_FALSE(log.enabled) << "after an explicit off only an explicit on helps";
  log.set_explicitly(true);
  EXPECT_TRUE(log.enabled);
}

TEST_F(LoggerFixture, WideCallsArriveAsUtf8) {
  log.enabled = true;
  log.log("T", lvl::Info, std::u16string_view(u"Stra\u00dfe {} {}"), 7, std::u16string(u"\U0001F600"));
  auto seen = debugger->take();
  ASSERT_EQ(seen.size(), 1u);
  // The literal is split because the hex escape would otherwise take the following e as another
  // digit. The surrogate pair becomes one four-byte sequence.
  EXPECT_EQ(seen[0].message, "Stra\xC3\x9F" "e 7 \xF0\x9F\x98\x80");

  // A lead surrogate in the last position is dropped.
  std::u16string lone = u"ab";
  lone.push_back(char16_t(0xD83D));
  log.log("T", lvl::Info, std::u16string_view(u"{}"), lone);
  seen = debugger->take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].message, "ab");
}

TEST(LevelFromString, NamesAnyCaseElseInfo) {
  struct Case {
    const char* text;
    int32_t level;
  };
  // The whole name must match, so "Debugx" and "Fatal" fall back to 3, just like an empty text.
  const Case cases[] = {{"Debug", 4},  {"DEBUG", 4}, {"info", 3},       {"Warning", 2}, {"error", 1},
                        {"FatalError", 0}, {"fatalerror", 0}, {"", 3}, {"Debugx", 3},  {"Fatal", 3}};
  for (const auto& c : cases) EXPECT_EQ(common::log::level_from_string(c.text), c.level) << c.text;
}

TEST(ThreadHash, IsFnv1aOverFourBytesLeastSignificantFirst) {
  // The bytes 'a','b','c','d' read as a little-endian id.
  EXPECT_EQ(common::log::hash_thread_id(0x64636261u), 0xfc179f83ee0724ddULL);
  EXPECT_NE(common::log::current_thread_hash(), 0u);
}

TEST(GetLogger, OneLoggerPerLibraryStartingSwitchedOff) {
  auto a = common::log::get_logger();
  auto b = common::log::get_logger();
  EXPECT_EQ(a.get(), b.get());
  // This default holds only if tests that change the shared logger restore its threshold, as
  // ScopeFixture does.
  EXPECT_EQ(a->threshold, lvl::Info);
  EXPECT_EQ(a->flush_level, lvl::Info);
}

}  // namespace
