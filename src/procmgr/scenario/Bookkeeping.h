// Bookkeeping of the per-frame pipeline: the result type lists it answers
// with, the produced types and input digests it records, and small
// adjustments of its holders and requests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "procmgr/ProcessParams.h"
#include "results/rcl_holder.h"
#include "results/records/document_position_records.h"

struct ResultTypeLists {
  std::vector<uint32_t> fullOutput;
  std::vector<uint32_t> frameOutput;
  std::vector<uint32_t> encryptedFinished;
  std::vector<uint32_t> encryptedFrame;
  std::vector<uint32_t> onRequest;
};

ResultTypeLists makeResultTypeLists();
// One entry per container of a produced result type (3, 5, 9, 17, 20, 104),
// in holder order. The pipeline does not call it yet: it keeps no record of
// its requests for this list to go into, so it stays here for that record.
Json::Value listProducedResultTypes(common::container::RclHolder& holder);
// Base64 of the SHA-512 of the first chip session's bytes; empty without one.
std::string hashRfidSession(common::container::RclHolder& holder);
// Appends the digests of the input images to an empty "inputHash" array:
// file images, else the document pages of the images result, else the
// raw images' bits.
void appendInputHashes(common::container::RclHolder& holder, Json::Value& inputHash);
// Moves full infrared raw images (light 24) to pages and list indices from
// 1000 on, when the holder has one.
void shiftInfraredPages(common::container::RclHolder& holder);
// Vertical coordinates of the document positions measured from the other
// edge, for clients whose vertical axis runs the other way.
void flipDocumentPositionsY(common::container::RclHolder& holder, int32_t width, int32_t height,
                            const ProcessParams& params);
// True when B matches A better after turning B by two corners.
bool isHalfTurned(const std::vector<POINT>& a, const std::vector<POINT>& b);
// Drops "boundsParam"."checkVariants" from the request (an absent
// "boundsParam" is added as null). Uncalled for the same reason as
// listProducedResultTypes: it belongs to the request record.
void removeBoundsCheckVariants(Json::Value& request);
