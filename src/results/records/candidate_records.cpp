// Copy and release of the candidate and document-list records.
#include "results/records/candidate_records.h"

#include <cstring>

#include "results/raw_image.h"
#include "results/record_memory.h"

namespace {

TZelmIDList* CopyZelmIdList(const TZelmIDList& source) {
  auto* copy = new TZelmIDList(source);
  copy->List = nullptr;
  if (source.List != nullptr && source.Count != 0) {
    copy->List = results::NewArray<uint32_t>(source.Count);
    std::memcpy(copy->List, source.List, source.Count * sizeof(uint32_t));
  }
  copy->dDescription = results::NewText(source.dDescription);
  copy->dYear = results::NewText(source.dYear);
  copy->dCountryName = results::NewText(source.dCountryName);
  copy->dStateCode = results::NewText(source.dStateCode);
  copy->dStateName = results::NewText(source.dStateName);
  return copy;
}

}  // namespace

void FreeZelmIdList(TZelmIDList* list) {
  if (list == nullptr) return;
  results::DeleteArray(list->List);
  results::DeleteBytes(list->dDescription);
  results::DeleteBytes(list->dYear);
  results::DeleteBytes(list->dCountryName);
  results::DeleteBytes(list->dStateCode);
  results::DeleteBytes(list->dStateName);
  delete list;
}

void ClearOneCandidate(TOneCandidate& candidate) {
  results::DeleteBytes(candidate.DocumentName);
  if (candidate.preview != nullptr) {
    FreeRawImageBlocks(*candidate.preview);
    delete candidate.preview;
  }
  FreeZelmIdList(candidate.ZelmIDList);
  candidate = TOneCandidate{};
}

void CopyOneCandidateInto(const TOneCandidate& source, TOneCandidate& destination) {
  destination = source;
  destination.DocumentName = results::NewText(source.DocumentName);
  destination.preview = nullptr;
  if (source.preview != nullptr) {
    destination.preview = new TRawImageContainer{nullptr, nullptr};
    copyRawImage(*source.preview, *destination.preview);
  }
  destination.ZelmIDList = source.ZelmIDList ? CopyZelmIdList(*source.ZelmIDList) : nullptr;
}

TOneCandidate* CopyOneCandidate(const TOneCandidate& source) {
  auto* copy = new TOneCandidate{};
  CopyOneCandidateInto(source, *copy);
  return copy;
}

void FreeOneCandidate(TOneCandidate* candidate) {
  if (candidate == nullptr) return;
  ClearOneCandidate(*candidate);
  delete candidate;
}

TOneCandidate* CopyCandidateArray(const TOneCandidate* source, size_t count) {
  TOneCandidate* copy = results::NewArray<TOneCandidate>(count);
  for (size_t i = 0; i < count; ++i) CopyOneCandidateInto(source[i], copy[i]);
  return copy;
}

void FreeCandidateArray(TOneCandidate* candidates) {
  size_t count = results::ArrayCount(candidates);
  for (size_t i = 0; i < count; ++i) ClearOneCandidate(candidates[i]);
  results::DeleteArray(candidates);
}

TCandidatesList* CopyCandidatesList(const TCandidatesList& source) {
  auto* copy = new TCandidatesList(source);
  copy->Candidates = source.Candidates ? CopyCandidateArray(source.Candidates, source.Count) : nullptr;
  return copy;
}

void FreeCandidatesList(TCandidatesList* list) {
  if (list == nullptr) return;
  FreeCandidateArray(list->Candidates);
  delete list;
}

TListDocsInfo* CopyListDocsInfo(const TListDocsInfo& source) {
  auto* copy = new TListDocsInfo(source);
  copy->ArrayOfDocs = nullptr;
  if (source.ArrayOfDocs != nullptr && source.Count != 0) {
    copy->ArrayOfDocs = results::NewArray<TDocInfoEntry>(source.Count);
    std::memcpy(copy->ArrayOfDocs, source.ArrayOfDocs, source.Count * sizeof(TDocInfoEntry));
  }
  return copy;
}

void FreeListDocsInfo(TListDocsInfo* list) {
  if (list == nullptr) return;
  results::DeleteArray(list->ArrayOfDocs);
  delete list;
}
