// Synthetic result containers for the report tests, built in C++: small
// grey page images, text fields, a lexical result, authenticity checks of
// every element kind, a chip session with its MRZ and fingerprint data
// groups, a status result and barcodes holding a visible digital seal. No
// real person's data: the holder is the ICAO 9303 specimen.
#pragma once

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "RFIDSDKLib/results/rfid_biometrics.h"
#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "RFIDSDKLib/results/rfid_session_records.h"
#include "results/records/authenticity_records.h"
#include "results/records/barcode_records.h"
#include "results/records/candidate_records.h"
#include "results/records/chip_data_records.h"
#include "results/records/document_position_records.h"
#include "results/records/graphic_records.h"
#include "results/records/main_document_records.h"
#include "results/records/status_records.h"
#include "results/records/verified_field_records.h"
#include "results/records/visual_field_records.h"
#include "results/result_container.h"

namespace reports::test {

// Owns every record it builds; containers point into it until it dies.
class Fixture {
 public:
  // A width x height 8-bit grey image (bottom-up rows, 4-byte padded).
  TRawImageContainer image(int32_t width, int32_t height) {
    auto& header = blocks_.emplace_back(sizeof(BITMAPINFO), 0);
    auto* bmi = reinterpret_cast<BITMAPINFO*>(header.data());
    const int32_t stride = (width + 3) & ~3;
    bmi->bmiHeader.biSize = 40;
    bmi->bmiHeader.biWidth = width;
    bmi->bmiHeader.biHeight = height;
    bmi->bmiHeader.biPlanes = 1;
    bmi->bmiHeader.biBitCount = 8;
    bmi->bmiHeader.biSizeImage = static_cast<uint32_t>(stride * (height > 0 ? height : 0));
    for (int i = 0; i < 256; ++i)
      bmi->bmiColors[i] = RGBQUAD{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
    auto& bits = blocks_.emplace_back(std::max<size_t>(bmi->bmiHeader.biSizeImage, 1), 0);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(i * 37);
    return TRawImageContainer{bmi, bits.data()};
  }

  char* text(const std::string& value) {
    auto& block = blocks_.emplace_back(value.begin(), value.end());
    block.push_back(0);
    return reinterpret_cast<char*>(block.data());
  }

  template <typename T>
  T* make() {
    auto& block = blocks_.emplace_back(sizeof(T), 0);
    return reinterpret_cast<T*>(block.data());
  }

  template <typename T>
  T* array(size_t n) {
    auto& block = blocks_.emplace_back(sizeof(T) * std::max<size_t>(n, 1), 0);
    return reinterpret_cast<T*>(block.data());
  }

  TResultContainer* container(uint32_t type, void* buffer, uint32_t length, uint32_t page, uint32_t light = 0) {
    auto* c = make<TResultContainer>();
    c->result_type = type;
    c->buffer = static_cast<uint8_t*>(buffer);
    c->buf_length = length;
    c->page_idx = page;
    c->light = light;
    return c;
  }

  // A text-field result with (type, value) pairs.
  TDocVisualExtendedInfo* textFields(const std::vector<std::pair<uint32_t, std::string>>& fields) {
    auto* info = make<TDocVisualExtendedInfo>();
    info->nFields = static_cast<uint32_t>(fields.size());
    info->pArrayFields = array<TDocVisualExtendedField>(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      info->pArrayFields[i].FieldType = fields[i].first;
      info->pArrayFields[i].Buf_Text = text(fields[i].second);
      info->pArrayFields[i].Buf_Length = static_cast<int32_t>(fields[i].second.size() + 1);
    }
    return info;
  }

  struct Verified {
    uint32_t type;
    const char* mrz;
    const char* rfid;
    const char* visual;
    const char* barcode;
    std::vector<uint8_t> matrix;
  };
  TListVerifiedFields* lexical(const std::vector<Verified>& entries, const char* dateFormat = nullptr) {
    auto* list = make<TListVerifiedFields>();
    list->Count = static_cast<uint32_t>(entries.size());
    list->pFieldMaps = array<TVerifiedFieldMap>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      TVerifiedFieldMap& m = list->pFieldMaps[i];
      m.FieldType = entries[i].type;
      m.Field_MRZ = entries[i].mrz ? text(entries[i].mrz) : nullptr;
      m.Field_RFID = entries[i].rfid ? text(entries[i].rfid) : nullptr;
      m.Field_Visual = entries[i].visual ? text(entries[i].visual) : nullptr;
      m.Field_Barcode = entries[i].barcode ? text(entries[i].barcode) : nullptr;
      for (size_t k = 0; k < entries[i].matrix.size() && k < 10; ++k) m.Matrix[k] = entries[i].matrix[k];
    }
    list->pDateFormat = dateFormat ? text(dateFormat) : nullptr;
    return list;
  }

