// The chip command set of the APDU channel.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_session.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "dochelpers/checks/check_digits.h"
#include "dochelpers/der/der_encoding.h"
#include "dochelpers/der/der_node.h"

namespace {

using Bytes = std::vector<uint8_t>;

void AddTLV(Bytes& out, std::initializer_list<uint8_t> tag, const uint8_t* value, size_t length) {
  std::string encoded;
  const std::vector<uint8_t> t(tag);
  asn_der::appendTLV(encoded, t.data(), t.size(), value, length);
  out.insert(out.end(), encoded.begin(), encoded.end());
}
void AddTLV(Bytes& out, std::initializer_list<uint8_t> tag, const Bytes& value) {
  AddTLV(out, tag, value.data(), value.size());
}
Bytes Wrap7C(std::initializer_list<uint8_t> tag, const Bytes& value) {
  Bytes inner, outer;
  AddTLV(inner, tag, value);
  AddTLV(outer, {0x7C}, inner);
  return outer;
}

// The answer's data parsed as one TLV.
struct Answer {
  ASN_DER_Node node{};
  bool ok = false;
  Answer(const uint8_t* data, uint32_t length) {
    ok = length > 0 && ASN_DER_Node_Parse(&node, data, length) == ASN_DER_Good;
  }
  ~Answer() { ASN_DER_Node_Free(&node); }
  static uint32_t Tag(const ASN_DER_Node& n) {
    uint32_t tag = 0;
    for (unsigned i = 0; i < n.identifierLength; ++i) tag = (tag << 8) | n.start[i];
    return tag;
  }
  bool Is(uint32_t tag) const { return ok && Tag(node) == tag; }
};

uint32_t SwCode(uint16_t sw) { return 0x80000000u + sw; }

// Password status words of PACE.
uint32_t MapPassword(uint16_t sw, bool generalAuthenticate, uint32_t failure) {
  if (sw == 0x9000) return 1;
  if (sw >= 0x63C2 && sw <= 0x63CF) return RFID_LAYER6_PWD_FAILED + (sw & 0x0F);
  static const uint16_t kGa[] = {0x63C0, 0x63C1, 0x6983, 0x6984, 0x6985};
  static const uint16_t kMse[] = {0x6283, 0x63C0, 0x63C1, 0x6A80, 0x6A88};
  const uint16_t* list = generalAuthenticate ? kGa : kMse;
  for (int i = 0; i < 5; ++i)
    if (list[i] == sw) return SwCode(sw);
  return failure;
}

// Keeps a command's secret data out of the chip log while in scope.
struct SecretData {
  explicit SecretData(uint8_t& flag) : flag_(flag), saved_(flag) { flag_ = 1; }
  ~SecretData() { flag_ = saved_; }
  uint8_t& flag_;
  uint8_t saved_;
};

uint32_t MapManagement(uint16_t sw) {
  if (sw == 0x9000) return 1;
  if (sw == 0x6982) return RFID_Error_Session_PwdManagement_NotAuthorized;
  return SwCode(sw);
}

bool CopyOut(const ASN_DER_Node& n, uint8_t* out, uint32_t* length) {
  const uint32_t size = static_cast<uint32_t>(n.value != nullptr ? n.valueLength : 0);
  if (out == nullptr || length == nullptr || *length < size) return false;
  if (size > 0) std::memcpy(out, n.value, size);
  *length = size;
  return true;
}

}  // namespace

uint32_t TRFIDApduChannel::Exchange(const uint8_t header[4], const Bytes& data, int32_t le, bool extended,
                                    std::unique_ptr<TRFIDApdu>& apduOut, uint32_t failure) {
  apduOut = BuildCommand(header, static_cast<uint32_t>(data.size()), data.empty() ? nullptr : data.data(), le,
                         extended);
  if (!apduOut) return failure;
  const uint32_t rc = SendCommand(apduOut.get());
  if (rc != 1) return cancel.load() != 0 ? RFID_Error_PCSC_OperationCancelled : failure;
  return 1;
}

