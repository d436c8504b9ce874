/*
 * Checks how a log record becomes one line of text and what the writers do with it. The formatter
 * tests fill a record by hand and compare the line with exact text or, where the memory figure
 * varies from run to run, with a pattern. The writer tests pass records to an in-memory writer
 * with a small cap, and to the debugger writer, whose output is read back from standard error and
 * as UTF-16.
 */
#include "common/log/writers.h"

#include <gtest/gtest.h>

#include <regex>

namespace cl = common::log;

namespace {

std::locale quotedLocale() {
  return std::locale(std::locale::classic(), new cl::default_formatter::quoted_numpunct<char>());
}

// The first constructor argument leaves the time out, so a line starts with its ids and can be
// matched from its first character.
std::string formatLine(const cl::record& rec) {
  cl::default_formatter f(false, true, quotedLocale());
  cl::line_buffer out;
  f.format(rec, out);
  return fmt::to_string(out);
}

TEST(DefaultFormatter, LineLayout) {
  cl::record rec;
  rec.level = 3;
  rec.tag = "ModuleOrchestrtator";
  rec.message = "Called global ePC_SetLogON";
  rec.process_id = 0x1a2b;
  rec.thread_id = 0x12345678902d4c6eULL;
  std::string line = formatLine(rec);
  std::regex layout(R"(^\(01a2b0:2d4c6e\) \{ *[0-9']+\} I ModuleOrchestrtator: Called global ePC_SetLogON\n$)");
  EXPECT_TRUE(std::regex_match(line, layout)) << line;
}

// An empty tag takes its colon with it, while an empty message after a tag keeps it, as the next
// test shows.
TEST(DefaultFormatter, EmptyTagAndMessageEndWithTheLetter) {
  cl::record rec;
  rec.level = 1;
  std::string line = formatLine(rec);
  ASSERT_GE(line.size(), 3u);
  EXPECT_EQ(line.substr(line.size() - 5), "} E \n");
}

TEST(DefaultFormatter, LevelOutsideTheLettersGivesASpace) {
  cl::record rec;
  rec.level = 7;
  rec.tag = "T";
  std::string line = formatLine(rec);
  EXPECT_NE(line.find("}   T: \n"), std::string::npos) << line;
}

// The zeros are padding, with the odd one on the right: 1f4 has three places spare and becomes
// 01f400. Of a longer id the low digits stay, so fedcba9876543210 gives 543210.
TEST(DefaultFormatter, IdsAreCentredAndCutToSixDigits) {
  struct Case {
    uint64_t pid, tid;
    const char* prefix;
  };
  const Case cases[] = {
      {0x1f4, 0x1, "(01f400:001000) "},
      {0x12345, 0xabcdef, "(123450:abcdef) "},
      {0x1, 0xfedcba9876543210ULL, "(001000:543210) "},
  };
  for (const auto& c : cases) {
    cl::record rec;
    rec.process_id = c.pid;
    rec.thread_id = c.tid;
    EXPECT_EQ(formatLine(rec).rfind(c.prefix, 0), 0u) << formatLine(rec);
  }
}

// The number is padded to 13 characters, separators included; a longer one widens the field and is
// not cut.
TEST(DefaultFormatter, PagefileFigureIsGroupedAndRightAligned) {
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "{            0} "},
      {1234, "{        1'234} "},
      {104857600, "{  104'857'600} "},
      {123456789012345ULL, "{123'456'789'012'345} "},
  };
  for (const auto& c : cases) {
    cl::line_buffer out;
    cl::format_pagefile_usage(out, c.bytes, quotedLocale());
    EXPECT_EQ(fmt::to_string(out), c.text);
  }
}

TEST(DefaultFormatter, TimeIsShownWhenAsked) {
  cl::default_formatter f(true, true, quotedLocale());
  cl::record rec;
  // The time counts ticks of 100 ns, so the last 1,230,000 ticks are the .123 s.
  rec.time = 17000000001230000LL;  // .123 s past a whole second
  cl::line_buffer out;
  f.format(rec, out);
  std::regex layout(R"(^\[\d\d:\d\d:\d\d\.123\] \([\s\S]*)");
  EXPECT_TRUE(std::regex_match(fmt::to_string(out), layout)) << fmt::to_string(out);
}

TEST(PagefileUsage, ReadsThisProcess) { EXPECT_GT(cl::process_pagefile_usage(), 0u); }

using SmallBuffered = cl::writer::buffered<std::mutex, 200>;

TEST(BufferedWriter, DropsLinesUntilEnabled) {
  SmallBuffered w;
  cl::record rec;
  rec.message = "hello";
  w.write(rec);
  std::string text;
  w.get_text(text);
  EXPECT_TRUE(text.empty());
  w.enabled = true;
  w.write(rec);
  w.get_text(text);
  EXPECT_NE(text.find("hello\n"), std::string::npos);
}

TEST(BufferedWriter, LineCrossingTheCapIsKeptThenAllIsDroppedUntilClear) {
  SmallBuffered w;
  w.enabled = true;
  cl::record rec;
  // One such line fits in 200 characters, but two cannot: the x's alone come to 240.
  std::string msg(120, 'x');
  rec.message = msg;
  w.write(rec);  // fits
  std::string text;
  w.get_text(text);
  const size_t first = text.size();
  ASSERT_LT(first, 200u);
  EXPECT_FALSE(w.full);
  w.write(rec);  // crosses the cap, kept whole
  EXPECT_TRUE(w.full);
  w.get_text(text);
  // Twice the first size also shows that get_text replaces the string's old content; appending
  // would give three times.
  EXPECT_EQ(text.size(), 2 * first);
  rec.message = "y";
  w.write(rec);
  w.get_text(text);
  EXPECT_EQ(text.size(), 2 * first) << "dropped while full";
  w.clear();
  EXPECT_FALSE(w.full);
  w.write(rec);
  w.get_text(text);
  EXPECT_NE(text.find("y\n"), std::string::npos);
}

TEST(BufferedWriter, SessionWriterIsOnePerLibraryAndStartsOff) {
  auto a = cl::get_buffered_writer();
  EXPECT_EQ(a.get(), cl::get_buffered_writer().get());
  EXPECT_EQ(a->max_size, 0x8000000u);
  EXPECT_EQ(a->level, 3);
}

TEST(DebuggerWriter, StrayContinuationByteBecomesTheSameCodeUnit) {
  cl::writer::windows<std::mutex> w;
  cl::record rec;
  std::string msg = "a\x80z\xC3\xA9";
  rec.message = msg;
  ::testing::internal::CaptureStderr();
  w.write(rec);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(msg), std::string::npos);
  std::u16string wide = w.last_wide_line();
  ASSERT_GE(wide.size(), 6u);
  EXPECT_EQ(wide.back(), u'\0');
  EXPECT_NE(wide.find(std::u16string(u"a\u0080z\u00e9\n")), std::u16string::npos);
}

TEST(DebuggerWriter, SequenceCutByTheEndIsNotReadPast) {
  fmt::basic_memory_buffer<char16_t, 255> out;
  // E2 announces three bytes and only two are there; the array has no terminator either, so the
  // decoder must go by the length. The cut sequence yields no output.
  const char data[] = {'o', 'k', '\xE2', '\x82'};
  cl::utf8_to_utf16_unchecked(data, sizeof(data), out);
  EXPECT_EQ(std::u16string(out.data(), out.size()), u"ok");
}

}  // namespace