  TAuthenticityCheckList* checks(const std::vector<TAuthenticityCheckResult*>& list) {
    auto* out = make<TAuthenticityCheckList>();
    out->Count = static_cast<int32_t>(list.size());
    out->List = array<TAuthenticityCheckResult*>(list.size());
    for (size_t i = 0; i < list.size(); ++i) out->List[i] = list[i];
    return out;
  }

  TAuthenticityCheckResult* check(int32_t type, int32_t result, const std::vector<void*>& elements) {
    auto* c = make<TAuthenticityCheckResult>();
    c->Type = type;
    c->Result = result;
    c->Count = static_cast<int32_t>(elements.size());
    c->List = elements.empty() ? nullptr : array<void*>(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) c->List[i] = elements[i];
    return c;
  }

  TAuthenticityElement* feature(uint16_t result, int32_t elementType, TRect rect) {
    auto* e = make<TAuthenticityElement>();
    e->ElementResult = result;
    e->ElementType = elementType;
    e->ElementRect = rect;
    return e;
  }

  TAuthenticityImageElement* ident(uint16_t result, uint32_t light, uint16_t id, bool withImage = true) {
    auto* e = make<TAuthenticityImageElement>();
    e->ElementResult = result;
    e->LightIndex = light;
    e->ElementID = id;
    e->Area = TRect{1, 2, 30, 40};
    e->PercentValue = 50;
    if (withImage) e->Image = image(6, 4);
    return e;
  }

  TAuthenticityPhotoIdentElement* photo(uint16_t result) {
    auto* e = make<TAuthenticityPhotoIdentElement>();
    e->ElementResult = result;
    e->Area = TRect{5, 6, 7, 8};
    e->SourceImage = image(4, 4);
    return e;
  }

  TAuthenticityOCRSecurityTextElement* securityText(uint16_t result) {
    auto* e = make<TAuthenticityOCRSecurityTextElement>();
    e->ElementResult = result;
    e->FieldRect = TRect{10, 11, 12, 13};
    return e;
  }

  TAuthenticityFibersElement* fibres(uint16_t result) {
    auto* e = make<TAuthenticityFibersElement>();
    e->ElementResult = result;
    return e;
  }

  // A graphics result with (type, image) pairs.
  TDocGraphicsInfo* graphics(const std::vector<std::pair<int32_t, TRawImageContainer>>& fields) {
    auto* info = make<TDocGraphicsInfo>();
    info->nFields = static_cast<uint32_t>(fields.size());
    info->pArrayFields = array<TDocGraphicField>(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      info->pArrayFields[i].FieldType = fields[i].first;
      info->pArrayFields[i].image = fields[i].second;
      info->pArrayFields[i].FieldRect = TRect{0, 0, 10, 10};
    }
    return info;
  }

  TOneCandidate* candidate(int32_t id, const char* name, const char* icao = nullptr, const char* year = nullptr) {
    auto* c = make<TOneCandidate>();
    c->ID = id;
    c->DocumentName = name ? text(name) : nullptr;
    if (icao != nullptr || year != nullptr) {
      c->ZelmIDList = make<TZelmIDList>();
      if (icao) std::memcpy(c->ZelmIDList->ICAOCode, icao, std::min<size_t>(std::strlen(icao), 3));
      c->ZelmIDList->dYear = year ? text(year) : nullptr;
    }
    return c;
  }

  TStatusResult* status(int32_t vds) {
    auto* s = make<TStatusResult>();
    s->detailsOptical.vds = vds;
    return s;
  }

  // A barcode result with one field holding the payload.
  TDocBarCodeInfo* barcodes(const std::vector<uint8_t>& payload) {
    auto* info = make<TDocBarCodeInfo>();
    info->nFields = 1;
    info->pArrayFields = array<TDocBarCodeField>(1);
    TDocBarCodeField& f = info->pArrayFields[0];
    f.bcCountModule = 1;
    f.bcDataModule = array<TBarCodeModule>(1);
    f.bcDataModule[0].mLength = static_cast<int32_t>(payload.size());
    auto& bytes = blocks_.emplace_back(payload.begin(), payload.end());
    f.bcDataModule[0].mData = bytes.data();
    return info;
  }

  // A binary visible digital seal header and a little message.
  static std::vector<uint8_t> vdsPayload() {
    return {0xDC, 0x03, 0x6A, 0x26, 0x27, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
            0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13};
  }

  RFIDList* list(const std::vector<const void*>& items) {
    auto* l = make<RFIDList>();
    l->Count = static_cast<uint32_t>(items.size());
    l->Items = array<uint64_t>(items.size());
    for (size_t i = 0; i < items.size(); ++i) l->Items[i] = reinterpret_cast<uint64_t>(items[i]);
    return l;
  }

