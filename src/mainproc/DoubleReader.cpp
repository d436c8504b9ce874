// The double-reader road of the Process scenario (two units shot at once,
// each on a thread of its own, their pages processed together) and the
// magnetic stripe read through the reader's control library.
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "common/log/function_scope.h"
#include "mainproc/FunctionalLibraries.h"
#include "common/threads/ThreadName.h"

namespace {

constexpr int64_t kNotifyScanning = 4;
constexpr int64_t kNotifyProcessing = 16;
constexpr uint32_t kLedIdle = 2;
constexpr uint32_t kPairFirstUnitType = 0xD694100;
constexpr uint32_t kMagneticStripe = 25;
constexpr int32_t kReadMagneticStripe = 64;
constexpr uint32_t kHasMagneticStripe = 0x1000;

// The answers of a reader that read no stripe.
bool NoStripeRead(std::string_view text) {
  static const std::string_view kNoStripe[] = {"[01]6\n[01]6\n[01]6\n", "Tr1Err6\rTr2Err6\rTr3Err6"};
  for (std::string_view none : kNoStripe)
    if (text == none) return true;
  return false;
}

}  // namespace

common::threads::ReplaceableThreadStarter<std::function<void()>>& Lumtar40::FetchThreadStarter() {
  static common::threads::ReplaceableThreadStarter<std::function<void()>> starter;
  return starter;
}

void Lumtar40::DoubleReaderRoad(uint32_t mode) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::Process");
  (void)mode;
  // Who takes part: both units, or only the first unit when live video
  // found one document on it.
  const bool firstUnitOnly = lumtar40::Options().useVideoDetection && hasDetection_ && detection_.score > 0.0f &&
                             detection_.valueB <= 1;
  std::vector<TReaderDevice*> taking;
  for (auto& reader : readers_)
    if (reader && (!firstUnitOnly || reader->deviceType == kPairFirstUnitType)) taking.push_back(reader.get());
  currentPage_ = 0;
  {
    // The units are shot at the same time; nothing is read before all are
    // done. A unit whose thread cannot start (a system short of threads) is
    // shot on this thread while the others run, so that no started thread
    // is left unjoined and no unit unshot.
    std::vector<std::thread> threads;
    threads.reserve(taking.size());
    std::vector<TReaderDevice*> unstarted;
    for (TReaderDevice* reader : taking) {
      try {
        threads.push_back(FetchThreadStarter().Start(
            [](std::function<void()> body) { return std::thread(std::move(body)); },
            std::function<void()>([this, reader] {
              common::threads::NameThisThread("tv-fetch-reader");
              GetImagesProcedureForReader(reader);
            })));
      } catch (const std::system_error& e) {
        fs_.log(common::log::level::Error, "a unit's thread cannot start ({}): it is shot on this thread", e.what());
        unstarted.push_back(reader);
      }
    }
    for (TReaderDevice* reader : unstarted) GetImagesProcedureForReader(reader);
    for (std::thread& t : threads) t.join();
  }
  for (TReaderDevice* reader : taking) {
    currentReader_ = reader;
    for (size_t i = 0; i < readers_.size(); ++i)
      if (readers_[i].get() == reader) currentReaderIndex_ = static_cast<int32_t>(i);
    AddDeviceTypeResult(reader, 0, currentPage_);
    reader->ProcessAquiredImages(true, true, true);
    std::lock_guard<std::recursive_mutex> images(imagesMutex_);
    for (auto& r : reader->currentImages.items) {
      r->page = currentPage_;
      r->listIndex = 0;
    }
    ++currentPage_;
  }
  currentPage_ = 0;
  {
    std::lock_guard<std::recursive_mutex> images(imagesMutex_);
    for (size_t i = 0; i + 1 < readers_.size(); ++i) {
      TReaderDevice* other = readers_[i].get();
      if (other && other != currentReader_ && currentReader_)
        other->currentImages.MoveTo(currentReader_->currentImages, static_cast<int32_t>(i));
    }
  }
  Notification(kNotifyScanning, 1);
  Notification(kNotifyProcessing, 0);
  int32_t first = 0;
  int32_t last = static_cast<int32_t>(readers_.size()) - 1;
  ProcessMultipage(true, first, last, 0);
  Notification(kNotifyProcessing, 1);
  const uint32_t led = kLedIdle;
  SetReaderLedIfEnabled(&led);
}

bool Lumtar40::ReadMagneticStripe(TReaderDevice* reader, int32_t page) {
  if (!reader || !(reader->GetDeviceFlags() & kHasMagneticStripe)) return false;
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::Process");
  fs_.log("Getting magnetic stripe data");
  TResultContainerList* answer = nullptr;
  // A failed command or an empty answer: no stripe.
  if (reader->ExecuteControlCommand(kReadMagneticStripe, &answer) != 0 || !answer || answer->Count == 0 ||
      !answer->List)
    return false;
  TResultContainer stripe = answer->List[0];
  if (stripe.result_type != kMagneticStripe || !stripe.buffer || stripe.buf_length == 0) return false;
  const char* text = reinterpret_cast<const char*>(stripe.buffer);
  if (NoStripeRead(std::string_view(text, strnlen(text, stripe.buf_length)))) return false;
  stripe.page_idx = static_cast<uint32_t>(page);
  AddResult(&stripe, false);
  TResultContainer* stored = FindResultByTypeAndPage(kMagneticStripe, page);
  if (!stored) return false;
  ResultReceivingFunction(stored, nullptr, nullptr);
  // The parser reads the reader's device type from the list index.
  stored->list_idx = reader->deviceType == 0x10000007u ? 0x10000006u : reader->deviceType;
  currentPage_ = page;
  lumtar::Wrappers().visualOcr.ProcessMagStripe(stored);
  lumtar::Wrappers().visualOcr.TransferMagStripeResult();
  currentPage_ = -1;
  return true;
}
