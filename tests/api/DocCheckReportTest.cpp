// The document-check report commands and queries with stand-in writers:
// when a report is made, what goes in, its reuse per page, and the answers
// without a writer or with a failing one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/DocCheckReport.h"
#include "api/ProcessingOptions.h"
#include "api/ResultQueries.h"
#include "results/record_memory.h"
#include "results/records/verified_field_records.h"

namespace {

// One record for each writer call, so a test can check how often a writer ran and which result
// types it was given, in list order. WriteV2 is handed no minor version and records 0.
struct WriterCall {
  int schema;  // 4: version-2 schema (73), 2: current schema (92)
  std::vector<uint32_t> inputTypes;
  uint32_t flags;
  int32_t minor;
};
// The writers are plain function pointers without state of their own, so their calls and the wish
// to fail live in globals that SetUp resets.
std::vector<WriterCall> g_calls;
bool g_writerFails = false;

// Stands in for the version-2 writer, whose input is a list of pointers to containers. It sets the
// text even when it fails, so a caller that ignored the false answer would hand out or store
// "partial".
bool WriteV4(const TResultContainerPointersList* input, char** text, uint32_t flags, int32_t minor) {
  WriterCall call{4, {}, flags, minor};
  for (uint32_t i = 0; i < input->Count; ++i) call.inputTypes.push_back(input->List[i]->result_type);
  g_calls.push_back(call);
  *text = results::NewText(g_writerFails ? "partial" : "<v2 report/>");
  return !g_writerFails;
}

// Stands in for the current-schema writer, whose input holds the containers themselves and may be
// null, which records no types. On failure it leaves the output pointer untouched, unlike WriteV4.
bool WriteV2(const TResultContainerList* input, char** text, uint32_t flags) {
  WriterCall call{2, {}, flags, 0};
  for (uint32_t i = 0; input && i < input->Count; ++i) call.inputTypes.push_back(input->List[i].result_type);
  g_calls.push_back(call);
  if (g_writerFails) return false;
  *text = results::NewText("<report/>");
  return true;
}

class DocCheckReportTest : public apitest::ApiTest {
 protected:
  // The base set-up comes first because the reader and the page are set on the main object. The
  // third writer of the set stays null.
  void SetUp() override {
    ApiTest::SetUp();
    g_calls.clear();
    g_writerFails = false;
    lumtar40::SetDocCheckReportWriters({&WriteV4, &WriteV2, nullptr});
    AddReader(reader_kind::kOwn);
    object->SetCurrentPage(0);
  }
  // The writers and the minor version belong to the library and outlive a test, so both are put
  // back; one test changes the minor version to 5. The images go last because stored results may
  // still point into them.
  void TearDown() override {
    lumtar40::SetDocCheckReportWriters({});
    lumtar40::Options().reportMinorVersion = 3;
    ApiTest::TearDown();
    for (TRawImageContainer* image : images) apitest::FreeImage(image);
  }
  // A text result, or an empty lexical-analysis result for type 15.
  void StoreText(uint32_t type, uint32_t page) {
    // A lexical result carries a TListVerifiedFields structure instead of text. With zero counts
    // and null lists it still counts as a present result of type 15.
    if (type == 15) {
      TListVerifiedFields list{0, nullptr, nullptr, 0};
      TResultContainer c{};
      c.result_type = 15;
      c.buf_length = sizeof list;
      c.buffer = reinterpret_cast<uint8_t*>(&list);
      c.page_idx = page;
      object->AddResult(&c, false);
      return;
    }
    TResultContainer c = apitest::TextResult(type, {{8, "ERIKSSON"}}, page);
    object->AddResult(&c, false);
    apitest::Release(c);
  }
  // Page images the stored image results view; freed after the library.
  std::vector<TRawImageContainer*> images;

  // The host's list travels as the command's parameter and the address of the text pointer as its
  // output. The pointer is cleared first, so a value left from an earlier call cannot pass for an
  // answer.
  int32_t Report(int32_t command, const char*& text, const TResultContainerList* host = nullptr) {
    text = nullptr;
    return Run(command, reinterpret_cast<intptr_t>(host), reinterpret_cast<intptr_t>(&text));
  }
};

TEST_F(DocCheckReportTest, WithoutAnOutputAddressNothingIsDone) {
  EXPECT_EQ(Run(89), 0);
  EXPECT_EQ(Run(107), 0);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(object->CountResultsOfType(73), 0u);
}

TEST_F(DocCheckReportTest, AReportIsMadeOnceAndHandedOutAgain) {
  StoreText(15, 0);
  StoreText(3, 0);
  // A value other than the 3 that TearDown restores, so the minor version recorded below must come
  // from this option.
  lumtar40::Options().reportMinorVersion = 5;
  const char* first = nullptr;
  EXPECT_EQ(Report(89, first), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "<v2 report/>");
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].schema, 4);
  EXPECT_EQ(g_calls[0].minor, 5);
  EXPECT_EQ(g_calls[0].inputTypes, (std::vector<uint32_t>{15, 3}));
  // The second call and the other command: the same text, no new report.
  const char* second = nullptr;
  EXPECT_EQ(Report(89, second), 0);
  const char* third = nullptr;
  EXPECT_EQ(Report(107, third), 0);
  // These compare addresses, not characters: the stored text itself is handed out again, not an
  // equal copy.
  EXPECT_EQ(second, first);
  EXPECT_EQ(third, first);
  EXPECT_EQ(g_calls.size(), 1u);
  // The stored report: its text in both buffers, on the current page.
  const TResultContainer* stored = object->FindResultByTypeAndPage(73, 0);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->buffer, stored->XML_buffer);
  // The length is 12, the characters without the closing zero.
  EXPECT_EQ(stored->XML_length, std::string("<v2 report/>").size());
  EXPECT_EQ(stored->list_idx, 0u);
}

