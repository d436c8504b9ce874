// The teaching of key-point patterns runs in the key-point manager, which
// comes in a later library than the engine. That library registers the
// operations below; the engine's teaching and update commands call them for
// its own manager. Without a registration every operation answers "not
// available" (1) and the commands that need one fail with it.
#pragma once

#include <cstdint>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "authenticity/patterns/PatternStore.h"

struct TResultContainerList;

namespace patterns {

class CPatterns;

class KeyPointTeaching {
 public:
  virtual ~KeyPointTeaching() = default;

  // The first sample of one pattern (the bind etalon): `layerShift` is the
  // pattern's bind-layer shift, `bindingLights` the mark that takes only
  // patterns of the UV and extended lights, `pageImage` the kept page of the
  // pattern's light (may be empty). The description is completed in place.
  virtual int32_t teachPattern(CPatterns& engine, const TResultContainerList* input, Json::Value& desc,
                               cv::Point layerShift, bool bindingLights, const cv::Mat& pageImage) = 0;
  // A further sample of the taught pattern `id`.
  virtual int32_t addPatternSample(CPatterns& engine, int32_t id, const TResultContainerList* input,
                                   cv::Point layerShift) = 0;
  // The statistics of the pattern `id` into its taught description, packed
  // into `pack` (the description record and, for other lights, the etalon
  // images). 0, or non-zero when the statistics failed.
  virtual int32_t teachAndPack(CPatterns& engine, int32_t id, PatternStore& pack) = 0;

  // The manager's pattern maps, for the rebuild after a store was loaded.
  virtual bool hasDescription(CPatterns& engine, int32_t id) = 0;
  virtual void setDescription(CPatterns& engine, int32_t id, const Json::Value& desc) = 0;
  virtual bool hasEtalonAndPreview(CPatterns& engine, int32_t id) = 0;
  virtual void setEtalonImage(CPatterns& engine, int32_t id, const cv::Mat& image) = 0;
  virtual void setPreviewEtalon(CPatterns& engine, int32_t id, const cv::Mat& image) = 0;
  virtual void setTeachPageImage(CPatterns& engine, int32_t id, const cv::Mat& image) = 0;

  // The update run: the manager's containers emptied and the engine's bind
  // result handed to it; then the check of the page in update-teach mode,
  // which refines the taught descriptions. Its result code.
  virtual void resetForUpdate(CPatterns& engine) = 0;
  virtual int32_t updatePatterns(CPatterns& engine, const TResultContainerList* input) = 0;
  // The manager's description of `id` into `out`; false when it has none.
  virtual bool description(CPatterns& engine, int32_t id, Json::Value& out) = 0;

  // The unique-pattern driver over the description (teach mode with
  // `teach`); its result.
  virtual int32_t runUniquePatterns(CPatterns& engine, const TResultContainerList* input, bool teach) = 0;

  // The default description of a new key-point pattern over the area
  // (millimetres), as the mode-2 teaching creates pattern 0.
  virtual void defaultPattern(const cv::Rect& area, Json::Value& desc) = 0;

  // The manager's sample statistics: the sample numbers its taught patterns
  // find representative, member and outlier samples, appended to the three
  // lists in that order (each sorted, without repeats).
  virtual void sampleGroups(CPatterns& engine, std::vector<int32_t>& representatives,
                            std::vector<int32_t>& members, std::vector<int32_t>& outliers) = 0;

};

// Registers the operations (null withdraws them); they must outlive every
// engine that uses them.
void SetKeyPointTeaching(KeyPointTeaching* teaching);
KeyPointTeaching* GetKeyPointTeaching();

// A pattern taught by the key-point manager: "mode" 2 or 10.
bool IsKeyPointPattern(const Json::Value& desc);

}  // namespace patterns
