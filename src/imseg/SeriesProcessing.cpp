// Series processing: the fields of one page read frame after frame, each
// field decided once enough frames agree or one frame is sure enough, the
// series finished when no field is left to wait for.
#include <algorithm>
#include <cstring>

#include "common/log/function_scope.h"
#include "imseg/BankCardLuhn.h"
#include "imseg/DocInfo.h"
#include "imseg/FieldProcessing.h"
#include "imseg/ImSegStatic.h"
#include "imseg/SampleExport.h"
#include "procmgr/json_utils.h"
#include "results/rcl_holder.h"
#include "results/result_container.h"

namespace {

namespace lg = common::log;

constexpr uint32_t kVisualOcrExtended = 17;
constexpr uint32_t kFieldsSplitInfo = 52;
// Returned by processSeries while at least one field is still waited for; the results gathered so
// far are handed out all the same.
constexpr int32_t kNotFinished = -3326;
constexpr int32_t kNoDescription = -3001;

using FieldPtr = std::shared_ptr<TDocVisualExtendedField>;

// The deleter calls Clear before delete, so what the copy holds is released with its last shared
// pointer.
FieldPtr copyField(const TDocVisualExtendedField& source) {
  FieldPtr copy(new TDocVisualExtendedField{}, [](TDocVisualExtendedField* p) {
    p->Clear();
    delete p;
  });
  copy->CopyFrom(&source);
  return copy;
}

std::string valueText(const TDocVisualExtendedField& f) {
  return f.Buf_Text == nullptr ? std::string() : std::string(f.Buf_Text);
}

bool hasValue(const TDocVisualExtendedField& f) { return f.Buf_Text != nullptr && f.Buf_Length > 0; }

// Tells whether the field has text and a mask of its own; "{STRINGS_DEF}" counts as no mask. The
// text is not compared with the mask here.
bool matchesMask(const TDocVisualExtendedField& f) {
  return f.FieldMask != nullptr && std::strcmp(f.FieldMask, "{STRINGS_DEF}") != 0 && hasValue(f);
}

// Only the first candidate of each symbol counts, so first candidates at 97, 99 and 88 give 88.
// Symbols without candidates are passed over, and a field with none to judge gives 100.
int32_t minimumProbability(const TDocVisualExtendedField& f) {
  int32_t least = 100;
  for (int32_t l = 0; l < f.StringsCount && f.StringsResult != nullptr; ++l)
    for (uint32_t s = 0; s < f.StringsResult[l].SymbolsCount; ++s) {
      const TSymbolResult& r = f.StringsResult[l].StringResult[s];
      if (r.CandidatesCount == 0) continue;
      least = std::min<int32_t>(least, static_cast<int32_t>(r.ListOfCandidates[0].SymbolProbability));
    }
  return least;
}

bool hasSymbols(const TDocVisualExtendedField& f) {
  for (int32_t l = 0; l < f.StringsCount && f.StringsResult != nullptr; ++l)
    if (f.StringsResult[l].SymbolsCount != 0) return true;
  return false;
}

// Uses the same first candidates as minimumProbability, but gives 0 when there are none.
double meanProbability(const TDocVisualExtendedField& f) {
  double sum = 0.0;
  size_t count = 0;
  for (int32_t l = 0; l < f.StringsCount && f.StringsResult != nullptr; ++l)
    for (uint32_t s = 0; s < f.StringsResult[l].SymbolsCount; ++s) {
      const TSymbolResult& r = f.StringsResult[l].StringResult[s];
      if (r.CandidatesCount == 0) continue;
      sum += r.ListOfCandidates[0].SymbolProbability;
      ++count;
    }
  return count == 0 ? 0.0 : sum / static_cast<double>(count);
}

void appendCopy(TDocVisualExtendedInfo& list, const TDocVisualExtendedField& field) {
  TDocVisualExtendedField* slot = list.AddField();
  if (slot != nullptr) slot->CopyFrom(&field);
}

// A missing key or a value of another type gives the fallback; the object test comes first because
// a key may not be looked up in every kind of JSON value.
int32_t intSetting(const Json::Value& s, const char* key, int32_t fallback) {
  return s.isObject() && s[key].isInt() ? s[key].asInt() : fallback;
}

// Row and column 0 stand for empty prefixes, so either text may be empty. The matched characters
// keep their order but need not be adjacent: "1234" and "1924" share "1", "2", "4" and give 3.
template <typename Text>
size_t lcsLength(const Text& a, const Text& b) {
  std::vector<std::vector<size_t>> table(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  size_t best = 0;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      if (a[i - 1] == b[j - 1]) {
        table[i][j] = table[i - 1][j - 1] + 1;
        best = std::max(best, table[i][j]);
      } else {
        table[i][j] = std::max(table[i - 1][j], table[i][j - 1]);
      }
    }
  return best;
}

}  // namespace