TEST_F(DocCheckReportTest, TheHostsContainersJoinTheInput) {
  StoreText(15, 0);
  TResultContainer extra = apitest::TextResult(17, {{8, "X"}});
  TResultContainerList host{1, &extra};
  const char* text = nullptr;
  EXPECT_EQ(Report(107, text, &host), 0);
  ASSERT_EQ(g_calls.size(), 1u);
  // The stored results come first and the host's containers after them. The extra container still
  // belongs to the test, which releases it.
  EXPECT_EQ(g_calls[0].inputTypes, (std::vector<uint32_t>{15, 17}));
  apitest::Release(extra);
}

// The report sees every page image as an encoded file too.
TEST_F(DocCheckReportTest, PageImagesAreEncodedBeforeTheReport) {
  StoreText(15, 0);
  TRawImageContainer* image = apitest::MakeImage(40, 30, 24);
  // Registered before any assertion can end the test early, so TearDown frees the image in that
  // case too.
  images.push_back(image);
  TResultContainer page{};
  page.result_type = 1;
  page.light = 6;
  page.buf_length = sizeof(TRawImageContainer);
  page.buffer = reinterpret_cast<uint8_t*>(image);
  page.page_idx = 0;
  object->AddToImageResultsList(&page);
  const char* text = nullptr;
  EXPECT_EQ(Report(89, text), 0);
  ASSERT_EQ(g_calls.size(), 1u);
  // Types 15 and 1 were stored by the test; type 2 is the encoded file that the command adds
  // before it calls the writer.
  EXPECT_EQ(g_calls[0].inputTypes, (std::vector<uint32_t>{15, 1, 2}));
}

TEST_F(DocCheckReportTest, AReportOfOnePageIsNotReusedForAnother) {
  StoreText(15, 1);
  object->SetCurrentPage(1);
  const char* one = nullptr;
  EXPECT_EQ(Report(89, one), 0);
  // Page 2 has no report yet, so the one made for page 1 must not be found. The writer runs a
  // second time and both reports stay stored, each with its own text.
  object->SetCurrentPage(2);
  const char* two = nullptr;
  EXPECT_EQ(Report(89, two), 0);
  EXPECT_EQ(g_calls.size(), 2u);
  EXPECT_NE(one, two);
  EXPECT_EQ(object->CountResultsOfType(73), 2u);
}

TEST_F(DocCheckReportTest, WithoutALexicalResultTheAnalysisAnswerComesWithAReusedReport) {
  // No lexical capability here: the analysis answers -1.
  const char* text = nullptr;
  EXPECT_EQ(Report(89, text), 0);
  ASSERT_NE(text, nullptr);
  // The first call made a report, and that success gave 0. This one finds the stored report, so
  // the analysis answer stays as the result. A negative answer therefore does not mean that the
  // text is missing.
  EXPECT_EQ(Report(89, text), -1);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(DocCheckReportTest, AFailingOrMissingWriterAnswersNotAvailable) {
  StoreText(15, 0);
  g_writerFails = true;
  const char* text = reinterpret_cast<const char*>(1);
  // The "partial" text of the failing writer is neither handed out nor stored, so a later call
  // cannot reuse it.
  EXPECT_EQ(Report(89, text), 26);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(object->CountResultsOfType(73), 0u);
  lumtar40::SetDocCheckReportWriters({});
  EXPECT_EQ(Report(107, text), 26);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(lumtar40::ResultTypeAvailable(92), 0);
}

TEST_F(DocCheckReportTest, TheCurrentSchemaReportIsMadeByTheQuery) {
  StoreText(15, 0);
  // Asking whether the type is available makes the report when none is stored; the second query
  // below finds it and leaves the call count at 1.
  EXPECT_EQ(lumtar40::ResultTypeAvailable(92), 1);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].schema, 2);
  EXPECT_EQ(g_calls[0].inputTypes, (std::vector<uint32_t>{15}));
  TResultContainer* report = lumtar40::CheckResult(92, 0, 0, 0);
  ASSERT_NE(report, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(report->XML_buffer), "<report/>");
  EXPECT_EQ(lumtar40::ResultTypeAvailable(92), 1);
  EXPECT_EQ(g_calls.size(), 1u);
  // A failing writer: nothing counted.
  object->SetCurrentPage(1);
  g_writerFails = true;
  // The report of page 0 does not count for page 1, so the writer is asked again and its failure
  // gives 0.
  EXPECT_EQ(lumtar40::ResultTypeAvailable(92), 0);
}

}  // namespace
