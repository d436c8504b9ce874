// Feeds arbitrary texts to the schema-version-2 report: the lexical dates
// and their pattern, the MRZ data group's texts and dates, a document
// signer's serial number and validity text with its pattern, and the text
// fields of the page; the input's first bytes are the comparison bytes of
// the lexical fields. Lines of the input are the texts, in that order.
// Whatever the texts, the report is valid UTF-8 without a character XML 1.0
// forbids.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <utf8.h>

#include "reports/CheckTransactionReportV2.h"
#include "reports/FakeReportHost.h"
#include "reports/ReportFixtures.h"

namespace {

bool xmlCharacter(uint32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c < 0xFFFE) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

void checkXmlText(const std::string& text) {
  if (!utf8::is_valid(text.begin(), text.end())) std::abort();
  for (auto it = text.begin(); it != text.end();)
    if (!xmlCharacter(utf8::next(it, text.end()))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines(14);
  size_t line = 0;
  for (size_t i = 0; i < size && line < lines.size(); ++i) {
    if (data[i] == '\n')
      ++line;
    else if (data[i] != 0)
      lines[line] += static_cast<char>(data[i]);
  }
  std::vector<uint8_t> matrix(10, 0);
  for (size_t i = 0; i < matrix.size() && i < size; ++i) matrix[i] = data[i] % 6;

  using reports::test::Fixture;
  Fixture f;
  reports::test::FakeReportHost host;
  std::vector<TResultContainer> records;
  auto add = [&](uint32_t type, void* buffer) { records.push_back(*f.container(type, buffer, 1, 0)); };

  add(3, f.textFields({{0, lines[13]}, {1, lines[13]}, {26, lines[13]}, {51, lines[13]}, {12, lines[8]}}));
  add(15, f.lexical({{3, lines[0].c_str(), lines[4].c_str(), lines[0].c_str(), nullptr, matrix},
                     {5, lines[2].c_str(), lines[3].c_str(), lines[2].c_str(), nullptr, matrix},
                     {26, lines[7].c_str(), nullptr, lines[7].c_str(), nullptr, matrix},
                     {327, nullptr, lines[6].c_str(), nullptr, nullptr, matrix}},
                    lines[1].empty() ? nullptr : lines[1].c_str()));

  RFIDMrzData* dg1 = f.dg1(lines[3].c_str(), lines[4].c_str());
  dg1->DocumentType = f.chipString(lines[5].c_str());
  dg1->State = f.chipString(lines[6].c_str());
  dg1->Nationality = f.chipString(lines[7].c_str());
  dg1->Sex = f.chipString(lines[8].c_str());
  dg1->OptionalData = f.chipString(lines[9].c_str());
  TRFIDDataFile* dg1File = f.chipFile(1, dg1, 0);
  TRFIDDataFile* sod = f.chipFile(21, nullptr, 0);
  auto* app = f.make<TRFIDApplication>();
  app->Files = f.list({dg1File, sod});
  auto* session = f.make<TRFID_Session_Access>();
  session->Applications = f.list({app});
  const std::vector<uint8_t> serial(lines[12].begin(), lines[12].end());
  const std::string pattern = lines[11].substr(0, 31);
  session->SecurityObjects = f.list({f.securityObject(
      sod, {f.signer(1, {f.certificate(3, 1, {}, serial, lines[10].c_str(), lines[10].c_str(), pattern.c_str())})})});
  add(104, f.chipData(session));

  const TResultContainerList list{static_cast<uint32_t>(records.size()), records.data()};
  char* text = nullptr;
  if (reports::writeCheckTransactionReportV2(host, &list, &text, 0x20)) {
    checkXmlText(text);
    delete[] text;
  }
  return 0;
}