namespace imseg {

size_t longestCommonSubsequence(const std::u16string& a, const std::u16string& b) { return lcsLength(a, b); }
size_t longestCommonSubsequence(const std::string& a, const std::string& b) { return lcsLength(a, b); }

// Ready when one frame is sure enough or enough frames read the same text.
bool seriesConfirms(const SeriesState& s, const TDocVisualExtendedField& field, const std::vector<FieldPtr>& variants) {
  if (s.confirmByMask && !matchesMask(field)) return false;
  // One frame is enough only when bit 0x80 of Validity is clear and the weakest symbol reaches the
  // threshold. With the bit set, the field has to be confirmed by repeated text.
  if ((field.Validity & 0x80) == 0 && minimumProbability(field) >= s.probabilityThreshold) return true;
  // This frame is not among the variants yet, so it counts as the first reading.
  int32_t count = 1;
  const std::string text = valueText(field);
  for (const FieldPtr& v : variants)
    if (hasValue(*v) && valueText(*v) == text) ++count;
  // Text without a mask of its own needs more agreement. With the defaults, a masked field is
  // ready with one equal earlier variant (2 readings), an unmasked one with three (4 readings).
  const bool unconfirmed = hasValue(field) && !matchesMask(field);
  return count >= (unconfirmed ? s.unconfirmedCount : s.confirmCount);
}

bool seriesCardNumber(const std::vector<FieldPtr>& variants, TDocVisualExtendedField& field) {
  // Only the list is copied: its pointers still share the stored variants, while the current field
  // joins as a separate copy. When the check finds nothing, the field is left as it was and the
  // caller keeps it as another variant.
  std::vector<FieldPtr> candidates = variants;
  candidates.push_back(copyField(field));
  const FieldPtr checked = ImSegDNN::bankcard::Luhn(candidates, ImSegDNN::bankcard::kSeries);
  if (!checked) return false;
  // The check writes the agreed digits into the variant it returns, most
  // often the copy of this frame's field: the field takes them from it.
  field.CopyFrom(checked.get());
  return true;
}

// The candidate of the first pair sharing the longest common subsequence
// that has the larger minimum probability (the later one on a tie); null
// when no pair shares a character.
const TDocVisualExtendedField* bestAgreeingVariant(const std::vector<const TDocVisualExtendedField*>& candidates) {
  size_t best = 0;
  const TDocVisualExtendedField* chosen = nullptr;
  for (size_t i = 0; i < candidates.size(); ++i)
    for (size_t j = i + 1; j < candidates.size(); ++j) {
      const size_t length = longestCommonSubsequence(valueText(*candidates[i]), valueText(*candidates[j]));
      // Starting from 0 with a strict comparison ignores pairs that share nothing and keeps the
      // first of equally long pairs. For "AB12", "AB1", "AB12" the pair lengths are 3, 4 and 3, so
      // the choice is between the first and the last.
      if (length <= best) continue;
      best = length;
      chosen = minimumProbability(*candidates[i]) > minimumProbability(*candidates[j]) ? candidates[i] : candidates[j];
    }
  return chosen;
}

// 0 accepted, 1 rejected, 2 restart the series.
int32_t seriesControlCheck(SeriesState& s, const TDocVisualExtendedInfo& results, bool firstFrame) {
  if (firstFrame) s.controlText.clear();
  const TDocVisualExtendedField* control = nullptr;
  for (uint32_t i = 0; i < results.nFields; ++i)
    if (static_cast<int32_t>(results.pArrayFields[i].FieldType) == s.controlKey) {
      control = &results.pArrayFields[i];
      break;
    }
  // A frame without the control field cannot be tied to the series, so it is rejected.
  if (control == nullptr) return 1;
  const int32_t probability = minimumProbability(*control);
  if (s.controlText.empty()) {
    // A reading below 90 is too weak to become the reference: the frame is accepted and a later
    // one may set the text.
    if (hasSymbols(*control) && probability < 90) return 0;
    s.controlText = valueText(*control);
    s.controlProbability = probability;
    return 0;
  }
  if (valueText(*control) == s.controlText) return 0;
  // A different text counts only if it is surer than the reference. Against a reference at 95,
  // another text at 97 replaces it and restarts the series, while one at 92 just rejects the
  // frame.
  if (probability > s.controlProbability) {
    s.controlText = valueText(*control);
    s.controlProbability = probability;
    return 2;
  }
  return 1;
}

// Both FieldType and Reserved3 must agree, so fields of one type with different Reserved3 values
// can each become ready.
bool readyListHolds(const TDocVisualExtendedInfo& ready, const TDocVisualExtendedField& field) {
  for (uint32_t r = 0; r < ready.nFields; ++r)
    if (ready.pArrayFields[r].FieldType == field.FieldType && ready.pArrayFields[r].Reserved3 == field.Reserved3)
      return true;
  return false;
}

// A key missing from the settings returns to its default, even if an earlier frame had set it. The
// necessary types are only added to here; reset() empties them.
void readSeriesSettings(SeriesState& s, const Json::Value& settings, const std::vector<int32_t>& fieldTypesFilter) {
  s.controlKey = intSetting(settings, "fieldTypeForControlSeries", -1);
  s.minTextLength = intSetting(settings, "minTextLenForResult", 0);
  s.confirmCount = intSetting(settings, "confirmResultCount", 2);
  s.unconfirmedCount = intSetting(settings, "unconfirmedResultCount", 4);
  s.probabilityThreshold = intSetting(settings, "minProbThresholdDnn", 94);
  s.maxNonEmpty = intSetting(settings, "maxNonEmptyResultCount", 0);
  s.confirmByMask = settings.isObject() && settings["confirmByMask"].isBool() && settings["confirmByMask"].asBool();
  if (settings.isObject() && settings["necessaryFieldType"].isArray())
    for (const Json::Value& v : settings["necessaryFieldType"]) {
      if (!v.isInt()) continue;
      const int32_t type = v.asInt();
      // A necessary type is never given up for being missed, so one that a non-empty filter leaves
      // out is not taken. An empty filter admits every type.
      if (fieldTypesFilter.empty() ||
          std::find(fieldTypesFilter.begin(), fieldTypesFilter.end(), type) != fieldTypesFilter.end())
        s.necessaryTypes.insert(type);
    }
}

}  // namespace imseg

