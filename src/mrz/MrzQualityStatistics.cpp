// Reference values of the MRZ print-quality check from a document
// description or from sample measurements, and the grading of the samples.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <opencv2/core.hpp>

#include "mrz/MrzQualityCheck.h"

namespace MrzQualityStatistics {
namespace {

// How one measured quantity is referenced and graded. The two keys name members of the
// description's "document"; build() skips a key that is empty and divides what it reads by
// divisor, so a dMRZWidth of 1234 becomes a mean of 123.4. With equal set, the value is an
// identifier that has to match exactly; otherwise it is a measure with an allowed deviation.
struct Descriptor {
  const char* etalonKey;
  const char* diffKey;
  float divisor;
  bool equal;
};

// The map key is at once the member name in a sample's description, in the report's values and in
// its stat, so renaming one changes the report. build() also looks names up with at(), which
// throws for a name that is not in this table.
const std::map<std::string, Descriptor>& descriptors() {
  static const std::map<std::string, Descriptor> table = {
      {"MrzW", {"dMRZWidth", "dMRZWidthDiff", 10, false}},
      {"MrzH", {"dMRZHeight", "dMRZHeightDiff", 10, false}},
      {"distanceBetweenLines", {"", "dMRZDistanceBetweenLines", 100, false}},
      {"SymbolPosMulti", {"dMRZSymbolPos", "dMRZSymbolPosDiff", 100, false}},
      {"Font", {"dMRZFontID", "", 1, true}}};
  return table;
}

// A group that is missing or no integer gives the fallback. Both callers pass one from 0 to 4, so
// such a sample feeds the references and is graded on the 1 to 4 scale.
int groupOf(const Json::Value& item, int fallback) {
  return item.isObject() && item["group"].isInt() ? item["group"].asInt() : fallback;
}

// A value of an object by its key; what is no number (or no object to hold
// it) reads as missing.
float numberOr(const Json::Value& object, const char* key, float fallback) {
  if (!object.isObject()) return fallback;
  const Json::Value& v = object[key];
  return v.isNumeric() ? v.asFloat() : fallback;
}

}  // namespace

// 3 of 4 gives a share of 75 with a diff of 1. whole must not be 0; evaluateSamples() returns
// before its calls in that case.
std::string formatShare(int part, int whole) {
  return fmt::format("{}% ({} from {} (diff = {}))", static_cast<float>(part) * 100.0f / static_cast<float>(whole),
                     part, whole, whole - part);
}

// A sample is reported with its worst grade over the descriptors. Groups below 5 use 1 to 4, where
// 4 means out of tolerance; the others use 5 for within and 6 for outside, and enter neither the
// shares nor the error list. A repeated caption overwrites its samples entry but is counted again.
void evaluateSamples(const Json::Value& list, const Json::Value& values, Json::Value& report) {
  // The references are only read: a descriptor without a reference value is
  // graded against 0 and gains no member in the report's values.
  int allCount = 0, positiveCount = 0;
  std::map<std::string, int> within;
  std::map<std::string, Json::Value> errors;
  for (const auto& item : list) {
    if (!item.isObject() || !item["caption"].isString() || item["caption"].asString().empty()) continue;
    const std::string caption = item["caption"].asString();
    const int g = groupOf(item, 0);
    const int base = g < 5 ? 1 : 5;
    int worst = 0;
    const Json::Value& desc = item["description"];
    for (const auto& [name, d] : descriptors()) {
      int grade = base;
      std::string message;
      if (d.equal) {
        const int expected = values[name]["mean"].asInt();
        std::set<long> distinct;
        const Json::Value& v = desc.isObject() ? desc[name] : Json::Value::nullSingleton();
        if (v.isArray()) {
          for (const auto& e : v)
            if (e.isNumeric()) distinct.insert(std::lround(e.asDouble()));
        } else if (v.isNumeric()) {
          distinct.insert(std::lround(v.asDouble()));
        }
        // Just a single distinct font counts as found: [2, 2] gives 2, while [2, 3] or no number
        // at all gives 0 and fails against a non-zero reference.
        const long found = distinct.size() == 1 ? *distinct.begin() : 0;
        if (expected != found) grade = g < 5 ? 4 : 6;
        message = fmt::format("{} != {}", expected, found);
      } else {
        const float mean = values[name]["mean"].asFloat();
        const float devMax = values[name].get("devMax", 0).asFloat();
        float value = numberOr(desc, name.c_str(), 0.0f);
        if (name == "distanceBetweenLines") value /= 100.0f;
        const float dev = std::fabs(value - mean);
        // With devMax 3, a deviation of 0.5 grades 1, 1.5 grades 2, 2.5 grades 3 and 3.5 grades 4.
        // A deviation equal to devMax is still accepted, so an exact value passes even when devMax
        // is 0.
        if (dev > devMax)
          grade = g < 5 ? 4 : 6;
        else if (g < 5)
          grade = dev > devMax * 2 / 3 ? 3 : (dev > devMax / 3 ? 2 : 1);
        // The share of the allowed deviation, in whole percent; a reference
        // that allows none gives 0 % for an exact value (0/0) and is held
        // within int for any other (x/0).
        const double share = devMax > 0 ? dev * 100.0 / devMax : (dev > 0 ? 1e9 : 0.0);
        message = fmt::format("{}%, val = {}, max val = {}", static_cast<int>(std::min(share, 1e9)), dev, devMax);
      }
      if (grade < 4) ++within[name];
      if (grade == 4) {
        Json::Value& e = errors[caption];
        e["errorSum"] = e.get("errorSum", 0).asInt() + 4;
        e[name] = message;
      }
      worst = std::max(worst, grade);
    }
    if (g < 5) {
      ++allCount;
      if (worst < 4) ++positiveCount;
    }
    report["samples"][caption] = worst;
  }
  // Grade 4 needs a group below 5, so without such samples the error list is empty as well and
  // leaving here loses nothing.
  if (allCount == 0) return;
  report["stat"]["*All"] = formatShare(positiveCount, allCount);
  for (const auto& [name, d] : descriptors()) report["stat"][name] = formatShare(within[name], allCount);
  std::vector<std::pair<std::string, Json::Value>> ordered(errors.begin(), errors.end());
  // The highest error sum comes first, at 4 points per failed descriptor; the stable sort leaves
  // equal sums in the caption order of the map. The sum is removed only after sorting.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    return a.second["errorSum"].asInt() > b.second["errorSum"].asInt();
  });
  for (auto& [caption, e] : ordered) {
    e["*Sample"] = caption;
    e.removeMember("errorSum");
    report["errors"].append(e);
  }
}

