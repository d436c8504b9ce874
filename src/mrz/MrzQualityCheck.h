// The MRZ print-quality check module: measures the MRZ of a page (size,
// background, symbol positions, line distances, font of every line), grades
// the measurements against the document description's references and
// returns one authenticity check (type 0x800000) with a JSON report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "modularity/ModuleProcessFunction.h"
#include "results/records/authenticity_records.h"

namespace common::container {
class RclHolder;
}

struct MrzQualityItem {
  MrzQualityItem(std::string name, int32_t code, const Json::Value& desc, const std::string& etalonKey,
                 const std::string& diffKey, int32_t multiplier, int32_t divisor);
  void writeSampleInfo(Json::Value& sampleInfo) const;
  void writeResult(Json::Value& resultByDesc) const;
  bool graded() const;

  std::string name;
  int32_t code = 0;
  float etalon = 0.0f;
  float diffMax = 0.0f;
  float valCurrent = 0.0f;
  std::vector<float> values;
  float diff = 0.0f;
  bool status = true;
  Json::Value info;
  float multiplier = 1.0f;
  bool integer = false;
};

namespace MrzQualityStatistics {
// The statistics report of command 14404: reference values from the
// description (its "document") or from the samples of request["list"], and
// the grades of the samples.
void build(const Json::Value& description, const Json::Value& request, Json::Value& report);
std::string formatShare(int part, int whole);
}  // namespace MrzQualityStatistics

class MrzQualityCheck : public moduleprocessgl::IProcessFunction {
 public:
  MrzQualityCheck();
  ~MrzQualityCheck() override;
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  const Json::Value& report() const { return report_; }

  // The measurements; each appends items (the background check an element).
  static void dpiControl(common::container::RclHolder& input, const Json::Value& desc,
                         std::vector<MrzQualityItem>& items);
  static void backgroundControl(common::container::RclHolder& input, std::vector<TAuthenticityElement>& elements,
                                Json::Value& report);
  static void symbolPositionControl(common::container::RclHolder& input, const Json::Value& desc,
                                    std::vector<MrzQualityItem>& items);
  static void fontTypeCheck(common::container::RclHolder& input, const Json::Value& desc,
                            std::vector<MrzQualityItem>& items);
  static void applyMinimumDeviations(std::vector<MrzQualityItem>& items);
  static void addFailedElement(std::vector<TAuthenticityElement>& elements, int32_t code);

 private:
  int processAllChecks(common::container::RclHolder& input, TResultContainerList** output);

  std::unique_ptr<common::container::RclHolder> output_;
  Json::Value report_;
  std::string outputText_;
};