// GENERAL AUTHENTICATE with its dynamic authentication data; `chained`
// marks a step that more steps follow. Long data goes in the extended form.
uint32_t TRFIDApduChannel::GeneralAuthenticate(bool chained, const std::vector<uint8_t>& data,
                                               std::unique_ptr<TRFIDApdu>& apdu, uint32_t failure) {
  const bool extended = data.size() >= 256;
  const uint8_t header[4] = {static_cast<uint8_t>(chained ? 0x10 : 0x00), 0x86, 0x00, 0x00};
  return Exchange(header, data, extended ? 65536 : 256, extended, apdu, failure);
}

uint32_t TRFIDApduChannel::GetChallenge(uint8_t* out8) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  TRFIDLogScope scope(u"PCSC --- Get Challenge...");
  if (out8 == nullptr) return RFID_Error_PCSC_Failed;
  const uint8_t header[4] = {0x00, 0x84, 0x00, 0x00};
  std::unique_ptr<TRFIDApdu> apdu;
  uint32_t rc = Exchange(header, {}, 8, false, apdu, RFID_LAYER6_GET_CHALLENGE_FAILURE);
  if (rc == 1) {
    if (apdu->statusWord != 0x9000) {
      rc = RFID_LAYER6_GET_CHALLENGE_FAILURE;
    } else if (apdu->dataLength != 8) {
      rc = RFID_LAYER6_WRONG_RND_ICC_LENGTH;
    } else {
      std::memcpy(out8, apdu->response, 8);
    }
  }
  if (rc != 1) scope.errorText = RFIDUtils::CodeToName(rc);
  return rc;
}

uint32_t TRFIDApduChannel::SelectFile(const uint8_t* id, uint32_t idLength, int32_t kind, uint8_t* shortFileId,
                                      uint8_t* sfiFlag) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  if (id == nullptr || idLength == 0 || idLength > 255 || shortFileId == nullptr || sfiFlag == nullptr)
    return RFID_Error_PCSC_Failed;
  const bool sfiAllowed = *sfiFlag == 0;
  const bool useSfi = session != nullptr && session->useShortFileID != 0;
  if (useSfi && *sfiFlag == 0) {
    if (kind == SelectKindFileId) kind = SelectKindShortFileId;
    if (kind == SelectKindApplication) kind = SelectKindApplicationShort;
  }
  *sfiFlag = (kind == SelectKindShortFileId || kind == SelectKindApplicationShort) ? 1 : 0;

  Bytes ident(id, id + idLength);
  uint8_t header[4] = {0x00, 0xA4, 0x00, 0x00};
  Bytes body;
  bool send = false;
  if (*shortFileId == 0 && (kind == SelectKindFileId || kind == SelectKindApplication)) {
    if (kind == SelectKindFileId) {
      if (ident.size() >= 2 && ident[0] == 0x3F && ident[1] == 0x00) ident.erase(ident.begin(), ident.begin() + 2);
      header[2] = 0x08;
    } else {
      header[2] = 0x04;
      header[3] = 0x0C;
    }
    *shortFileId = ident.size() > 1 ? static_cast<uint8_t>(ident[1] & 0x1F) : 0;
    body = ident;
    send = true;
  } else {
    if (*shortFileId == 0 && (kind == SelectKindShortFileId || kind == SelectKindApplicationShort))
      *shortFileId = ident.size() > 1 ? static_cast<uint8_t>(ident[1] & 0x1F) : 0;
    switch (kind) {
      case SelectKindFileId:
        header[2] = 0x08;
        body = ident;
        send = true;
        break;
      case SelectKindShortFileId:
        send = true;
        break;
      case SelectKindApplication:
        header[2] = 0x04;
        header[3] = 0x0C;
        body = ident;
        send = true;
        break;
      case SelectKindChildFile:
        body = ident;
        send = true;
        break;
      default:
        return 1;
    }
  }
  if (!send) return 1;
  // Elementary files by identifier (kinds 1 and 5) go through the forms the
  // chip takes; applications and the master file as asked.
  if ((kind == SelectKindFileId || kind == SelectKindChildFile) && body.size() == 2)
    return SelectElementaryFile(body, header, *shortFileId, sfiAllowed, sfiFlag);
  return SendSelect(header, body);
}

