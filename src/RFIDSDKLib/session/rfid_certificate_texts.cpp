// The text fields of the signer certificates that a session's close adds
// to the text data list.
#include "RFIDSDKLib/session/rfid_certificate_texts.h"

#include <cstring>
#include <string>

#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_session_records.h"
#include "results/records/visual_field_records.h"

namespace {

constexpr uint32_t kCertificateSource = 600;  // dftCertificate

template <typename T>
T* At(const RFIDList* list, uint32_t index) {
  return list != nullptr && list->Items != nullptr && index < list->Count ? reinterpret_cast<T*>(list->Items[index])
                                                                          : nullptr;
}

}  // namespace

static_assert(sizeof(TDocVisualExtendedField) == kRFIDTextRecordSize);

void RFIDCertificateTexts_Append(const TRFID_Session_Access& r, std::vector<uint8_t>& records, uint32_t& count) {
  const uint32_t major = r.SDKVersion >> 16, minor = r.SDKVersion & 0xFFFFu;
  if (major < 3 || minor == 0) return;
  for (uint32_t s = 0; r.SecurityObjects != nullptr && s < r.SecurityObjects->Count; ++s) {
    const auto* object = At<TRFIDSecurityObject>(r.SecurityObjects, s);
    if (object == nullptr) continue;
    for (uint32_t i = 0; object->SignerInfos != nullptr && i < object->SignerInfos->Count; ++i) {
      const auto* signer = At<RFIDSignerInfoEx>(object->SignerInfos, i);
      const auto* certificate = signer != nullptr ? At<RFIDCertificateEx>(signer->CertificateChain, 0) : nullptr;
      if (certificate == nullptr) continue;
      const struct {
        uint32_t type;
        const RFIDStringData* text;
      } fields[] = {
          {327, certificate->Issuer != nullptr ? &certificate->Issuer->FriendlyName : nullptr},
          {328, certificate->Subject != nullptr ? &certificate->Subject->FriendlyName : nullptr},
          {329, certificate->Validity != nullptr ? &certificate->Validity->NotBefore : nullptr},
          {330, certificate->Validity != nullptr ? &certificate->Validity->NotAfter : nullptr},
      };
      for (const auto& f : fields) {
        if (f.text == nullptr || f.text->Data == nullptr || f.text->Length == 0) continue;
        TDocVisualExtendedField field{};
        field.FieldType = f.type;
        // No table names 327-330: the name stays empty.
        const std::string name = RFIDUtils::FieldTypeIdentifier(f.type);
        std::strncpy(field.FieldName, name.c_str(), sizeof field.FieldName - 1);
        field.Origin.OriginDG = static_cast<int32_t>(kCertificateSource);
        field.Origin.OriginDGTag = static_cast<int32_t>(s);
        field.Origin.OriginTagEntry = static_cast<int32_t>(i);
        field.Buf_Text = f.text->Data;  // owned by the signer's certificate description
        field.Buf_Length = static_cast<int32_t>(strnlen(f.text->Data, f.text->Length) + 1);
        field.Validity = 1;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&field);
        records.insert(records.end(), bytes, bytes + sizeof field);
        ++count;
      }
    }
  }
}
