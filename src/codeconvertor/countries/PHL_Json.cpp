// Philippine identity payloads of JSON.
#include "codeconvertor/countries/PHL_Json.h"

#include <vector>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/FieldTypes.h"
#include "procmgr/json_utils.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr int32_t kEnglishPhilippines = 13321;

bool IsNonEmptyObject(const Json::Value& value) { return value.isObject() && !value.empty(); }

}  // namespace

int CPHL_DID::check(const std::string& payload) {
  const Json::Value root = rclhelp::jsonFromStdString(payload);
  if (!IsNonEmptyObject(root)) return 1;
  for (const char* key : {"bd", "bf", "bt", "iat", "id", "iss", "ms", "n_f", "n_l", "n_m", "pcn", "pob", "s"})
    if (!root.isMember(key)) return 1;
  return 0;
}

int CPHL_DID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  const Json::Value root = rclhelp::jsonFromStdString(payload);
  if (!IsNonEmptyObject(root)) return -1;
  static const std::vector<LabeledField> kTable = {
      {"bd", "", ft_Date_of_Birth, 0, 0},
      {"bt", "", ft_Blood_Group, 0, 0},
      {"id", "", ft_Reference_Number, 0, 0},
      {"iss", "", ft_URL, 0, 0},
      {"ms", "", ft_Marital_Status, 0, 0},
      {"n_f", "", ft_Given_Names, kEnglishPhilippines, 0},
      {"n_l", "", ft_Surname, kEnglishPhilippines, 0},
      {"n_m", "", ft_Middle_Name, kEnglishPhilippines, 0},
      {"pcn", "", ft_Document_Number, 0, 0},
      {"pob", "", ft_Place_of_Birth, 0, 0},
      {"s", "", ft_Sex, 0, 0},
  };
  WriteJsonFieldsToResult(root, kTable, fields);
  return 0;
}

}  // namespace codeconvertor