uint32_t TRFIDApduChannel::SendSelect(const uint8_t header[4], const Bytes& body) {
  auto apdu = BuildCommand(header, static_cast<uint32_t>(body.size()), body.empty() ? nullptr : body.data(), 0,
                           false);
  if (!apdu) return RFID_Error_PCSC_Failed;
  const uint32_t rc = SendCommand(apdu.get());
  if (rc != 1) return rc;
  switch (apdu->statusWord) {
    case 0x9000: return 1;
    case 0x6982: return RFID_LAYER6_SECURITY_MANAGER;
    case 0x6F00: return RFID_LAYER6_FILE_NOT_FOUND;
    default: return SwCode(apdu->statusWord);
  }
}

namespace {

// A SELECT answer that refuses the form rather than the access: file not
// found there, wrong parameters, wrong length, instruction not supported.
bool FormRefused(uint32_t rc) {
  if ((rc & 0xFFFF0000u) != 0x80000000u) return false;
  const uint8_t sw1 = static_cast<uint8_t>(rc >> 8);
  return sw1 == 0x67 || sw1 == 0x6A || sw1 == 0x6B || sw1 == 0x6D || sw1 == 0x6E;
}

}  // namespace

uint32_t TRFIDApduChannel::SelectElementaryFile(const Bytes& ident, const uint8_t header[4], uint8_t shortFileId,
                                                bool sfiAllowed, uint8_t* sfiFlag) {
  // Reading by short file identifier stands in for a SELECT only when a
  // file is read.
  const bool sfiUsable = readingFile && sfiAllowed && shortFileId != 0 && shortFileId < 0x1F;
  sfiTrial = false;
  if (selectForm == SelectFormShortFileId && sfiUsable) {
    *sfiFlag = 1;
    return 1;
  }
  uint32_t rc = RFID_LAYER6_FILE_NOT_FOUND;
  if (selectForm == SelectFormAsAsked) {
    rc = SendSelect(header, ident);
    if (rc == 1 || !FormRefused(rc)) return rc;
  }
  {
    // ICAO Doc 9303-10: an elementary file under the selected application,
    // no answer data.
    static const uint8_t kUnderDf[4] = {0x00, 0xA4, 0x02, 0x0C};
    const uint32_t underDf = SendSelect(kUnderDf, ident);
    if (underDf == 1) {
      if (selectForm != SelectFormUnderDF)
        RFIDLog_Printf(0, nullptr, 0, "%sThe chip selects elementary files with P1 02 P2 0C",
                       RFIDLog_IndentText().c_str());
      selectForm = SelectFormUnderDF;
      return 1;
    }
    if (!FormRefused(underDf)) return underDf;
    rc = underDf;
  }
  // Last: READ BINARY with the short file identifier, which needs no SELECT.
  if (!sfiUsable) return rc;
  *sfiFlag = 1;
  sfiTrial = true;
  return 1;
}


uint32_t TRFIDApduChannel::MSESetKAT(const Bytes& ephemeralKey, const Bytes* keyReference) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  TRFIDLogScope scope(u"PCSC --- MSE:Set KAT ...");
  Bytes data;
  AddTLV(data, {0x91}, ephemeralKey);
  if (keyReference != nullptr) AddTLV(data, {0x84}, *keyReference);
  const uint8_t header[4] = {0x00, 0x22, 0x41, 0xA6};
  std::unique_ptr<TRFIDApdu> apdu;
  uint32_t rc = Exchange(header, data, 0, data.size() >= 256, apdu, RFID_LAYER6_MSE_SET_KAT_FAILURE);
  if (rc == 1 && apdu->statusWord != 0x9000) rc = RFID_LAYER6_MSE_SET_KAT_FAILURE;
  if (rc != 1) scope.errorText = RFIDUtils::CodeToName(rc);
  return rc;
}

