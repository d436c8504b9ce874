// Decoding of visible digital seals and the seal check command.
#include "RFIDSDKLib/session/rfid_seals.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "RFIDSDKLib/results/rfid_fields.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_record_ops.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/pki/pa_store.h"
#include "RFIDSDKLib/session/rfid_chip_state.h"

namespace {

constexpr uint32_t kNotEnoughData = 0x80010007u;
constexpr uint32_t kSealKind = 900;
constexpr uint32_t kSealNCKind = 901;

enum : uint32_t {
  kVdsUnsupportedVersion = 0x81000200u,
  kVdsCountrySize = 0x81000201u,
  kVdsCountryData = 0x81000202u,
  kVdsSignerSize = 0x81000203u,
  kVdsSignerData = 0x81000204u,
  kVdsSignature = 0x81000205u,
  kNcIncorrectData = 0x81000300u,
  kNcData = 0x81000301u,
  kNcHeader = 0x81000302u,
  kNcType = 0x81000303u,
  kNcVersion = 0x81000304u,
  kNcCountry = 0x81000305u,
  kNcMessage = 0x81000306u,
  kNcSignature = 0x81000307u,
  kNcSigAlgorithm = 0x81000308u,
  kNcCertificate = 0x81000309u,
  kNcSigValue = 0x8100030Au,
};

constexpr char kUrlSafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

void Note(RFIDList* list, uint32_t code) { RFIDCodeList_Add(list, code, true); }

void SetText(RFIDStringData& field, const std::string& text) { RFIDStringData_SetText(&field, text.data(), text.size()); }

// Decodes C40 pairs from `offset` on, at most `maxPairs`, stopping after a
// pair that ends the text; `next` receives the offset after the last pair
// read. False when a pair is not complete inside the data.
bool DecodePairs(const uint8_t* data, size_t length, size_t offset, size_t maxPairs, std::string& text,
                 size_t& next, bool* ended = nullptr) {
  next = offset;
  for (size_t i = 0; i < maxPairs; ++i) {
    if (next + 2 > length) return false;
    const bool end = RFIDUtils::DecodeC40Pair(data[next], data[next + 1], text);
    next += 2;
    if (end) {
      if (ended != nullptr) *ended = true;
      return true;
    }
  }
  return true;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// One top-level element of the message zone: its tag and where its value
// lies. False for an element that does not fit in the zone.
struct Element {
  uint8_t tag;
  size_t start;  // of the tag byte
  size_t value;
  size_t length;
};

bool NextElement(const uint8_t* data, size_t end, size_t at, Element& e) {
  if (at + 2 > end) return false;
  e.tag = data[at];
  e.start = at;
  size_t p = at + 1;
  size_t len = data[p++];
  if (len & 0x80) {
    const size_t count = len & 0x7F;
    if (count == 0 || count > 3 || p + count > end) return false;
    len = 0;
    for (size_t i = 0; i < count; ++i) len = len << 8 | data[p++];
  }
  if (len > end - p) return false;
  e.value = p;
  e.length = len;
  return true;
}

std::string CompactJson(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool DecodeUrlBase64(const std::string& text, RFIDBinaryData& field) {
  uint32_t size = 0;
  RFIDUtils::Base64Decode(text, nullptr, &size, kUrlSafeAlphabet);
  if (size == 0) return false;
  std::vector<uint8_t> bytes(size);
  if (!RFIDUtils::Base64Decode(text, bytes.data(), &size, kUrlSafeAlphabet)) return false;
  RFIDBinaryData_SetBytes(&field, bytes.data(), size);
  return true;
}

}  // namespace

void RFIDJson_SortMembers(nlohmann::ordered_json& value) {
  if (value.is_object()) {
    std::vector<std::pair<std::string, nlohmann::ordered_json>> members;
    for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), std::move(it.value()));
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
      const auto& x = a.first;
      const auto& y = b.first;
      const int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
      return c != 0 ? c < 0 : x.size() < y.size();
    });
    nlohmann::ordered_json sorted = nlohmann::ordered_json::object();
    for (auto& [name, member] : members) {
      if (member.is_array())
        for (auto& element : member) RFIDJson_SortMembers(element);
      else
        RFIDJson_SortMembers(member);
      sorted[name] = std::move(member);
    }
    value = std::move(sorted);
  }
}

void RFIDSeal_DateText(const uint8_t bytes[3], char out[9]) {
  const uint32_t n = static_cast<uint32_t>(bytes[0]) << 16 | static_cast<uint32_t>(bytes[1]) << 8 | bytes[2];
  std::snprintf(out, 9, "%02u%02u%04u", (n / 1000000) % 100, (n % 1000000) / 10000, n % 10000);
}

