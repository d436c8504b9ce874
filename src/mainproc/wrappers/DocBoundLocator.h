// The document location wrapper: finds the document on a page image and
// crops and turns the page images to it, through the document location
// module (commands 501-521).
#pragma once

#include <cstdint>
#include <memory>

#include "mainproc/wrappers/SDKProcessingClass.h"
#include "results/records/document_position_records.h"
#include "results/result_container.h"

namespace lumtar {

class TDocBoundLocator : public TSDKProcessingClass {
 public:
  using CallbackSetter = int32_t (*)(void* callback);

  ~TDocBoundLocator() override;
  bool Init() override;
  void Free(bool unload = true) override;
  // Frees the stored document position.
  void ResetResults() override;

  // Locates the document on the page (511, then 516 when that fails); the
  // chosen position record (module-owned) or null. The positions found are
  // copied into the page list with the current page index.
  const TDocumentPosition* FindDocumentLocation(TResultContainerPointersList* pageList, const char* json);
  // Crops and turns the listed images to the located document (512): 0, the
  // module's code, 3 without a located document, 1 when inactive.
  int32_t CropRotateDocument(const TResultContainerList* list, const char* json);
  // Forwards a document-location sub-command to the module; its code, or 1
  // without a process function.
  int32_t ExecuteCommand(int32_t subCommand, intptr_t data);
  // Keeps a copy of the record (null only frees the stored one).
  void StoreDocumentPosition(const TDocumentPosition* record);
  const TDocumentPosition* StoredDocumentPosition() const { return stored_.get(); }

  CallbackSetter setNotifyFunction = nullptr;
  CallbackSetter setLogFunction = nullptr;

 private:
  std::unique_ptr<TDocumentPosition> stored_;
};

// The module command for a document-location sub-command (0 for unknown
// numbers).
int32_t DocBoundsModuleCommand(int32_t subCommand);

}  // namespace lumtar
