/*
 * Keeps the report host that is current on each thread and answers queries on a host's result
 * store. A ScopedReportHost installs the host together with its evaluation checks and puts the
 * previous pair back when destroyed, so scopes can nest. The store queries share one walk that
 * skips null entries and ends when the visitor returns false.
 */
#include "reports/ReportHost.h"

namespace reports {

namespace {
thread_local ReportHost* tCurrentHost = nullptr;
thread_local Json::Value tEvaluationChecks;

template <typename F>
void forEachStored(const ReportHost& host, F&& visit) {
  const TResultContainerPointersList& list = host.store();
  if (list.List == nullptr) return;
  for (uint32_t i = 0; i < list.Count; ++i)
    if (list.List[i] != nullptr && !visit(*list.List[i])) return;
}
}  // namespace

ReportHost* currentReportHost() { return tCurrentHost; }

const Json::Value& currentEvaluationChecks() { return tEvaluationChecks; }

ScopedReportHost::ScopedReportHost(ReportHost* host) : previous_(tCurrentHost), previousChecks_(tEvaluationChecks) {
  // The checks are emptied before the options are read, so a host without them does not inherit
  // those of an outer scope.
  tCurrentHost = host;
  tEvaluationChecks = Json::Value();
  if (host != nullptr) {
    const Json::Value options = host->reportOptions();
    if (options.isObject() && options.isMember("evaluationChecks")) tEvaluationChecks = options["evaluationChecks"];
  }
}

ScopedReportHost::~ScopedReportHost() {
  tCurrentHost = previous_;
  tEvaluationChecks = previousChecks_;
}

TResultContainer* storeFindByType(const ReportHost& host, uint32_t resultType) {
  TResultContainer* found = nullptr;
  const auto page = static_cast<uint32_t>(host.currentPage());
  forEachStored(host, [&](TResultContainer& c) {
    if (c.result_type == resultType && c.page_idx == page) found = &c;
    return found == nullptr;
  });
  return found;
}

// Looks at the first container of the type on the current page; the result is also null when that
// container has no buffer.
void* storeFindBuffer(const ReportHost& host, uint32_t resultType) {
  TResultContainer* c = storeFindByType(host, resultType);
  return c != nullptr ? c->buffer : nullptr;
}

bool storeHasType(const ReportHost& host, uint32_t resultType) {
  return storeFindBuffer(host, resultType) != nullptr;
}

TResultContainer* storeFindByTypeAndIndex(const ReportHost& host, uint32_t resultType, uint32_t n) {
  TResultContainer* found = nullptr;
  uint32_t seen = 0;
  forEachStored(host, [&](TResultContainer& c) {
    // The counter moves only on containers of the type, thanks to the short-circuit: for types 5,
    // 7, 5 and n = 1, asking for 5 finds the third entry.
    if (c.result_type == resultType && seen++ == n) found = &c;
    return found == nullptr;
  });
  return found;
}

uint32_t storeCountType(const ReportHost& host, uint32_t resultType) {
  uint32_t count = 0;
  forEachStored(host, [&](TResultContainer& c) {
    if (c.result_type == resultType) ++count;
    return true;
  });
  return count;
}

bool storeHasPage(const ReportHost& host, int32_t page) {
  bool found = false;
  forEachStored(host, [&](TResultContainer& c) {
    // Overwritten at each entry, but the walk ends at the first match, so a true value survives.
    found = c.page_idx == static_cast<uint32_t>(page);
    return !found;
  });
  return found;
}

}  // namespace reports
