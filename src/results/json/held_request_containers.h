// A caller that read a JSON request's containers itself (ReadContainerRequest
// on the parsed text) and hands them to a module command together with that
// very text marks the pair for the length of the call. A module that would
// decode the same text into the same containers, to add them to the caller's
// list, finds the mark and takes the list as it is: a page image travels as
// megabytes of Base64 that would otherwise be parsed and decoded twice.
#pragma once

#include "results/result_container.h"

class HeldRequestContainers {
 public:
  // `text` and `list` as the callee receives them; the flags the request's
  // "processParam" carried when it was read (they choose what is decoded).
  HeldRequestContainers(const char* text, const TResultContainerList* list, bool useFaceApi, bool uvTorchPresent);
  ~HeldRequestContainers();
  HeldRequestContainers(const HeldRequestContainers&) = delete;
  HeldRequestContainers& operator=(const HeldRequestContainers&) = delete;

  // The mark of this thread's innermost call when it names exactly this
  // text and this list (the same addresses), else nullptr.
  static const HeldRequestContainers* Of(const char* text, const TResultContainerList* list);

  const bool useFaceApi;
  const bool uvTorchPresent;

 private:
  const char* text_;
  const TResultContainerList* list_;
  const HeldRequestContainers* outer_;
};
