// The parts the ICAO barcodes and visible digital seals share.
#include "codeconvertor/standards/IcaoBarcodeParts.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/MRZ.h"
#include "dochelpers/codecs/c40_text.h"

namespace codeconvertor {

bool NextTlvElement(const std::string& bytes, size_t& at, uint8_t& tag, std::string& value) {
  if (at > bytes.size() || bytes.size() - at < 2) return false;
  tag = static_cast<uint8_t>(bytes[at]);
  size_t length = static_cast<uint8_t>(bytes[at + 1]);
  size_t head = 2;
  if (length == 0x81 || length == 0x82) {
    const size_t octets = length - 0x80;
    if (bytes.size() - at < 2 + octets) return false;
    length = 0;
    for (size_t i = 0; i < octets; ++i) length = length << 8 | static_cast<uint8_t>(bytes[at + 2 + i]);
    head += octets;
  } else if (length >= 0x80) {
    return false;
  }
  if (bytes.size() - at - head < length) return false;
  value = bytes.substr(at + head, length);
  at += head + length;
  return true;
}

std::string C40Text(const std::string& value) {
  SealMessageItem item;
  item.valueCursor = reinterpret_cast<const uint8_t*>(value.data());
  item.valueLength = value.size() - value.size() % 2;
  return DecodeC40Text(item);
}

std::string HexText(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 0x0F];
  }
  return text;
}

void AddC40Mrz(TDocVisualExtendedInfo& fields, const std::string& value, size_t length) {
  std::string mrz = C40Text(value);
  std::replace(mrz.begin(), mrz.end(), ' ', '<');
  if (mrz.size() > length) mrz.resize(length);
  const uint32_t before = fields.nFields;
  AppendMrzFields(mrz, fields);
  bool haveText = false;
  for (uint32_t i = before; i < fields.nFields; ++i)
    haveText |= fields.pArrayFields[i].wFieldType == fieldtype::ft_MRZ_Strings;
  if (!haveText && !mrz.empty()) fields.AddTextField(mrz, 0, static_cast<uint32_t>(fieldtype::ft_MRZ_Strings), {});
}

bool VerifiesRawEcdsa(EVP_PKEY* key, const EVP_MD* digest, const std::string& signature, const std::string& data) {
  if (key == nullptr || digest == nullptr || EVP_PKEY_base_id(key) != EVP_PKEY_EC || signature.size() % 2 != 0)
    return false;
  const std::vector<uint8_t> der = EcdsaRawSignatureToDer({signature.begin(), signature.end()});
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key) != 1) return false;
  return EVP_DigestVerify(context.get(), der.data(), der.size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1;
}

}  // namespace codeconvertor
