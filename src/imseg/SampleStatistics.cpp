#include "imseg/SampleStatistics.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "imseg/PageGeometry.h"

namespace imseg {

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kUnknown = 3.4028235e38f;
constexpr size_t kMinPairs = 10;

int64_t intOf(const Json::Value& v, int64_t fallback = 0) {
  if (v.isInt64()) return v.asInt64();
  if (v.isUInt64()) return static_cast<int64_t>(v.asUInt64());
  if (v.isDouble() && std::isfinite(v.asDouble()) && std::fabs(v.asDouble()) < 9.2e18)
    return static_cast<int64_t>(v.asDouble());
  return fallback;
}

// Coordinates, sizes and field numbers of a sample: read within a range
// where the sums and the right-edge keys (times 1000) cannot overflow.
int64_t boundedOf(const Json::Value& v, int64_t fallback = 0) {
  constexpr int64_t kLimit = 1000000000;
  return std::clamp<int64_t>(intOf(v, fallback), -kLimit, kLimit);
}

const Json::Value& member(const Json::Value& object, const char* key) {
  return object.isObject() ? object[key] : Json::Value::nullSingleton();
}

bool isTraining(const SampleTables& tables, const std::string& caption) {
  auto it = tables.groups.find(caption);
  return it != tables.groups.end() && it->second <= 4;
}

Stat poolStat(const std::vector<float>& pool) {
  Stat s;
  if (pool.empty()) return s;
  double sum = 0.0;
  for (float v : pool) sum += v;
  s.mean = static_cast<float>(sum / static_cast<double>(pool.size()));
  double squares = 0.0;
  for (float v : pool) squares += (v - s.mean) * (v - s.mean);
  s.sigma = static_cast<float>(std::sqrt(squares / static_cast<double>(pool.size())));
  s.devMax = 3.0f * s.sigma;
  size_t beyond = 0;
  for (float v : pool)
    if (std::fabs(v) > s.devMax) ++beyond;
  s.error = formatShare(beyond, pool.size());
  return s;
}

std::string fieldName(int64_t field, const std::map<int64_t, int32_t>& types) {
  auto it = types.find(field);
  return fmt::format("indx: {}, type: {}", field, it == types.end() ? 0 : it->second);
}

int64_t otherEdge(int64_t key) { return key % 1000 == 0 && key >= 1000 ? key / 1000 : key * 1000; }

bool isRightKey(int64_t key, const std::map<int64_t, int32_t>& types) {
  // A right key is a multiple of 1000 whose left key is known too (or has no
  // smaller reading).
  if (key == 0 || key % 1000 != 0) return false;
  return types.count(key / 1000) != 0 || key >= 1000;
}

const PairStat& lookup(const PairTable& table, int64_t a, int64_t b) {
  static const PairStat unknown{kUnknown, kUnknown};
  auto i = table.find(a);
  if (i == table.end()) return unknown;
  auto j = i->second.find(b);
  return j == i->second.end() ? unknown : j->second;
}

}  // namespace

std::string formatShare(size_t count, size_t total) {
  float share = static_cast<float>(count) * 100.0f / static_cast<float>(total);
  return fmt::format("{}% ({} from {})", share, count, total);
}

Json::Value writeStat(const Stat& stat) {
  Json::Value v(Json::objectValue);
  v["mean"] = stat.mean;
  v["sigma"] = stat.sigma;
  v["devMax"] = stat.devMax;
  v["error"] = stat.error;
  return v;
}

std::string edgeName(int64_t key, const std::map<int64_t, int32_t>& types) {
  bool right = isRightKey(key, types);
  int64_t field = right ? key / 1000 : key;
  auto it = types.find(key);
  return fmt::format("indx: {}, type: {}, side: {}", field, it == types.end() ? 0 : it->second, right ? "R" : "L");
}

