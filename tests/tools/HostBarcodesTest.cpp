// tavrin-host --barcodes as an integrator runs it: on a public PDF417 sample
// and on generated driving-licence cards (an invented Ecuadorian licence and
// an invented AAMVA licence of the parser samples, drawn with zint), the
// report holds each code's symbology and decoded data, and for the licences
// the fields the payload converter parsed from them.
#include <sys/wait.h>

#include <cctype>
#include <fstream>
#include <map>
#include <utility>
#include <random>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "Pdf417Drawing.h"
#include "common/ScratchFolder.h"

namespace {

using nlohmann::json;

class HostBarcodesTest : public tavrin_test::ScratchFolder {
 protected:
  // The page entry of the report of one page, null when the run failed.
  json RunHost(const std::string& page, int& exitCode) {
    const std::string command = std::string(TAVRIN_BIN_DIR) + "/tavrin-host --barcodes '" + page + "' >'" +
                                Path("out.txt") + "' 2>'" + Path("err.txt") + "'";
    Save("XDG_RUNTIME_DIR", Path("run"));
    const int status = std::system(command.c_str());
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(Path("out.txt"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const json report = json::parse(s.str(), nullptr, false);
    if (report.is_discarded() || !report.contains("pages") || report["pages"].empty()) return json();
    return report["pages"][0];
  }
  // A card at 300 dpi with the payload drawn by zint, slightly turned.
  bool DrawCard(const std::string& payload, int seed, const std::string& file, bool binary = false) {
    const auto rows = pdf417reader::drawing::zintPdf417(TAVRIN_ZINT, payload, 4, 10, binary);
    if (rows.rows.empty()) return false;
    pdf417reader::drawing::DrawOptions o;
    o.pxPerModule = 3.0;
    o.angleDegrees = 2.0;
    o.page = cv::Size(1012, 638);
    o.seed = seed;
    const auto drawn = pdf417reader::drawing::drawSymbol(rows, o);
    return drawn.fits && cv::imwrite(Path(file), drawn.image);
  }
  static std::string ReadSample(const std::string& relative) {
    std::ifstream file(std::string(TAVRIN_TEST_DATA_DIR) + "/codeconvertor/samples/" + relative, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  static const json* FindCode(const json& page, const std::string& symbology) {
    if (!page.contains("barcodes")) return nullptr;
    for (const json& code : page["barcodes"]["codes"])
      if (code.value("symbology", "") == symbology && code.value("result", -1) == 0) return &code;
    return nullptr;
  }
};

TEST_F(HostBarcodesTest, PublicSampleGivesItsText) {
  const std::string dir = std::string(TAVRIN_TEST_DATA_DIR) + "/pdf417-public/pdf417-1/";
  std::ifstream in(dir + "01.txt", std::ios::binary);
  std::stringstream want;
  want << in.rdbuf();
  int exitCode = -1;
  const json page = RunHost(dir + "01.png", exitCode);
  EXPECT_EQ(exitCode, 0);
  ASSERT_TRUE(page.is_object());
  const json* code = FindCode(page, "PDF417");
  ASSERT_NE(code, nullptr) << page.dump();
  EXPECT_EQ(code->value("data", ""), want.str());
  EXPECT_TRUE(code->contains("position"));
}

TEST_F(HostBarcodesTest, LicenceCardGivesItsDataAndFields) {
  const std::string payload = ReadSample("ECU_DL_PDF417/licence.txt");
  ASSERT_FALSE(payload.empty());
  ASSERT_TRUE(DrawCard(payload, 5, "card.png"));

  int exitCode = -1;
  const json page = RunHost(Path("card.png"), exitCode);
  EXPECT_EQ(exitCode, 0);
  ASSERT_TRUE(page.is_object());
  const json* code = FindCode(page, "PDF417");
  ASSERT_NE(code, nullptr) << page.dump();
  EXPECT_EQ(code->value("data", ""), payload);
  // The licence's fields as the payload converter parsed them.
  std::map<std::string, std::string> fields;
  for (const json& field : page["barcodes"]["fields"]) fields[field.value("name", "")] = field.value("text", "");
  EXPECT_GE(fields.size(), 8u) << page["barcodes"].dump();
  bool name = false, number = false, expiry = false;
  for (const auto& [key, value] : fields) {
    name |= value == "JOSE PEREZ";
    number |= value == "1712345678";
    expiry |= value == "2030-01-02";
  }
  EXPECT_TRUE(name && number && expiry) << page["barcodes"].dump();
}

// The AAMVA licence: the parser of the standard gives typed fields (field
// type codes of the vocabulary), not the payload as one text.
TEST_F(HostBarcodesTest, AamvaLicenceGivesTypedFields) {
  const std::string payload = ReadSample("ADL/licence-va.txt");
  ASSERT_FALSE(payload.empty());
  ASSERT_TRUE(DrawCard(payload, 11, "aamva.png"));
  int exitCode = -1;
  const json page = RunHost(Path("aamva.png"), exitCode);
  EXPECT_EQ(exitCode, 0);
  ASSERT_TRUE(page.is_object());
  const json* code = FindCode(page, "PDF417");
  ASSERT_NE(code, nullptr) << page.dump();
  EXPECT_EQ(code->value("data", ""), payload);
  std::map<int, std::string> fields;
  for (const json& field : page["barcodes"]["fields"])
    fields.emplace(field.value("type", -1), field.value("text", ""));
  const std::map<int, std::string> want = {
      {8, "MARSTEN"},                                       // family name
      {9, "CORA ANN"},                                      // given names
      {5, "03071988"},                                      // date of birth
      {3, "08142031"},                                      // date of expiry
      {2, "T84709439"},                                     // document number
      {17, "1402 LANTERN HILL RD, RICHMOND, VA 232190000"},  // address
      {12, "F"},
  };
  for (const auto& [type, text] : want) EXPECT_EQ(fields[type], text) << type << " " << page["barcodes"].dump();
  EXPECT_EQ(fields[50], "DDE:N");  // the first element field, not the payload as one text
}

// Bytes that are no UTF-8 in the name and address elements (a lone 0xFF, a
// broken pair, an overlong form, a surrogate) lose no field: every field of
// the intact licence is there, those bytes written as U+FFFD.
TEST_F(HostBarcodesTest, AamvaLicenceWithBytesNotUtf8KeepsEveryField) {
  const std::string intact = ReadSample("ADL/licence-va.txt");
  ASSERT_FALSE(intact.empty());
  std::string hostile = intact;
  const std::pair<std::string, std::string> changes[] = {
      {"DCSMARSTEN", "DCSMAR\xFFTEN"},
      {"DACCORA", "DACC\xC3(A"},
      {"DADANN", "DAD\xC0\xAFN"},
      {"DAG1402 LANTERN", "DAG1402 LAN\xED\xA0\x80N"},
  };
  for (const auto& [from, to] : changes) {
    const size_t at = hostile.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    hostile.replace(at, from.size(), to);
  }
  const auto fieldsOf = [&](const std::string& payload, const std::string& file) {
    std::multimap<int, std::string> fields;
    if (!DrawCard(payload, 11, file, true)) return fields;
    int exitCode = -1;
    const json page = RunHost(Path(file), exitCode);
    EXPECT_EQ(exitCode, 0) << file;
    if (!page.is_object() || !page.contains("barcodes")) return fields;
    EXPECT_FALSE(page["barcodes"].contains("payloadError")) << page["barcodes"].dump();
    for (const json& field : page["barcodes"]["fields"])
      fields.emplace(field.value("type", -1), field.value("text", "(no text)"));
    return fields;
  };
  std::multimap<int, std::string> want = fieldsOf(intact, "intact.png");
  const std::multimap<int, std::string> got = fieldsOf(hostile, "hostile.png");
  ASSERT_GE(want.size(), 25u);
  const std::string r = "\xEF\xBF\xBD";
  const std::map<int, std::string> replaced = {
      {8, "MAR" + r + "TEN"},                              // family name
      {645, "C" + r + "(A"},                               // first name
      {146, r + r + "N"},                                  // middle name
      {9, "C" + r + "(A " + r + r + "N"},                  // given names
      {76, "1402 LAN" + r + r + r + "N HILL RD"},          // street
      {17, "1402 LAN" + r + r + r + "N HILL RD, RICHMOND, VA 232190000"},  // address
  };
  for (const auto& [type, text] : replaced) {
    ASSERT_EQ(want.count(type), 1u) << type;
    want.find(type)->second = text;
  }
  EXPECT_EQ(got, want);
}

// A public EU health certificate QR (the test data of the 2D code module):
// the holder's names, date of birth and the kind of certificate, not only
// the "HC1:" text.
TEST_F(HostBarcodesTest, HealthCertificateQrGivesTypedFields) {
  const std::string dir = std::string(TAVRIN_TEST_DATA_DIR) + "/barcodes2d/eu-dcc/AT/";
  std::ifstream in(dir + "1.json", std::ios::binary);
  const json raw = json::parse(in, nullptr, false);
  ASSERT_FALSE(raw.is_discarded());
  int exitCode = -1;
  const json page = RunHost(dir + "1.png", exitCode);
  EXPECT_EQ(exitCode, 0);
  ASSERT_TRUE(page.is_object());
  std::map<int, std::string> fields;
  for (const json& field : page["barcodes"]["fields"])
    fields.emplace(field.value("type", -1), field.value("text", ""));
  EXPECT_EQ(fields[8], raw["JSON"]["nam"]["fn"].get<std::string>()) << page["barcodes"].dump();
  EXPECT_EQ(fields[9], raw["JSON"]["nam"]["gn"].get<std::string>());
  EXPECT_EQ(fields[5], raw["JSON"]["dob"].get<std::string>());
  EXPECT_EQ(fields[37], "Vaccination certificate");
}

// A code whose payload its parser refuses (a health certificate written in
// lower case, outside the Base45 alphabet) is listed with the reason it gave
// no fields; the same certificate as issued gives its fields and no error.
TEST_F(HostBarcodesTest, ARefusedPayloadIsSaidAtItsCode) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/barcodes2d/eu-dcc/AT/1.json", std::ios::binary);
  const json raw = json::parse(in, nullptr, false);
  ASSERT_FALSE(raw.is_discarded());
  const std::string issued = raw["PREFIX"].get<std::string>();
  std::string lower = issued;
  for (size_t i = 4; i < lower.size(); ++i) lower[i] = char(std::tolower(static_cast<unsigned char>(lower[i])));
  const struct {
    const char* name;
    std::string payload;
    bool refused;
  } rows[] = {{"issued", issued, false}, {"lower case", lower, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(DrawCard(row.payload, 5, std::string(row.name) + ".png"));
    int exitCode = -1;
    const json page = RunHost(Path(std::string(row.name) + ".png"), exitCode);
    EXPECT_EQ(exitCode, 0);
    const json* code = FindCode(page, "PDF417");
    ASSERT_NE(code, nullptr) << page.dump();
    EXPECT_EQ(code->value("data", ""), row.payload);
    EXPECT_EQ(code->contains("payloadError"), row.refused) << code->dump();
    EXPECT_EQ(page["barcodes"]["fields"].empty(), row.refused) << page["barcodes"].dump();
  }
}

}  // namespace