  RFIDStringData chipString(const char* value) {
    RFIDStringData s{};
    s.Data = text(value);
    s.Length = static_cast<uint32_t>(std::strlen(value));
    return s;
  }

  TRFIDDataFile* chipFile(uint32_t type, void* parsed, uint32_t readingTime, uint32_t paStatus = 1) {
    auto* f = make<TRFIDDataFile>();
    f->Type = type;
    f->ParsedData = parsed;
    f->ReadingTime = readingTime;
    f->PA_Status = paStatus;
    return f;
  }

  // The specimen's MRZ data group.
  RFIDMrzData* dg1(const char* birth = "740812", const char* expiry = "120415") {
    auto* d = make<RFIDMrzData>();
    d->DocumentType = chipString("P<");
    d->State = chipString("UTO");
    d->DocumentNumber = chipString("L898902C3");
    d->Nationality = chipString("UTO");
    d->Birthday = chipString(birth);
    d->Sex = chipString("F");
    d->ExpiryDate = chipString(expiry);
    d->OptionalData = chipString("ZE184226B<<<<<");
    return d;
  }

  template <typename Record>
  TRFIDFieldArray<Record>* fieldArray(size_t n) {
    auto* a = make<TRFIDFieldArray<Record>>();
    a->Count = static_cast<uint32_t>(n);
    a->Fields = array<Record>(n);
    return a;
  }

  // A chip session (kind 701 of a chip binary result) over the files.
  TDocBinaryInfo* chipData(TRFID_Session_Access* session) {
    auto* info = make<TDocBinaryInfo>();
    info->nFields = 1;
    info->pArrayFields = array<TDocBinaryField>(1);
    info->pArrayFields[0].FieldType = 701;
    info->pArrayFields[0].Buffer = reinterpret_cast<uint8_t*>(session);
    info->pArrayFields[0].Buf_Length = sizeof(TRFID_Session_Access);
    return info;
  }

  // A list of chip notification codes.
  RFIDList* codes(const std::vector<uint32_t>& values) {
    auto* l = make<RFIDList>();
    l->Count = static_cast<uint32_t>(values.size());
    l->Items = array<uint64_t>(values.size());
    for (size_t i = 0; i < values.size(); ++i) l->Items[i] = values[i];
    return l;
  }

  // An access-control record with one option of each version given (the
  // last one active); `car` is the terminal-authentication reference text.
  TRFIDAccessControlInfo* access(uint32_t type, uint32_t status, const std::vector<uint32_t>& versions = {},
                                 const char* car = nullptr) {
    auto* r = make<TRFIDAccessControlInfo>();
    r->Type = type;
    r->Status = status;
    std::vector<const void*> options;
    for (uint32_t v : versions) {
      auto* o = make<TRFIDAccessControlOption>();
      o->Version = v;
      if (car != nullptr) {
        o->Data2.Data = reinterpret_cast<uint8_t*>(text(car));
        o->Data2.Length = static_cast<uint32_t>(std::strlen(car) + 1);
      }
      options.push_back(o);
    }
    if (!options.empty()) {
      r->AccessControlOptions = list(options);
      r->ActiveOptionIdx = static_cast<uint32_t>(options.size() - 1);
    }
    return r;
  }

  TRFIDDistinguishedName* name(const char* friendly) {
    auto* n = make<TRFIDDistinguishedName>();
    n->FriendlyName = chipString(friendly);
    return n;
  }

  // A certificate with its serial bytes and validity texts in the pattern.
  RFIDCertificateEx* certificate(uint32_t type, uint32_t paStatus, const std::vector<uint32_t>& notifications = {},
                                 const std::vector<uint8_t>& serial = {0x39, 0x30, 0, 0},
                                 const char* notBefore = "120415101500Z", const char* notAfter = "220415101500Z",
                                 const char* pattern = "YYMMDDhhmmssZ") {
    auto* c = make<RFIDCertificateEx>();
    c->Type = type;
    c->PA_Status = paStatus;
    c->Notifications = notifications.empty() ? nullptr : codes(notifications);
    if (!serial.empty()) {
      auto& bytes = blocks_.emplace_back(serial.begin(), serial.end());
      c->SerialNumber.Data = bytes.data();
      c->SerialNumber.Length = static_cast<uint32_t>(serial.size());
    }
    c->Issuer = name("C=UTO,O=Utopia,CN=CSCA Utopia");
    c->Subject = name("C=UTO,O=Utopia,CN=DS Utopia");
    c->Validity = make<TRFIDValidity>();
    c->Validity->NotBefore = chipString(notBefore);
    c->Validity->NotAfter = chipString(notAfter);
    std::memcpy(c->Validity->NotBefore.Format, pattern, std::min<size_t>(std::strlen(pattern), 31));
    std::memcpy(c->Validity->NotAfter.Format, pattern, std::min<size_t>(std::strlen(pattern), 31));
    return c;
  }

