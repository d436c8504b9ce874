// The 2D code module behind the barcode front module: the front module
// reaches it only by command through the orchestrator, on its task pool.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "barcodes/CBarcodes.h"
#include "barcodes/codes2d/CCodes2D.h"
#include "barcodes/codes2d/Codes2DFixture.h"
#include "modularity/ModuleOrchestrator.h"
#include "platform/thread_priority.h"

using namespace codes2d_test;

namespace {

// Renders one QR code into a frame and has the front module read it with multithreading on. The
// front is given nothing but the orchestrator, so the 2D module has to be registered there before
// the call. The pasted text must then come back in the front's own output list, in a container of
// type 5, and the text output must be filled too. The system thread priority is taken on both
// sides of the call, so a read that leaves the caller's priority changed fails.
TEST(Codes2DBehindTheFront, PageReadOnThePoolReachesTheFrontOutput) {
  common::modularity::ModuleOrchestrator orchestrator;
  auto codes2d = std::make_shared<CCodes2D>();
  orchestrator.Register(codes2d, 6, "CCodes2D", {});
  CBarcodes front(orchestrator);
  front.setMultithreaded(true);

  Page page(1280, 720, 11u);
  page.paste({kZintQr, "THROUGH THE FRONT", 6, {200, 150}});
  RawImage image(page.image, 6, 0);
  TResultContainerList input{1, &image.container};
  TResultContainerList* out = nullptr;
  char* text = nullptr;

  int before = 0;
  ASSERT_TRUE(platform::systemThreadPriority().get(before));
  ASSERT_EQ(front.process(2281, &input, nullptr, &out, &text), 0);
  int after = 0;
  ASSERT_TRUE(platform::systemThreadPriority().get(after));
  EXPECT_EQ(after, before);

  ASSERT_NE(out, nullptr);
  const TDocBarCodeInfo* info = nullptr;
  for (uint32_t i = 0; i < out->Count; ++i)
    if (out->List[i].result_type == 5) info = reinterpret_cast<const TDocBarCodeInfo*>(out->List[i].buffer);
  ASSERT_NE(info, nullptr);
  bool found = false;
  for (uint32_t i = 0; i < info->nFields; ++i) {
    const TDocBarCodeField& f = info->pArrayFields[i];
    // Only a field decoded as type 14, the QR type, with data attached can prove the read.
    if (f.bcType_DECODE != 14 || f.bcDataModule == nullptr) continue;
    found = std::string(reinterpret_cast<const char*>(f.bcDataModule[0].mData), f.bcDataModule[0].mLength) ==
            "THROUGH THE FRONT";
  }
  EXPECT_TRUE(found);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("bcType_DECODE"), std::string::npos);
}

}  // namespace
