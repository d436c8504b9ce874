// The engine's key-point teaching carried out by the key-point manager of
// its identification stage.
#include <string>
#include <vector>
#include <utility>

#include "authenticity/keypoints/KeyPointsManager.h"
#include "authenticity/keypoints/KeyPointsShift.h"
#include "authenticity/keypoints/TeachEntry.h"
#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/PatternTeaching.h"
#include "authenticity/patterns/elements/Identification.h"
#include "authenticity/patterns/elements/PatternTeaching.h"
#include "common/log/function_scope.h"
#include "results/records/bind_records.h"

namespace patterns {
namespace {

using keypoints::CKeyPointsManager;

// The bind layers as the key-point manager reads them: per layer its own
// shift (the binding's answer for the layer, which every other reader of the
// bind result moves by) with the probability of its first position.
std::vector<std::vector<cv::Point3f>> LayersOf(const TBindResult* bind) {
  // The index of a layer is kept: a layer without a position leaves an empty entry, so three
  // layers with the second unplaced give sizes 1, 0 and 1.
  std::vector<std::vector<cv::Point3f>> layers;
  if (bind == nullptr || bind->pArrayResults == nullptr || bind->nLayers <= 0) return layers;
  layers.resize(static_cast<size_t>(bind->nLayers));
  for (int32_t i = 0; i < bind->nLayers; ++i) {
    const TBindLayer& layer = bind->pArrayResults[i];
    if (layer.position == nullptr || layer.countPosition <= 0) continue;
    layers[static_cast<size_t>(i)].emplace_back(static_cast<float>(layer.shiftX), static_cast<float>(layer.shiftY),
                                                layer.position[0].probability);
  }
  return layers;
}

// Holds no state of its own: the manager is looked up from the engine in each call that needs it.
// Without one, those returning a code answer kPatternsUnsupported, the queries answer false and
// the setters do nothing.
class ManagerTeaching final : public KeyPointTeaching {
 public:
  int32_t teachPattern(CPatterns& engine, const TResultContainerList* input, Json::Value& desc, cv::Point layerShift,
                       bool bindingLights, const cv::Mat& pageImage) override {
    CKeyPointsManager* m = PatternKeyPointsManager(engine);
    if (m == nullptr) return kPatternsUnsupported;
    // The manager's teachPattern takes only the input and the description, so the shift and the
    // light choice must be in its members beforehand.
    m->m_layerShift = layerShift;
    m->m_bindingLights = bindingLights;
    const Json::Value* id = desc.isObject() ? desc.find("id", "id" + 2) : nullptr;
    // The page image is filed under the pattern's number, so with a description lacking an integer
    // id it is not stored and teaching goes on without it.
    if (!pageImage.empty() && id != nullptr && id->isInt()) m->setTeachPageImage(id->asInt(), pageImage);
    return m->teachPattern(input, desc);
  }

  int32_t addPatternSample(CPatterns& engine, int32_t id, const TResultContainerList* input,
                           cv::Point layerShift) override {
    CKeyPointsManager* m = PatternKeyPointsManager(engine);
    if (m == nullptr) return kPatternsUnsupported;
    m->m_layerShift = layerShift;
    return m->addPatternSample(id, input);
  }

  // Works in a fixed order: ink statistics, then the taught description, then packing. The
  // manager's members carry each result to the next step, and pack is not touched when
  // getStatResults fails.
  int32_t teachAndPack(CPatterns& engine, int32_t id, PatternStore& pack) override {
    CKeyPointsManager* m = PatternKeyPointsManager(engine);
    if (m == nullptr) return kPatternsUnsupported;
    // The description is emptied first, so nothing of a previously taught pattern remains in it.
    m->m_taughtDescription = Json::Value();
    m->m_currentPatternId = id;
    int32_t r = 0;
    int32_t light = 0;
    {
      common::log::function_scope fs("Patterns: CKeyPointsManager");
      // The ink statistics of optically variable patterns join the taught
      // description through the manager's ink results.
      fs.log("teach::teach OVI start");
      Json::Value ink(Json::objectValue);
      m->m_patternsOVI.teachStatistics(id, ink);
      fs.log("teach::teach OVI stop");
      // getStatResults gets no ink argument, so the results must be in the manager before it runs.
      m->m_oviResults = ink;
      r = keypoints::teach::getStatResults(*m, id, m->m_taughtDescription, light);
    }
    // getStatResults has the whole manager at hand, so the id is set again for packDescription,
    // which is not given it as an argument.
    m->m_currentPatternId = id;
    if (r != 0) return r;
    m->m_currentLight = static_cast<uint32_t>(light);
    return m->packDescription(pack);
  }

