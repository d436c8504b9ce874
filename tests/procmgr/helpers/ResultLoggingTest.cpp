// The contents of a holder written to the log, one line per container.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HelperFixtures.h"
#include "common/LogCapture.h"
#include "common/log/function_scope.h"
#include "procmgr/helpers/result_logging.h"
#include "results/records/candidate_records.h"
#include "results/records/device_type_records.h"
#include "results/records/document_position_records.h"

using common::container::RclHolder;

namespace {

// The lines logged through the scope, without the elapsed time the scope
// appends.
std::vector<std::string> logged(tavrin_test::LogCapture& capture, const std::string& scopeName) {
  std::vector<std::string> lines;
  for (const auto& line : capture.take()) {
    if (line.tag != scopeName) continue;
    const auto cut = line.message.rfind(" (");
    lines.push_back(cut == std::string::npos ? line.message : line.message.substr(0, cut));
  }
  return lines;
}

TResultContainer record(uint32_t type, void* buffer, uint32_t page, uint32_t listIndex = 0) {
  TResultContainer c{};
  c.result_type = type;
  c.buffer = static_cast<uint8_t*>(buffer);
  c.page_idx = page;
  c.list_idx = listIndex;
  return c;
}

}  // namespace

TEST(ResultLogging, OneLinePerContainerByPageAndType) {
  helpers_test::Buffers buffers;
  RclHolder holder;
  TDocumentPosition position{};
  position.Width = 1011;
  position.Height = 638;
  position.Dpi = 11811;
  position.PhysicalDpi = 11812;
  TResultContainer p = record(85, &position, 3);
  p.buf_length = sizeof(position);
  holder.add(p);
  TOneCandidate candidate{};
  candidate.ID = 101;
  char name[] = "Utopia ID";
  candidate.DocumentName = name;
  holder.add(record(9, &candidate, 0));
  TResultContainer white = buffers.image(1011, 638, 11811, 6, 0);
  white.XML_length = 120;  // the exposure, there being no XML text
  holder.add(white);
  uint8_t xml[] = "<x/>";
  TResultContainer withText = buffers.image(10, 10, 5905, 24, 255);
  withText.XML_buffer = xml;
  withText.XML_length = 5;
  holder.add(withText);
  TRawImageContainer headless{};
  TResultContainer bare = record(1, &headless, 2, 1);
  bare.light = 128;
  holder.add(bare);
  holder.add(record(16, nullptr, 2));
  TDeviceTypeInfo device{};
  device.devType = 0xFFFFFFFFu;
  device.devId = 7;
  holder.add(record(82, &device, 1));
  holder.add(record(95, reinterpret_cast<void*>(uintptr_t{3}), 1));
  holder.add(record(95, nullptr, 4));
  holder.add(record(3, &headless, 0));

  tavrin_test::LogCapture capture;
  {
    common::log::function_scope scope("rclhelp::printAllContainersType");
    rclhelp::logRclContents(scope, holder);
  }
  const std::vector<std::string> expected = {
      "rcl contain 10 containers:",
      "0, page: 0, list: 0, type: 1, RawImage, light: White_Full, ppm: 11811(299 dpi), W: 1011, H: 638, exp: 120",
      "1, page: 0, list: 0, type: 3, MRZ_OCR_Extended",
      "2, page: 0, list: 0, type: 9, ChosenDocumentTypeCandidate, docId: 101, name: Utopia ID",
      "3, page: 1, list: 0, type: 82, Internal_DeviceType, deviceType: 4294967295, deviceId: 7",
      "4, page: 1, list: 0, type: 95, Internal_DocFormat, docFormat: 3",
      "5, page: 2, list: 1, type: 1, RawImage, light: UV, PPM: 0, W: 0, H: 0",
      "6, page: 2, list: 0, type: 16, RawUncroppedImage",
      "7, page: 3, list: 0, type: 85, DocumentPosition, W: 1011, H: 638, format: 0, PPM: 11811(299 dpi), "
      "PPM original: 11812(300 dpi)",
      "8, page: 4, list: 0, type: 95, Internal_DocFormat",
      "9, page: 255, list: 0, type: 1, RawImage, light: IR_Full, ppm: 5905(149 dpi), W: 10, H: 10, exp: 0",
  };
  EXPECT_EQ(logged(capture, "rclhelp::printAllContainersType"), expected);
}

TEST(ResultLogging, EmptyHolderAndUnwrittenLevel) {
  RclHolder empty;
  tavrin_test::LogCapture capture;
  {
    common::log::function_scope scope("generateResult");
    rclhelp::logRclContents(scope, empty);
  }
  EXPECT_EQ(logged(capture, "generateResult"), std::vector<std::string>{"rcl contain 0 containers:"});

  helpers_test::Buffers buffers;
  RclHolder holder;
  holder.add(buffers.image(10, 10, 5905));
  common::log::get_logger()->threshold = common::log::level::Info;
  {
    common::log::function_scope scope("quiet", common::log::level::Debug);
    rclhelp::logRclContents(scope, holder);
  }
  EXPECT_TRUE(logged(capture, "quiet").empty());
}
