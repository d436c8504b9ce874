// The lexical-analysis command: the cross-check of the fields read from
// every source over the stored results (and chip text data the host adds),
// the watch-list check of its result and its move into the result store;
// then the keyboard output types its line.
#include <algorithm>
#include <exception>
#include <mutex>
#include <vector>

#include "api/ApiCodes.h"
#include "api/Commands.h"
#include "api/KeyboardWedge.h"
#include "api/LibraryOptions.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "common/log/function_scope.h"
#include "mainproc/FunctionalLibraries.h"

namespace {

constexpr uint32_t kLexicalCapability = 0x200;
constexpr uint32_t kAnalysisDepthType = 76;
constexpr uint32_t kChipTextType = 102;
constexpr uint32_t kChipTextLength = 12;
constexpr uint32_t kNoPage = 0xFFFFFFFFu;
// The stored result types the analysis compares.
constexpr uint32_t kInputTypes[] = {3, 7, 8, 9, 17, 18, 26, 52, 53, 63, 68, 104};

}  // namespace

int32_t Lumtar40::ProcessLexicalAnalyze(const void* textData, bool transfer) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::ProcessLexicalAnalyze");
  namespace err = lumtar40::err;
  if (currentReaderIndex_ < 0 || !currentReader_) return err::NoActiveDevice;
  if ((lumtar40::State().capabilities & kLexicalCapability) == 0) return err::NotOffered;
  TVisualOCR& ocr = lumtar::Wrappers().visualOcr;
  bool analysed = false;
  {
    std::lock_guard<std::recursive_mutex> query(queryMutex_);
    try {
      // Borrowed views of the stored containers, then the depth and the
      // host's chip text data.
      std::vector<TResultContainer> input;
      {
        std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
        for (uint32_t i = 0; results_.List && i < results_.Count; ++i) {
          const TResultContainer* c = results_.List[i];
          if (!c || std::find(std::begin(kInputTypes), std::end(kInputTypes), c->result_type) ==
                        std::end(kInputTypes))
            continue;
          if (currentPage_ == -1 && c->page_idx != kNoPage) continue;
          input.push_back(*c);
        }
        // The chip text data the host set (ZOMA_Command_Set_RFID_Data) is
        // compared too, unless the host hands in other text data now: that
        // replaces it below.
        for (uint32_t i = 0; !textData && results_.List && i < results_.Count; ++i) {
          const TResultContainer* c = results_.List[i];
          if (!c || c->result_type != kChipTextType || !c->buffer) continue;
          if (currentPage_ == -1 && c->page_idx != kNoPage) continue;
          input.push_back(*c);
        }
      }
      TResultContainer depth{};
      depth.result_type = kAnalysisDepthType;
      depth.buf_length = 4;
      depth.buffer = reinterpret_cast<uint8_t*>(static_cast<intptr_t>(lumtar40::Options().lexAnalysisDepth.load()));
      input.push_back(depth);
      if (textData) {
        TResultContainer chip{};
        chip.result_type = kChipTextType;
        chip.buf_length = kChipTextLength;
        chip.buffer = static_cast<uint8_t*>(const_cast<void*>(textData));
        input.push_back(chip);
        RemoveResultsOfType(kChipTextType);
        AddResult(&chip, true);
      }
      TResultContainerList list{static_cast<uint32_t>(input.size()), input.data()};
      // The result goes on the current page (page 0 would hide it from the
      // result query while the page is not yet assigned).
      analysed = ocr.ProcessOCRAnalyze(&list, currentPage_, lumtar40::StoredProcessParams());
    } catch (...) {
      fs_.log(common::log::level::Error, "LEX processing failed: unknown exception");
      return err::Failed;
    }
    if (analysed) {
      try {
        lumtar::Wrappers().blacklist.Check();
      } catch (const std::exception& e) {
        fs_.log(common::log::level::Error, "BlacklistCheck processing failed: {}", e.what());
      } catch (...) {
        fs_.log(common::log::level::Error, "BlacklistCheck processing failed: unknown exception");
      }
    }
  }
  if (analysed && transfer) {
    try {
      ocr.TransferOCRAnalyzeResult();
    } catch (...) {
      fs_.log(common::log::level::Error, "LEX tranfer failed: unknown exception");
    }
  }
  return err::NoError;
}

namespace lumtar40::commands {

int32_t OcrLexicalAnalyze(CommandCall& c) {
  if (!c.object) return err::NotInitialized;
  const int32_t result = c.object->ProcessLexicalAnalyze(reinterpret_cast<const void*>(c.p), c.o == 0);
  // The keyboard output runs whatever the analysis answered; its own answer
  // is not the command's.
  com_to_hid::SendDataToComPort();
  return result;
}

}  // namespace lumtar40::commands