RFIDSealDecode RFIDVisibleSeal_Decode(RFIDVisibleSeal& record, const uint8_t* data, size_t length) {
  RFIDSealDecode result{false, kNotEnoughData};
  record.Notifications = RFIDList_New();
  record.CertificateChain = RFIDList_New();
  RFIDBinaryData_SetBytes(&record.FullData, data, length);
  record.Signature.Status = RFID_Error_NotPerformed;
  if (length > 0) record.Type = data[0];
  if (length < 3) return result;
  record.Version = data[1];
  if (record.Version != 2 && record.Version != 3) {
    Note(record.Notifications, kVdsUnsupportedVersion);
    return result;
  }
  if (length < 5) return result;
  std::string country;
  RFIDUtils::DecodeC40Pair(data[2], data[3], country);
  if (country.size() != 3) Note(record.Notifications, kVdsCountrySize);
  if (std::any_of(country.begin(), country.end(), [](char c) { return c < 'A' || c > 'Z'; }))
    Note(record.Notifications, kVdsCountryData);
  else
    SetText(record.IssuingCountry, country);

  size_t at = 4;  // where the dates start
  if (record.Version == 3) {
    if (length <= 8) return result;
    std::string head;
    size_t next = 4;
    bool ended = false;
    DecodePairs(data, length, 4, 2, head, next, &ended);
    if (ended && next == 6) {
      at = 4;  // no signer: the dates follow the country
    } else {
      if (head.size() != 6) {
        Note(record.Notifications, kVdsSignerSize);
        return result;
      }
      SetText(record.Signer, head.substr(0, 4));
      if (!IsHex(head[4]) || !IsHex(head[5])) {
        Note(record.Notifications, kVdsSignerData);
        return result;
      }
      const size_t referenceLength = std::stoul(head.substr(4, 2), nullptr, 16);
      std::string reference;
      const size_t pairs = (referenceLength + 2) / 3;
      size_t end = 8;
      if (8 + pairs * 2 > length) return result;
      DecodePairs(data, length, 8, pairs, reference, end);
      if (reference.size() != referenceLength) {
        Note(record.Notifications, kVdsSignerSize);
        return result;
      }
      SetText(record.Certificate, reference);
      at = 8 + pairs * 2;
    }
  } else {
    if (length <= 10) return result;
    std::string head;
    size_t next = 4;
    DecodePairs(data, length, 4, 3, head, next);
    if (head.size() != 9) {
      Note(record.Notifications, kVdsSignerSize);
      return result;
    }
    SetText(record.Signer, head.substr(0, 4));
    SetText(record.Certificate, head.substr(4, 5));
    at = 10;
  }

  char date[9];
  if (at + 3 <= length) {
    RFIDSeal_DateText(data + at, date);
    SetText(record.DocIssueDate, date);
    std::memcpy(record.DocIssueDate.Format, "MMDDYYYY", 9);
  }
  at += 3;
  if (at + 3 <= length) {
    RFIDSeal_DateText(data + at, date);
    SetText(record.SignatureDate, date);
    std::memcpy(record.SignatureDate.Format, "MMDDYYYY", 9);
  }
  at += 3;
  if (at < length) record.FeatureRef = data[at];
  ++at;
  if (at < length) record.DocType = data[at];
  ++at;

  // The message zone: document features, then the signature marker 0xFF.
  std::vector<Element> features;
  bool haveSignature = false;
  Element signature{};
  for (size_t p = at; p < length;) {
    Element e{};
    if (!NextElement(data, length, p, e)) break;
    if (e.tag == 0xFF && !haveSignature) {
      signature = e;
      haveSignature = true;
    } else {
      features.push_back(e);
    }
    p = e.value + e.length;
  }
  if (haveSignature) RFIDBinaryData_SetBytes(&record.ToSign, data, signature.start);
  const size_t count = std::min<size_t>(features.size(), 255);
  if (count != 0) {
    record.FeatureCount = static_cast<uint8_t>(count);
    record.Features = new RFIDSealFeature*[count];
    for (size_t i = 0; i < count; ++i) {
      auto* feature = new RFIDSealFeature{};
      feature->Type = features[i].tag;
      RFIDBinaryData_SetBytes(&feature->Data, data + features[i].value, features[i].length);
      record.Features[i] = feature;
    }
  }
  if (!haveSignature || signature.length == 0) {
    Note(record.Notifications, kVdsSignature);
    return result;
  }
  RFIDBinaryData_SetBytes(&record.Signature, data + signature.value, signature.length);
  record.Signature.Status = RFID_Error_NotPerformed;
  result.readyForSignatureCheck = true;
  return result;
}

