// The document-check reports of the main library: commands 89 and 107, the
// type-73 and type-92 queries, the reports kept for the page, and the
// reports of host images read through the virtual reader.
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
    // The pairs are a field type and its text. The later tests look for two of them in the
    // reports: "L898902C3" (type 2) as the document number and "UTO" (type 1) as the issuing
    // state. The forced add puts the result on the current page, so each caller sets page 0 first.
    TResultContainer text = apitest::TextResult(3, {{0, "P<"}, {1, "UTO"}, {2, "L898902C3"}, {8, "ERIKSSON"}});
    object->AddResult(&text, true);
    apitest::Release(text);
  }
};

TEST_F(ReportEntryTest, NoReaderGivesNotAvailableAndNoText) {
  // The slot starts with a non-null pointer, so the null seen after the call proves that a failing
  // call clears it rather than leaving it untouched.
  const char* text = "unchanged";
  EXPECT_EQ(lumtar40::DocumentCheckReportV4(*object, nullptr, &text), 26);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(lumtar40::ResultTypeAvailable(73), 0);
  text = "unchanged";
  EXPECT_EQ(lumtar40::DocumentCheckReportV2(*object, &text), 26);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(lumtar40::ResultTypeAvailable(92), 0);
  EXPECT_EQ(lumtar40::CheckResult(92, 0, 0, 0), nullptr);
  EXPECT_EQ(object->CountResultsOfType(92), 0u);
}

TEST_F(ReportEntryTest, CommandsAndQueryHandOutOneStoredReport) {
  AddReader(reader_kind::kVirtual);
  object->SetCurrentPage(0);
  StoreMrzFields();
  // This has to run before the first call with an address: once a report is stored, the zero count
  // on the next line could no longer hold.
  EXPECT_EQ(Run(89), 0);
  EXPECT_EQ(object->CountResultsOfType(73), 0u) << "without an output address no report is made";
  const char* first = nullptr;
  ASSERT_EQ(Run(89, 0, reinterpret_cast<intptr_t>(&first)), 0);
  ASSERT_NE(first, nullptr);
  // The text is copied, so the later answers are compared by content and not by their addresses.
  const std::string report(first);
  EXPECT_NE(report.find("<ct:CheckTransaction"), std::string::npos);
  EXPECT_NE(report.find("<dc:DocumentNumber>L898902C3</dc:DocumentNumber>"), std::string::npos);

  const char* again = nullptr;
  ASSERT_EQ(Run(89, 0, reinterpret_cast<intptr_t>(&again)), 0);
  EXPECT_EQ(std::string(again), report) << "the stored report is handed out again";
  const char* second = nullptr;
  ASSERT_EQ(Run(107, 0, reinterpret_cast<intptr_t>(&second)), 0);
  EXPECT_EQ(std::string(second), report);
  // Three requests through two commands leave one container, so 89 and 107 share the same stored
  // report.
  EXPECT_EQ(object->CountResultsOfType(73), 1u);

  EXPECT_EQ(lumtar40::ResultTypeAvailable(73), 1);
  TResultContainer* stored = lumtar40::CheckResult(73, 0, 0, 0);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored->buffer)), report);
  EXPECT_EQ(object->CurrentPage(), 0) << "the page index is back where it was";
}

TEST_F(ReportEntryTest, TheVersion2QueryWritesOneStoredReport) {
  AddReader(reader_kind::kVirtual);
  object->SetCurrentPage(0);
  StoreMrzFields();
  // Nothing of type 92 is stored yet. The answer is 1 because the query below can write the
  // report; without a reader the same call answers 0.
  EXPECT_EQ(lumtar40::ResultTypeAvailable(92), 1);
  TResultContainer* first = lumtar40::CheckResult(92, 0, 0, 0);
  ASSERT_NE(first, nullptr);
  const uint8_t* buffer = first->buffer;
  ASSERT_NE(buffer, nullptr);
  // The length comes from buf_length. The null-terminated answer compared with this text further
  // down matches it, so buf_length does not count the terminator.
  const std::string report(reinterpret_cast<const char*>(buffer), first->buf_length);
  // A search backwards from position 0 can match at the very start only, which makes this a prefix
  // test.
  EXPECT_EQ(report.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ct:CheckTransactions ", 0), 0u);
  EXPECT_NE(report.find("<dc:DocumentNumber>L898902C3</dc:DocumentNumber>"), std::string::npos);
  EXPECT_NE(report.find("<dc:IssuingState>UTO</dc:IssuingState>"), std::string::npos);
  const uint32_t page = first->page_idx;
  EXPECT_EQ(page, 0u) << "stored on the current page";

  EXPECT_EQ(lumtar40::ResultTypeAvailable(92), 1);
  const char* again = nullptr;
  ASSERT_EQ(lumtar40::DocumentCheckReportV2(*object, &again), 0);
  EXPECT_EQ(std::string(again), report) << "the stored report is handed out again";
  TResultContainer* second = lumtar40::CheckResult(92, 0, 0, 0);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second->buffer), second->buf_length), report);
  EXPECT_EQ(object->CountResultsOfType(92), 1u);
  EXPECT_EQ(object->CountResultsOfType(73), 0u) << "the version-4 report is a separate one";
}

TEST_F(ReportEntryTest, TheHostsContainersJoinTheReport) {
  AddReader(reader_kind::kVirtual);
  object->SetCurrentPage(0);
  StoreMrzFields();
  TResultContainer lexical{};
  TListVerifiedFields fields{};
  TVerifiedFieldMap entry{};
  entry.FieldType = 84;
  // This one matrix value is what turns up as the "successful" composite check digit in the
  // report. The field is of type 84, and the stored text fields carry no such entry.
  entry.Matrix[0] = 1;
  fields.Count = 1;
  fields.pFieldMaps = &entry;
  lexical.result_type = 15;
  lexical.buffer = reinterpret_cast<uint8_t*>(&fields);
  // The size covers the list head alone. The field map is reached through its pointer, so all
  // these stack records must outlive the command that reads them.
  lexical.buf_length = sizeof fields;
  std::vector<TResultContainer> host{lexical};
  TResultContainerList list{1, host.data()};
  const char* text = nullptr;
  // The first parameter carries the host's list here, where the other tests pass 0. The stored
  // text fields and this list feed the same report.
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
  // The raw container borrows the header and pixels of the dib, which must therefore stay alive
  // while command 36 works on them.
  TRawImageContainer raw{dib.header, dib.bits};
  TResultContainer page{};
  page.result_type = 1;
  page.light = 6;
  page.buf_length = sizeof raw;
  page.buffer = reinterpret_cast<uint8_t*>(&raw);
  TResultContainerList list{1, &page};
  Run(36, reinterpret_cast<intptr_t>(&list), 0x440);
  const char* text = nullptr;
  // No list is passed this time, so the page in the report comes from what command 36 left behind.
  ASSERT_EQ(Run(89, 0, reinterpret_cast<intptr_t>(&text)), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("<dc:DocumentCheck "), std::string::npos) << "the page of the host's image";
  const char* v2 = nullptr;
  ASSERT_EQ(lumtar40::DocumentCheckReportV2(*object, &v2), 0);
  ASSERT_NE(v2, nullptr);
  EXPECT_NE(std::string(v2).find("<dc:DocumentCheck "), std::string::npos);
  EXPECT_NE(std::string(v2).find("<dco:OpticalCheckInformation "), std::string::npos);
  EXPECT_EQ(object->CountResultsOfType(92), 1u);
}

}  // namespace