  bool hasDescription(CPatterns& engine, int32_t id) override {
    // Descriptions are keyed by the id as decimal text, so 12 is found under "12". isObject comes
    // first because isMember is not meant for other kinds of value, such as arrays.
    CKeyPointsManager* m = PatternKeyPointsManager(engine);
    return m != nullptr && m->m_patternParams.isObject() && m->m_patternParams.isMember(std::to_string(id));
  }
  void setDescription(CPatterns& engine, int32_t id, const Json::Value& desc) override {
    if (CKeyPointsManager* m = PatternKeyPointsManager(engine)) m->m_patternParams[std::to_string(id)] = desc;
  }
  bool hasEtalonAndPreview(CPatterns& engine, int32_t id) override {
    CKeyPointsManager* m = PatternKeyPointsManager(engine);
    return m != nullptr && m->m_templates.count(id) != 0 && m->m_previewEtalons.count(id) != 0;
  }
  void setEtalonImage(CPatterns& engine, int32_t id, const cv::Mat& image) override {
    if (CKeyPointsManager* m = PatternKeyPointsManager(engine)) m->setEtalonImage(id, image);
  }
  void setPreviewEtalon(CPatterns& engine, int32_t id, const cv::Mat& image) override {
    if (CKeyPointsManager* m = PatternKeyPointsManager(engine)) m->setPreviewEtalon(id, image);
  }
  void setTeachPageImage(CPatterns& engine, int32_t id, const cv::Mat& image) override {
    if (CKeyPointsManager* m = PatternKeyPointsManager(engine)) m->setTeachPageImage(id, image);
  }

  void resetForUpdate(CPatterns& engine) override {
    CKeyPointsManager* m = PatternKeyPointsManager(engine);
    if (m == nullptr) return;
    // reset comes first, so that the layers stored after it cannot be lost to it.
    m->reset();
    m->m_bindLayers = LayersOf(engine.bindResult.get());
  }

  int32_t updatePatterns(CPatterns& engine, const TResultContainerList* input) override {
    CKeyPointsManager* m = PatternKeyPointsManager(engine);
    if (m == nullptr) return kPatternsUnsupported;
    // The layers are read anew, as the engine's bind result may differ from the one seen by
    // resetForUpdate. The update flag is set for this check and cleared after it, so a later check
    // does not inherit it. The found elements are not handed on, only the code.
    m->m_bindLayers = LayersOf(engine.bindResult.get());
    m->m_updateTeach = true;
    std::vector<TAuthenticityImageElement*> found;
    const int32_t a = m->checkPatterns(input, found);
    m->m_updateTeach = false;
    return a;
  }

  bool description(CPatterns& engine, int32_t id, Json::Value& out) override {
    CKeyPointsManager* m = PatternKeyPointsManager(engine);
    const std::string key = std::to_string(id);
    if (m == nullptr || !m->m_patternParams.isObject() || !m->m_patternParams.isMember(key)) return false;
    // The const view selects the operator that only reads, while the other one would insert a
    // missing key. out is left alone when the answer is false.
    out = std::as_const(m->m_patternParams)[key];
    return true;
  }

  int32_t runUniquePatterns(CPatterns& engine, const TResultContainerList* input, bool teach) override {
    // This goes to the engine itself, so it does not look for the manager first.
    return engine.checkUniquePatterns(input, teach);
  }

  void defaultPattern(const cv::Rect& area, Json::Value& desc) override {
    keypoints::makeDefaultKeyPointElement(area, desc);
  }

  void sampleGroups(CPatterns& engine, std::vector<int32_t>& representatives, std::vector<int32_t>& members,
                    std::vector<int32_t>& outliers) override {
    CKeyPointsManager* m = PatternKeyPointsManager(engine);
    if (m == nullptr) return;
    // Its answer is not the engine's: a pattern without a resolution ends
    // the statistics (-1), and the groups of the patterns before it count.
    keypoints::teach::getSampleGroups(*m, representatives, members, outliers);
  }
};

// One object can serve several engines because it has no state. It has static lifetime, so the
// pointer registered below stays valid while the program runs.
ManagerTeaching g_managerTeaching;

}  // namespace

void RegisterPatternTeaching() { SetKeyPointTeaching(&g_managerTeaching); }

}  // namespace patterns
