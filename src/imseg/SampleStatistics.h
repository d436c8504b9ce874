// Statistics of text-line geometry over annotated LabelMe samples of one
// document type: text heights and fonts per field, distances between field
// edges, alignment groups found in the samples or taken from the
// description, and the classification of every sample against them. Edges
// are keyed by field number (left) and field number times 1000 (right);
// positions are millimetres.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <json/value.h>

namespace imseg {

struct Stat {
  float mean = 0.0f;
  float sigma = 0.0f;
  float devMax = 0.0f;
  std::string error;
};

struct FieldStat {
  float shiftL = 0.0f;
  float shiftR = 0.0f;
  float alignSigma = 0.0f;
  int32_t type = 0;
  float expected = 0.0f;
  Stat stat;
};

struct GroupStat {
  int32_t index = 0;
  int64_t fieldMain = 0;
  float layerMean = 0.0f;
  float layerSigma = 0.0f;
  Stat byField;
  Stat bySample;
  std::map<int64_t, FieldStat> fields;
};

struct PairStat {
  float mean = 0.0f;
  float q95 = 0.0f;
};

struct SampleTables {
  std::map<std::string, std::multimap<int64_t, float>> positions;
  std::map<std::string, int32_t> groups;
  std::map<int64_t, int32_t> edgeTypes;
  std::map<int64_t, std::map<std::string, float>> heights;
  std::map<int64_t, std::map<std::string, std::vector<int32_t>>> fonts;
};

using PairTable = std::map<int64_t, std::map<int64_t, PairStat>>;

// "<share>% (<count> from <total>)", the share in its shortest form.
std::string formatShare(size_t count, size_t total);
Json::Value writeStat(const Stat& stat);
std::string edgeName(int64_t key, const std::map<int64_t, int32_t>& types);

void readSamples(const Json::Value& parameters, SampleTables& tables);
void heightStatistics(const SampleTables& tables, Json::Value& output);
void fontStatistics(const SampleTables& tables, Json::Value& output);
PairStat pairDistanceStat(const SampleTables& tables, int64_t a, int64_t b);
PairTable pairDistanceTable(const SampleTables& tables);
std::map<int32_t, std::vector<int64_t>> readDescriptionGroups(const Json::Value& description);
// 1 fits, 3 beyond a group's field spread, 4 an edge failed; samples of
// group 5 or more give 5 (fits) or 6 (failed).
int32_t classifySample(const SampleTables& tables, const std::string& caption,
                       const std::map<int32_t, GroupStat>& groups);
Json::Value writeGroup(const GroupStat& group);

void sampleStatistics(const Json::Value& description, const Json::Value& parameters, Json::Value& output);

}  // namespace imseg