SeriesState::SeriesState() : output(std::make_unique<common::container::RclHolder>()) {}

SeriesState::~SeriesState() {
  outputList.Clear();
  readyList.Clear();
}

// The defaults repeat the fallbacks in readSeriesSettings, so both places must change together.
// Emptying the waiting map makes the next frame count as a first one, and clearing the finished
// flag lets processSeries read again.
void SeriesState::reset() {
  controlKey = -1;
  minTextLength = 0;
  confirmCount = 2;
  unconfirmedCount = 4;
  probabilityThreshold = 94;
  maxNonEmpty = 0;
  confirmByMask = false;
  necessaryTypes.clear();
  keyMap.clear();
  keyList.clear();
  waiting.clear();
  missCounters.clear();
  emptyCounters.clear();
  variants.clear();
  output->clear();
  outputList.Clear();
  readyList.Clear();
  documentId = 0;
  finished = 0;
}

int32_t ImSeg::processSeries(const TResultContainerList* input, const char* parameters,
                             common::container::RclHolder** resultsOut, const char** json) {
  lg::function_scope scope("ImSeg::processSeries", lg::level::Info);
  SeriesState& s = series;
  seriesStarted = true;
  s.output->clear();
  if (json != nullptr) {
    jsonText = "{\"Result\":false}";
    *json = jsonText.c_str();
  }
  // A finished series reads no further frame until reset() clears the flag; resultsOut is not
  // written on this path.
  if (s.finished) {
    scope.log("is already finished!");
    return 0;
  }
  common::container::RclHolder page(input);
  uint32_t pageIndex = 0;
  {
    std::vector<uint32_t> pages = common::container::getPageIndicesOfList(page.list());
    if (!pages.empty()) pageIndex = *std::min_element(pages.begin(), pages.end());
  }
  ImSegStatic& engine = *ImSegStatic::instance();
  const std::string parameterText = parameters == nullptr ? std::string() : std::string(parameters);
  imseg::description::DocInfoHolder info;
  // The document found for the previous frame is passed in, or 0 after a reset. Without a
  // description the whole series is given up, not just this frame.
  if (imseg::description::getDocInfo(page, parameterText, info, s.documentId, engine.filters,
                                     engine.checkRequiredTextFields != 0) != 0 ||
      info.description == nullptr) {
    s.reset();
    return kNoDescription;
  }
  s.documentId = info.documentId;
  CDocInfo& description = *info.description;
  for (int32_t i = 0; i < description.m_nFields; ++i) description.m_pFields[i].m_Font.m_layer = 0;
  // The unsigned subtraction tests two neighbouring ids at once: 643060834 gives 0 and 643060835
  // gives 1, while a smaller id wraps round to a huge number and fails.
  const bool bankCard = static_cast<uint32_t>(info.documentId) - 643060834u < 2u;
  // From the second frame on, only the fields still waited for keep status 1. On the first frame
  // the map is empty and the statuses stay as the description has them.
  if (!s.waiting.empty()) {
    for (int32_t i = 0; i < description.m_nFields; ++i) description.m_pFields[i].status = 0;
    for (const auto& [key, index] : s.waiting)
      if (index >= 0 && index < description.m_nFields) description.m_pFields[index].status = 1;
    // The first field of a card description, if of type 50, stays switched on even when it is no
    // longer waited for.
    if (bankCard && description.m_nFields > 0 && description.m_pFields[0].wFieldType == 50)
      description.m_pFields[0].status = 1;
  }
  const Json::Value request = rclhelp::jsonFromCString(parameters);
  // Without this block, the settings already in the state stay in force.
  if (request.isObject() && request["imSegParam"].isObject() && request["imSegParam"]["seriesProcess"].isObject()) {
    seriesSettings = request["imSegParam"]["seriesProcess"];
    imseg::readSeriesSettings(s, seriesSettings, engine.filters.fieldTypesFilter);
  }

  std::string pageJson;
  const int32_t body = processPage(request, info, page, json != nullptr ? &pageJson : nullptr);
  scope.log("processList hr = {}", body);
  if (body != 0) scope.log(lg::level::Warning, "the frame's page stopped early: {}", body);

  // The map can be empty here only at the start of a series, because the frame that empties it
  // also sets the finished flag. It is filled after the page has been processed and from then on
  // only shrinks.
  const bool firstFrame = s.waiting.empty();
  if (firstFrame) {
    s.waiting = s.keyMap;
    s.missCounters.clear();
    s.emptyCounters.clear();
  }
  bool rejected = false;
  if (s.controlKey != -1) {
    const int32_t control = imseg::seriesControlCheck(s, results, firstFrame);
    if (control == 2) {
      // The control field's reference lives in the series state, not
      // process-wide, so that the series of two pages never share it; it
      // survives the restart it asked for.
      const std::string text = s.controlText;
      const int32_t probability = s.controlProbability;
      s.reset();
      s.controlText = text;
      s.controlProbability = probability;
      return 0;
    }
    rejected = control == 1;
  }

  // A rejected, failed or fieldless frame changes no counter and adds no variant, so it does not
  // bring a field closer to being given up. The output below is still rebuilt from earlier frames.
  if (!rejected && body == 0 && results.nFields != 0) {
    for (const auto& [key, index] : s.waiting) {
      bool hit = false;
      for (uint32_t i = 0; i < results.nFields; ++i)
        if (results.pArrayFields[i].FieldType == key) hit = true;
      if (hit) {
        // missCounters holds misses in a row, since a hit sets it back to 0, while emptyCounters
        // keeps the total. For a necessary type the first stays at 0, which keeps the field
        // waiting until it is ready.
        s.missCounters[key] = 0;
      } else {
        ++s.emptyCounters[key];
        if (s.necessaryTypes.count(static_cast<int32_t>(key & 0xffff)) != 0)
          s.missCounters[key] = 0;
        else
          ++s.missCounters[key];
      }
    }
    for (uint32_t i = 0; i < results.nFields; ++i) {
      TDocVisualExtendedField& field = results.pArrayFields[i];
      const uint32_t key = field.FieldType;
      if (imseg::readyListHolds(s.readyList, field)) continue;
      // A text that is too short, or any field with the default mask, is ignored when a minimum
      // length is set. It was already counted as a hit above, so the field goes on waiting.
      if (s.minTextLength != 0 &&
          (field.Buf_Length < s.minTextLength || (field.FieldMask && std::strcmp(field.FieldMask, "{STRINGS_DEF}") == 0)))
        continue;
      bool perforated = false;
      for (int32_t d = 0; d < description.m_nFields; ++d) {
        const TDocFieldDesc& desc = description.m_pFields[d];
        // A field whose description has a non-zero font type is ready at its first reading,
        // without confirmation. The type alone is not enough to find that description: docID must
        // also equal the field's Reserved2.
        if (desc.m_type == key && static_cast<uint32_t>(desc.docID) == field.Reserved2 && desc.m_Font.m_Type != 0)
          perforated = true;
      }
      std::vector<FieldPtr>& variants = s.variants[key];
      bool ready = false;
      // For type 493 the card number check alone decides; neither probability nor repeated text
      // makes it ready.
      if ((key & 0xffff) == 493) {
        ready = imseg::seriesCardNumber(variants, field);
      } else {
        ready = perforated || imseg::seriesConfirms(s, field, variants);
      }
      if (!ready) {
        // The limit counts this frame as well: with a limit of 5 and four stored variants, the
        // fifth reading forces a decision. A limit of 0 lets variants gather without end.
        if (s.maxNonEmpty == 0 || static_cast<size_t>(s.maxNonEmpty) != variants.size() + 1) {
          variants.push_back(copyField(field));
          scope.log("fields variants ({})({}): {}", key & 0xffff, key >> 16, variants.size());
          continue;
        }
        std::vector<const TDocVisualExtendedField*> candidates;
        for (const FieldPtr& v : variants) candidates.push_back(v.get());
        candidates.push_back(&field);
        // With no agreeing pair, the current reading stands as it is. The chosen pointer may
        // belong to a stored variant, so it is copied before the variants are erased below.
        const TDocVisualExtendedField* best = imseg::bestAgreeingVariant(candidates);
        if (best != nullptr && best != &field) field.CopyFrom(best);
      }
      if (bankCard) {
        // The values of a card's fields are card data: they are not logged.
        scope.log("READY field variants({})({}) : {}", key & 0xffff, key >> 16, variants.size());
        scope.log("empty variants counts = {}", s.emptyCounters[key]);
      }
      // Cleared only now because seriesConfirms has to see the bit first.
      if (!engine.updateOCRValidityByGlare) field.Validity &= ~0x80;
      appendCopy(s.readyList, field);
      // This ends the life of the vector that the local reference names, so it has to be the last
      // use of it.
      s.variants.erase(key);
    }
    scope.log("ready fields number: {}", s.readyList.nFields);
  }

  std::map<uint32_t, int32_t> kept;
  std::string notReady;
  for (const auto& [key, index] : s.waiting) {
    const int32_t limit = s.documentId == 643060834 ? 5 : 2;
    bool isReady = false;
    for (uint32_t r = 0; r < s.readyList.nFields; ++r)
      if (s.readyList.pArrayFields[r].FieldType == key) isReady = true;
    // With the usual limit of 2, a field is given up at its second miss in a row; document
    // 643060834 allows five. The control field is kept even when ready, so that its description
    // stays switched on and the next frame can be compared with it.
    if (s.missCounters[key] < limit && (!isReady || static_cast<int32_t>(key) == s.controlKey)) {
      kept[key] = index;
      notReady += std::to_string(key & 0xffff) + ", ";
    }
  }
  s.waiting = kept;
  scope.log("Not ready fields ({}): {}", kept.size(), notReady);
  if (s.waiting.empty()) s.finished = 1;

  // Rebuilt on every call: the ready fields first, then the best reading so far of each undecided
  // one, so a caller gets provisional values before the series ends.
  s.outputList.Clear();
  for (uint32_t r = 0; r < s.readyList.nFields; ++r) appendCopy(s.outputList, s.readyList.pArrayFields[r]);
  for (const auto& [key, variants] : s.variants) {
    if (variants.empty()) continue;
    const TDocVisualExtendedField* best = nullptr;
    double bestMean = -1.0;
    // A variant with a mask of its own wins over any without: one at mean 80 is taken before an
    // unmasked one at 95. The second pass runs only when there is none. Starting at -1 lets even a
    // mean of 0 be chosen, and a tie keeps the earlier frame.
    for (const FieldPtr& v : variants)
      if (matchesMask(*v) && meanProbability(*v) > bestMean) {
        best = v.get();
        bestMean = meanProbability(*v);
      }
    if (best == nullptr)
      for (const FieldPtr& v : variants)
        if (meanProbability(*v) > bestMean) {
          best = v.get();
          bestMean = meanProbability(*v);
        }
    if (best != nullptr) appendCopy(s.outputList, *best);
  }

  if (resultsOut != nullptr) {
    // Filters only what is handed out; the ready list keeps such fields, so they still count as
    // read.
    auto removed = [&](const TDocVisualExtendedField& f) {
      return std::find(engine.removeResultByLcid.begin(), engine.removeResultByLcid.end(),
                       static_cast<int32_t>(f.wLCID)) != engine.removeResultByLcid.end();
    };
    std::vector<const TDocVisualExtendedField*> ordered;
    std::vector<bool> used(s.outputList.nFields, false);
    // The first field of each of these types leads, in this order; the rest follow in the order of
    // the output list. The pointers refer to that list, so it must not change until they have been
    // copied.
    for (uint32_t type : {8u, 9u, 129u, 12u, 5u, 2u})
      for (uint32_t i = 0; i < s.outputList.nFields; ++i) {
        const TDocVisualExtendedField& f = s.outputList.pArrayFields[i];
        if (used[i] || removed(f) || f.wFieldType != type) continue;
        ordered.push_back(&f);
        used[i] = true;
        break;
      }
    for (uint32_t i = 0; i < s.outputList.nFields; ++i)
      if (!used[i] && !removed(s.outputList.pArrayFields[i])) ordered.push_back(&s.outputList.pArrayFields[i]);
    seriesResults.Clear();
    for (const TDocVisualExtendedField* f : ordered) appendCopy(seriesResults, *f);
    if (seriesResults.nFields != 0) {
      scope.log("fields count in result: {}", seriesResults.nFields);
      TResultContainer c{};
      c.result_type = kVisualOcrExtended;
      c.buf_length = sizeof(TDocVisualExtendedInfo);
      // The container points at a member, not at a local, so the data outlives this call. The
      // length is that of the outer structure, not of the fields it points to.
      c.buffer = reinterpret_cast<uint8_t*>(&seriesResults);
      s.output->add(c);
    }
    scope.log("Fields info generate start");
    fieldsInfo.clear();
    imseg::buildFieldsInfo(description, fieldsInfo);
    if (!fieldsInfo.empty()) {
      TResultContainer c{};
      c.result_type = kFieldsSplitInfo;
      c.buf_length = static_cast<uint32_t>(fieldsInfo.size());
      c.buffer = reinterpret_cast<uint8_t*>(fieldsInfo.data());
      s.output->add(c);
    }
    scope.log("Fields info generate stop");
    s.output->setPageIndex(pageIndex);
    *resultsOut = s.output.get();
  }

  if (s.finished) {
    scope.log("FINISH series!");
    if (json != nullptr) {
      // The page's JSON is the base when there is one, else the default text set at the start;
      // anything that is not an object is replaced by an empty one so that "Result" can be set.
      Json::Value value = rclhelp::jsonFromStdString(pageJson.empty() ? jsonText : pageJson);
      if (!value.isObject()) value = Json::Value(Json::objectValue);
      value["Result"] = true;
      rclhelp::jsonToString(value, jsonText, true);
      *json = jsonText.c_str();
    }
    return 0;
  }
  if (json != nullptr && !pageJson.empty()) {
    // Assigning to the string may move its buffer, so the caller's pointer has to be set again
    // afterwards.
    jsonText = pageJson;
    *json = jsonText.c_str();
  }
  return kNotFinished;
}
