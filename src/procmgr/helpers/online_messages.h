// The messages that present the library to a travel-data service as an
// online reader: one compact JSON object per reading,
// {"INPUT": {"data": {<reader data>}, "reader": <kind>, "status": "ONLINE"}}
// with the members in name order.
#pragma once

#include <cstdint>
#include <string>

namespace rclhelp {

// One chip data group as the messages carry it.
struct OnlineDataGroup {
  int32_t number = 0;
  uint32_t length = 0;
  const uint8_t* data = nullptr;
};

// Reader "BARCODE": {"BARCODEREADERDATA": {"barcodedata", "barcodetype"}},
// both texts put in as given.
std::string onlineBarcodeMessage(const std::string& barcodeType, const std::string& barcodeData);
// Reader "OCR": {"OCRREADERDATA": {"mrz"}}, the MRZ lines (separated by "^"
// in `mrz`) each written as "#", its number from 1 and the line.
std::string onlineOcrMessage(const std::string& mrz);
// Reader "RFID": {"RFIDREADERDATA": {"dg"}}: "#", the group number in two
// digits, "#", the length in eight digits, "#" and the data in Base64
// (empty without data or for a length of 0).
std::string onlineRfidMessage(const OnlineDataGroup& group);

// The "mrz" and "dg" texts of the messages.
std::string onlineMrzText(const std::string& mrz);
std::string onlineDataGroupText(const OnlineDataGroup& group);

}  // namespace rclhelp
