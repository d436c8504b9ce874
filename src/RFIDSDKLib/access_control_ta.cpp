// Terminal Authentication (BSI TR-03110 versions 1 and 2): certificate chain
// by the chip's CAR, PSO:Verify Certificate, MSE:Set AT, the data to sign,
// local RSA / ECDSA or host signatures, and the PACE static-binding retry.
// The signature schemes hand out EC_KEY / RSA objects.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ecdsa.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/access_control_util.h"
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/crypto_schemes.h"
#include "RFIDSDKLib/cv_certificate.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/scenario_step.h"

namespace {

using namespace rfidac;

// Picks the digest that belongs to the terminal key's signature algorithm; for example,
// 0.4.0.127.0.7.2.2.2.2.3, ECDSA with SHA-256, leads to 2.16.840.1.101.3.4.2.1. An unlisted or
// empty OID gives null, which Run reports as an unsupported algorithm. A new algorithm needs a row
// here before Run can use it.
const char* DigestOidFor(const std::string& keyOid) {
  struct Row {
    const char* key;
    const char* digest;
  };
  static const Row rows[] = {
      {"0.4.0.127.0.7.2.2.2.1.1", "1.3.14.3.2.26"},          {"0.4.0.127.0.7.2.2.2.1.3", "1.3.14.3.2.26"},
      {"0.4.0.127.0.7.2.2.2.2.1", "1.3.14.3.2.26"},          {"0.4.0.127.0.7.2.2.2.2.2", "2.16.840.1.101.3.4.2.4"},
      {"0.4.0.127.0.7.2.2.2.1.2", "2.16.840.1.101.3.4.2.1"}, {"0.4.0.127.0.7.2.2.2.1.4", "2.16.840.1.101.3.4.2.1"},
      {"0.4.0.127.0.7.2.2.2.2.3", "2.16.840.1.101.3.4.2.1"}, {"0.4.0.127.0.7.2.2.2.2.4", "2.16.840.1.101.3.4.2.2"},
      {"0.4.0.127.0.7.2.2.2.1.5", "2.16.840.1.101.3.4.2.3"}, {"0.4.0.127.0.7.2.2.2.1.6", "2.16.840.1.101.3.4.2.3"},
      {"0.4.0.127.0.7.2.2.2.2.5", "2.16.840.1.101.3.4.2.3"},
  };
  for (const Row& r : rows)
    if (keyOid == r.key) return r.digest;
  return nullptr;
}

// Content bytes of a dotted OID (tag and length left out).
Bytes OidContent(const std::string& dotted) {
  Bytes out;
  std::vector<uint64_t> arcs;
  size_t pos = 0;
  while (pos <= dotted.size()) {
    const size_t dot = dotted.find('.', pos);
    // For the last arc dot is npos, and the resulting huge count makes substr take the rest of the
    // text.
    arcs.push_back(std::strtoull(dotted.substr(pos, dot - pos).c_str(), nullptr, 10));
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  if (arcs.size() < 2) return {};
  // Writes base-128 groups, highest first, with the top bit set on all but the last. The groups
  // are collected lowest first, hence the backward loop: 840 is 6 * 128 + 72 and comes out as 86
  // 48. Ten bytes are enough for 64 bits at seven bits each.
  auto put = [&](uint64_t v) {
    uint8_t tmp[10];
    int n = 0;
    do {
      tmp[n++] = static_cast<uint8_t>(v & 0x7F);
      v >>= 7;
    } while (v != 0);
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(tmp[i] | (i > 0 ? 0x80 : 0)));
  };
  // The first two arcs share one number: 1.2 becomes 1 * 40 + 2 = 42, byte 2A.
  put(arcs[0] * 40 + arcs[1]);
  for (size_t i = 2; i < arcs.size(); ++i) put(arcs[i]);
  return out;
}

// The bytes of one of the block's records; none without data.
Bytes BytesOf(const RFIDBinaryData& record) {
  const uint8_t* data = record.Data;
  if (data == nullptr || record.Length == 0) return {};
  return Bytes(data, data + record.Length);
}

// 67 { 73 { 06 OID, 53 data } ... } for the records that hold data.
Bytes AuxiliaryData(const RFIDTAParams& p) {
  const std::pair<Bytes, const char*> rows[] = {{BytesOf(p.DateOfExpiry), "0.4.0.127.0.7.3.1.4.2"},
                                                {BytesOf(p.DateOfBirth), "0.4.0.127.0.7.3.1.4.1"},
                                                {BytesOf(p.CommunityId), "0.4.0.127.0.7.3.1.4.3"}};
  Bytes inner;
  for (const auto& [data, oid] : rows) {
    if (data.empty()) continue;
    Bytes value = data;
    // One trailing zero byte, as left by a C string, is not part of the value: nine bytes holding
    // eight characters and a terminator become eight. A second zero would stay.
    if (!value.empty() && value.back() == 0) value.pop_back();
    Bytes element;
    AppendTlv(element, {0x06}, OidContent(oid));
    AppendTlv(element, {0x53}, value);
    AppendTlv(inner, {0x73}, element);
  }
  if (inner.empty()) return {};
  Bytes out;
  AppendTlv(out, {0x67}, inner);
  return out;
}

// Keeps the first occurrence in its place, so a repeated run does not pile up the same
// notification.
void AddOnce(std::vector<uint64_t>& list, uint64_t code) {
  if (std::find(list.begin(), list.end(), code) == list.end()) list.push_back(code);
}

// The last label is the fallback for every kind not tested above it, not just for terminal
// certificates.
const char* KindLabel(const TCVCertificate* c) {
  if (c->kind == cvkCVCALink) return "CVCA Link";
  if (c->kind == cvkCVCA) return "CVCA";
  if (c->kind == cvkDV) return "DV";
  return "IS";
}

RFIDBigNum* Number(const Bytes& b) { return RFIDBigNum_FromBuffer(b.data(), b.size()); }

// The local signature with the terminal certificate's private key; empty
// with `*failure` set to the notification when it cannot be made.
Bytes SignLocally(const TCVCertificate& terminal, const std::vector<TCVCertificate*>& chain, const Bytes& data,
                  uint32_t* failure) {
  *failure = errLDS_TA_SignatureBuildingError;
  const TCVCertificateKey* key = terminal.privateKey.get();
  const TASN_PrivateKeyInfo* pki = key != nullptr ? key->privateKeyInfo.get() : nullptr;
  if (pki == nullptr || (!pki->rsa && !pki->ec)) {
    *failure = errLDS_TA_CantFindISPrivateKey;
    return {};
  }
  const std::string oid = terminal.publicKey ? terminal.publicKey->algorithm : std::string();
  RFIDLog_Printf(0, nullptr, 0, "%sTA Public Key Algorithm: \t%-20s (%s)", Indent().c_str(),
                 RFIDUtils::ToUtf8String(RFIDUtils::OidToName(oid.c_str())).c_str(), oid.c_str());
  const std::string message(data.begin(), data.end());
  std::string digest, signature;
  if (terminal.publicKey && terminal.publicKey->rsa && pki->rsa) {
    TCrypto_Scheme_RSA scheme(oid.c_str());
    RFIDBigNum* n = Number(pki->rsa->modulus);
    RFIDBigNum* e = Number(pki->rsa->publicExponent);
    RFIDBigNum* d = Number(pki->rsa->privateExponent);
    const int set = scheme.SetKey(n, e, d);
    // The handles are marked as borrowed only after SetKey has accepted the numbers. All three go
    // through RFIDBigNum_Free on both paths, so the loop must stay ahead of the return below.
    for (RFIDBigNum* h : {n, e, d}) {
      if (set) h->borrowed = 1;
      RFIDBigNum_Free(h);
    }
    if (!set || !scheme.Sign(message, digest, signature)) return {};
    return Bytes(signature.begin(), signature.end());
  }
  if (terminal.publicKey && terminal.publicKey->ec && pki->ec) {
    // Domain parameters: the key's own (named or explicit), else those of a
    // certificate of the chain.
    std::string parameters;
    const Bytes& own = pki->ec->keyParameters;
    // An OID among the key's own parameters is looked up as a named curve, and a SEQUENCE is taken
    // as it is. The chain is searched only if the key has neither; a named curve that is not found
    // leaves parameters empty and does not fall back to the chain.
    if (!own.empty() && own[0] == 0x06) {
      const std::string oidText = [&] {
        ASN_DER_Node node{};
        std::string text;
        if (ASN_DER_Node_Init(&node, own.data(), own.size()) == ASN_DER_Good) {
          uint64_t size = 0;
          if (ASN_DER_Node_GetObjectIdentifier(&node, ASN_DER_CheckUniversalPrimitive, nullptr, &size) ==
                  ASN_DER_BufferTooSmall &&
              size > 0) {
            std::vector<char> t(static_cast<size_t>(size));
            if (ASN_DER_Node_GetObjectIdentifier(&node, ASN_DER_CheckUniversalPrimitive, t.data(), &size) == ASN_DER_Good)
              text = t.data();
          }
        }
        // Reached from every outcome of the lambda, since the decoding failures above only skip
        // inner blocks and never return early.
        ASN_DER_Node_Free(&node);
        return text;
      }();
      size_t n = 0;
      const uint8_t* expanded = RFIDUtils::GetNamedCurveParameters(oidText.c_str(), &n);
      if (expanded != nullptr) parameters.assign(reinterpret_cast<const char*>(expanded), n);
    } else if (!own.empty() && own[0] == 0x30) {
      parameters.assign(own.begin(), own.end());
    } else if (const TCVCertificate* withParameters = TCVCertificateList_FindWithDomainParameters(chain)) {
      const Bytes der = withParameters->publicKey->ec->ECParametersDer();
      parameters.assign(der.begin(), der.end());
    }
    // Prime-field parameters only. Parameters found nowhere count as
    // missing parameters, not as a signature that failed: the notification
    // names the key's parameters as the cause.
    static const char kPrimeField[] = "\x06\x07\x2A\x86\x48\xCE\x3D\x01\x01";
    if (parameters.empty() || parameters.find(std::string(kPrimeField, 9)) == std::string::npos) {
      *failure = errLDS_TA_InvalidKeyAlgorithmParameters;
      return {};
    }
    RFIDLog_Printf(0, reinterpret_cast<const uint8_t*>(parameters.data()), static_cast<int32_t>(parameters.size()),
                   "%sTA Key Domain Parameters:", Indent().c_str());
    TCrypto_Scheme_ECDSA scheme(oid.c_str(), parameters);
    std::string ecPrivate(reinterpret_cast<const char*>(pki->ec->data), pki->ec->length);
    const bool loaded = scheme.LoadKey(parameters, std::string(), ecPrivate);
    // Overwrites this copy of the private key directly after loading, before the result is tested,
    // so that the failure path clears it too.
    OPENSSL_cleanse(ecPrivate.data(), ecPrivate.size());
    if (!loaded || !scheme.Sign(message, digest, signature)) return {};
    // DER ECDSA-Sig-Value to r || s at the width of p.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(signature.data());
    // d2i_ECDSA_SIG moves the pointer it is given, hence the separate variable p.
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(signature.size()));
    if (sig == nullptr) return {};
    const EC_GROUP* group = EC_KEY_get0_group(scheme.key);
    BIGNUM* prime = BN_new();
    EC_GROUP_get_curve(group, prime, nullptr, nullptr, nullptr);
    const int width = BN_num_bytes(prime);
    BN_free(prime);
    Bytes plain(static_cast<size_t>(2 * width));
    const BIGNUM *r = nullptr, *s = nullptr;
    ECDSA_SIG_get0(sig, &r, &s);
    // DER drops leading zeros, but the chip gets two halves of equal width. With a 256-bit prime
    // the width is 32 and the result 64 bytes; an r of 31 bytes is padded with one zero in front.
    // A number that does not fit makes BN_bn2binpad return something other than width, and the
    // signature is rejected. r and s belong to sig, so this must come before ECDSA_SIG_free.
    const bool ok = BN_bn2binpad(r, plain.data(), width) == width && BN_bn2binpad(s, plain.data() + width, width) == width;
    ECDSA_SIG_free(sig);
    return ok ? plain : Bytes();
  }
  return {};
}

}  // namespace

