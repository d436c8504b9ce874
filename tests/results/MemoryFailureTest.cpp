// Container copies and the JSON image reader when memory runs out: each
// allocation on the way is made to fail in turn, and whatever was made
// before it is released again.
//
// The C++ heap of this test program counts its live blocks and can fail one
// allocation on demand: the one after `g_allocationsBeforeFailure` more have
// been served (-1: never).
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "modularity/ModuleOrchestrator.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/codecs/base64.h"
#include "results/container_copy.h"
#include "results/json/container_json.h"
#include "results/json/json_text.h"
#include "results/rcl_holder.h"
#include "results/records/document_position_records.h"

namespace {
std::atomic<long> g_allocationsBeforeFailure{-1};
std::atomic<long> g_liveBlocks{0};
}  // namespace

void* operator new(std::size_t size) {
  if (g_allocationsBeforeFailure.load(std::memory_order_relaxed) >= 0 &&
      g_allocationsBeforeFailure.fetch_sub(1, std::memory_order_relaxed) == 0)
    throw std::bad_alloc();
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}
void operator delete[](void* block) noexcept { ::operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { ::operator delete(block); }

namespace {

using common::container::RclHolder;

// Runs `work` with its k-th allocation failing, for k = 0, 1, ... until it
// runs through; after each failed run the live blocks are as before it.
template <class Work>
void EveryAllocationFailingInTurn(Work work) {
  for (long k = 0; k < 10000; ++k) {
    const long before = g_liveBlocks.load();
    bool failed = false;
    g_allocationsBeforeFailure = k;
    try {
      work();
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    const bool armed = g_allocationsBeforeFailure.load() >= 0;
    g_allocationsBeforeFailure = -1;
    EXPECT_EQ(g_liveBlocks.load(), before) << "allocation " << k << " failing";
    if (!failed && armed) return;  // ran through without reaching the k-th
  }
  ADD_FAILURE() << "the work never ran through";
}

TEST(MemoryFailure, AContainerCopyLeavesNothingWhenAnAllocationFails) {
  TDocumentPosition position{};
  position.Width = 640;
  char xml[] = "<position/>";
  TResultContainer source{};
  source.result_type = 85;
  source.buffer = reinterpret_cast<uint8_t*>(&position);
  source.buf_length = sizeof position;
  source.XML_buffer = reinterpret_cast<uint8_t*>(xml);
  source.XML_length = static_cast<uint32_t>(std::strlen(xml));
  EveryAllocationFailingInTurn([&] {
    TResultContainer copy{};
    copyResultContainer(&source, 0, &copy);
    EXPECT_EQ(reinterpret_cast<const TDocumentPosition*>(copy.buffer)->Width, 640);
    releaseContainerBuffer(&copy);
  });
}

// A document renderer that answers every file with one page: a document
// position on page 0.
class OnePageRenderer : public moduleprocessgl::IProcessFunction {
 public:
  OnePageRenderer() : IProcessFunction({14001}) {
    page_.Width = 320;
    TResultContainer c{};
    c.result_type = 85;
    c.buffer = reinterpret_cast<uint8_t*>(&page_);
    c.buf_length = sizeof page_;
    pages_.add(c);
  }
  int process(int command, const TResultContainerList*, const char*, TResultContainerList** output,
              char**) override {
    if (command != 14001 || output == nullptr) return 1;
    *output = &pages_.list();
    return 0;
  }

 private:
  TDocumentPosition page_{};
  RclHolder pages_;
};

// The pages of a document named in a raw-image container go to the caller's
// holder as owned copies; when the holder cannot take one, the copy is
// released.
TEST(MemoryFailure, APageCopyTheHolderCannotTakeIsReleased) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  constexpr common::modularity::ModuleOrchestrator::ModuleId kRenderer = 0x5e4d3c2b;
  ASSERT_TRUE(orchestrator.Register(std::make_shared<OnePageRenderer>(), kRenderer, "OnePageRenderer", {}));
  const std::string document = "%PDF-1.4 one page";
  const std::string text = R"({"result_type":1,"page_idx":2,"RawImageContainer":{"image":")" +
                           Base64Encoder(document).TakeResult() +
                           R"("}})";
  const rapidjson::Document request = ParseJsonText(text);
  ASSERT_TRUE(request.IsObject());
  {
    // The page arrives.
    RclHolder holder;
    TResultContainer container{};
    JsonToContainer(request, container, &holder);
    ASSERT_EQ(holder.list().Count, 1u);
    EXPECT_EQ(holder.list().List[0].result_type, 85u);
    EXPECT_EQ(holder.list().List[0].page_idx, 2u);
    releaseContainerBuffer(&container);
  }
  EveryAllocationFailingInTurn([&] {
    RclHolder holder;
    TResultContainer container{};
    JsonToContainer(request, container, &holder);
    releaseContainerBuffer(&container);
  });
  orchestrator.Unregister(kRenderer);
}

}  // namespace