void readSamples(const Json::Value& parameters, SampleTables& tables) {
  for (const Json::Value& sample : member(parameters, "list")) {
    const Json::Value& captionValue = member(sample, "caption");
    std::string caption = captionValue.isString() ? captionValue.asString() : std::string();
    if (caption.empty()) continue;
    tables.groups[caption] = static_cast<int32_t>(intOf(member(sample, "group"), 1));
    const Json::Value& description = member(sample, "description");
    int64_t resolution = boundedOf(member(description, "resolution"));
    int64_t imageHeight = boundedOf(member(description, "imageHeight"));
    std::multimap<int64_t, float> positions;
    std::map<int64_t, float> heights;
    if (resolution != 0 && imageHeight != 0) {
      const float perMm = 1000.0f / static_cast<float>(resolution);
      for (const Json::Value& shape : member(description, "shapes")) {
        const Json::Value& label = member(shape, "label");
        if (!label.isString() || label.asString() != "ocrString") continue;
        const Json::Value& points = member(shape, "points");
        if (!points.isArray() || points.size() < 3 || !points[0].isArray() || !points[2].isArray() ||
            points[0].size() < 2 || points[2].size() < 2)
          continue;
        int64_t f = boundedOf(member(shape, "fieldId"));
        int64_t angle = intOf(member(shape, "angle"));
        bool turned = angle == 90 || angle == 270;
        Json::ArrayIndex c = turned ? 1 : 0;
        int64_t v = boundedOf(points[0][c]);
        int64_t w = boundedOf(points[2][c]);
        float left = static_cast<float>(turned ? imageHeight - v : v) * perMm;
        float right = static_cast<float>(turned ? imageHeight - w : w) * perMm;
        positions.emplace(f, left);
        positions.emplace(f * 1000, right);
        int32_t type = static_cast<int32_t>(intOf(member(shape, "fieldType")));
        tables.edgeTypes[f] = type;
        tables.edgeTypes[f * 1000] = type;
        heights[f] = static_cast<float>(std::llabs(boundedOf(points[0][1]) - boundedOf(points[2][1]))) * perMm;
        tables.fonts[f][caption].push_back(static_cast<int32_t>(intOf(member(shape, "fontId"))));
      }
    }
    tables.positions[caption] = positions;
    for (auto& [f, byCaption] : tables.heights) byCaption.erase(caption);
    for (const auto& [f, h] : heights) tables.heights[f][caption] = h;
  }
}

void heightStatistics(const SampleTables& tables, Json::Value& output) {
  for (const auto& [field, byCaption] : tables.heights) {
    if (byCaption.empty()) continue;
    std::vector<float> values;
    for (const auto& [caption, h] : byCaption) values.push_back(h);
    double sum = 0.0;
    for (float v : values) sum += v;
    float mean = static_cast<float>(sum / static_cast<double>(values.size()));
    double squares = 0.0;
    for (float v : values) squares += (v - mean) * (v - mean);
    float sigma = static_cast<float>(std::sqrt(squares / static_cast<double>(values.size())));
    float devMax = 3.0f * sigma;
    Json::Value errors(Json::objectValue);
    size_t outliers = 0;
    std::string name = fieldName(field, tables.edgeTypes);
    for (const auto& [caption, h] : byCaption) {
      if (std::fabs(h - mean) <= devMax) continue;
      ++outliers;
      output["HStatError"][caption][name] = std::fabs(h - mean);
      errors[caption] = h - mean;
    }
    Json::Value item(Json::objectValue);
    item["name"] = name;
    item["id"] = static_cast<Json::Int64>(field);
    item["errorList"] = errors;
    item["mean"] = mean;
    item["sigma"] = sigma;
    item["devMax"] = devMax;
    item["error"] = formatShare(outliers, values.size());
    output["HStat"].append(item);
  }
}

void fontStatistics(const SampleTables& tables, Json::Value& output) {
  for (const auto& [field, byCaption] : tables.fonts) {
    std::map<int32_t, size_t> counts;
    std::map<int32_t, std::vector<std::string>> samples;
    size_t total = 0;
    for (const auto& [caption, fonts] : byCaption) {
      std::set<int32_t> seen;
      for (int32_t font : fonts) {
        ++counts[font];
        ++total;
        if (seen.insert(font).second) samples[font].push_back(caption);
      }
    }
    std::vector<std::pair<int32_t, size_t>> order(counts.begin(), counts.end());
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    Json::Value fonts(Json::arrayValue);
    for (size_t i = 0; i < order.size(); ++i) {
      Json::Value item(Json::objectValue);
      item["id"] = order[i].first;
      item["prob"] = formatShare(order[i].second, total);
      if (i + 1 < order.size()) {
        Json::Value list(Json::arrayValue);
        for (const std::string& caption : samples[order[i].first]) list.append(caption);
        item["samples"] = list;
      }
      fonts.append(item);
    }
    Json::Value entry(Json::objectValue);
    entry["name"] = fieldName(field, tables.edgeTypes);
    entry["id"] = static_cast<Json::Int64>(field);
    entry["fonts"] = fonts;
    output["FontStat"].append(entry);
  }
}

