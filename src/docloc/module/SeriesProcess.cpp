#include "docloc/module/SeriesProcess.h"

#include <algorithm>
#include <cstring>

#include <json/value.h>
#include <json/writer.h>

#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "docloc/classic/PositionRefinement.h"
#include "docloc/module/Bounds.h"
#include "docloc/pipeline/FaceMetadata.h"
#include "procmgr/container_helpers.h"

namespace docloc {

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kDocumentPosition = 85;

const Json::Value& member(const Json::Value& v, const char* key) {
  return v.isObject() && v.isMember(key) ? v[key] : Json::Value::nullSingleton();
}

}  // namespace

int32_t ProcessCommand::processSeries(Bounds& module, const TResultContainerList* input, const char* json,
                                      TResultContainerList** output, char** outputText) {
  Json::Value request;
  if (json == nullptr || parseJsonBuffer(json, std::strlen(json), request) != 0 || !request.isObject())
    request = Json::Value(Json::objectValue);
  Json::Value settings = member(request, "boundsParam");
  if (!settings.isObject()) settings = Json::Value(Json::objectValue);
  int32_t width = 0, height = 0;
  uint32_t listIndex = 0;
  bool haveList = false;
  for (uint32_t i = 0; input && input->List && i < input->Count; ++i) {
    const TResultContainer& c = input->List[i];
    if (c.result_type != kRawImage || c.buffer == nullptr) continue;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c.buffer);
    if (!haveList) {
      listIndex = c.list_idx;
      haveList = true;
    }
    if (raw->bmi == nullptr || raw->bmi->bmiHeader.biWidth == 0 || raw->bmi->bmiHeader.biHeight == 0) continue;
    width = raw->bmi->bmiHeader.biWidth;
    height = std::abs(raw->bmi->bmiHeader.biHeight);
    break;
  }
  readFaceMetadata(request, settings, width, height);
  if (!settings.isMember("processMode")) settings["processMode"] = "BoundsMode_NoDPI_Perspective_Mobile";
  request["boundsParam"] = settings;

  common::log::function_scope fs_("ProcessCommand::processSeries");
  int32_t result = kBoundsSeriesIncomplete;
  if (module.resetPending) module.reset();
  const Json::Value& count = member(settings, "processImageCountMax");
  const int32_t n = count.isNumeric() ? count.asInt() : 1;
  const int32_t before = module.seriesCount;
  const Json::Value& processParam = member(request, "processParam");
  const bool byNetwork = module.pagesDetector().ready &&
                         (!member(processParam, "detectByNN").isBool() || member(processParam, "detectByNN").asBool());
  common::container::RclHolder in, frame;
  in.addReferencesFromList(input);
  int32_t r = 0;
  if (byNetwork) {
    const Json::Value& d = member(processParam, "distFromBorderMax");
    r = module.detectDocumentByNN(in, request, frame, d.isNumeric() ? d.asFloat() : 0.01f, false);
  } else {
    r = module.detectDocument(in, request, frame);
  }
  std::vector<const TBoundsResult*> positions;
  for (uint32_t i = 0; i < frame.list().Count; ++i)
    if (frame.list().List[i].result_type == kDocumentPosition && frame.list().List[i].buffer != nullptr)
      positions.push_back(reinterpret_cast<const TBoundsResult*>(frame.list().List[i].buffer));
  common::container::RclHolder& series = module.seriesHolder();
  int32_t l = 0;
  const Json::Value& areaMin = member(processParam, "documentAreaMin");
  bool cleared = false;
  if (areaMin.isNumeric()) {
    int32_t smallest = 100;
    for (const TBoundsResult* p : positions) smallest = std::min<int32_t>(smallest, p->ObjArea);
    if (areaMin.asFloat() * 100.0f > static_cast<float>(smallest)) {
      series.clear();
      module.seriesCount = 0;
      cleared = true;
    }
  }
  if (!cleared) {
    if (r != 0 || frame.list().Count == 0) {
      series.clear();
      module.seriesCount = 0;
    } else if (series.list().Count == 0) {
      series.addCopiesFromList(&frame.list());
      l = ++module.seriesCount;
    } else {
      const bool changed = isSeriesPositionChanged(&frame.list(), &series.list(), before < n ? 0.1f : 0.2f);
      module.seriesCount = changed ? 0 : module.seriesCount + 1;
      series.clear();
      for (uint32_t i = 0; i < frame.list().Count; ++i)
        if (frame.list().List[i].result_type == kDocumentPosition) series.addCopy(frame.list().List[i]);
      l = module.seriesCount;
    }
  }
  fs_.log("series count {} of {}", l, n);
  module.lastSeriesCount = l;
  if (l >= n || module.resultFound) {
    if (outputText != nullptr) {
      Json::Value answer(Json::objectValue);
      answer["Result"] = true;
      Json::StreamWriterBuilder writer;
      writer["indentation"] = "";
      module.seriesText() = Json::writeString(writer, answer);
      *outputText = module.seriesText().data();
      result = 0;
    }
    // A completed series answers 0 also to a caller that asks for the
    // positions only: the result tells a finished series from one that is
    // not, whichever output the caller takes.
    if (output != nullptr) {
      assignListIndexes(series, 0, listIndex);
      *output = &series.list();
      result = 0;
    }
  }
  return result;
}

}  // namespace docloc