uint32_t TRFIDApduChannel::MSESetDST(const std::string& reference) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  TRFIDLogScope scope(u"PCSC --- MSE:Set DST ...");
  Bytes data;
  AddTLV(data, {0x83}, reinterpret_cast<const uint8_t*>(reference.data()), reference.size());
  const uint8_t header[4] = {0x00, 0x22, 0x81, 0xB6};
  std::unique_ptr<TRFIDApdu> apdu;
  uint32_t rc = Exchange(header, data, 0, data.size() >= 256, apdu, RFID_LAYER6_MSE_SET_DST_FAILURE);
  if (rc == 1 && apdu->statusWord != 0x9000) rc = RFID_LAYER6_MSE_SET_DST_FAILURE;
  if (rc != 1) scope.errorText = RFIDUtils::CodeToName(rc);
  return rc;
}

uint32_t TRFIDApduChannel::ExternalAuthenticate(const Bytes& signature) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  TRFIDLogScope scope(u"PCSC --- External Authenticate ...");
  const uint8_t header[4] = {0x00, 0x82, 0x00, 0x00};
  std::unique_ptr<TRFIDApdu> apdu;
  uint32_t rc = Exchange(header, signature, 0, signature.size() >= 256, apdu, RFID_LAYER6_EXT_AUTH_FAILURE);
  if (rc == 1 && apdu->statusWord != 0x9000) rc = RFID_LAYER6_EXT_AUTH_FAILURE;
  if (rc != 1) scope.errorText = RFIDUtils::CodeToName(rc);
  return rc;
}

uint32_t TRFIDApduChannel::MSESetAT_TA(const char* reference, const Bytes* oid, const Bytes* ephemeralKey,
                                       const Bytes* auxiliaryData) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  TRFIDLogScope scope(u"PCSC --- MSE:Set AT (Terminal Authentication)...");
  if (reference == nullptr || reference[0] == 0) {
    scope.errorText = RFIDUtils::CodeToName(RFID_LAYER6_MSE_SET_AT_FAILURE);
    return RFID_LAYER6_MSE_SET_AT_FAILURE;
  }
  Bytes data;
  if (oid != nullptr) AddTLV(data, {0x80}, *oid);
  AddTLV(data, {0x83}, reinterpret_cast<const uint8_t*>(reference), std::strlen(reference));
  if (auxiliaryData != nullptr) data.insert(data.end(), auxiliaryData->begin(), auxiliaryData->end());
  if (ephemeralKey != nullptr) AddTLV(data, {0x91}, *ephemeralKey);
  const uint8_t header[4] = {0x00, 0x22, 0x81, 0xA4};
  std::unique_ptr<TRFIDApdu> apdu;
  uint32_t rc = Exchange(header, data, 0, data.size() >= 256, apdu, RFID_LAYER6_MSE_SET_AT_FAILURE);
  if (rc == 1 && apdu->statusWord != 0x9000) rc = RFID_LAYER6_MSE_SET_AT_FAILURE;
  if (rc != 1) scope.errorText = RFIDUtils::CodeToName(rc);
  return rc;
}

uint32_t TRFIDApduChannel::MSESetAT_PACE(uint8_t passwordReference, const Bytes* oid, const Bytes* keyReference,
                                         const Bytes* extraData) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  TRFIDLogScope scope(u"PCSC --- MSE:Set AT (PACE)...");
  if (oid == nullptr || oid->empty()) {
    scope.errorText = RFIDUtils::CodeToName(RFID_LAYER6_MSE_SET_AT_FAILURE);
    return RFID_LAYER6_MSE_SET_AT_FAILURE;
  }
  Bytes data;
  AddTLV(data, {0x80}, *oid);
  AddTLV(data, {0x83}, &passwordReference, 1);
  if (keyReference != nullptr) AddTLV(data, {0x84}, *keyReference);
  if (extraData != nullptr) data.insert(data.end(), extraData->begin(), extraData->end());
  const uint8_t header[4] = {0x00, 0x22, 0xC1, 0xA4};
  std::unique_ptr<TRFIDApdu> apdu;
  uint32_t rc = Exchange(header, data, 0, data.size() >= 256, apdu, RFID_LAYER6_MSE_SET_AT_FAILURE);
  if (rc == 1) rc = MapPassword(apdu->statusWord, false, RFID_LAYER6_MSE_SET_AT_FAILURE);
  if (rc != 1) scope.errorText = RFIDUtils::CodeToName(rc);
  return rc;
}