void build(const Json::Value& description, const Json::Value& request, Json::Value& report) {
  const Json::Value list = request.isObject() ? request["list"] : Json::Value();
  Json::Value values(Json::objectValue);
  if (description.isObject() && description.isMember("document")) {
    const Json::Value& document = description["document"];
    for (const auto& [name, d] : descriptors()) {
      if (*d.etalonKey) values[name]["mean"] = numberOr(document, d.etalonKey, 0.0f) / d.divisor;
      if (*d.diffKey) values[name]["devMax"] = numberOr(document, d.diffKey, 0.0f) / d.divisor;
    }
    // evaluateSamples() reads this mean with asInt(), which would cut off a fraction, so it is
    // rounded here.
    if (values.isMember("Font"))
      values["Font"]["mean"] = static_cast<int>(std::lround(std::as_const(values)["Font"]["mean"].asDouble()));
  } else {
    std::map<std::string, std::vector<float>> samples;
    for (const auto& item : list) {
      if (!item.isObject()) continue;
      const int g = groupOf(item, 1);
      // Samples of other groups are still graded below but must not shape the references.
      if (g < 0 || g > 4) continue;
      const Json::Value& desc = item["description"];
      if (!desc.isObject()) continue;
      for (const auto& [name, d] : descriptors()) {
        if (!desc.isMember(name)) continue;
        const Json::Value& v = desc[name];
        if (v.isArray()) {
          for (const auto& e : v)
            if (e.isNumeric()) samples[name].push_back(e.asFloat());
        } else if (v.isNumeric()) {
          float x = v.asFloat();
          if (name == "distanceBetweenLines" && !desc.isMember("version")) x /= 100.0f;
          samples[name].push_back(x);
        }
      }
    }
    // Counts width values, not list items: an array of three adds 3. The lookup also creates an
    // empty entry when there are none, which the loop below has to skip.
    report["sampleCount"] = static_cast<int>(samples["MrzW"].size());
    for (auto& [name, s] : samples) {
      if (s.empty()) continue;
      if (descriptors().at(name).equal) {
        std::map<long, int> counts;
        for (float v : s) ++counts[std::lround(v)];
        long best = counts.begin()->first;
        int most = 0;
        // The most frequent font wins. Keys ascend and the comparison is strict, so a tie goes to
        // the smallest number.
        for (const auto& [v, c] : counts)
          if (c > most) {
            most = c;
            best = v;
          }
        values[name]["mean"] = static_cast<int>(best);
        continue;
      }
      std::sort(s.begin(), s.end());
      cv::Scalar mean, dev;
      // The deviation is the population one (divided by N), and three times it is allowed: 10, 12
      // and 14 give mean 12 and devMax about 4.9. A single value gives devMax 0.
      cv::meanStdDev(cv::Mat(s), mean, dev);
      values[name]["mean"] = mean[0];
      values[name]["devMax"] = 3 * dev[0];
    }
    // Turns the two-sided tolerance into an upper limit measured from 0: mean 0.2 and devMax 0.15
    // become mean 0 and devMax 0.35. This has to precede the limit test below, which sees the sum.
    if (values.isMember("distanceBetweenLines")) {
      Json::Value& d = values["distanceBetweenLines"];
      d["devMax"] = std::as_const(d)["devMax"].asDouble() + std::as_const(d)["mean"].asDouble();
      d["mean"] = 0;
    }
    // One spread above its limit is enough to withhold autoEnable; a quantity without values is
    // not tested.
    bool tight = true;
    for (const auto& [name, limit] : std::vector<std::pair<std::string, double>>{
             {"MrzH", 0.5}, {"MrzW", 1.5}, {"distanceBetweenLines", 0.5}})
      if (values.isMember(name) && std::as_const(values)[name]["devMax"].asDouble() > limit) {
        tight = false;
        break;
      }
    if (tight) values["autoEnable"] = true;
  }
  values["Font"]["type"] = "equal";
  evaluateSamples(list, values, report);
  for (const auto& [name, d] : descriptors())
    if (values.isMember(name)) values[name].removeMember("type");
  report["values"] = values;
}

}  // namespace MrzQualityStatistics
