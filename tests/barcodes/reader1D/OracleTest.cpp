// Agreement with an outside reader (ZXing-cpp) on the same renders of the
// symbologies it reads: both must give the text zint encoded.
#include <gtest/gtest.h>

#include <map>

// Has to come before the ZXing include: the header chooses the return type of text() while it is
// preprocessed, and the std::string taken from it below relies on that.
#define ZX_USE_UTF8 1  // text() as UTF-8
#include <ZXing/ReadBarcode.h>

#include "barcodes/reader1D/Decoder1D.h"
#include "barcodes/reader1D/ZintRows.h"

namespace reader1D {
namespace {

// Keyed by the row names of the zint data; itf and itf14 share one format because ZXing has no
// separate one for fourteen digits.
const std::map<std::string, ZXing::BarcodeFormat> kFormats = {
    {"code128", ZXing::BarcodeFormat::Code128}, {"code39", ZXing::BarcodeFormat::Code39},
    {"code93", ZXing::BarcodeFormat::Code93},   {"ean13", ZXing::BarcodeFormat::EAN13},
    {"ean8", ZXing::BarcodeFormat::EAN8},       {"upca", ZXing::BarcodeFormat::UPCA},
    {"upce", ZXing::BarcodeFormat::UPCE},       {"itf", ZXing::BarcodeFormat::ITF},
    {"itf14", ZXing::BarcodeFormat::ITF},       {"codabar", ZXing::BarcodeFormat::Codabar},
};

// Each row with a known format is drawn six times, three module widths by two blurs, and a failed
// ASSERT ends the whole test, not just that render.
TEST(OutsideReader, AgreesOnTheSameRenders) {
  int compared = 0;
  for (const auto& row : testing::loadZintRows()) {
    auto format = kFormats.find(row.name);
    if (format == kFormats.end()) continue;
    for (int px : {2, 3, 4}) {
      for (double blur : {0.0, 0.6}) {
        const cv::Mat image = testing::renderRow(row.modules, px, 24, blur);
        SCOPED_TRACE(row.name + " " + row.expected + " px " + std::to_string(px) + " blur " + std::to_string(blur));
        ZXing::DecodeHints hints;
        hints.setFormats(format->second);
        hints.setTryRotate(false);
        // The view borrows the pixels, so image must outlive it; the step is passed because matrix
        // rows may be padded.
        const ZXing::ImageView view(image.data, image.cols, image.rows, ZXing::ImageFormat::Lum,
                                    static_cast<int>(image.step));
        const ZXing::Result theirs = ZXing::ReadBarcode(view, hints);
        ASSERT_TRUE(theirs.isValid());
        const std::string theirText = theirs.text();

        Decoder1D decoder;
        // Carries the allowed types in and the decoded text out, so it is built anew for each
        // render.
        nlohmann::json request = {{"codeType", testing::codeTypeMask(row.codeType)}};
        // Only the middle pixel row is decoded here, while ZXing is given the whole image.
        ASSERT_EQ(decoder.decode(testing::thresholdRuns(image, image.rows / 2), request, false), 0);
        EXPECT_EQ(request["strResult"].get<std::string>(), theirText);
        EXPECT_EQ(theirText, row.expected);
        ++compared;
      }
    }
  }
  // Without this, an empty row list or names that match no key would pass with nothing compared.
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace reader1D