PairStat pairDistanceStat(const SampleTables& tables, int64_t a, int64_t b) {
  std::vector<float> differences;
  for (const auto& [caption, positions] : tables.positions) {
    if (!isTraining(tables, caption)) continue;
    auto ra = positions.equal_range(a);
    auto rb = positions.equal_range(b);
    for (auto i = ra.first; i != ra.second; ++i) {
      if (i->second < kEpsilon) continue;
      for (auto j = rb.first; j != rb.second; ++j)
        if (j->second >= kEpsilon) differences.push_back(j->second - i->second);
    }
  }
  if (differences.size() < kMinPairs) return {kUnknown, kUnknown};
  double sum = 0.0;
  for (float d : differences) sum += d;
  PairStat s;
  s.mean = static_cast<float>(sum / static_cast<double>(differences.size()));
  std::vector<float> deviations;
  for (float d : differences) deviations.push_back(std::fabs(d - s.mean));
  std::sort(deviations.begin(), deviations.end());
  size_t index = static_cast<size_t>(std::lround(static_cast<double>(deviations.size() - 1) * 0.95));
  s.q95 = deviations[std::min(index, deviations.size() - 1)];
  return s;
}

PairTable pairDistanceTable(const SampleTables& tables) {
  PairTable table;
  std::vector<int64_t> keys;
  for (const auto& [key, type] : tables.edgeTypes) keys.push_back(key);
  for (size_t i = 0; i < keys.size(); ++i) {
    table[keys[i]][keys[i]] = PairStat{0.0f, 0.0f};
    for (size_t j = i + 1; j < keys.size(); ++j) {
      PairStat s = pairDistanceStat(tables, keys[i], keys[j]);
      table[keys[i]][keys[j]] = s;
      // The reverse pair is the negated mean, except that a pair seen too
      // rarely stays unknown (the largest float) both ways, not minus it.
      table[keys[j]][keys[i]] = PairStat{s.mean == kUnknown ? kUnknown : -s.mean, s.q95};
    }
  }
  return table;
}

std::map<int32_t, std::vector<int64_t>> readDescriptionGroups(const Json::Value& description) {
  std::map<int32_t, std::vector<int64_t>> groups;
  for (const Json::Value& rect : member(member(description, "document"), "textRects")) {
    int64_t group = intOf(member(rect, "alignGroup"));
    if (group == 0) continue;
    int64_t number = boundedOf(member(rect, "number"));
    std::vector<int64_t>& keys = groups[static_cast<int32_t>(group)];
    if (intOf(member(rect, "shiftL")) > 0) keys.push_back(number);
    if (intOf(member(rect, "shiftR")) > 0) keys.push_back(number * 1000);
  }
  return groups;
}

int32_t classifySample(const SampleTables& tables, const std::string& caption,
                       const std::map<int32_t, GroupStat>& groups) {
  std::vector<FieldRecord> lines;
  auto found = tables.positions.find(caption);
  if (found != tables.positions.end()) {
    for (const auto& [key, position] : found->second) {
      FieldRecord r;
      bool right = isRightKey(key, tables.edgeTypes);
      r.fieldId = static_cast<int32_t>(right ? key / 1000 : key);
      r.lineIndex = 0;
      (right ? r.x1 : r.x0) = position;
      lines.push_back(r);
    }
  }
  AlignGroups alignGroups;
  for (const auto& [index, stat] : groups) {
    AlignGroup& g = alignGroups[index];
    g.number = static_cast<uint8_t>(index & 0xff);
    for (const auto& [field, fs] : stat.fields) g.fields[field] = AlignEntry{fs.shiftL, fs.shiftR, fs.alignSigma};
  }
  Json::Value report(Json::objectValue);
  errorByGroup(alignGroups, lines, report);
  int32_t result = 1;
  if (!std::as_const(report)["status"].asBool()) {
    result = 4;
  } else {
    for (const auto& [index, stat] : groups) {
      const Json::Value& error = std::as_const(report)["errorByGroup"][std::to_string(index & 0xff)];
      if (error.isNumeric() && error.asFloat() > stat.byField.devMax) result = 3;
    }
  }
  if (isTraining(tables, caption)) return result;
  return result == 4 ? 6 : 5;
}

