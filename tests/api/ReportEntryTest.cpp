// The document-check report of the main library: commands 89 and 107, the
// type-73 query, the report kept for the page, and the report of host
// images read through the virtual reader.
#include <cstring>

#include "api/ApiTestSupport.h"
#include "api/ReportEntry.h"
#include "api/ResultQueries.h"
#include "common/images/dib.h"
#include "results/records/verified_field_records.h"

namespace {

using apitest::ApiTest;

class ReportEntryTest : public ApiTest {
 protected:
  // A stored text result of page 0 (the store copies it).
  void StoreMrzFields() {
    TResultContainer text = apitest::TextResult(3, {{0, "P<"}, {1, "UTO"}, {2, "L898902C3"}, {8, "ERIKSSON"}});
    object->AddResult(&text, true);
    apitest::Release(text);
  }
};

TEST_F(ReportEntryTest, NoReaderGivesNotAvailableAndNoText) {
  const char* text = "unchanged";
  EXPECT_EQ(lumtar40::DocumentCheckReportV4(*object, nullptr, &text), 26);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(lumtar40::ResultTypeAvailable(73), 0);
}

TEST_F(ReportEntryTest, CommandsAndQueryHandOutOneStoredReport) {
  AddReader(reader_kind::kVirtual);
  object->SetCurrentPage(0);
  StoreMrzFields();
  const char* first = nullptr;
  ASSERT_EQ(Run(89, 0, reinterpret_cast<intptr_t>(&first)), 0);
  ASSERT_NE(first, nullptr);
  const std::string report(first);
  EXPECT_NE(report.find("<ct:CheckTransaction"), std::string::npos);
  EXPECT_NE(report.find("<dc:DocumentNumber>L898902C3</dc:DocumentNumber>"), std::string::npos);

  const char* again = nullptr;
  ASSERT_EQ(Run(89, 0, reinterpret_cast<intptr_t>(&again)), 0);
  EXPECT_EQ(std::string(again), report) << "the stored report is handed out again";
  const char* second = nullptr;
  ASSERT_EQ(Run(107, 0, reinterpret_cast<intptr_t>(&second)), 0);
  EXPECT_EQ(std::string(second), report);
  EXPECT_EQ(object->CountResultsOfType(73), 1u);

  EXPECT_EQ(lumtar40::ResultTypeAvailable(73), 1);
  TResultContainer* stored = lumtar40::CheckResult(73, 0, 0, 0);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored->buffer)), report);
  EXPECT_EQ(object->CurrentPage(), 0) << "the page index is back where it was";
  EXPECT_EQ(lumtar40::ResultTypeAvailable(92), 26) << "no schema-version-2 report in this build";
}

TEST_F(ReportEntryTest, TheHostsContainersJoinTheReport) {
  AddReader(reader_kind::kVirtual);
  object->SetCurrentPage(0);
  StoreMrzFields();
  TResultContainer lexical{};
  TListVerifiedFields fields{};
  TVerifiedFieldMap entry{};
  entry.FieldType = 84;
  entry.Matrix[0] = 1;
  fields.Count = 1;
  fields.pFieldMaps = &entry;
  lexical.result_type = 15;
  lexical.buffer = reinterpret_cast<uint8_t*>(&fields);
  lexical.buf_length = sizeof fields;
  std::vector<TResultContainer> host{lexical};
  TResultContainerList list{1, host.data()};
  const char* text = nullptr;
  ASSERT_EQ(Run(89, reinterpret_cast<intptr_t>(&list), reinterpret_cast<intptr_t>(&text)), 0);
  EXPECT_NE(std::string(text).find("<dco:MRZCheckDigitComposite result=\"successful\"/>"), std::string::npos);
  EXPECT_NE(std::string(text).find("<dcc:CombinedCheck"), std::string::npos);
}

TEST_F(ReportEntryTest, HostImagesThroughTheVirtualReaderGetAReport) {
  AddReader(reader_kind::kVirtual);
  TDib dib;
  ASSERT_EQ(dib.Create(1476, 1039, 24), 0);
  std::memset(dib.bits, 200, dib.Header().biSizeImage);
  dib.SetResolution(11811, 11811);
  TRawImageContainer raw{dib.header, dib.bits};
  TResultContainer page{};
  page.result_type = 1;
  page.light = 6;
  page.buf_length = sizeof raw;
  page.buffer = reinterpret_cast<uint8_t*>(&raw);
  TResultContainerList list{1, &page};
  Run(36, reinterpret_cast<intptr_t>(&list), 0x440);
  const char* text = nullptr;
  ASSERT_EQ(Run(89, 0, reinterpret_cast<intptr_t>(&text)), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("<dc:DocumentCheck "), std::string::npos) << "the page of the host's image";
}

}  // namespace