uint32_t TRFIDApduChannel::MSESetAT_CA(const Bytes* oid, const Bytes* keyReference) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  TRFIDLogScope scope(u"PCSC --- MSE:Set AT (Chip Authentication/Restricted Identification)...");
  if (oid == nullptr || oid->empty()) {
    scope.errorText = RFIDUtils::CodeToName(RFID_LAYER6_MSE_SET_AT_FAILURE);
    return RFID_LAYER6_MSE_SET_AT_FAILURE;
  }
  Bytes data;
  AddTLV(data, {0x80}, *oid);
  if (keyReference != nullptr) AddTLV(data, {0x84}, *keyReference);
  const uint8_t header[4] = {0x00, 0x22, 0x41, 0xA4};
  std::unique_ptr<TRFIDApdu> apdu;
  uint32_t rc = Exchange(header, data, 0, data.size() >= 256, apdu, RFID_LAYER6_MSE_SET_AT_FAILURE);
  if (rc == 1 && apdu->statusWord != 0x9000) rc = RFID_LAYER6_MSE_SET_AT_FAILURE;
  if (rc != 1) scope.errorText = RFIDUtils::CodeToName(rc);
  return rc;
}

uint32_t TRFIDApduChannel::GeneralAuthenticate_PACENonce(uint8_t* out, uint32_t* length) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  TRFIDLogScope scope(u"PCSC --- General Authenticate (PACE: get Encrypted Nonce)...");
  if (out == nullptr || length == nullptr) return RFID_Error_PCSC_Failed;
  std::unique_ptr<TRFIDApdu> apdu;
  uint32_t rc = GeneralAuthenticate(true, {0x7C, 0x00}, apdu, RFID_LAYER6_GENERAL_AUTH_FAILURE);
  if (rc == 1) rc = MapPassword(apdu->statusWord, true, RFID_LAYER6_GENERAL_AUTH_FAILURE);
  if (rc == 1) {
    Answer a(apdu->response, apdu->dataLength);
    if (!a.Is(0x7C) || a.node.childCount != 1 || Answer::Tag(a.node.children[0]) != 0x80 ||
        !CopyOut(a.node.children[0], out, length))
      rc = RFID_LAYER6_GENERAL_AUTH_FAILURE;
  }
  if (rc != 1) scope.errorText = RFIDUtils::CodeToName(rc);
  return rc;
}

uint32_t TRFIDApduChannel::GeneralAuthenticate_PACEMap(const Bytes& mappingData, uint8_t* out, uint32_t* length) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  TRFIDLogScope scope(u"PCSC --- General Authenticate (PACE: Map Nonce)...");
  const Bytes data = Wrap7C({0x81}, mappingData);
  std::unique_ptr<TRFIDApdu> apdu;
  uint32_t rc = GeneralAuthenticate(true, data, apdu, RFID_LAYER6_GENERAL_AUTH_FAILURE);
  if (rc == 1) rc = MapPassword(apdu->statusWord, true, RFID_LAYER6_GENERAL_AUTH_FAILURE);
  if (rc == 1) {
    Answer a(apdu->response, apdu->dataLength);
    if (a.Is(0x7C) && a.node.childCount == 1 && Answer::Tag(a.node.children[0]) == 0x82) {
      CopyOut(a.node.children[0], out, length);
    } else if (!(a.Is(0x7C) && a.node.childCount == 0 && out == nullptr)) {
      rc = RFID_LAYER6_GENERAL_AUTH_FAILURE;
    }
  }
  if (rc != 1) scope.errorText = RFIDUtils::CodeToName(rc);
  return rc;
}

