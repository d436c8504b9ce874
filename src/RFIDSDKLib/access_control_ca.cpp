// Chip Authentication (BSI TR-03110 version 1 and 2), its PACE-CAM check,
// the key-agreement keys scenario step and the re-check of registered
// evidence.
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/access_control_util.h"
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/asn_security_infos.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/scenario_step.h"

namespace {

using namespace rfidac;

// These four OIDs settle in step 10 of Run whether the key is DH or ECDH. The first two mean DH
// and the third ECDH, while the fourth leaves it open and sends the choice to the protocol OID of
// the public key or domain parameter info.
const char kDhPkcs3[] = "1.2.840.113549.1.3.1";
const char kDhX942[] = "1.2.840.10046.2.1";
const char kEcPublicKey[] = "1.2.840.10045.2.1";
const char kStandardized[] = "0.4.0.127.0.7.1.2";

// Two null pointers do not count as equal, so an absent OID matches nothing.
bool Same(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

Bytes ValueBytes(const ASN_DER_Value* v) {
  if (v == nullptr || v->value == nullptr || v->valueLength == 0) return {};
  return Bytes(v->value, v->value + v->valueLength);
}

// Absent or empty infos become an empty vector. The callers rely on that: OwnedInfo then stays not
// ok, and the registration step skips the file.
Bytes DerOf(const ASN_DER_Buffer* b) {
  if (b == nullptr || b->data == nullptr || b->length == 0) return {};
  return Bytes(b->data, b->data + b->length);
}

// A parsed SecurityInfo over its own copy of DER bytes.
template <typename T>
struct OwnedInfo {
  Bytes der;
  ASN_DER_Buffer holder;
  T info;
  // Must be checked before info is read. It stays false for empty input, for bytes that do not
  // parse and for a structure whose own Parse does not report status 1.
  bool ok = false;
  explicit OwnedInfo(Bytes bytes) : der(std::move(bytes)) {
    if (der.empty()) return;
    holder.InitFromBytes(der.data(), der.size(), false);
    holder.Parse();
    if (holder.status != 1 || holder.tree == nullptr) return;
    info.Parse(holder.tree);
    ok = info.status == 1;
  }
};

// 7C-free DER TLV reader over a flat list.
bool NextObject(const Bytes& b, size_t& pos, uint8_t& tag, size_t& at, size_t& n) {
  if (pos + 2 > b.size()) return false;
  tag = b[pos];
  size_t p = pos + 1;
  n = b[p++];
  if (n == 0x81) {
    if (p >= b.size()) return false;
    n = b[p++];
  } else if (n == 0x82) {
    if (p + 2 > b.size()) return false;
    // Two length bytes, high byte first: 82 01 00 means 256 value bytes.
    n = static_cast<size_t>(b[p] << 8 | b[p + 1]);
    p += 2;
  } else if (n > 0x82) {
    return false;
  }
  // The value has to end inside the buffer, since callers index with at and n without checking
  // again.
  if (p + n > b.size()) return false;
  at = p;
  pos = p + n;
  return true;
}

}  // namespace

// Covers runs that ended before the wipe in Run, above all a preparation whose key pair was never
// used.
TRFID_AccessControl_CA::~TRFID_AccessControl_CA() {
  if (keyAgreement != nullptr && !keyAgreement->privateKey.empty())
    OPENSSL_cleanse(keyAgreement->privateKey.data(), keyAgreement->privateKey.size());
}

// Common exit for most failures of Run. The specific reason goes into the notifications and the
// log, while the caller gets the same general CA error each time. A null line suppresses only the
// log entry.
uint32_t TRFID_AccessControl_CA::Fail(uint32_t notification, const char* line) {
  if (info != nullptr) {
    info->Notifications.push_back(notification);
    info->Status = RFID_Error_Failed;
  }
  if (line != nullptr) RFIDLog_Printf(0, nullptr, 0, "%s%s", Indent().c_str(), line);
  return RFID_Error_Session_AccessControl_CA_Failed;
}

// Translates the generic selection: bit 0 of Flags asks for preparation only, bit 1 for the
// PACE-CAM check, so Flags 2 means a check without preparation. A null selection is passed on as
// null parameters, which the overload below rejects.
uint32_t TRFID_AccessControl_CA::Perform(const RFIDAccessControlSelection* selection, const RFIDAccessKey*) {
  if (selection == nullptr) return Perform(static_cast<const RFIDCAParams*>(nullptr));
  RFIDCAParams params;
  params.OptionIndex = selection->OptionIndex;
  params.PrepareOnly = selection->Flags & 1u;
  params.VerifyPACECAM = (selection->Flags >> 1) & 1u;
  return Perform(&params);
}

uint32_t TRFID_AccessControl_CA::Perform(const RFIDCAParams* params) {
  TRFIDApduChannel* channel = session_ != nullptr ? session_->connectedChannel : nullptr;
  if (channel == nullptr || channel->card == 0 || info == nullptr) return RFID_Error_NotAvailable;
  if (params == nullptr || info->Type != 3 || params->OptionIndex >= info->Options.size())
    return RFID_Error_InvalidParameter;
  // The first accepted call fixes the option for this record. Later calls must name the same
  // index, so a preparation and the full run after it work with the same keys and parameters.
  if (info->ActiveOptionIdx >= 0 && static_cast<uint32_t>(info->ActiveOptionIdx) != params->OptionIndex) {
    info->Status = RFID_Error_Session_AccessControl_IncorrectOptionCA;
    return info->Status;
  }
  info->ActiveOptionIdx = static_cast<int32_t>(params->OptionIndex);
  TRFIDLogScope scope(u"Chip Authentication...");
  const uint32_t rc = Run(params);
  if (rc != 1) scope.errorText = RFIDUtils::CodeToName(rc);
  return rc;
}

// Runs in one of three ways: the PACE-CAM check returns after step 11 without a command to the
// chip, a preparation returns after step 14 with the key pair kept in keyAgreement, and a full run
// goes on to switch secure messaging. Version 2 needs the preparation first, because a full
// version 2 run creates no key agreement of its own. Perform has already checked the session,
// channel, info and option index used here.
uint32_t TRFID_AccessControl_CA::Run(const RFIDCAParams* params) {
  TRFIDApduChannel* channel = session_->connectedChannel;
  const RFID_AccessControl_Option& option = info->Options[params->OptionIndex];
  const TASN_ChipAuthenticationInfo* caInfo = option.CAInfo;
  const TASN_ChipAuthenticationPublicKeyInfo* pkInfo = option.CAPublicKey;
  const TASN_ChipAuthenticationDomainParameterInfo* dpInfo = option.CADomainParameters;
  const bool prepareOnly = params->PrepareOnly != 0;
  // Cleared so that a registration wish of an earlier run does not carry over. It is set again
  // only if the host's answer in this run contains CA_Register.
  registerRequested_ = false;

  // 4. PACE with chip-authentication mapping.
  TRFID_AccessControl_PACE* pace = nullptr;
  for (const auto& record : session_->accessControls) {
    if (record && record->Type == 2) {
      pace = dynamic_cast<TRFID_AccessControl_PACE*>(record->Procedure);
      break;
    }
  }
  // The check needs both the chip's CAM data and its mapping key from PACE. If either is missing,
  // the flag has no effect and the run continues as ordinary chip authentication.
  const bool camMode = params->VerifyPACECAM != 0 && pace != nullptr && !pace->camData.empty() &&
                       !pace->chipMappingKey.empty();

  // 5. Protocol.
  if (pkInfo == nullptr && !prepareOnly) return Fail(errLDS_CA_CantFindPublicKey, " Error: Can't find CA Public Key...");
  const char* protocolOid = nullptr;
  Bytes protocolValue;
  uint32_t version = 1;
  Bytes keyReference;
  bool tdesPath = false;
  // The cipher of an earlier run may still carry the channel's secure
  // messaging (a repeat run, or the preparation call after a full one): it
  // stays alive, and stays this object's, until the channel is switched to
  // the new one. A run that ends before the switch keeps it in place and
  // drops the new one; once the channel runs on the new one it is freed.
  struct EarlierCipher {
    TRFID_SymmetricCipher_Base*& current;
    const TRFIDApduChannel& channel;
    std::unique_ptr<TRFID_SymmetricCipher_Base> earlier;
    // Runs on every return from Run. If the channel still points at the earlier cipher, the new
    // one is deleted and the earlier one goes back into the member; otherwise the unique_ptr frees
    // the earlier one. Deleting it sooner would leave the channel with a dangling pointer.
    ~EarlierCipher() {
      if (earlier && channel.cipher == earlier.get()) {
        delete current;
        current = earlier.release();
      }
    }
  } keepEarlier{cipher, *channel, std::unique_ptr<TRFID_SymmetricCipher_Base>(cipher)};
  cipher = nullptr;
  if (caInfo != nullptr && caInfo->protocol) {
    protocolOid = caInfo->protocol->OidText();
    protocolValue = ElementContent(caInfo->protocol->value, static_cast<size_t>(caInfo->protocol->valueLength));
    cipher = TRFID_SymmetricCipher_Create(protocolOid);
    // The two 3DES protocols, DH and ECDH. With version 1 they lead to MSE:Set KAT in step 16;
    // everything else takes step 17.
    tdesPath = Same(protocolOid, "0.4.0.127.0.7.2.2.3.1.1") || Same(protocolOid, "0.4.0.127.0.7.2.2.3.2.1");
    // A missing version becomes 0, which the check in step 6 rejects.
    version = caInfo->version ? caInfo->version->GetInt32() : 0;
    keyReference = ValueBytes(caInfo->keyId.get());
  } else if (pkInfo == nullptr) {
    return Fail(errLDS_CA_CantFindInfo, " Error: Can't find CA Info...");
  } else {
    // Without a usable CA info the public key alone implies version 1 with 3DES and an 8-byte MAC.
    // CheckKeyAgreementKeys falls back to the same cipher, and the two have to stay in step.
    cipher = new TRFID_SymmetricCipher_TDES();
    cipher->macLength = 8;
    tdesPath = true;
    version = 1;
    keyReference = ValueBytes(pkInfo->keyId.get());
    if (pkInfo->protocol) {
      protocolOid = pkInfo->protocol->OidText();
      protocolValue = ElementContent(pkInfo->protocol->value, static_cast<size_t>(pkInfo->protocol->valueLength));
    }
  }
  RFIDLog_Printf(0, nullptr, 0, "%sCA Protocol: \t\t%-20s (%s)", Indent().c_str(),
                 RFIDUtils::ToUtf8String(RFIDUtils::OidToName(protocolOid)).c_str(), protocolOid ? protocolOid : "");
  RFIDLog_Printf(0, nullptr, 0, "%sCA Version: \t\t%d", Indent().c_str(), static_cast<int>(version));
  // 6.
  if (version != 1 && version != 2) return Fail(errLDS_CA_IncorrectVersion, " Error: Unsupported CA Version...");
  if (cipher == nullptr) return Fail(errLDS_CA_KeyAgreement_CantInitialize, " Error: Can't initialize Key Agreement...");

  // 7. Domain parameters.
  const TASN_AlgorithmIdentifier* parameters = nullptr;
  // The public key's own parameters take precedence. Once a public key info exists, the separate
  // domain parameters are not consulted, even if the key holds none.
  if (pkInfo != nullptr) {
    if (pkInfo->chipAuthenticationPublicKey) parameters = pkInfo->chipAuthenticationPublicKey->algorithmRecord.get();
  } else if (dpInfo != nullptr) {
    parameters = dpInfo->domainParameter.get();
  }
  if (parameters == nullptr)
    return Fail(errLDS_CA_CantFindDomainParameters, " Error: Can't find CA Domain parameters...");

  // 8. Key agreement.
  if (version == 1 || prepareOnly) {
    delete keyAgreement;
    keyAgreement = TRFID_KeyAgreement_Base::Create(parameters).release();
  }
  if (pkInfo != nullptr && pkInfo->chipAuthenticationPublicKey) {
    const TASN_SubjectPublicKeyInfo& spki = *pkInfo->chipAuthenticationPublicKey;
    RFIDLog_Printf(0, spki.publicKey, static_cast<int32_t>(spki.publicKeyLength), "%sCA Public Key:", Indent().c_str());
  }
  RFIDLog_Printf(0, parameters->parameters, static_cast<int32_t>(parameters->parametersLength),
                 "%sCA Public Key Domain Parameters:", Indent().c_str());
  // 9.
  if (keyAgreement == nullptr || keyAgreement->parameterStatus != 1) {
    info->Notifications.push_back(errLDS_CA_KeyAgreement_CantInitialize);
    if (keyAgreement != nullptr) info->Notifications.push_back(static_cast<uint32_t>(keyAgreement->parameterStatus));
    info->Status = RFID_Error_Failed;
    RFIDLog_Printf(0, nullptr, 0, "%s Error: Can't initialize Key Agreement...", Indent().c_str());
    return RFID_Error_Session_AccessControl_CA_Failed;
  }
  TRFID_KeyAgreement_Base& ka = *keyAgreement;
  // 10. Kind of key.
  keyAgreement->DumpDomainParameters();
  const char* algorithm = parameters->algorithm;
  RFIDLog_Printf(0, nullptr, 0, "%sCA Public Key Algorithm: \t%-20s (%s)", Indent().c_str(),
                 RFIDUtils::ToUtf8String(RFIDUtils::OidToName(algorithm)).c_str(), algorithm ? algorithm : "");
  int kind = 0;  // 1 DH, 2 ECDH
  if (Same(algorithm, kDhPkcs3) || Same(algorithm, kDhX942)) {
    kind = 1;
  } else if (Same(algorithm, kEcPublicKey)) {
    kind = 2;
  } else if (Same(algorithm, kStandardized)) {
    const char* by = pkInfo != nullptr && pkInfo->protocol ? pkInfo->protocol->OidText()
                     : dpInfo != nullptr && dpInfo->protocol ? dpInfo->protocol->OidText()
                                                             : nullptr;
    if (Same(by, "0.4.0.127.0.7.2.2.1.1") || Same(by, "0.4.0.127.0.7.2.2.3.1")) kind = 1;
    if (Same(by, "0.4.0.127.0.7.2.2.1.2") || Same(by, "0.4.0.127.0.7.2.2.3.2")) kind = 2;
  }
  if (kind == 0)
    return Fail(errLDS_CA_PublicKey_UnsupportedAlgorithm, " Error: Unsupported Public Key algorithm...");
  const bool ec = kind == 2;

  // 11. PACE-CAM.
  if (camMode) {
    // The chip's CAM data takes the place of the private key and is combined with its static
    // public key. The result has to reproduce the key the chip used for mapping in PACE, which
    // ties that key to the static one.
    ka.SetKeyPair(pace->camData.data(), pace->camData.size(), nullptr, 0);
    ka.ComputeSharedSecretWithPeer(pkInfo != nullptr ? pkInfo->chipAuthenticationPublicKey.get() : nullptr, false);
    if (ka.sharedSecret.empty())
      return Fail(errLDS_PACE_CAM_Data_CantVerify, " Error: Can't verify PACE-CAM data...");
    RFIDLog_Printf(0, nullptr, 0, "%s(PACE-CAM) CA Shared Secret:", Indent().c_str());
    LogBytes(pace->chipMappingKey, "(PACE-CAM) PACE Ephemeral Public Key for Mapping (Chip) :");
    // The mapping key must be strictly longer than the secret, and only its leading bytes, as many
    // as the secret has, are compared. The length test comes first because CRYPTO_memcmp reads
    // that many bytes from both sides.
    const bool match = pace->chipMappingKey.size() > ka.sharedSecret.size() &&
                       CRYPTO_memcmp(pace->chipMappingKey.data(), ka.sharedSecret.data(), ka.sharedSecret.size()) == 0;
    // Secret and private key are wiped before the result is looked at, so both outcomes leave
    // nothing behind.
    OPENSSL_cleanse(ka.sharedSecret.data(), ka.sharedSecret.size());
    if (!ka.privateKey.empty()) OPENSSL_cleanse(ka.privateKey.data(), ka.privateKey.size());
    if (!match) return Fail(errLDS_PACE_CAM_Data_NonMatching, " Error: PACE-CAM data verification FAILED...");
    info->Status = 1;
    return 1;
  }

  // 12. Ephemeral key pair.
  if (version == 1 || prepareOnly) {
    ka.GenerateKeyPair(false);
    if (ka.publicKey.empty() || ka.privateKey.empty())
      return Fail(errLDS_CA_EphemeralKeys_CantCreate, " Error: Can't create CA Ephemeral Keys...");
    // During a scenario the host sees the fresh key pair and may replace it or ask for
    // registration. If its answer cannot be loaded as XML, the generated pair simply stays in use.
    if (session_->scenarioRunning) {
      TTavrinXMLDocument2 step(u"", u"SDK_Scenario_Step");
      TTavrinXMLNode2 request = step.Root.AddChild("SDK_Request");
      request.SetAttribute("Type", u"CA_KeyAgreementKeys");
      auto put = [&](const char* name, const ASN_DER_Buffer* b) {
        if (b == nullptr) return;
        const Bytes der = DerOf(b);
        request.SetChildText(name, RFIDScenario_Base64(der.data(), der.size()).c_str());
      };
      put("CA_Info_PublicKey", pkInfo);
      put("CA_Info", caInfo);
      put("CA_Info_DomainParams", dpInfo);
      step.Root.SetChildText("CA_PublicKey", RFIDScenario_Base64(ka.publicKey.data(), ka.publicKey.size()).c_str());
      {
        std::string secret = RFIDScenario_Base64(ka.privateKey.data(), ka.privateKey.size());
        step.Root.SetChildText("CA_PrivateKey", secret.c_str());
        OPENSSL_cleanse(secret.data(), secret.size());
      }
      std::string answer;
      const bool answered = RFIDScenario_Exchange(session_, step, answer, {"CA_PrivateKey"});
      // Removed straight after the exchange and before the outcome is checked, so a cancelled
      // operation drops the private key from the document too.
      step.Root.FindChild(u"CA_PrivateKey").Element->DeleteChildren();
      if (!answered) {
        RFIDLog_Printf(0, nullptr, 0, "%s Error: Operation CANCELLED ", Indent().c_str());
        info->Status = RFID_Error_PCSC_OperationCancelled;
        return info->Status;
      }
      TTavrinXMLDocument2 response(u"", u"SDK_Scenario_Step");
      if (response.LoadFromString(answer.c_str())) {
        const TTavrinXMLNode2 pub = response.Root.FindChild(u"CA_PublicKey");
        const TTavrinXMLNode2 priv = response.Root.FindChild(u"CA_PrivateKey");
        if (!pub.IsEmpty()) {
          const Bytes b = RFIDScenario_FromBase64(pub.GetTextA());
          // A replacement is taken only if it has the length of the generated key; otherwise the
          // generated one stays.
          if (b.size() == ka.publicKey.size()) ka.publicKey = b;
        }
        if (!priv.IsEmpty()) {
          WipedBytes b;
          b.bytes = RFIDScenario_FromBase64(priv.GetTextA());
          // Copied over the existing bytes instead of assigned, so the generated private key is
          // overwritten in place.
          if (b.bytes.size() == ka.privateKey.size()) std::copy(b.bytes.begin(), b.bytes.end(), ka.privateKey.begin());
        }
        // Only the presence of the element counts, not its content.
        registerRequested_ = !response.Root.FindChild(u"CA_Register").IsEmpty();
      }
      if (!answer.empty()) OPENSSL_cleanse(answer.data(), answer.size());
    }
  }

  // 13. Shared secret with the chip's static key.
  if (pkInfo != nullptr) {
    ka.ComputeSharedSecretWithPeer(pkInfo->chipAuthenticationPublicKey.get(), false);
    if (ka.sharedSecret.empty())
      return Fail(errLDS_CA_SharedSecret_CantCreate, " Error: Can't calculate CA Shared Secret...");
  }
  // 14. Stored keys.
  ephemeralPublicKey = ec ? PublicKeyData(ka, 0) : ka.publicKey;
  compressedEphemeralPublicKey = Compress(ephemeralPublicKey, ec);
  LogBytes(ephemeralPublicKey, "CA Ephemeral Public Key:");
  LogBytes(compressedEphemeralPublicKey, "Compressed CA Ephemeral Public Key:");
  // Only the labels are logged for the private key and the secret, not their values.
  RFIDLog_Printf(0, nullptr, 0, "%sCA Ephemeral Private Key:", Indent().c_str());
  RFIDLog_Printf(0, nullptr, 0, "%sCA Shared Secret:", Indent().c_str());

  // 15.
  if (prepareOnly) {
    info->Status = 1;
    return 1;
  }

  WipedBytes secret;
  secret.bytes = ka.sharedSecret;
  // From here on the secret exists only in the local copy used for key derivation.
  OPENSSL_cleanse(ka.sharedSecret.data(), ka.sharedSecret.size());

  uint32_t rc = 1;
  Bytes nonce, chipToken;
  // For example, version 1 with 0.4.0.127.0.7.2.2.3.2.1 goes here, while version 1 with a protocol
  // other than the two 3DES ones goes to step 17, as does version 2. On failure either branch
  // returns the channel's own code, not the general CA error.
  if (version == 1 && tdesPath) {
    // 16. MSE:Set KAT.
    rc = channel->MSESetKAT(ephemeralPublicKey, keyReference.empty() ? nullptr : &keyReference);
    info->Status = rc;
    if (rc != 1) return rc;
  } else {
    // 17. MSE:Set AT and General Authenticate.
    rc = channel->MSESetAT_CA(&protocolValue, keyReference.empty() ? nullptr : &keyReference);
    info->Status = rc;
    if (rc != 1) return rc;
    uint8_t nonceBuffer[8];
    uint32_t nonceLength = sizeof nonceBuffer;
    uint8_t tokenBuffer[8];
    uint32_t tokenLength = sizeof tokenBuffer;
    rc = channel->GeneralAuthenticate_CA(ephemeralPublicKey, nonceBuffer, &nonceLength, tokenBuffer, &tokenLength);
    info->Status = rc;
    if (rc != 1) return rc;
    // For version 1 nonce and token stay empty, so the keys are derived without a nonce. The
    // minimum keeps a larger reported length from reading past the 8-byte buffers.
    if (version == 2) {
      nonce.assign(nonceBuffer, nonceBuffer + std::min<uint32_t>(nonceLength, 8));
      chipToken.assign(tokenBuffer, tokenBuffer + std::min<uint32_t>(tokenLength, 8));
      LogBytes(nonce, "CA Chip Nonce:");
    }
  }
  // Derivation comes before the switch, so a failure here leaves the channel on its earlier
  // cipher.
  if (!cipher->DeriveKeys(secret.bytes.data(), secret.bytes.size(), nonce.empty() ? nullptr : nonce.data(),
                          nonce.size())) {
    info->Status = RFID_Error_Failed;
    return RFID_Error_Session_AccessControl_CA_Failed;
  }
  // The send sequence counter starts at zero and is one cipher block long, 8 bytes for 3DES.
  // CheckKeyAgreementKeys relies on this start value when it replays the first answer.
  cipher->ssc.assign(cipher->BlockBytes(), 0);
  channel->ActivateSecureMessaging(cipher);

  // 18. Token (version 2).
  if (version == 2) {
    // The chip must return the same 8-byte MAC over the terminal's ephemeral public key, which it
    // can compute only with the new MAC key.
    const Bytes keyData = AuthenticationTokenInput(protocolValue, ephemeralPublicKey, ec);
    Bytes expected(8);
    size_t n = 8;
    cipher->ComputeMAC(keyData.data(), keyData.size(), false, expected.data(), &n);
    LogBytes(keyData, "CA Complete public key structure (Terminal):");
    LogBytes(expected, "CA Authentication Token (Terminal):");
    LogBytes(chipToken, "CA Authentication Token (Chip):");
    // A short token fails on its size before the comparison, which reads 8 bytes from both sides.
    if (chipToken.size() != expected.size() || CRYPTO_memcmp(chipToken.data(), expected.data(), 8) != 0) {
      // Secure messaging already runs with keys the chip did not prove.
      channel->LoseSecureMessaging("chip authentication failed");
      return Fail(errLDS_CA_NonMatchingAuthTokens, nullptr);
    }
    RFIDLog_Printf(0, nullptr, 0, "%sTokens are IDENTICAL", Indent().c_str());
  }

  // 19. Registration of the evidence.
  if (registerRequested_) {
    if (TRFIDApplication* app = session_->CurrentApplication()) {
      auto add = [&](int32_t type, const Bytes& bytes) {
        if (bytes.empty()) return;
        TRFIDDataFile* file = TRFIDDataFile_New(static_cast<uint32_t>(type), app);
        file->Parse(bytes.data(), bytes.size(), 0);
        TRFIDApplication_AddFile(app, file);
      };
      add(dftPostCA_PublicKey, DerOf(pkInfo));
      add(dftPostCA_Info, DerOf(caInfo));
      add(dftPostCA_DParams, DerOf(dpInfo));
      add(dftPostCA_Check_PK, ka.publicKey);
      add(dftPostCA_Check_SK, ka.privateKey);
      session_->pendingCaptureType = dftPostCA_Response;
    }
  }
  // The private key is not needed any more here.
  if (!ka.privateKey.empty()) OPENSSL_cleanse(ka.privateKey.data(), ka.privateKey.size());
  ka.privateKey.clear();
  // Version 1 has no token: the chip proves its key with the first answer
  // under the new keys, asked for here before CA counts as passed.
  if (version == 1) {
    const uint32_t proof = ProveChipKey(*channel);
    if (proof != 1) {
      // The channel already runs on the new keys at this point, so the session is dropped and not
      // left open with an unproven chip.
      channel->LoseSecureMessaging("chip authentication failed");
      return Fail(proof, " Error: The chip did not prove its chip-authentication key...");
    }
  }
  info->Status = 1;
  return 1;
}

// Returns 1 only if the command went through and secure messaging is still alive afterwards. Must
// be called after ActivateSecureMessaging and before any other command, so that the answer is the
// first one under the new keys.
uint32_t TRFID_AccessControl_CA::ProveChipKey(TRFIDApduChannel& channel) {
  TRFIDLogScope scope(u"CA --- Proof of the chip's key (first answer under the new keys)...");
  // SELECT EF.COM without answer data: a harmless command whose answer
  // carries the chip's MAC (DO'99' and DO'8E') under the new keys.
  const uint8_t header[4] = {0x00, 0xA4, 0x02, 0x0C};
  const uint8_t com[2] = {0x01, 0x1E};
  auto apdu = channel.BuildCommand(header, sizeof com, com, 0, false);
  if (!apdu) return RFID_Error_Failed;
  const uint32_t rc = channel.SendCommand(apdu.get());
  // A MAC of the chip checked: any status word it protects is a proof; a
  // bare one has already closed the session.
  const uint32_t result = rc != 1 ? rc : channel.smLost != 0 ? RFID_LAYER6_SM_SESSION_LOST : 1u;
  if (result != 1) scope.errorText = RFIDUtils::CodeToName(result);
  return result;
}

// Generates a key pair for a host request without touching the chip or this object's own
// keyAgreement. Both pointers must refer to TTavrinXMLNode2 objects. The request supplies the
// infos and the root receives the two keys in Base64.
uint32_t TRFID_AccessControl_CA::LoadKeyAgreementKeys(const void* requestNode, const void* rootNode) {
  if (requestNode == nullptr || rootNode == nullptr) return RFID_Error_Failed;
  TTavrinXMLNode2 request = *static_cast<const TTavrinXMLNode2*>(requestNode);
  TTavrinXMLNode2 root = *static_cast<const TTavrinXMLNode2*>(rootNode);
  auto bytesOf = [&](const char16_t* name) {
    const TTavrinXMLNode2 n = request.FindChild(name);
    return n.IsEmpty() ? Bytes() : RFIDScenario_FromBase64(n.GetTextA());
  };
  OwnedInfo<TASN_ChipAuthenticationPublicKeyInfo> pk(bytesOf(u"CA_Info_PublicKey"));
  OwnedInfo<TASN_ChipAuthenticationInfo> ca(bytesOf(u"CA_Info"));
  OwnedInfo<TASN_ChipAuthenticationDomainParameterInfo> dp(bytesOf(u"CA_Info_DomainParams"));
  const TASN_AlgorithmIdentifier* parameters = nullptr;
  if (pk.ok && pk.info.chipAuthenticationPublicKey) parameters = pk.info.chipAuthenticationPublicKey->algorithmRecord.get();
  // Unlike in Run, the domain parameters also step in when a public key info is present but yields
  // no parameters.
  if (parameters == nullptr && dp.ok) parameters = dp.info.domainParameter.get();
  if (parameters == nullptr) return RFID_Error_Failed;
  std::unique_ptr<TRFID_KeyAgreement_Base> made = TRFID_KeyAgreement_Base::Create(parameters);
  if (!made || made->parameterStatus != 1) return RFID_Error_Failed;
  made->GenerateKeyPair(false);
  if (made->publicKey.empty() || made->privateKey.empty()) return RFID_Error_Failed;
  // Earlier key elements are removed first, so that a later FindChild cannot pick up a stale key.
  for (const char16_t* name : {u"CA_PublicKey", u"CA_PrivateKey"}) {
    TTavrinXMLNode2 old = root.FindChild(name);
    if (!old.IsEmpty()) root.Element->DeleteChild(old.Element);
  }
  root.AddChild("CA_PublicKey", true).Element->SetText(
      RFIDScenario_Base64(made->publicKey.data(), made->publicKey.size()).c_str());
  std::string secret = RFIDScenario_Base64(made->privateKey.data(), made->privateKey.size());
  root.AddChild("CA_PrivateKey", true).Element->SetText(secret.c_str());
  OPENSSL_cleanse(secret.data(), secret.size());
  OPENSSL_cleanse(made->privateKey.data(), made->privateKey.size());
  return 1;
}

// Repeats the key agreement from registered files and checks the MAC of the recorded chip answer
// with the resulting keys. Returns 1 if it matches. Without a recorded response it reports not
// available, and evidence that is incomplete or does not match gives a failure.
uint32_t TRFID_AccessControl_CA::CheckKeyAgreementKeys(const void* applicationPointer) {
  if (applicationPointer == nullptr) return RFID_Error_NotAvailable;
  const TRFIDApplication& app = *static_cast<const TRFIDApplication*>(applicationPointer);
  // An empty list simply holds no recorded response (below).
  if (app.Files == nullptr) return RFID_Error_Failed;
  // Returns the first file of the type, so later duplicates are ignored.
  auto first = [&](int32_t type) -> const TRFIDDataFile* {
    for (uint32_t i = 0; i < app.Files->Count; ++i) {
      const auto* f = static_cast<const TRFIDDataFile*>(RFIDList_At(app.Files, i));
      if (f != nullptr && f->Type == static_cast<uint32_t>(type)) return f;
    }
    return nullptr;
  };
  auto bytesOf = [](const TRFIDDataFile* f) {
    return f != nullptr && f->FileData.Data != nullptr ? Bytes(f->FileData.Data, f->FileData.Data + f->FileData.Length)
                                                       : Bytes();
  };
  const TRFIDDataFile* response = first(dftPostCA_Response);
  if (response == nullptr) return RFID_Error_NotAvailable;
  auto raw = [&](int32_t type) { return bytesOf(first(type)); };
  OwnedInfo<TASN_ChipAuthenticationPublicKeyInfo> pk(raw(dftPostCA_PublicKey));
  OwnedInfo<TASN_ChipAuthenticationInfo> ca(raw(dftPostCA_Info));
  if (!pk.ok || !pk.info.chipAuthenticationPublicKey) return RFID_Error_Failed;
  std::unique_ptr<TRFID_SymmetricCipher_Base> checkCipher(
      ca.ok && ca.info.protocol ? TRFID_SymmetricCipher_Create(ca.info.protocol->OidText()) : nullptr);
  if (!checkCipher) {
    checkCipher = std::make_unique<TRFID_SymmetricCipher_TDES>();
    checkCipher->macLength = 8;
  }
  std::unique_ptr<TRFID_KeyAgreement_Base> ka =
      TRFID_KeyAgreement_Base::Create(pk.info.chipAuthenticationPublicKey->algorithmRecord.get());
  if (!ka || ka->parameterStatus != 1) return RFID_Error_Failed;

  TTavrinXMLDocument2 step(u"", u"SDK_Scenario_Step");
  TTavrinXMLNode2 request = step.Root.AddChild("SDK_Request");
  request.SetAttribute("Type", u"CA_KeyAgreementKeys_Check");
  const Bytes pub = raw(dftPostCA_Check_PK);
  WipedBytes priv;
  priv.bytes = raw(dftPostCA_Check_SK);
  step.Root.SetChildText("CA_PublicKey", RFIDScenario_Base64(pub.data(), pub.size()).c_str());
  {
    std::string secret = RFIDScenario_Base64(priv.bytes.data(), priv.bytes.size());
    step.Root.SetChildText("CA_PrivateKey", secret.c_str());
    OPENSSL_cleanse(secret.data(), secret.size());
  }
  std::string answer;
  // The host gets the stored pair and returns the pair to use. The computation below works with
  // the keys in its answer, not directly with the stored ones.
  if (!RFIDScenario_Exchange(session_, step, answer, {"CA_PrivateKey"})) {
    RFIDLog_Printf(0, nullptr, 0, "%s Error: Operation CANCELLED ", Indent().c_str());
    return RFID_Error_PCSC_OperationCancelled;
  }
  TTavrinXMLDocument2 back(u"", u"SDK_Scenario_Step");
  if (back.LoadFromString(answer.c_str())) {
    const Bytes p = RFIDScenario_FromBase64(back.Root.FindChild(u"CA_PublicKey").GetTextA());
    WipedBytes s;
    s.bytes = RFIDScenario_FromBase64(back.Root.FindChild(u"CA_PrivateKey").GetTextA());
    ka->SetKeyPair(s.bytes.data(), s.bytes.size(), p.data(), p.size());
  }
  if (!answer.empty()) OPENSSL_cleanse(answer.data(), answer.size());
  ka->ComputeSharedSecretWithPeer(pk.info.chipAuthenticationPublicKey.get(), false);
  if (!ka->privateKey.empty()) OPENSSL_cleanse(ka->privateKey.data(), ka->privateKey.size());
  if (ka->sharedSecret.empty()) return RFID_Error_Failed;
  // No nonce is passed, which matches the derivation of a version 1 run.
  const bool derived = checkCipher->DeriveKeys(ka->sharedSecret.data(), ka->sharedSecret.size(), nullptr, 0);
  OPENSSL_cleanse(ka->sharedSecret.data(), ka->sharedSecret.size());
  if (!derived) return RFID_Error_Failed;
  checkCipher->ssc.assign(checkCipher->BlockBytes(), 0);
  // Two steps from zero: one for the command and one for its answer. The recorded response must
  // therefore be the first one after the key switch; a later one would need a higher counter and
  // fail the MAC check.
  checkCipher->IncrementSSC();
  checkCipher->IncrementSSC();

  const Bytes recorded = bytesOf(response);
  if (recorded.size() < 3) return RFID_Error_Failed;
  // The last two bytes are the plain status word outside the protected objects. A 16-byte record
  // with 99 02 90 00, 8E 08, 8 MAC bytes and 90 00 leaves a 14-byte body.
  const Bytes body(recorded.begin(), recorded.end() - 2);
  // The MAC covers the counter followed by the complete data and status objects, tag and length
  // included, in the order received.
  Bytes macInput = checkCipher->ssc;
  Bytes expectedMac;
  uint16_t statusWord = 0;
  bool haveStatus = false;
  size_t pos = 0;
  while (pos < body.size()) {
    const size_t start = pos;
    uint8_t tag = 0;
    size_t at = 0, n = 0;
    // Every break in this loop leaves the remaining objects unread. A bad data object at the start
    // thus means no status and no MAC, and the check after the loop fails.
    if (!NextObject(body, pos, tag, at, n)) break;
    if (tag == 0x87 || tag == 0x85) {
      // Tag 87 carries a padding indicator byte before the ciphertext and tag 85 does not. With n
      // = 9 under tag 87, 8 bytes remain, which is one 3DES block.
      const size_t skip = tag == 0x87 ? 1 : 0;
      if (n <= skip || (n - skip) % checkCipher->BlockBytes() != 0) break;
      macInput.insert(macInput.end(), body.begin() + static_cast<std::ptrdiff_t>(start),
                      body.begin() + static_cast<std::ptrdiff_t>(pos));
      Bytes plain(n - skip);
      if (!checkCipher->Crypt(body.data() + at + skip, plain.data(), n - skip, checkCipher->kEnc.data(), 1)) break;
      while (!plain.empty() && plain.back() == 0) plain.pop_back();
      // With the trailing zeros gone, the padding marker 80 must be last: 01 02 80 00 00 00 00 00
      // shrinks to 01 02 80 and passes. The plaintext itself is not used further.
      if (plain.empty() || plain.back() != 0x80) break;
    } else if (tag == 0x99) {
      if (n != 2) break;
      macInput.insert(macInput.end(), body.begin() + static_cast<std::ptrdiff_t>(start),
                      body.begin() + static_cast<std::ptrdiff_t>(pos));
      statusWord = static_cast<uint16_t>(body[at] << 8 | body[at + 1]);
      haveStatus = true;
    } else if (tag == 0x8E) {
      if (n != 8) break;
      // The MAC object is kept aside and stays out of macInput, since it cannot cover itself.
      expectedMac.assign(body.begin() + static_cast<std::ptrdiff_t>(at), body.begin() + static_cast<std::ptrdiff_t>(at + n));
    } else {
      break;
    }
  }
  // Only a protected status of 9000 is accepted, taken from tag 99 and not from the two plain
  // bytes cut off above.
  if (!haveStatus || statusWord != 0x9000 || expectedMac.size() != 8) return RFID_Error_Failed;
  return checkCipher->ValidateMAC(macInput.data(), macInput.size(), expectedMac.data(), 8) ? 1u : RFID_Error_Failed;
}