  RFIDSignerInfoEx* signer(uint32_t paStatus, const std::vector<const void*>& chain,
                           const std::vector<uint32_t>& notifications = {}) {
    auto* s = make<RFIDSignerInfoEx>();
    s->PA_Status = paStatus;
    s->CertificateChain = chain.empty() ? nullptr : list(chain);
    s->Notifications = notifications.empty() ? nullptr : codes(notifications);
    return s;
  }

  TRFIDSecurityObject* securityObject(TRFIDDataFile* file, const std::vector<const void*>& signers,
                                      const std::vector<uint32_t>& notifications = {}) {
    auto* o = make<TRFIDSecurityObject>();
    o->FileReference = file;
    o->SignerInfos = signers.empty() ? nullptr : list(signers);
    o->Notifications = notifications.empty() ? nullptr : codes(notifications);
    return o;
  }

  // A fingerprint data group: `containers` templates of the format type,
  // each with one finger block of the views' finger positions.
  RFIDDataGroupList* fingerGroup(uint32_t formatType, const std::vector<std::vector<uint32_t>>& containers) {
    auto* group = make<RFIDDataGroupList>();
    group->Type = 3;
    group->ItemCount = static_cast<uint8_t>(containers.size());
    group->Items = containers.empty() ? nullptr : array<void*>(containers.size());
    for (size_t i = 0; i < containers.size(); ++i) {
      auto* t = make<RFIDBiometricTemplate>();
      t->BDB.Type = formatType;
      auto* block = make<RFIDFingerBDB>();
      block->RecordCount = static_cast<uint8_t>(containers[i].size());
      block->Records = containers[i].empty() ? nullptr : array<RFIDFingerRecord>(containers[i].size());
      for (size_t v = 0; v < containers[i].size(); ++v) block->Records[v].Position.Value = containers[i][v];
      t->ParsedBDB = block;
      group->Items[i] = t;
    }
    return group;
  }

  TDocumentPosition* position(int32_t format) {
    auto* p = make<TDocumentPosition>();
    p->docFormat = format;
    return p;
  }

 private:
  std::deque<std::vector<uint8_t>> blocks_;
};

// A pointers list over containers (borrowed).
struct PointerList {
  std::vector<TResultContainer*> items;
  TResultContainerPointersList list{0, nullptr, 1};
  const TResultContainerPointersList* get() {
    list.Count = static_cast<uint32_t>(items.size());
    list.List = items.empty() ? nullptr : items.data();
    return &list;
  }
};

// Field texts as hostile pages, chips and barcodes may carry them, with the
// text a report must hold for each (U+FFFD in place of each character XML
// 1.0 forbids and of each byte of an invalid UTF-8 sequence), and the first
// two bytes of "I" plus
// the value, as the schema-version-4 report cuts its document-type
// attribute.
struct HostileText {
  const char* name;
  std::string value;
  std::string reported;
  std::string typeAttribute;
};

inline std::vector<HostileText> hostileTexts() {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  std::string big, bigReported;
  for (int i = 0; i < 100000; ++i) {
    big += "A\x02";
    bigReported += "A" + r;
  }
  return {
      {"markup", "<Surname a=\"1\">&amp; 'x' ]]></Surname>", "<Surname a=\"1\">&amp; 'x' ]]></Surname>", "I<"},
      {"control character 0x01", "ERIK\x01SSON", "ERIK" + r + "SSON", "IE"},
      {"escape sequence", "\x1B[31mERIKSSON\x1B[0m", r + "[31mERIKSSON" + r + "[0m", "I" + r},
      {"invalid UTF-8, a surrogate and U+FFFE", "ER\xC3(IK\xFF\xED\xA0\x80SS\xEF\xBF\xBEON",
       "ER" + r + "(IK" + r + r + r + r + "SS" + r + r + r + "ON", "IE"},
      {"a character cut by the attribute's length", "\xC3\x86RO", "\xC3\x86RO", "I" + r},
      {"valid text of every width", "\xC3\x86r\xC3\xB8 \xE6\xBC\xA2 \xF0\x9F\x98\x80\tX",
       "\xC3\x86r\xC3\xB8 \xE6\xBC\xA2 \xF0\x9F\x98\x80\tX", "I" + r},
      {"200 kB of letters and controls", big, bigReported, "IA"},
  };
}

}  // namespace reports::test
