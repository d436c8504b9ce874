// Derived results added to a holder and new results merged into held ones:
// graphic fields merged per container, image-quality checks gathered in one
// list, the main-document list, and missing image variants (grey white-light
// images, white images of a requested size). Everything added is owned by
// the holder.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "results/records/image_quality_records.h"
#include "results/result_container.h"

namespace common::container {
class RclHolder;
}

namespace rclhelp {

using common::container::RclHolder;

// mergeGraphicsContainer of every container of the types 6, 38, 32, 35 and
// 19 (in this order) of the list; nothing for a null list.
void mergeGraphicsFromList(RclHolder& holder, const TResultContainerList* list);
// Merges a container with a buffer into the held record of the same type,
// light (28 bits), page and list index: the new fields first, then each held
// field that no new field of its type overlaps by half. The merged record is
// an owned copy at the end of the holder; without a held record a copy of
// the container is added.
void mergeGraphicsContainer(RclHolder& holder, const TResultContainer& container, uint32_t resultType);
// Merges a container with a buffer into the holder's first record of the
// type, whatever its light, page and list index, in the same way; the merged
// record keeps the held record's light, page and list index. Without a held
// record a copy of the container is added.
void mergeGraphicsResults(RclHolder& holder, const TResultContainer& container, uint32_t resultType);
// Appends the checks (deep copies) to the checks of the holder's image-quality
// records in its first such record and recomputes that list's result (worst
// of, type-0 checks passed over). A first record the holder only references
// is replaced by an owned merged copy; its owner's list is left alone.
void addImageQualityChecks(const std::vector<TImageQualityCheck*>& checks, RclHolder& holder, uint32_t page);
// The same for one page: the checks of the page's image-quality records
// followed by the new ones, merged into the page's first such record (an
// owned one of the page added when it has none); the records of other pages
// keep their checks.
void addImageQualityChecksOfPage(const std::vector<TImageQualityCheck*>& checks, RclHolder& holder,
                                 uint32_t page);
// Adds an owned main-document list (98) of the identifiers, each with page
// index -1; nothing for no identifiers.
void addMainDocumentInfo(const std::vector<int32_t>& ids, RclHolder& holder);
// Each entry's page index: that of the first chosen candidate (9) of
// `results` with the entry's identifier; -1 when none.
void updateMainDocumentInfoPages(const TResultContainerList* info, const TResultContainerList* results);
// Numbers the holder's pages (255 left alone) 0, 1, ... by document: first
// the pages whose first chosen candidate (9) names a document, then the
// others, each in its old order; the main-document lists' (98) page entries
// follow (-1 entries stay).
void renumberPagesByChosenDocument(RclHolder& holder);
// The identifiers of the entries still without a page.
std::vector<int32_t> getMainDocumentIdsWithoutPage(const TResultContainerList* info);
// For each page without a White_Gray image: an owned grey copy of its
// White_Full image (found with its family's fallbacks).
void addWhiteGrayImages(RclHolder& holder);
// Unless a white image of the size is held: an owned raw image of that size
// (bilinear) for each white-family EOS image (23).
void addResizedImagesOfSize(std::pair<int32_t, int32_t> size, RclHolder& holder);

}  // namespace rclhelp
