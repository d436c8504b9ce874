// The document-type recognition wrapper, a member of the visual OCR
// wrapper: recognises the document type on page images, loads the
// description of each candidate, lists child documents and, for
// descriptions that ask for it, adds the handwritten-text quality check.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mainproc/wrappers/SDKProcessingClass.h"
#include "results/rcl_holder.h"
#include "results/result_container.h"

namespace lumtar {

class TRecPass : public TSDKProcessingClass {
 public:
  // Resets results; binds the module and reads "textids.json" into the
  // text-ID map. True when active.
  bool Init() override;
  // When active: empties the text-ID map, resets results, base Free.
  void Free(bool unload = true) override;
  // Empties the description text, the handwritten-check flag, the result
  // holder and the child list.
  void ResetResults() override;

  // Recognises the document type (command 2504): 0, 13 when inactive, 22
  // when recognition fails (the output then holds an empty candidates list
  // carrying the module's code).
  int32_t Recognize(const TResultContainerList* images, common::container::RclHolder& output,
                    const std::string& processParams, bool* handwrittenFlag);
  // Loads the description of a 60-byte candidate record into the current
  // description text and applies it (command 2703).
  void LoadCandidateDescription(const void* candidate, std::vector<uint32_t>* childIds);
  // The child-documents container (type 98) of the result holder, made for
  // the document on demand; null when there is none.
  TResultContainer* GetChildrenList(int32_t documentId);
  // The document ID a text key names: mapped by "textids.json", else the
  // leading decimal number of a key without '|', else 0.
  int32_t TextIdToDocumentId(const std::string& text) const;

  const std::string& DescriptionText() const { return description_; }
  bool HandwrittenCheck() const { return handwrittenCheck_; }
  const std::vector<uint32_t>& ChildIds() const { return childIds_; }
  common::container::RclHolder& Results() { return results_; }
  const std::map<std::string, int32_t>& TextIds() const { return textIds_; }

 private:
  std::string description_;
  bool handwrittenCheck_ = false;
  std::vector<uint32_t> childIds_;
  common::container::RclHolder results_;
  std::map<std::string, int32_t> textIds_;
  // The child-documents record of the container made by GetChildrenList.
};

// The description module's answer (command 2700) to a JSON request: the
// text of its first byte-array container, empty when none.
std::string DocDescRequest(const std::string& request);
// The description JSON text of one document ({"id":N}).
std::string DocDescById(int32_t documentId);

}  // namespace lumtar
