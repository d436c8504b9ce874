#include "results/json/held_request_containers.h"

namespace {
thread_local const HeldRequestContainers* innermost = nullptr;
}  // namespace

HeldRequestContainers::HeldRequestContainers(const char* text, const TResultContainerList* list, bool useFaceApi,
                                             bool uvTorchPresent)
    : useFaceApi(useFaceApi), uvTorchPresent(uvTorchPresent), text_(text), list_(list), outer_(innermost) {
  innermost = this;
}

HeldRequestContainers::~HeldRequestContainers() { innermost = outer_; }

const HeldRequestContainers* HeldRequestContainers::Of(const char* text, const TResultContainerList* list) {
  const HeldRequestContainers* mark = innermost;
  if (mark == nullptr || text == nullptr || list == nullptr) return nullptr;
  return mark->text_ == text && mark->list_ == list ? mark : nullptr;
}

