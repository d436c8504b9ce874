// Notification codes of the chip reader for problems of the MRZ stored in
// the chip, with their names.
#pragma once

#include <cstdint>
#include <string_view>

namespace rfid_notifications {

enum LdsMrzNotification : uint32_t {
  ntfLDS_MRZ_DocumentType_Unknown = 0x00022008,
  ntfLDS_MRZ_IssuingState_SyntaxError = 0x00022009,
  ntfLDS_MRZ_Name_IsVoid = 0x0002200a,
  ntfLDS_MRZ_Number_IncorrectChecksum = 0x0002200d,
  ntfLDS_MRZ_Nationality_SyntaxError = 0x0002200e,
  ntfLDS_MRZ_DOB_SyntaxError = 0x0002200f,
  ntfLDS_MRZ_DOB_Error = 0x00022010,
  ntfLDS_MRZ_DOB_IncorrectChecksum = 0x00022011,
  ntfLDS_MRZ_Sex_Incorrect = 0x00022012,
  ntfLDS_MRZ_DOE_SyntaxError = 0x00022013,
  ntfLDS_MRZ_DOE_Error = 0x00022014,
  ntfLDS_MRZ_DOE_IncorrectChecksum = 0x00022015,
  ntfLDS_MRZ_OptionalData_IncorrectChecksum = 0x00022016,
  ntfLDS_MRZ_IncorrectChecksum = 0x00022017,
};

struct LdsMrzNotificationName {
  uint32_t code;
  std::string_view name;
};

inline constexpr LdsMrzNotificationName kLdsMrzNotificationNames[] = {
    {ntfLDS_MRZ_DocumentType_Unknown, "ntfLDS_MRZ_DocumentType_Unknown"},
    {ntfLDS_MRZ_IssuingState_SyntaxError, "ntfLDS_MRZ_IssuingState_SyntaxError"},
    {ntfLDS_MRZ_Name_IsVoid, "ntfLDS_MRZ_Name_IsVoid"},
    {ntfLDS_MRZ_Number_IncorrectChecksum, "ntfLDS_MRZ_Number_IncorrectChecksum"},
    {ntfLDS_MRZ_Nationality_SyntaxError, "ntfLDS_MRZ_Nationality_SyntaxError"},
    {ntfLDS_MRZ_DOB_SyntaxError, "ntfLDS_MRZ_DOB_SyntaxError"},
    {ntfLDS_MRZ_DOB_Error, "ntfLDS_MRZ_DOB_Error"},
    {ntfLDS_MRZ_DOB_IncorrectChecksum, "ntfLDS_MRZ_DOB_IncorrectChecksum"},
    {ntfLDS_MRZ_Sex_Incorrect, "ntfLDS_MRZ_Sex_Incorrect"},
    {ntfLDS_MRZ_DOE_SyntaxError, "ntfLDS_MRZ_DOE_SyntaxError"},
    {ntfLDS_MRZ_DOE_Error, "ntfLDS_MRZ_DOE_Error"},
    {ntfLDS_MRZ_DOE_IncorrectChecksum, "ntfLDS_MRZ_DOE_IncorrectChecksum"},
    {ntfLDS_MRZ_OptionalData_IncorrectChecksum, "ntfLDS_MRZ_OptionalData_IncorrectChecksum"},
    {ntfLDS_MRZ_IncorrectChecksum, "ntfLDS_MRZ_IncorrectChecksum"},
};

// The name of a code, empty when it is not one of the table.
constexpr std::string_view ldsMrzNotificationName(uint32_t code) {
  for (const auto& entry : kLdsMrzNotificationNames)
    if (entry.code == code) return entry.name;
  return {};
}

}  // namespace rfid_notifications