RFIDSealDecode RFIDVisibleSealNC_Decode(RFIDVisibleSealNC& record, const uint8_t* data, size_t length) {
  RFIDSealDecode result{false, RFID_Error_InvalidParameter};
  record.Notifications = RFIDList_New();
  record.CertificateChain = RFIDList_New();
  record.Signature.Status = RFID_Error_NotPerformed;
  const std::string text(reinterpret_cast<const char*>(data), length);
  SetText(record.FullData, text);
  nlohmann::ordered_json json = nlohmann::ordered_json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    Note(record.Notifications, kNcIncorrectData);
    return result;
  }
  auto dataIt = json.find("data");
  if (dataIt == json.end() || !dataIt->is_object()) {
    Note(record.Notifications, kNcData);
    return result;
  }
  auto sigIt = json.find("sig");
  if (sigIt == json.end() || !sigIt->is_object()) {
    Note(record.Notifications, kNcSignature);
    return result;
  }
  nlohmann::ordered_json& body = *dataIt;
  auto hdr = body.find("hdr");
  if (hdr == body.end() || !hdr->is_object()) {
    Note(record.Notifications, kNcHeader);
    return result;
  }
  auto msg = body.find("msg");
  if (msg == body.end()) {
    Note(record.Notifications, kNcMessage);
    return result;
  }
  if (auto t = hdr->find("t"); t != hdr->end() && t->is_string())
    SetText(record.Type, t->get<std::string>());
  else
    Note(record.Notifications, kNcType);
  if (auto v = hdr->find("v"); v != hdr->end() && v->is_number_unsigned())
    record.Version = static_cast<uint8_t>(v->get<uint64_t>() & 0xFF);
  else
    Note(record.Notifications, kNcVersion);
  if (auto is = hdr->find("is"); is != hdr->end() && is->is_string())
    SetText(record.IssuingCountry, is->get<std::string>());
  else
    Note(record.Notifications, kNcCountry);
  SetText(record.Message, CompactJson(*msg));

  const nlohmann::ordered_json& sig = *sigIt;
  if (auto alg = sig.find("alg"); alg != sig.end() && alg->is_string()) SetText(record.SignatureAlg, alg->get<std::string>());
  if (auto cer = sig.find("cer"); cer != sig.end() && cer->is_string()) DecodeUrlBase64(cer->get<std::string>(), record.Certificate);
  if (auto vl = sig.find("sigvl"); vl != sig.end() && vl->is_string()) DecodeUrlBase64(vl->get<std::string>(), record.Signature);
  record.Signature.Status = RFID_Error_NotPerformed;
  if (record.SignatureAlg.Data == nullptr) {
    Note(record.Notifications, kNcSigAlgorithm);
    return result;
  }
  if (record.Certificate.Data == nullptr) {
    Note(record.Notifications, kNcCertificate);
    return result;
  }
  if (record.Signature.Data == nullptr) {
    Note(record.Notifications, kNcSigValue);
    return result;
  }
  RFIDJson_SortMembers(body);
  SetText(record.ToSign, CompactJson(body));
  // The text covered by the signature is sent without its terminator.
  if (record.ToSign.Length != 0) record.ToSign.Length -= 1;
  result.readyForSignatureCheck = true;
  return result;
}

namespace {

// The seal kinds of the certificate store's seal check.
constexpr int32_t kBinarySealCheck = 9;
constexpr int32_t kJsonSealCheck = 10;

// The store finds the signer's chain and verifies the seal's signature; its
// answer (1 or -1) is the command's, the seal keeps the check status.
uint32_t CheckSealSignature(void* seal, int32_t kind) {
  TPACertificateStore* store = RFIDPAStore();
  if (store == nullptr) return RFID_Error_NotAvailable;
  return static_cast<uint32_t>(store->CheckVdsSignature(seal, kind));
}

}  // namespace

uint32_t RFIDCheckVDSData(const uint8_t* data, uint32_t length, intptr_t output) {
  if (data == nullptr || length == 0 || output == 0) return RFID_Error_InvalidParameter;
  RFIDChipState& chip = RFIDChip();
  TRFIDThread& session = *chip.session;
  rfidsession::StartNewDocument(session);
  const TResultContainerList* list = RFIDResultContainerList();
  std::memcpy(reinterpret_cast<void*>(output), &list, sizeof list);
  session.SendUserNotification(0x000A0000u + kSealKind, 0);

  uint32_t answer = RFID_Error_InvalidParameter;
  uint32_t kind = kSealKind;
  uint32_t status = RFID_Error_NotPerformed;
  const RFIDList* notes = nullptr;
  if (data[0] == 0xDC) {
    RFIDVisibleSeal& seal = chip.results.seal;
    const RFIDSealDecode decoded = RFIDVisibleSeal_Decode(seal, data, length);
    rfidsession::AddBinaryResult(kSealKind, &seal, sizeof seal);
    answer = decoded.answer;
    if (decoded.readyForSignatureCheck) answer = CheckSealSignature(&seal, kBinarySealCheck);
    status = seal.Signature.Status;
    notes = seal.Notifications;
  } else if (data[0] == '{') {
    RFIDVisibleSealNC& seal = chip.results.sealNC;
    const RFIDSealDecode decoded = RFIDVisibleSealNC_Decode(seal, data, length);
    rfidsession::AddBinaryResult(kSealNCKind, &seal, sizeof seal);
    answer = decoded.answer;
    if (decoded.readyForSignatureCheck) {
      kind = kSealNCKind;
      answer = CheckSealSignature(&seal, kJsonSealCheck);
    }
    status = seal.Signature.Status;
    notes = seal.Notifications;
  }
  if (notes != nullptr && notes->Items != nullptr)
    for (uint32_t i = 0; i < notes->Count; ++i)
      session.SendUserNotification(0x00011000u, static_cast<uint32_t>(notes->Items[i]));
  session.SendUserNotification(0x000A0000u + kind, status);
  return answer;
}