// Records the detailed cause as a notification and the general failure in info->Status, while the
// caller gets the code specific to this procedure. The line is optional log text.
uint32_t TRFID_AccessControl_TA::Fail(uint32_t notification, const char* line) {
  if (info != nullptr) {
    info->Notifications.push_back(notification);
    info->Status = RFID_Error_Failed;
  }
  if (line != nullptr) RFIDLog_Printf(0, nullptr, 0, "%s%s", Indent().c_str(), line);
  return RFID_Error_Session_AccessControl_TA_Failed;
}

// Carries over only the option index and ignores the access key. A null selection goes on as null
// parameters, which are refused after the card check.
uint32_t TRFID_AccessControl_TA::Perform(const RFIDAccessControlSelection* selection, const RFIDAccessKey*) {
  if (selection == nullptr) return Perform(static_cast<RFIDTAParams*>(nullptr));
  RFIDTAParams params;
  params.OptionIndex = static_cast<int32_t>(selection->OptionIndex);
  return Perform(&params);
}

// Parses a certificate, adds its remarks to the notifications and hands it to the session's store.
// Empty input returns null without a notification, so Run can pass optional certificates
// unchecked. The returned pointer refers to an object the store keeps; the caller must not free
// it.
TCVCertificate* TRFID_AccessControl_TA::RegisterCertificate(const uint8_t* bytes, size_t length, const uint8_t* key,
                                                            size_t keyLength) {
  if (bytes == nullptr || length == 0 || session_ == nullptr || session_->eacStore == nullptr) return nullptr;
  auto certificate = std::make_unique<TCVCertificate>();
  certificate->Parse(bytes, length, key, keyLength);
  const char* label = certificate->IsLinkCVCA() ? "Certificate_CVCA_Link"
                      : certificate->kind == cvkCVCA ? "Certificate_CVCA"
                      : certificate->IsDV()          ? "Certificate_DV"
                      : certificate->IsTerminal()    ? "Certificate_IS"
                                                     : "Certificate";
  RFIDLog_Printf(0, bytes, static_cast<int32_t>(length), "%s%s:", Indent().c_str(), label);
  // Only the presence of a private key is logged, not its bytes.
  if (key != nullptr && keyLength > 0) RFIDLog_Printf(0, nullptr, 0, "%sCertificate PrivateKey:", Indent().c_str());
  if (info != nullptr) {
    // A parsing status other than 1 is noted but does not stop the registration; the store's
    // answer decides.
    if (certificate->status != 1) AddOnce(info->Notifications, certificate->status);
    for (uint64_t code : certificate->notifications) AddOnce(info->Notifications, code);
  }
  // Read out before Register, because the store receives the unique_ptr itself and certificate may
  // be empty afterwards.
  TCVCertificate* kept = certificate.get();
  if (!session_->eacStore->Register(certificate, true)) return nullptr;
  return kept;
}

