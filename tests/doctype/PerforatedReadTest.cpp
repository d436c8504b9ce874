// Reading perforated numbers end to end: rendered fields through command
// 13201 with the shipped hole font. No public vectors exist for hole fonts:
// the renders and the worked numbers of the layouts are the checks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <unistd.h>

#include "../common/log/CaptureWriter.h"
#include "PerforatedFields.h"
#include "common/log/logger.h"
#include "common/files/FilePathCallback.h"
#include "doctype/perforation/PerforationGl.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "HostPage.h"

using namespace perforation;

namespace {

std::string g_folder;  // the data folder when empty

void answerFromData(const char* name, char* answer) {
  const std::string path = (g_folder.empty() ? std::string(TAVRIN_DATA_DIR) : g_folder) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

Json::Value shippedFont() {
  std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/Perforation.json");
  Json::Value v;
  Json::Reader().parse(in, v);
  return v["fonts"][0];
}

// A top-down image as the text engine hands it: rows stored bottom-up.
using FieldImage = tavrin_test::HostPage;

const TDocVisualExtendedField* firstField(const TResultContainerList* out) {
  for (uint32_t i = 0; out != nullptr && i < out->Count; ++i)
    if (out->List[i].result_type == 17 && out->List[i].buffer != nullptr) {
      const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(out->List[i].buffer);
      return info->nFields > 0 ? &info->pArrayFields[0] : nullptr;
    }
  return nullptr;
}

std::string valueOf(const TDocVisualExtendedField& f) {
  return f.Buf_Text != nullptr ? std::string(f.Buf_Text, strnlen(f.Buf_Text, static_cast<size_t>(f.Buf_Length)))
                               : std::string();
}

class PerforatedRead : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SetFilePathFunction(&answerFromData); }
  static void TearDownTestSuite() { SetFilePathFunction(nullptr); }
  void SetUp() override {
    ASSERT_EQ(module.process(205, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(module.glyphs().count("Holes5x3"), 1u);
    font = shippedFont();
  }
  cv::Mat render(const std::string& text, const tavrin_test::PerforatedFieldStyle& style) const {
    return tavrin_test::renderPerforatedField(text, module.glyphs().at("Holes5x3"), font, style);
  }
  PerforationGl module;
  Json::Value font;
  TResultContainerList* out = nullptr;
};

}  // namespace

TEST_F(PerforatedRead, RenderedNumbers) {
  struct Case {
    const char* what;
    const char* text;
    const char* mask;
    tavrin_test::PerforatedFieldStyle style;
  };
  tavrin_test::PerforatedFieldStyle plain, colour, mirrored, fine;
  colour.page = cv::Scalar(40, 150, 210);
  colour.holes = cv::Scalar(250, 250, 250);
  mirrored.mirrored = true;
  fine.resolution = 14000;
  const Case cases[] = {
      {"plain", "123456789", "{_@16(Holes5x3;1;1.5)@}DDDDDDDDD", plain},
      {"colour removal", "907512468", "{_@16(Holes5x3;1;1.5;1)@}DDDDDDDDD", colour},
      {"mirrored", "314159265", "{_@16(Holes5x3;1;1.5;0;inv)@}DDDDDDDDD", mirrored},
      {"14000 px/m halved", "271828182", "{_@16(Holes5x3;1;1.5)@}DDDDDDDDD", fine},
      // Of two layouts the one that accounts for every punched character,
      // in either order.
      {"nine digits, the shorter layout first", "123456789", "{_@16(Holes5x3;1;1.5)@}DD DDDDDD|DDDDDDDDD", plain},
      {"nine digits, the shorter layout second", "123456789", "{_@16(Holes5x3;1;1.5)@}DDDDDDDDD|DD DDDDDD", plain},
      {"two, a space and six, that layout first", "12 345678", "{_@16(Holes5x3;1;1.5)@}DD DDDDDD|DDDDDDDDD", plain},
      {"two, a space and six, that layout second", "12 345678", "{_@16(Holes5x3;1;1.5)@}DDDDDDDDD|DD DDDDDD", plain},
  };
  for (const Case& c : cases) {
    FieldImage image(render(c.text, c.style), c.style.resolution);
    ASSERT_EQ(module.process(13201, &image.holder.list(), c.mask, &out, nullptr), 0) << c.what;
    const TDocVisualExtendedField* field = firstField(out);
    ASSERT_NE(field, nullptr) << c.what;
    EXPECT_EQ(valueOf(*field), c.text) << c.what;
    EXPECT_GT(field->SymbolStatistic(), 55.0f) << c.what;
  }
}

TEST_F(PerforatedRead, SpacesAndUnreadableFields) {
  // Two spaces: candidate 32 at probability 1, counted in the field's
  // probability; the field's mask text is the layout as written.
  tavrin_test::PerforatedFieldStyle plain;
  {
    FieldImage image(render("12 34 56", plain), 7000);
    ASSERT_EQ(module.process(13201, &image.holder.list(), "{_@16(Holes5x3;1;1.5)@}DD DD DD", &out, nullptr), 0);
    const TDocVisualExtendedField* field = firstField(out);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(valueOf(*field), "12 34 56");
    EXPECT_STREQ(field->FieldMask, "DD DD DD");
    ASSERT_EQ(field->StringsCount, 1);
    const TStringResultSDK& line = field->StringsResult[0];
    ASSERT_EQ(line.SymbolsCount, 8u);
    double sum = 0;
    for (uint32_t k = 0; k < line.SymbolsCount; ++k) sum += line.StringResult[k].ListOfCandidates[0].SymbolProbability;
    for (uint32_t k : {2u, 5u}) {
      EXPECT_EQ(line.StringResult[k].ListOfCandidates[0].SymbolCode, 32u);
      EXPECT_EQ(line.StringResult[k].ListOfCandidates[0].SymbolProbability, 1u);
    }
    EXPECT_FLOAT_EQ(field->SymbolStatistic(), static_cast<float>(sum / 8));
    // The field's box spans the digits' boxes.
    EXPECT_EQ(field->FieldRect.left, line.StringResult[0].SymbolRect.left);
    EXPECT_EQ(field->FieldRect.right, line.StringResult[7].SymbolRect.right);
  }
  // Of two layouts the one located is named in the mask text.
  {
    FieldImage image(render("123456789", plain), 7000);
    ASSERT_EQ(module.process(13201, &image.holder.list(), "{_@16(Holes5x3;1;1.5)@}DD DDDD|DDDDDDDDD", &out, nullptr),
              0);
    const TDocVisualExtendedField* field = firstField(out);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(valueOf(*field), "123456789");
    EXPECT_STREQ(field->FieldMask, "DDDDDDDDD");
  }

  // Nothing probable: 0 with a field whose value is one zero byte.
  struct Case {
    const char* what;
    cv::Mat picture;
    const char* mask;
  };
  const Case cases[] = {
      {"a page without holes", cv::Mat(112, 460, CV_8UC3, cv::Scalar(96, 96, 96)), "{_@16(Holes5x3;1;1.5)@}DDDDDDDDD"},
      {"a font the file lacks", render("123456789", plain), "{_@16(Nonesuch;1;1.5)@}DDDDDDDDD"},
      {"an image of one row", cv::Mat(1, 460, CV_8UC3, cv::Scalar(96, 96, 96)), "{_@16(Holes5x3;1;1.5)@}DDDDDDDDD"},
  };
  for (const Case& c : cases) {
    FieldImage image(c.picture, 7000);
    ASSERT_EQ(module.process(13201, &image.holder.list(), c.mask, &out, nullptr), 0) << c.what;
    const TDocVisualExtendedField* field = firstField(out);
    ASSERT_NE(field, nullptr) << c.what;
    ASSERT_EQ(field->Buf_Length, 1) << c.what;
    EXPECT_EQ(field->Buf_Text[0], 0) << c.what;
    EXPECT_TRUE(field->FieldMask == nullptr || field->FieldMask[0] == 0) << c.what;
  }
}

TEST_F(PerforatedRead, BadInput) {
  FieldImage good(render("123456789", {}), 7000);
  FieldImage unresolved(render("123456789", {}), 0);
  common::container::RclHolder none;
  struct Case {
    const char* what;
    const TResultContainerList* input;
    const char* mask;
    bool output;
    int32_t code;
  };
  const Case cases[] = {
      {"no input list", nullptr, "{_@16(Holes5x3;1;1.5)@}D", true, 1},
      {"no place for the output", &good.holder.list(), "{_@16(Holes5x3;1;1.5)@}D", false, 1},
      {"a mask without function 16", &good.holder.list(), "DDDDDDDDD", true, 1},
      {"an empty mask", &good.holder.list(), "", true, 1},
      {"no raw image", &none.list(), "{_@16(Holes5x3;1;1.5)@}D", true, 1},
      {"no resolution", &unresolved.holder.list(), "{_@16(Holes5x3;1;1.5)@}D", true, 1},
  };
  for (const Case& c : cases) {
    TResultContainerList* o = nullptr;
    EXPECT_EQ(module.process(13201, c.input, c.mask, c.output ? &o : nullptr, nullptr), c.code) << c.what;
  }
  // A field too small to scale to the working resolution.
  FieldImage speck(cv::Mat(2, 2, CV_8UC3, cv::Scalar(96, 96, 96)), 70000);
  EXPECT_EQ(module.process(13201, &speck.holder.list(), "{_@16(Holes5x3;1;1.5)@}D", &out, nullptr), -1);
}

TEST_F(PerforatedRead, FontFileWithAShortGrid) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("perforation_font_test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Perforation.json")
      << R"({"fonts": [{"name": "Short", "h": 5, "wD": 3, "unicodes": {"1": "010110010010111", "2": "1110011110011"}}]})";
  g_folder = folder.string();
  auto capture = std::make_shared<testlog::CaptureWriter>();
  auto lg = common::log::get_logger();
  lg->add_writer(capture);
  lg->enabled = true;
  PerforationGl shortGrid;
  const int32_t code = shortGrid.process(13200, nullptr, nullptr, nullptr, nullptr);
  lg->enabled = false;
  g_folder.clear();
  EXPECT_EQ(code, 0);
  ASSERT_EQ(shortGrid.glyphs().at("Short").size(), 2u);
  EXPECT_EQ(shortGrid.glyphs().at("Short")[0].code, '1');
  EXPECT_TRUE(shortGrid.glyphs().at("Short")[1].mask.empty());  // "2": 13 hole places for 5 rows
  bool logged = false;
  for (const auto& r : capture->take()) logged = logged || r.message.find("'2' skipped") != std::string::npos;
  EXPECT_TRUE(logged);
  // A missing file answers 1.
  std::filesystem::remove(folder / "Perforation.json");
  g_folder = folder.string();
  PerforationGl missing;
  EXPECT_EQ(missing.process(205, nullptr, nullptr, nullptr, nullptr), 1);
  g_folder.clear();
  std::filesystem::remove_all(folder);
}
