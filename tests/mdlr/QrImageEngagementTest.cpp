// Engagement from a photographed QR code: zint draws the sample device
// engagement's "mdoc:" text, the 2D code module reads it off a camera-sized
// frame, and the reader module engages with the text it read, as with the
// text itself.
#include <gtest/gtest.h>

#include <string>

#include "MdlTestSupport.h"
#include "barcodes/codes2d/CCodes2D.h"
#include "barcodes/codes2d/Codes2DFixture.h"
#include "mdlr/MDLReaderProcess.h"
#include "mdlr/MdlEngagement.h"
#include "modularity/ModuleOrchestrator.h"

using nlohmann::json;

namespace {

using namespace mdl_test;
using Orchestrator = common::modularity::ModuleOrchestrator;

std::string Engage(const std::string& qr) {
  const std::string request =
      json{{"mDLR", {{"deviceEngagement", {{"type", 0}, {"dataQR", qr}}}}}}.dump();
  char* text = nullptr;
  const int rc = Orchestrator::Instance().Call(15300, nullptr, request.c_str(), nullptr, &text);
  if (rc != 0 || text == nullptr) return "failed with " + std::to_string(rc);
  return json::parse(text).at("deviceEngagement").dump();
}

TEST(QrImageEngagement, TheCodeReadOffAFrameEngagesAsItsText) {
  std::string qr = mdlr::encodeBase64UrlPadded(AnnexD("DEVICE_ENGAGEMENT"));
  while (!qr.empty() && qr.back() == '=') qr.pop_back();
  qr = "mdoc:" + qr;

  codes2d_test::Page frame(1280, 720, 44u);
  frame.paste({codes2d_test::kZintQr, qr, 5, {420, 120}, 4.0, 0.8});
  codes2d_test::RawImage image(frame.image, 6, 0);
  CCodes2D barcodes;
  TResultContainerList list{1, &image.container};
  TResultContainerList* output = nullptr;
  char* outputText = nullptr;
  ASSERT_EQ(barcodes.process(2272, &list, nullptr, &output, &outputText), 0);
  ASSERT_EQ(barcodes.barcodeList().nFields, 1u);
  const TDocBarCodeField& field = barcodes.barcodeList().pArrayFields[0];
  ASSERT_GE(field.bcCountModule, 1);
  const std::string read(reinterpret_cast<const char*>(field.bcDataModule[0].mData), field.bcDataModule[0].mLength);
  EXPECT_EQ(read, qr);

  const auto reader = Orchestrator::Instance().RegisterModule<mdlr::MDLReaderProcess>();
  const std::string fromImage = Engage(read);
  EXPECT_EQ(fromImage, Engage(qr));
  EXPECT_NE(fromImage.find("\"version\":\"1.0\""), std::string::npos) << fromImage;
  Orchestrator::Instance().Unregister(reader);
}

}  // namespace