uint32_t TRFIDApduChannel::GeneralAuthenticate_PACEKeyAgreement(const Bytes& ephemeralKey, uint8_t* out,
                                                                uint32_t* length) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  TRFIDLogScope scope(u"PCSC --- General Authenticate (PACE: Key Agreement)...");
  const Bytes data = Wrap7C({0x83}, ephemeralKey);
  std::unique_ptr<TRFIDApdu> apdu;
  uint32_t rc = GeneralAuthenticate(true, data, apdu, RFID_LAYER6_GENERAL_AUTH_FAILURE);
  if (rc == 1) rc = MapPassword(apdu->statusWord, true, RFID_LAYER6_GENERAL_AUTH_FAILURE);
  if (rc == 1) {
    Answer a(apdu->response, apdu->dataLength);
    if (a.Is(0x7C) && a.node.childCount == 1 && Answer::Tag(a.node.children[0]) == 0x84)
      CopyOut(a.node.children[0], out, length);
    else
      rc = RFID_LAYER6_GENERAL_AUTH_FAILURE;
  }
  if (rc != 1) scope.errorText = RFIDUtils::CodeToName(rc);
  return rc;
}

uint32_t TRFIDApduChannel::GeneralAuthenticate_PACEMutualAuth(const Bytes& token, uint8_t* tokenOut,
                                                              uint32_t* tokenLength, uint8_t* referencesOut,
                                                              uint32_t* referencesLength, Bytes* chipData) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  TRFIDLogScope scope(u"PCSC --- General Authenticate (PACE: Mutual Authentication)...");
  if (token.empty() || tokenOut == nullptr || tokenLength == nullptr) return RFID_Error_PCSC_Failed;
  const Bytes data = Wrap7C({0x85}, token);
  std::unique_ptr<TRFIDApdu> apdu;
  uint32_t rc = GeneralAuthenticate(false, data, apdu, RFID_LAYER6_MUTUAL_AUTH_FAILURE);
  if (rc == 1) rc = MapPassword(apdu->statusWord, true, RFID_LAYER6_MUTUAL_AUTH_FAILURE);
  if (rc == 1) {
    Answer a(apdu->response, apdu->dataLength);
    if (!a.Is(0x7C)) {
      rc = RFID_LAYER6_MUTUAL_AUTH_FAILURE;
    } else {
      Bytes references87, references88;
      for (uint64_t i = 0; i < a.node.childCount && rc == 1; ++i) {
        const ASN_DER_Node& c = a.node.children[i];
        const uint8_t* v = c.value;
        const size_t n = v != nullptr ? static_cast<size_t>(c.valueLength) : 0;
        switch (Answer::Tag(c)) {
          case 0x86: CopyOut(c, tokenOut, tokenLength); break;
          case 0x87: references87.assign(v, v + n); break;
          case 0x88: references88.assign(v, v + n); break;
          case 0x8A:
            if (chipData == nullptr)
              rc = RFID_LAYER6_MUTUAL_AUTH_FAILURE_DATA;
            else
              chipData->assign(v, v + n);
            break;
          default: break;
        }
      }
      if (rc == 1 && referencesLength != nullptr) {
        // Each reference as a zero-terminated text, 87 first.
        Bytes joined;
        for (const Bytes* r : {&references87, &references88}) {
          if (r->empty()) continue;
          joined.insert(joined.end(), r->begin(), r->end());
          joined.push_back(0);
        }
        if (referencesOut != nullptr && *referencesLength >= joined.size() && !joined.empty())
          std::memcpy(referencesOut, joined.data(), joined.size());
        *referencesLength = static_cast<uint32_t>(joined.size());
      }
    }
  }
  if (rc != 1) scope.errorText = RFIDUtils::CodeToName(rc);
  return rc;
}

