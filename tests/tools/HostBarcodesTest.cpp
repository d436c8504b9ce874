// tavrin-host --barcodes as an integrator runs it: on a public PDF417 sample
// and on a generated driving-licence card (an invented Ecuadorian licence
// payload of the parser samples, drawn with zint), the report holds each
// code's symbology and decoded data, and for the licence the fields the
// payload converter parsed from it.
#include <sys/wait.h>

#include <fstream>
#include <map>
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
  std::ifstream file(std::string(TAVRIN_TEST_DATA_DIR) + "/codeconvertor/samples/ECU_DL_PDF417/licence.txt",
                     std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const std::string payload = text.str();
  ASSERT_FALSE(payload.empty());
  const auto rows = pdf417reader::drawing::zintPdf417(TAVRIN_ZINT, payload, 4, 10);
  ASSERT_FALSE(rows.rows.empty());
  pdf417reader::drawing::DrawOptions o;
  o.pxPerModule = 3.0;
  o.angleDegrees = 2.0;
  o.page = cv::Size(1012, 638);  // a card at 300 dpi
  o.seed = 5;
  const auto drawn = pdf417reader::drawing::drawSymbol(rows, o);
  ASSERT_TRUE(drawn.fits);
  ASSERT_TRUE(cv::imwrite(Path("card.png"), drawn.image));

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

}  // namespace
