// Field types that some payload layouts name but the field-type vocabulary
// has no code for: each is written to the nearest type of the vocabulary.
#pragma once

#include <cstdint>

namespace codeconvertor::fieldtype {

// Vocabulary codes the aliases point to.
inline constexpr int32_t ft_Document_Number = 2;
inline constexpr int32_t ft_Address = 17;
inline constexpr int32_t ft_Other = 50;
inline constexpr int32_t ft_RegCert_MaxWeight = 62;
inline constexpr int32_t ft_Address_Postal_Code = 79;
inline constexpr int32_t ft_AKA_Surname_And_Given_Names = 170;
inline constexpr int32_t ft_DL_Record_Created = 175;
inline constexpr int32_t ft_Academic_Title = 255;
inline constexpr int32_t ft_Telex_Code = 342;

inline constexpr int32_t ft_Address_Country = ft_Address;           // part of the address
inline constexpr int32_t ft_Address_Zipcode = ft_Address_Postal_Code;
inline constexpr int32_t ft_Date_of_Creation = ft_DL_Record_Created;  // when the record was made
inline constexpr int32_t ft_License_Number = ft_Document_Number;
inline constexpr int32_t ft_OtherPerson_Name = ft_Other;            // a person beside the holder
inline constexpr int32_t ft_Other_Name = ft_AKA_Surname_And_Given_Names;
inline constexpr int32_t ft_Phone = ft_Telex_Code;                  // the vocabulary's contact number
inline constexpr int32_t ft_Profession = ft_Other;
inline constexpr int32_t ft_Reg_Cert_Weight = ft_RegCert_MaxWeight;
inline constexpr int32_t ft_Title = ft_Academic_Title;

}  // namespace codeconvertor::fieldtype
