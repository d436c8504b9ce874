// Read-only queries of result-container lists, holders and vectors of
// containers: look-ups by type and page, chosen candidates and document
// identifiers, page and list indices, filters and setters, the processing
// parameters, image-quality checks, the expiry exceptions of a document and
// the overlap of two rectangles.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <json/value.h>

#include "results/records/candidate_records.h"
#include "results/records/geometry_records.h"
#include "results/records/image_quality_records.h"
#include "results/result_container.h"

namespace common::container {
class RclHolder;
}

namespace rclhelp {

using common::container::RclHolder;

// Look-ups in a plain list; a null list, Count 0 or a null List gives the
// empty answer.
TResultContainer* findContainerInList(const TResultContainerList* list, uint32_t resultType);
// The buffer of the first container of the type (null when that one has
// none; later ones are not consulted).
uint8_t* findContainerBufferInList(const TResultContainerList* list, uint32_t resultType);
std::vector<TResultContainer*> getAllFromList(const TResultContainerList* list);
std::vector<TResultContainer*> findContainersInList(const TResultContainerList* list, uint32_t resultType);
std::vector<TResultContainer*> findContainersByTypeAndPage(const TResultContainerList* list, uint32_t resultType,
                                                           uint32_t pageIndex);
std::vector<TResultContainer*> findContainersInPointersList(const TResultContainerPointersList* list,
                                                            uint32_t resultType);

// Chosen document-type candidates (9).
int32_t getChosenDocumentId(const TResultContainerList* list);
std::vector<TOneCandidate*> getChosenCandidates(const TResultContainerList* list);
std::vector<int32_t> getChosenDocumentIds(RclHolder& holder);
// The text of a data group (its file type number) in the first chip-reading
// result (104): the text of a text group, the bytes of a contents group;
// empty when absent.
std::string getChipDataGroupText(const TResultContainerList* list, int32_t group);
int32_t getFirstChosenDocumentId(RclHolder& holder);
// The smallest probability of the chosen candidates; 0 without any.
double getMinCandidateProbability(const TResultContainerList* list);
// Writes the resolution (pixels per metre) into both resolution words of
// every raw image's header. Returns 0.
int32_t setImagesResolution(const TResultContainerList* list, int32_t pixelsPerMetre);

// Distinct list indices, ascending (none left out).
std::vector<int32_t> getListIndices(const std::vector<TResultContainer*>& containers);
// The largest and the smallest page index of the list (255 left out); 0
// when it has none.
int32_t getMaxPageIndexOfList(const TResultContainerList* list);
int32_t getFirstPageIndexOfList(const TResultContainerList* list);

// Filters, keeping the input order.
std::vector<TResultContainer> toContainerRecords(const std::vector<TResultContainer*>& containers);
std::vector<TResultContainer> filterByLight(const std::vector<TResultContainer>& records, uint32_t light);
std::vector<TResultContainer> filterByResultType(const std::vector<TResultContainer>& records, uint32_t type);
std::vector<TResultContainer> filterByResultTypes(const std::vector<TResultContainer>& records,
                                                  const std::vector<uint32_t>& types);
std::vector<TResultContainer*> filterContainersByResultTypes(const std::vector<TResultContainer*>& containers,
                                                             const std::vector<uint32_t>& types);
std::vector<TResultContainer*> excludeResultTypes(const std::vector<TResultContainer*>& containers,
                                                  const std::vector<uint32_t>& types);
// Exposure: XML_length when there is no XML text, else 0.
uint32_t containerExposure(const TResultContainer& container);
std::vector<TResultContainer> filterByExposure(const std::vector<TResultContainer>& records, uint32_t exposure);
std::vector<TResultContainer*> filterOrdinaryExposure(const std::vector<TResultContainer*>& containers);
std::vector<TResultContainer> filterByPageIndex(const std::vector<TResultContainer>& records, uint32_t page);
std::vector<TResultContainer> filterByListIndex(const std::vector<TResultContainer>& records, uint32_t index);

// Setters and record construction.
void setListIndexOfContainers(const std::vector<TResultContainer*>& containers, uint32_t listIndex);
void setPageIndexOfContainers(const std::vector<TResultContainer*>& containers, uint32_t pageIndex);
void makeContainerRecord(TResultContainer& record, uint32_t resultType, void* buffer, uint32_t length);
// The rank the table gives the container's whole light, else `fallback`.
int32_t lightRank(const TResultContainer& container, const std::unordered_map<uint32_t, int32_t>& ranks,
                  int32_t fallback);

// A copy of the list's first processing-parameters (51) value; null when
// there is none or that first one has no buffer.
Json::Value getProcessParamsFromList(const TResultContainerList* list);
// The checks of every image-quality (30) container, in holder order.
std::vector<TImageQualityCheck*> getImageQualityChecks(RclHolder& holder);

// Whether the document's expiry has one of the known exceptions: renewal
// dates in the visual zone, an unlimited expiry in the MRZ, and the
// documents whose expiry rules differ.
bool hasExpiryException(RclHolder& holder);

// True when the rectangles are equal, or their intersection is larger than
// `fraction` of the area of either.
bool isRectOverlapping(const TRect& a, const TRect& b, double fraction);

}  // namespace rclhelp