uint32_t TRFIDApduChannel::GeneralAuthenticate_CA(const Bytes& ephemeralKey, uint8_t* nonce, uint32_t* nonceLength,
                                                  uint8_t* token, uint32_t* tokenLength) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  TRFIDLogScope scope(u"PCSC --- General Authenticate (Chip Authentication)...");
  if (ephemeralKey.empty()) return RFID_Error_PCSC_Failed;
  const Bytes data = Wrap7C({0x80}, ephemeralKey);
  std::unique_ptr<TRFIDApdu> apdu;
  uint32_t rc = GeneralAuthenticate(false, data, apdu, RFID_LAYER6_MUTUAL_AUTH_FAILURE);
  if (rc == 1) {
    Answer a(apdu->response, apdu->dataLength);
    if (apdu->statusWord != 0x9000 || !a.Is(0x7C)) {
      rc = RFID_LAYER6_MUTUAL_AUTH_FAILURE;
    } else {
      // Each length out is what was copied: a version-1 answer has neither
      // nonce nor token, and the caller must not take its buffers as both.
      const uint32_t nonceCapacity = nonceLength != nullptr ? *nonceLength : 0;
      const uint32_t tokenCapacity = tokenLength != nullptr ? *tokenLength : 0;
      if (nonceLength != nullptr) *nonceLength = 0;
      if (tokenLength != nullptr) *tokenLength = 0;
      for (uint64_t i = 0; i < a.node.childCount; ++i) {
        const uint32_t tag = Answer::Tag(a.node.children[i]);
        uint32_t n = tag == 0x81 ? nonceCapacity : tokenCapacity;
        if (tag == 0x81 && nonceLength != nullptr && CopyOut(a.node.children[i], nonce, &n)) *nonceLength = n;
        if (tag == 0x82 && tokenLength != nullptr && CopyOut(a.node.children[i], token, &n)) *tokenLength = n;
      }
    }
  }
  if (rc != 1) scope.errorText = RFIDUtils::CodeToName(rc);
  return rc;
}

uint32_t TRFIDApduChannel::GeneralAuthenticate_RI(int32_t keyKind, const Bytes& sectorKey, uint8_t* out,
                                                  uint32_t* length) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  TRFIDLogScope scope(u"PCSC --- General Authenticate (Restricted Identification)...");
  if (sectorKey.empty()) return RFID_Error_PCSC_Failed;
  const Bytes data = Wrap7C({static_cast<uint8_t>(keyKind == 1 ? 0xA0 : 0xA2)}, sectorKey);
  std::unique_ptr<TRFIDApdu> apdu;
  uint32_t rc = GeneralAuthenticate(false, data, apdu, RFID_Error_Failed);
  if (rc == 1) {
    if (apdu->statusWord != 0x9000) {
      rc = SwCode(apdu->statusWord);
    } else {
      Answer a(apdu->response, apdu->dataLength);
      if (!a.Is(0x7C)) {
        rc = RFID_Error_Failed;
      } else {
        // The length out is what was copied: an answer without an identifier,
        // or with one larger than the caller's buffer, gives none.
        const uint32_t capacity = length != nullptr ? *length : 0;
        if (length != nullptr) *length = 0;
        for (uint64_t i = 0; i < a.node.childCount; ++i) {
          const uint32_t tag = Answer::Tag(a.node.children[i]);
          uint32_t n = capacity;
          if ((tag == 0x81 || tag == 0x83) && CopyOut(a.node.children[i], out, &n)) *length = n;
        }
      }
    }
  }
  if (rc != 1) scope.errorText = RFIDUtils::CodeToName(rc);
  return rc;
}

uint32_t TRFIDApduChannel::ResetRetryCounter(int32_t passwordReference, const Bytes* newValue) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  TRFIDLogScope scope(u"PCSC --- Reset Retry Counter (PIN Management)...");
  if (passwordReference != 2 && passwordReference != 3) return RFID_Error_PCSC_Failed;
  // Only a call without a value unblocks; a value given empty is no new
  // PIN or CAN and must never turn into the unblock form.
  if (newValue != nullptr && newValue->empty()) return RFID_Error_InvalidParameter;
  const bool withValue = newValue != nullptr;
  const uint8_t header[4] = {0x00, 0x2C, static_cast<uint8_t>(withValue ? 0x02 : 0x03),
                             static_cast<uint8_t>(passwordReference)};
  const Bytes data = withValue ? *newValue : Bytes();
  SecretData secret(secretCommandData);
  std::unique_ptr<TRFIDApdu> apdu;
  uint32_t rc = Exchange(header, data, 0, data.size() >= 256, apdu, RFID_Error_Failed);
  if (rc == 1) rc = MapManagement(apdu->statusWord);
  if (rc != 1) scope.errorText = RFIDUtils::CodeToName(rc);
  return rc;
}

