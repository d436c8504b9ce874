/*
 * Keeps one pixel budget for the whole process and one message per thread explaining a refused or
 * troubled decode. A budget refusal replaces the thread's message, while NoteFirstCodecMessage
 * keeps an earlier one.
 */
#include "imaging/DecodeLimits.h"

#include <atomic>

#include <fmt/format.h>

namespace imaging {
namespace {

std::atomic<uint64_t> g_pixelBudget{kDefaultPixelBudget};
thread_local std::string g_codecMessage;

}  // namespace

uint64_t PixelBudget() { return g_pixelBudget.load(); }

void SetPixelBudget(uint64_t pixels) { g_pixelBudget.store(pixels); }

int32_t CheckPixelBudget(uint64_t width, uint64_t height) {
  const uint64_t budget = PixelBudget();
  // Both sides fit 32 bits: the product cannot overflow.
  const uint64_t pixels = (width & 0xFFFFFFFFu) * (height & 0xFFFFFFFFu);
  // A width of 0x100000001 masks to 1, so the range tests must accompany the product. 10000 x
  // 10000 just fits the default budget.
  if (budget == 0 || (width <= 0xFFFFFFFFu && height <= 0xFFFFFFFFu && pixels <= budget)) return kOk;
  NoteCodecMessage(fmt::format("the image declares {} x {} pixels, more than the budget of {} pixels per image",
                               width, height, budget));
  return kTooLarge;
}

void NoteCodecMessage(const std::string& text) { g_codecMessage = text; }

void NoteFirstCodecMessage(const std::string& text) {
  if (g_codecMessage.empty()) g_codecMessage = text;
}

const std::string& CodecMessage() { return g_codecMessage; }

void ClearCodecMessage() { g_codecMessage.clear(); }

}  // namespace imaging
