// Codes of the field-type vocabulary that the payload parsers write.
#pragma once

#include <cstdint>

#include "codeconvertor/FieldTypeAliases.h"

namespace codeconvertor::fieldtype {

inline constexpr int32_t ft_Date_of_Expiry = 3;
inline constexpr int32_t ft_Date_of_Issue = 4;
inline constexpr int32_t ft_Date_of_Birth = 5;
inline constexpr int32_t ft_Surname = 8;
inline constexpr int32_t ft_Given_Names = 9;
inline constexpr int32_t ft_Nationality = 11;
inline constexpr int32_t ft_Sex = 12;
inline constexpr int32_t ft_DL_Class = 20;
inline constexpr int32_t ft_Surname_And_Given_Names = 25;
inline constexpr int32_t ft_Second_Surname = 145;
inline constexpr int32_t ft_Middle_Name = 146;
inline constexpr int32_t ft_Special_Notes = 162;
inline constexpr int32_t ft_Place_of_Birth = 6;
inline constexpr int32_t ft_Height = 13;
inline constexpr int32_t ft_Weight = 14;
inline constexpr int32_t ft_Eyes_Color = 15;
inline constexpr int32_t ft_Hair_Color = 16;
inline constexpr int32_t ft_Social_Security_Number = 19;
inline constexpr int32_t ft_RegCert_RegNumber = 57;
inline constexpr int32_t ft_Address_State = 65;
inline constexpr int32_t ft_Date_of_Registration = 70;
inline constexpr int32_t ft_Booklet_Number = 165;
inline constexpr int32_t ft_Reference_Number = 193;
inline constexpr int32_t ft_Personal_Number = 7;
inline constexpr int32_t ft_Nationality_Code = 26;
inline constexpr int32_t ft_Address_City = 77;
inline constexpr int32_t ft_Document_Number_CheckDigit = 80;
inline constexpr int32_t ft_Date_of_Birth_CheckDigit = 81;
inline constexpr int32_t ft_Date_of_Expiry_CheckDigit = 82;
inline constexpr int32_t ft_Personal_Number_CheckDigit = 83;
inline constexpr int32_t ft_RegCert_VIN = 147;
inline constexpr int32_t ft_Owner = 463;
inline constexpr int32_t ft_Mother_Surname = 499;
inline constexpr int32_t ft_Mother_GivenName = 500;
inline constexpr int32_t ft_Father_Surname = 501;
inline constexpr int32_t ft_Father_GivenName = 502;
inline constexpr int32_t ft_URL = 584;
inline constexpr int32_t ft_Authority = 24;
inline constexpr int32_t ft_Place_of_Issue = 39;
inline constexpr int32_t ft_Place_of_Registration = 69;
inline constexpr int32_t ft_Chassis_Number = 138;
inline constexpr int32_t ft_Engine_Number = 139;
inline constexpr int32_t ft_Serial_Number = 168;
inline constexpr int32_t ft_RegCert_CarMark = 183;
inline constexpr int32_t ft_Fee = 298;
inline constexpr int32_t ft_Marital_Status = 160;
inline constexpr int32_t ft_PNR_Code = 352;
inline constexpr int32_t ft_From_Airport_Code = 353;
inline constexpr int32_t ft_To_Airport_Code = 354;
inline constexpr int32_t ft_Flight_Number = 355;
inline constexpr int32_t ft_Date_of_Flight = 356;
inline constexpr int32_t ft_Seat_Number = 357;
inline constexpr int32_t ft_Date_of_Issue_Boarding_Pass = 358;
inline constexpr int32_t ft_Electronic_Ticket_Indicator = 365;
inline constexpr int32_t ft_Compartment_Code = 366;
inline constexpr int32_t ft_CheckIn_Sequence_Number = 367;
inline constexpr int32_t ft_Airline_Designator_of_boarding_pass_issuer = 368;
inline constexpr int32_t ft_Airline_Numeric_Code = 369;
inline constexpr int32_t ft_Ticket_Number = 370;
inline constexpr int32_t ft_Frequent_Flyer_Airline_Designator = 371;
inline constexpr int32_t ft_Frequent_Flyer_Number = 372;
inline constexpr int32_t ft_Free_Baggage_Allowance = 373;
inline constexpr int32_t ft_Airport_From = 455;
inline constexpr int32_t ft_Airport_To = 456;
inline constexpr int32_t ft_Airline_Name = 457;
inline constexpr int32_t ft_Airline_Name_Frequent_Flyer = 458;
inline constexpr int32_t ft_Fast_Track = 462;
inline constexpr int32_t ft_Selectee_Indicator = 498;
inline constexpr int32_t ft_Short_Flight_Number = 693;
inline constexpr int32_t ft_Airline_Code = 694;
inline constexpr int32_t ft_Mothers_Name = 10;
inline constexpr int32_t ft_Fathers_Name = 129;
inline constexpr int32_t ft_Blood_Group = 180;

}  // namespace codeconvertor::fieldtype