uint32_t TRFIDApduChannel::ChangeESignPIN(const Bytes* oldPin, const Bytes* newPin, uint8_t keyReference) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  TRFIDLogScope scope(u"PCSC --- Changing/creating eSign-PIN...");
  if (newPin == nullptr || newPin->empty()) return RFID_Error_InvalidParameter;
  const bool withOld = oldPin != nullptr && !oldPin->empty();
  const uint8_t header[4] = {0x00, 0x24, static_cast<uint8_t>(withOld ? 0x00 : 0x01),
                             static_cast<uint8_t>(0x80 | keyReference)};
  Bytes data = withOld ? *oldPin : Bytes();
  data.insert(data.end(), newPin->begin(), newPin->end());
  SecretData secret(secretCommandData);
  std::unique_ptr<TRFIDApdu> apdu;
  uint32_t rc = Exchange(header, data, 0, false, apdu, RFID_Error_Failed);
  if (rc == 1) rc = MapManagement(apdu->statusWord);
  if (rc != 1) scope.errorText = RFIDUtils::CodeToName(rc);
  return rc;
}

uint32_t TRFIDApduChannel::GenerateESignKeyPair(uint8_t keyReference, uint8_t* out, uint32_t* length) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  TRFIDLogScope scope(u"PCSC --- Generating eSign-Key Pair...");
  const Bytes data = [&] {
    Bytes inner, outer;
    const uint8_t ref = static_cast<uint8_t>(0x80 | keyReference);
    AddTLV(inner, {0x84}, &ref, 1);
    AddTLV(outer, {0xB6}, inner);
    return outer;
  }();
  const uint8_t header[4] = {0x00, 0x47, 0x82, 0x00};
  std::unique_ptr<TRFIDApdu> apdu;
  uint32_t rc = Exchange(header, data, 65536, false, apdu, RFID_Error_Failed);
  if (rc == 1) {
    if (apdu->statusWord == 0x9000) {
      if (apdu->dataLength >= 2 && apdu->response[0] == 0x7F && apdu->response[1] == 0x49 && out != nullptr &&
          length != nullptr && *length >= apdu->dataLength) {
        std::memcpy(out, apdu->response, apdu->dataLength);
        *length = apdu->dataLength;
      } else {
        rc = RFID_Error_Failed;
      }
    } else {
      rc = MapManagement(apdu->statusWord);
    }
  }
  if (rc != 1) scope.errorText = RFIDUtils::CodeToName(rc);
  return rc;
}

uint32_t TRFIDApduChannel::TerminateESignKeyPair(uint8_t keyReference) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  TRFIDLogScope scope(u"PCSC --- Terminating eSign-Key Pair...");
  Bytes inner, data;
  const uint8_t ref = static_cast<uint8_t>(0x80 | keyReference);
  AddTLV(inner, {0x84}, &ref, 1);
  AddTLV(data, {0xB6}, inner);
  const uint8_t header[4] = {0x00, 0xE6, 0x21, 0x00};
  std::unique_ptr<TRFIDApdu> apdu;
  uint32_t rc = Exchange(header, data, 0, false, apdu, RFID_Error_Failed);
  if (rc == 1) rc = MapManagement(apdu->statusWord);
  if (rc != 1) scope.errorText = RFIDUtils::CodeToName(rc);
  return rc;
}

char MrzKeyCheckDigit(std::string& text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (text.empty()) return '0';
  // Characters outside digits and letters count 0, as the filler does.
  std::string normalised = text;
  for (char& c : normalised)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) c = '<';
  return static_cast<char>('0' + CalcMrzCheckDigit(normalised));
}