// Checks the connection, the record type and the option index before Run, which relies on them and
// dereferences session, channel and option without further tests.
uint32_t TRFID_AccessControl_TA::Perform(RFIDTAParams* params) {
  TRFIDApduChannel* channel = session_ != nullptr ? session_->connectedChannel : nullptr;
  if (channel == nullptr || channel->card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  if (params == nullptr || info == nullptr || info->Type != 4 || params->OptionIndex < 0 ||
      static_cast<size_t>(params->OptionIndex) >= info->Options.size())
    return RFID_Error_InvalidParameter;
  info->ActiveOptionIdx = params->OptionIndex;
  TRFIDLogScope scope(u"Terminal Authentication...");
  const uint32_t rc = Run(params);
  if (rc != 1) scope.errorText = RFIDUtils::CodeToName(rc);
  return rc;
}

// Collects the chip identifier and ephemeral key left by earlier procedures, obtains certificates,
// has the chip verify the chain, fetches a challenge and sends the signature over all of it. In
// mode 2 this is spread over several calls, with params->RequestState and info->Challenge carrying
// the progress between them.
uint32_t TRFID_AccessControl_TA::Run(RFIDTAParams* params) {
  TRFIDApduChannel* channel = session_->connectedChannel;
  RFID_AccessControl_Option& option = info->Options[static_cast<size_t>(params->OptionIndex)];

  // 2. The other procedures.
  RFIDAccessControlInfo *bacRecord = nullptr, *paceRecord = nullptr, *caRecord = nullptr;
  for (const auto& r : session_->accessControls) {
    if (!r) continue;
    if (r->Type == 1 && bacRecord == nullptr) bacRecord = r.get();
    if (r->Type == 2 && paceRecord == nullptr) paceRecord = r.get();
    if (r->Type == 3 && caRecord == nullptr) caRecord = r.get();
  }
  // The cast gives null both for a record without a procedure and for one of another class, so the
  // tests below cover both cases.
  auto* bac = bacRecord ? dynamic_cast<TRFID_AccessControl_BAC*>(bacRecord->Procedure) : nullptr;
  auto* pace = paceRecord ? dynamic_cast<TRFID_AccessControl_PACE*>(paceRecord->Procedure) : nullptr;
  auto* ca = caRecord ? dynamic_cast<TRFID_AccessControl_CA*>(caRecord->Procedure) : nullptr;
  // 3-5.
  const bool cam = pace != nullptr && !pace->camData.empty() && !pace->chipMappingKey.empty();
  bool staticBinding = false;
  Bytes idPicc;
  // BAC has precedence when both procedures succeeded, and its document number identifies the
  // chip. After PACE it is the chip's compressed key, unless static binding was requested.
  if (bacRecord != nullptr && bacRecord->Status == 1 && bac != nullptr) {
    idPicc.assign(bac->documentNumber.begin(), bac->documentNumber.end());
  } else if (paceRecord != nullptr && paceRecord->Status == 1 && pace != nullptr) {
    if (params->StaticBinding != 0) {
      // Only the document number of an MRZ run: without one there is no
      // ID_PICC (a CAN or PIN must not be signed, sent or logged as one).
      idPicc.assign(pace->documentNumber.begin(), pace->documentNumber.end());
      staticBinding = true;
    } else {
      idPicc = pace->chipCompressedKey;
    }
  }
  const Bytes ephemeral = cam ? pace->terminalCompressedKey : ca != nullptr ? ca->compressedEphemeralPublicKey : Bytes();
  // Terminal Authentication builds on earlier results: it needs an identifier from BAC or PACE and
  // a terminal key from Chip Authentication or PACE with chip mapping. If either is absent, it
  // stops before any command and leaves info->Status as it was.
  if (ephemeral.empty() || idPicc.empty()) return RFID_Error_NotAvailable;
  // 6.
  const uint32_t version = option.Version;
  if (version != 1 && version != 2) return Fail(errLDS_TA_IncorrectVersion, " Error: Unsupported TA Version...");
  TEACCertificateStore* store = session_->eacStore;

  // 7. Certificates.
  if (session_->scenarioRunning) {
    TTavrinXMLDocument2 step(u"", u"SDK_Scenario_Step");
    TTavrinXMLNode2 request = step.Root.AddChild("SDK_Request");
    request.SetAttribute("Type", u"TA_Resources");
    request.SetAttribute(u"CAR", option.CAR.c_str());
    std::string answer;
    if (!RFIDScenario_Exchange(session_, step, answer, {"PrivateKey"})) {
      RFIDLog_Printf(0, nullptr, 0, "%s Error: Operation CANCELLED ", Indent().c_str());
      info->Status = RFID_Error_PCSC_OperationCancelled;
      return info->Status;
    }
    TTavrinXMLDocument2 response(u"", u"SDK_Scenario_Step");
    // An unreadable answer is not an error here; the run goes on with the certificates the store
    // already holds.
    if (response.LoadFromString(answer.c_str())) {
      TRFIDLogScope registering(u"Registering user TA Certificates Data...");
      for (tinyxml2::XMLElement* e = response.Root.Element ? response.Root.Element->FirstChildElement("TA_Certificate")
                                                           : nullptr;
           e != nullptr; e = e->NextSiblingElement("TA_Certificate")) {
        TTavrinXMLNode2 node(e);
        const TTavrinXMLNode2 data = node.FindChild(u"Data");
        if (data.IsEmpty()) continue;
        const Bytes cert = RFIDScenario_FromBase64(data.GetTextA());
        const TTavrinXMLNode2 keyNode = node.FindChild(u"PrivateKey");
        WipedBytes key;
        if (!keyNode.IsEmpty()) key.bytes = RFIDScenario_FromBase64(keyNode.GetTextA());
        RegisterCertificate(cert.data(), cert.size(), key.bytes.empty() ? nullptr : key.bytes.data(), key.bytes.size());
      }
    }
    // The answer text can contain private keys in base64, so it is overwritten once the
    // certificates are registered.
    if (!answer.empty()) OPENSSL_cleanse(answer.data(), answer.size());
  } else if (params->Mode == 1 || params->Mode == 2) {
    std::string nextCar = option.CAR;
    // In mode 1 the host is asked repeatedly, starting with the chip's reference and continuing
    // with the holder name of the certificate it just supplied, for at most 16 rounds. It ends the
    // loop by supplying no certificate or by changing the request state.
    for (int round = 0; round < 16; ++round) {
      if (params->Mode == 1) {
        // The block from the reference to the signature is cleared; the
        // records the host filled last time point at the host's memory,
        // which stays the host's.
        std::memset(params->Reference, 0, sizeof params->Reference);
        params->Certificate1 = params->Certificate2 = params->Certificate3 = params->PrivateKey3 = RFIDBinaryData{};
        params->DataToSign = params->Signature = RFIDBinaryData{};
        params->RequestState = 1;
        // A reference longer than 31 characters is cut.
        std::strncpy(params->Reference, nextCar.c_str(), 31);
        session_->SendUserNotification(RFIDNotification_TAExchange, reinterpret_cast<uint64_t>(&params->RequestState));
      }
      // Copied as soon as the host returns, because the next round clears the records.
      const Bytes c1 = BytesOf(params->Certificate1), c2 = BytesOf(params->Certificate2),
                  c3 = BytesOf(params->Certificate3);
      if (params->RequestState != 1 || (c1.empty() && c2.empty() && c3.empty())) break;
      {
        TRFIDLogScope registering(u"Registering user TA Certificates Data...");
        // Only the first certificate moves the reference forward. If it is absent or not
        // registered, the next round asks for the same reference again.
        if (TCVCertificate* first = RegisterCertificate(c1.data(), c1.size(), nullptr, 0)) nextCar = first->chr;
        RegisterCertificate(c2.data(), c2.size(), nullptr, 0);
        WipedBytes key;
        key.bytes = BytesOf(params->PrivateKey3);
        RegisterCertificate(c3.data(), c3.size(), key.bytes.empty() ? nullptr : key.bytes.data(), key.bytes.size());
      }
      // Step-wise mode takes one set of certificates per call and returns. The host then calls
      // again with the certificate records empty, which leaves the loop above and continues with
      // the chain.
      if (params->Mode == 2) return 1;
    }
  }

  // 8. Chain. Its certificates are used until the procedure ends, so the
  // store stays locked from here on: a PKD command from another thread
  // waits instead of freeing them.
  std::unique_lock<std::recursive_mutex> storeLock;
  if (store != nullptr) storeLock = std::unique_lock<std::recursive_mutex>(store->Mutex());
  const TCVCertificateChain* chain = nullptr;
  if (store != nullptr) {
    store->BuildChains(true);
    std::vector<const TCVCertificateChain*> found;
    if (store->FindChains(option.CAR.c_str(), found)) chain = found.front();
  }
  TCVCertificate* terminal = chain != nullptr ? TCVCertificateList_FindTerminal(chain->certificates) : nullptr;
  if (terminal == nullptr) {
    auto& list = info->Notifications;
    // Removes an earlier copy and appends a new one, so the message occurs once and is the latest
    // in the list. Fail would append it without looking for a copy.
    list.erase(std::remove(list.begin(), list.end(), errLDS_TA_CantBuildCertificateChain), list.end());
    list.push_back(errLDS_TA_CantBuildCertificateChain);
    info->Status = RFID_Error_Failed;
    return RFID_Error_Session_AccessControl_TA_Failed;
  }
  RFIDLog_Printf(0, nullptr, 0, "%sTA Certificate Chain built successfully", Indent().c_str());
  for (const TCVCertificate* c : chain->certificates) {
    RFIDLog_Printf(0, nullptr, 0, "%s %s Certificate -------------------------------------------------",
                   Indent().c_str(), KindLabel(c));
    RFIDLog_Printf(0, nullptr, 0, "%s     File Name        :   %s", Indent().c_str(), c->fileName.c_str());
    LogBytes(c->encoded, "     Certificate data :");
    RFIDLog_Printf(0, nullptr, 0, "%s ----------------------------------------------------------------", Indent().c_str());
  }
  const std::string keyOid = terminal->publicKey ? terminal->publicKey->algorithm : std::string();
  // Rebuilt on every call. In step-wise mode the host must therefore pass the same auxiliary
  // records again with the signature, or the data to sign differs from what was announced to the
  // chip.
  const Bytes aux = AuxiliaryData(*params);
  uint8_t rPicc[8] = {};
  // The second half of step-wise mode: the chip has already seen the certificates and issued its
  // challenge. Repeating those steps would fetch a new random number, and the host's signature
  // would no longer match.
  const bool signatureOnly = params->Mode == 2 && params->RequestState == 2;
  if (!signatureOnly) {
    // 10. Notifications of the store's own certificates.
    for (const TCVCertificate* c : chain->certificates)
      if (!c->hostCertificate)
        for (uint64_t code : c->notifications) AddOnce(info->Notifications, code);
    // 11. Certificates to the chip.
    for (const TCVCertificate* c : chain->certificates) {
      // A self-issued CVCA certificate, whose authority and holder references are equal, is not
      // sent. Each other certificate is preceded by the name of its issuer's key, so the chain
      // must run from issuer to holder for the chip to know that key already.
      if (c->kind == cvkCVCA && c->car == c->chr) continue;
      uint32_t rc = channel->MSESetDST(c->car);
      if (rc == 1) {
        TRFIDLogScope pso(u"PCSC --- PSO: Verify Certificate ...");
        const uint8_t header[4] = {0x00, 0x2A, 0x00, 0xBE};
        // A short command states its data length in one byte, so 255 bytes is the limit; 256
        // already needs the extended form.
        const bool extended = c->value.size() > 255;
        auto apdu = channel->BuildCommand(header, static_cast<uint32_t>(c->value.size()), c->value.data(), 0, extended);
        if (!apdu) {
          rc = RFID_LAYER6_PSO_CERTIFICATE_FAILURE;
        } else {
          rc = channel->SendCommand(apdu.get());
          // Deliberately empty: a lost card keeps its own code instead of being turned into a
          // certificate failure by the next branches.
          if (rc == RFID_Error_PCSC_CardIsNotConnected) {
          } else if (rc != 1) {
            // A transport error counts as a cancellation if the channel's cancel flag is set, and
            // otherwise as a failed verification.
            rc = channel->cancel.load() != 0 ? RFID_Error_PCSC_OperationCancelled : RFID_LAYER6_PSO_CERTIFICATE_FAILURE;
          } else if (apdu->statusWord != 0x9000) {
            rc = RFID_LAYER6_PSO_CERTIFICATE_FAILURE;
          }
        }
        if (rc != 1) pso.errorText = RFIDUtils::CodeToName(rc);
      }
      info->Status = rc;
      if (rc != 1) return rc;
    }
    // 12-13.
    option.Scheme = keyOid;
    if (!aux.empty()) LogBytes(aux, "Auxiliary Data to verify:");
    uint32_t rc = 0;
    // Version 1 names only the terminal's key. Version 2 also commits to the signature algorithm,
    // the compressed ephemeral key and the auxiliary data before the challenge is issued.
    if (version == 1) {
      rc = channel->MSESetAT_TA(terminal->chr.c_str(), nullptr, nullptr, nullptr);
    } else {
      const Bytes oid = OidContent(keyOid);
      rc = channel->MSESetAT_TA(terminal->chr.c_str(), &oid, &ephemeral, aux.empty() ? nullptr : &aux);
    }
    info->Status = rc;
    if (rc != 1) return rc;
    // 14.
    if (session_->terminalType == tetAuthenticationTerminal) {
      // The values are stored as not performed: sending them to the chip does not yet compare them
      // with anything.
      session_->dateOfExpiry = {RFID_Error_NotPerformed, BytesOf(params->DateOfExpiry)};
      session_->dateOfBirth = {RFID_Error_NotPerformed, BytesOf(params->DateOfBirth)};
      session_->communityId = {RFID_Error_NotPerformed, BytesOf(params->CommunityId)};
    }
    // 15. Challenge.
    rc = channel->GetChallenge(rPicc);
    info->Status = rc;
    if (rc != 1) return rc;
  } else {
    // The challenge of the earlier call is in the data to sign.
    if (info->Challenge.size() >= idPicc.size() + 8)
      std::memcpy(rPicc, info->Challenge.data() + idPicc.size(), 8);
  }

  // The second pass exists only for the switch to static binding. It uses the same challenge but a
  // different identifier, so the data to sign, the digest and the signature are all made anew.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Bytes toSign = idPicc;
    toSign.insert(toSign.end(), rPicc, rPicc + 8);
    toSign.insert(toSign.end(), ephemeral.begin(), ephemeral.end());
    toSign.insert(toSign.end(), aux.begin(), aux.end());
    // Kept in the record because the host reads it in step-wise mode, and the next call takes the
    // challenge back out of it.
    info->Challenge = toSign;
    LogBytes(idPicc, "ID_Picc:");
    LogBytes(Bytes(rPicc, rPicc + 8), "RND_ICC:");
    LogBytes(ephemeral, cam ? "Compressed PACE-CAM Key:" : "Compressed CA Key:");
    LogBytes(toSign, "Data to sign:");
    const char* digestOid = DigestOidFor(keyOid);
    if (digestOid == nullptr) return Fail(errLDS_TA_PublicKey_UnsupportedAlgorithm, nullptr);
    std::string digest;
    RFIDUtils::DigestOfDataToString(digestOid, toSign.data(), toSign.size(), digest);
    info->HashValue.assign(digest.begin(), digest.end());
    LogBytes(info->HashValue, "Message Digest:");
    // Step-wise mode pauses here when no private key is at hand: Challenge and HashValue now hold
    // what the host must sign, and it returns with request state 2. With a private key the run
    // continues and signs at once.
    if (params->Mode == 2 && params->RequestState == 1 && !terminal->privateKey) return 1;

    // 16. Signature.
    Bytes signature;
    if (session_->scenarioRunning) {
      TTavrinXMLDocument2 step(u"", u"SDK_Scenario_Step");
      TTavrinXMLNode2 request = step.Root.AddChild("SDK_Request");
      request.SetAttribute("Type", u"TA_Signature");
      const int32_t kind = session_->onlineTAToSignDataType;
      // The attributes tell the signer where the parts begin. A 10-byte identifier, 8-byte
      // challenge, 32-byte key and no auxiliary data give 10, 8, 32 and 0, together the 50 bytes
      // sent. Kind 1 sends only the hash; another kind sends neither, just the certificate.
      if (kind == 0) {
        TTavrinXMLNode2 e = request.AddChild("Challenge");
        e.Element->SetText(RFIDScenario_Base64(toSign.data(), toSign.size()).c_str());
        e.SetAttribute("idPICC", static_cast<int32_t>(idPicc.size()));
        e.SetAttribute("challengePICC", 8);
        e.SetAttribute("hashPK", static_cast<int32_t>(ephemeral.size()));
        e.SetAttribute("auxPCD", static_cast<int32_t>(aux.size()));
        e.SetAttribute(u"keyCHR", terminal->chr.c_str());
      } else if (kind == 1) {
        request.AddChild("HashValue").Element->SetText(
            RFIDScenario_Base64(info->HashValue.data(), info->HashValue.size()).c_str());
      }
      request.AddChild("IS_Cert").Element->SetText(RFIDScenario_Base64(terminal->encoded.data(), terminal->encoded.size()).c_str());
      RFIDLog_Printf(0, nullptr, 0, "%sRequesting ON-LINE Signature...", Indent().c_str());
      std::string answer;
      if (!RFIDScenario_Exchange(session_, step, answer, {})) {
        RFIDLog_Printf(0, nullptr, 0, "%s Error: Operation CANCELLED ", Indent().c_str());
        info->Status = RFID_Error_PCSC_OperationCancelled;
        return info->Status;
      }
      TTavrinXMLDocument2 response(u"", u"SDK_Scenario_Step");
      if (response.LoadFromString(answer.c_str())) {
        const TTavrinXMLNode2 data = response.Root.FindChild(u"TA_Signature").FindChild(u"Data");
        if (!data.IsEmpty()) signature = RFIDScenario_FromBase64(data.GetTextA());
      }
      if (!signature.empty()) RFIDLog_Printf(0, nullptr, 0, "%sON-LINE Signature received", Indent().c_str());
    }
    // The sources are tried in turn: scenario answer, host notification, then the local key. Each
    // is used only while the signature is still empty, so a host without an answer leaves the
    // signing to SignLocally.
    if (signature.empty() && params->Mode == 1) {
      // State 2 tells the host that a signature is wanted, not certificates; Reference then names
      // the terminal certificate whose key must sign.
      params->RequestState = 2;
      const int32_t kind = session_->onlineTAToSignDataType;
      // Held in a member because DataToSign points into it and params outlives this function; a
      // local buffer would leave the host with a dangling pointer.
      handedToSign_ = kind == 1 ? info->HashValue : toSign;
      params->DataToSign = RFIDBinaryData{static_cast<uint32_t>(kind), 0, static_cast<uint32_t>(handedToSign_.size()),
                                          handedToSign_.empty() ? nullptr : handedToSign_.data()};
      std::memset(params->Reference, 0, sizeof params->Reference);
      std::strncpy(params->Reference, terminal->chr.c_str(), 31);
      RFIDLog_Printf(0, nullptr, 0, "%sRequesting ON-LINE Signature...", Indent().c_str());
      session_->SendUserNotification(RFIDNotification_TAExchange, reinterpret_cast<uint64_t>(&params->RequestState));
    }
    if (signature.empty() && (params->Mode == 1 || params->Mode == 2)) {
      signature = BytesOf(params->Signature);
      if (!signature.empty()) RFIDLog_Printf(0, nullptr, 0, "%sON-LINE Signature received", Indent().c_str());
    }
    if (signature.empty()) {
      uint32_t failure = 0;
      // Gets the unhashed data even though the digest is already known.
      signature = SignLocally(*terminal, chain->certificates, toSign, &failure);
      if (signature.empty()) {
        if (failure == errLDS_TA_SignatureBuildingError)
          RFIDLog_Printf(0, nullptr, 0, "%sCan't build Signature", Indent().c_str());
        return Fail(failure, nullptr);
      }
    }
    // 17.
    LogBytes(signature, "TA Signature :");
    const uint32_t rc = channel->ExternalAuthenticate(signature);
    info->Status = rc;
    if (rc == 1) break;
    // 18. Static binding, once.
    if (attempt == 0 && !staticBinding && pace != nullptr && paceRecord->Status == 1 && !pace->documentNumber.empty()) {
      RFIDLog_Printf(0, nullptr, 0, "%sSwitching to PACE STATIC BINDING...", Indent().c_str());
      idPicc.assign(pace->documentNumber.begin(), pace->documentNumber.end());
      // Written back to the parameters, so a later call with the same block starts with static
      // binding.
      params->StaticBinding = 1;
      staticBinding = true;
      // The old signature covers the previous identifier; left in place, it would be picked up
      // again by the next pass.
      params->Signature = RFIDBinaryData{};
      continue;
    }
    // Also in the step-wise mode with request state 1: a signature the chip
    // refused is the run's result, never a success.
    return rc;
  }
  // Reached only after the chip accepted a signature. The note is added both when the host asked
  // for static binding and when the retry switched to it.
  if (staticBinding) info->Notifications.push_back(ntfLDS_TA_PACEStaticBindingUsed);
  return 1;
}