Json::Value writeGroup(const GroupStat& group) {
  Json::Value v(Json::objectValue);
  v["index"] = group.index;
  v["fieldMain"] = static_cast<Json::Int64>(group.fieldMain);
  v["byField"] = writeStat(group.byField);
  v["bySample"] = writeStat(group.bySample);
  v["layerPosition"]["sigma"] = group.layerSigma;
  v["layerPosition"]["devMax"] = 3.0f * group.layerSigma;
  Json::Value fields(Json::arrayValue);
  for (const auto& [id, fs] : group.fields) {
    Json::Value f(Json::objectValue);
    f["id"] = static_cast<Json::Int64>(id);
    f["type"] = fs.type;
    f["shiftL"] = fs.shiftL;
    f["shiftR"] = fs.shiftR;
    f["stat"] = writeStat(fs.stat);
    f["val"] = group.bySample.devMax;
    fields.append(f);
  }
  v["fields"] = fields;
  return v;
}

void sampleStatistics(const Json::Value& description, const Json::Value& parameters, Json::Value& output) {
  if (!output.isObject()) output = Json::Value(Json::objectValue);
  output["docId"] = static_cast<Json::Int64>(intOf(member(member(description, "document"), "number")));
  SampleTables tables;
  readSamples(parameters, tables);
  heightStatistics(tables, output);
  fontStatistics(tables, output);
  PairTable pairs = pairDistanceTable(tables);
  std::map<int32_t, std::vector<int64_t>> described = readDescriptionGroups(description);

  std::vector<std::string> training;
  for (const auto& [caption, positions] : tables.positions)
    if (isTraining(tables, caption)) training.push_back(caption);

  std::set<int64_t> remaining;
  for (const auto& [key, type] : tables.edgeTypes) remaining.insert(key);
  int32_t counter = 1;
  auto describedGroup = described.begin();
  std::map<int32_t, GroupStat> kept;
  output["groups"] = Json::Value(Json::arrayValue);
  for (;;) {
    std::vector<int64_t> members;
    int64_t main = 0;
    int32_t index = 0;
    if (!described.empty()) {
      if (describedGroup == described.end()) break;
      members = describedGroup->second;
      index = describedGroup->first;
      ++describedGroup;
      // A described group with neither edge shifted has no main edge to
      // measure from: it is passed over and the next group is taken.
      if (members.empty()) continue;
      main = members.front();
    } else {
      if (remaining.empty()) break;
      size_t best = 0;
      for (int64_t p : remaining) {
        std::vector<int64_t> candidates;
        for (int64_t q : remaining)
          if (q == p || lookup(pairs, p, q).q95 < 1.0f) candidates.push_back(q);
        if (candidates.size() > best) {
          best = candidates.size();
          main = p;
          members = candidates;
        }
      }
      index = counter;
      if (members.empty()) break;
    }
    for (int64_t m : members) {
      remaining.erase(m);
      remaining.erase(otherEdge(m));
    }
    counter = index + 1;

    GroupStat group;
    group.index = index;
    group.fieldMain = main;
    std::vector<float> mainPositions;
    for (const std::string& caption : training) {
      auto range = tables.positions.at(caption).equal_range(main);
      for (auto it = range.first; it != range.second; ++it)
        if (it->second > kEpsilon) mainPositions.push_back(it->second);
    }
    Stat layer = poolStat(mainPositions);
    group.layerMean = layer.mean;
    group.layerSigma = layer.sigma;

    std::map<int64_t, float> expected;
    for (int64_t m : members) expected[m] = group.layerMean + lookup(pairs, main, m).mean;

    std::map<int64_t, std::vector<float>> edgePools;
    std::vector<float> fieldPool;
    std::vector<float> samplePool;
    std::map<std::string, float> sampleErrors;
    std::map<std::string, std::map<int64_t, float>> sampleDeviations;
    for (const std::string& caption : training) {
      const auto& positions = tables.positions.at(caption);
      std::vector<std::pair<int64_t, float>> deviations;
      for (int64_t m : members) {
        auto range = positions.equal_range(m);
        for (auto it = range.first; it != range.second; ++it)
          if (it->second >= kEpsilon) deviations.emplace_back(m, it->second - expected[m]);
      }
      if (deviations.empty()) continue;
      double sum = 0.0;
      for (const auto& d : deviations) sum += d.second;
      float mean = static_cast<float>(sum / static_cast<double>(deviations.size()));
      float smallest = FLT_MAX;
      float largest = -FLT_MAX;
      for (auto& d : deviations) {
        d.second -= mean;
        edgePools[d.first].push_back(d.second);
        fieldPool.push_back(d.second);
        sampleDeviations[caption][d.first] = d.second;
        smallest = std::min(smallest, d.second);
        largest = std::max(largest, d.second);
      }
      float chosen = std::fabs(smallest) > std::fabs(largest) ? smallest : largest;
      samplePool.push_back(chosen);
      sampleErrors[caption] = std::fabs(chosen);
    }

    struct Extreme {
      float minValue = 0.0f;
      float maxValue = 0.0f;
      std::string minCaption;
      std::string maxCaption;
    };
    std::map<int64_t, Extreme> others;
    for (int64_t edge : remaining) {
      Extreme& e = others[edge];
      float base = group.layerMean + lookup(pairs, main, edge).mean;
      for (const std::string& caption : training) {
        auto range = tables.positions.at(caption).equal_range(edge);
        for (auto it = range.first; it != range.second; ++it) {
          float d = it->second - base;
          if (d < e.minValue) {
            e.minValue = d;
            e.minCaption = caption;
          }
          if (d > e.maxValue) {
            e.maxValue = d;
            e.maxCaption = caption;
          }
        }
      }
    }

    group.bySample = poolStat(samplePool);
    group.byField = poolStat(fieldPool);
    for (int64_t m : members) {
      bool right = isRightKey(m, tables.edgeTypes);
      int64_t field = right ? m / 1000 : m;
      bool exists = group.fields.count(field) != 0;
      FieldStat& fs = group.fields[field];
      auto type = tables.edgeTypes.find(m);
      if (!right) {
        fs.shiftL = expected[m];
        fs.type = type == tables.edgeTypes.end() ? 0 : type->second;
        fs.expected = expected[m];
        fs.stat = poolStat(edgePools[m]);
      } else {
        fs.shiftR = expected[m];
        if (!exists) {
          fs.type = type == tables.edgeTypes.end() ? 0 : type->second;
          fs.expected = expected[m];
          fs.stat = poolStat(edgePools[m]);
        }
      }
    }
    for (auto& [field, fs] : group.fields) fs.alignSigma = group.bySample.devMax;
    kept[index] = group;
    output["groups"].append(writeGroup(group));

    if (members.size() >= 2) {
      Json::Value errors(Json::objectValue);
      errors["1. field devMax"] = group.byField.devMax;
      errors["2. sample devMax"] = group.bySample.devMax;
      Json::Value otherStat(Json::objectValue);
      for (const auto& [edge, e] : others) {
        Json::Value item(Json::objectValue);
        item["max"]["name"] = e.maxCaption;
        item["max"]["val"] = e.maxValue;
        item["min"]["name"] = e.minCaption;
        item["min"]["val"] = e.minValue;
        otherStat[edgeName(edge, tables.edgeTypes)] = item;
      }
      errors["4. other fields stat"] = otherStat;
      std::vector<std::pair<std::string, float>> ordered(sampleErrors.begin(), sampleErrors.end());
      std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
      Json::Value samples(Json::arrayValue);
      size_t aboveField = 0;
      size_t aboveSample = 0;
      for (const auto& [caption, error] : ordered) {
        if (error > group.byField.devMax) ++aboveField;
        if (error > group.bySample.devMax) ++aboveSample;
        if (error < group.byField.devMax) continue;
        int32_t cls = error > group.bySample.devMax ? 4 : error > group.byField.devMax ? 3 : 1;
        Json::Value item(Json::objectValue);
        item["sample"] = caption;
        item["group"] = cls;
        for (const auto& [edge, deviation] : sampleDeviations[caption])
          if (std::fabs(deviation) > group.byField.devMax) item[edgeName(edge, tables.edgeTypes)] = deviation;
        samples.append(item);
      }
      errors["3. samples"] = samples;
      errors["1. field errors"] = formatShare(aboveField, training.size());
      errors["2. samples errors"] = formatShare(aboveSample, training.size());
      output["errors"]["group " + std::to_string(index)] = errors;
    }
  }

  for (const auto& [caption, positions] : tables.positions)
    output["samples"][caption] = classifySample(tables, caption, kept);
}

}  // namespace imseg
