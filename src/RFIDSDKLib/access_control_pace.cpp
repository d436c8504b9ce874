// PACE: password key, MSE:Set AT, nonce, generic / integrated / chip-
// authentication mapping, key agreement, tokens and the new secure
// messaging; and the terminal's CHAT that MSE:Set AT may carry.
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/access_control_util.h"
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/asn_security_infos.h"
#include "RFIDSDKLib/pki/terminal_chat.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"

namespace {

using namespace rfidac;

// Tells a password warning from a failure, so that Perform can go on after MSE:Set AT answers with
// one. The low digits follow the 63Cx status pattern, where x is a retry counter: 0x800063C1 and
// 0x801063C2 pass, while 0x800063C0, with no tries left, matches neither test and ends the run.
bool IsPasswordWarning(uint32_t rc) {
  return rc == 0x800063C1u || (rc >= 0x801063C2u && rc <= 0x801063CFu);
}

}  // namespace

// Turns zero-separated authority references into a 36-byte image of up to two entries, each the
// tag 0x42, a length byte and the text. A lone 15-byte reference gives 0x42 0x0F and its text, 17
// bytes, then 19 zeros. An empty vector means there is no image: null input, a length outside 1 to
// 36, or nothing but zeros.
std::vector<uint8_t> BuildCVCAImage(const uint8_t* references, size_t length) {
  if (references == nullptr || length < 1 || length > 36) return {};
  Bytes image;
  size_t pos = 0;
  for (int i = 0; i < 2 && pos < length; ++i) {
    size_t end = pos;
    while (end < length && references[end] != 0) ++end;
    // Zero-length pieces add no entry but still use up one of the two passes.
    if (end > pos) {
      image.push_back(0x42);
      image.push_back(static_cast<uint8_t>(end - pos));
      image.insert(image.end(), references + pos, references + end);
    }
    pos = end + 1;
  }
  // The two header bytes per entry can push the image past 36 although the input fitted. Two
  // 16-byte references with a zero between them are 33 bytes and give exactly 36; one unbroken
  // 36-byte reference would give 38 and is refused rather than cut.
  if (image.empty() || image.size() > 36) return {};
  image.resize(36, 0);
  return image;
}

TRFID_AccessControl_PACE::~TRFID_AccessControl_PACE() {
  if (!camData.empty()) OPENSSL_cleanse(camData.data(), camData.size());
}

// Records the notification and the failed status when info exists, and logs the line unless it is
// null. The result is always RFID_Error_Failed, so a caller can return it directly; Perform's own
// fail lambda wraps this to set the scope's error text as well.
uint32_t TRFID_AccessControl_PACE::Fail(uint32_t notification, const char* line) {
  if (info != nullptr) {
    info->Notifications.push_back(notification);
    info->Status = RFID_Error_Failed;
  }
  if (line != nullptr) RFIDLog_Printf(0, nullptr, 0, "%s%s", Indent().c_str(), line);
  return RFID_Error_Failed;
}

// Runs one PACE exchange for the selected option and returns 1 on success. The password gives the
// key that decrypts the chip's nonce, the nonce feeds the mapping, and the key agreement that
// follows yields the session keys. The channel switches to the new cipher only after both tokens
// agree. Along the way the run leaves the compressed keys, the chip's mapping key, camData and
// cvcaImage in members for later steps.
uint32_t TRFID_AccessControl_PACE::Perform(const RFIDAccessControlSelection* selection, const RFIDAccessKey* key) {
  TRFIDApduChannel* channel = session_ != nullptr ? session_->connectedChannel : nullptr;
  if (channel == nullptr || channel->card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  TRFIDLogScope scope(u"Restarting Security Messaging (PACE)...");
  // A lost secure-messaging session is left behind: this run starts from
  // nothing and installs keys of its own.
  channel->BeginAccessControl();
  // Ends a run with a status that may come straight from the card. Unlike fail, it adds no
  // notification, so callers that want one push it first.
  auto finish = [&](uint32_t s) {
    if (info != nullptr) info->Status = s;
    if (s != 1) scope.errorText = RFIDUtils::CodeToName(s);
    return s;
  };
  auto fail = [&](uint32_t notification, const char* line) {
    Fail(notification, line);
    scope.errorText = RFIDUtils::CodeToName(RFID_Error_Failed);
    return static_cast<uint32_t>(RFID_Error_Failed);
  };

  // Setup.
  if (selection == nullptr || info == nullptr || info->Type != 2 || selection->OptionIndex >= info->Options.size() ||
      key == nullptr) {
    scope.errorText = RFIDUtils::CodeToName(RFID_Error_InvalidParameter);
    // Returned without going through finish, because info itself may be the null parameter.
    return RFID_Error_InvalidParameter;
  }
  info->ActiveOptionIdx = static_cast<int32_t>(selection->OptionIndex);
  const RFID_AccessControl_Option& option = info->Options[selection->OptionIndex];
  const TASN_PACEInfo* paceInfo = option.PACEInfo;
  if (paceInfo == nullptr || !paceInfo->protocol || paceInfo->protocol->OidText() == nullptr)
    return fail(errLDS_PACE_Info_NotAvailable, " Error: Can't find PACE Info...");
  const char* oidText = paceInfo->protocol->OidText();
  // The raw OID content bytes are used three times: in MSE:Set AT and in the input of both
  // authentication tokens. The text form serves to choose the cipher and the mapping.
  const Bytes oidValue = ElementContent(paceInfo->protocol->value, static_cast<size_t>(paceInfo->protocol->valueLength));
  Bytes parameterIdBytes;
  // Stays -1 when the option carries no parameter id. The empty byte string then makes MSE:Set AT
  // go out without one.
  int32_t parameterId = -1;
  if (paceInfo->parameterId && paceInfo->parameterId->value != nullptr) {
    parameterIdBytes.assign(paceInfo->parameterId->value,
                            paceInfo->parameterId->value + paceInfo->parameterId->valueLength);
    parameterId = static_cast<int32_t>(paceInfo->parameterId->GetInt32());
  }

  // Mapping by the protocol's arc after 0.4.0.127.0.7.2.2.4.
  int mapping = 0;  // 0 none, 1 generic, 2 integrated, 3 chip-authentication mapping
  {
    const std::string text(oidText);
    const std::string prefix = "0.4.0.127.0.7.2.2.4.";
    if (text.compare(0, prefix.size(), prefix) == 0) {
      // Takes the single arc after the prefix. For 0.4.0.127.0.7.2.2.4.2.4 the arc is "2", which
      // selects mapping 1; the final 4 plays no part here.
      const std::string arc = text.substr(prefix.size(), text.find('.', prefix.size()) - prefix.size());
      if (arc == "1" || arc == "2") mapping = 1;
      else if (arc == "3" || arc == "4") mapping = 2;
      else if (arc == "6") mapping = 3;
    }
  }

  if (channel->smActive && cipher != nullptr)
    RFIDLog_Printf(0, nullptr, 0, "%s Using established SM channel...", Indent().c_str());
  // Takes the old cipher out of the member before it is overwritten. The channel may still hold a
  // raw pointer to it, so each early return below must first decide who owns it.
  std::unique_ptr<TRFID_SymmetricCipher_Base> earlier(cipher);
  cipher = TRFID_SymmetricCipher_Create(oidText);
  if (cipher == nullptr) {
    cipher = earlier.release();
    return fail(errLDS_PACE_SymmetricCypher_CantInitialize, " Error: Can't initialize Symmetric Cipher...");
  }
  // Until the activation the channel keeps the earlier cipher; on failure it
  // stays with the channel (and the procedure keeps owning it).
  auto restoreEarlier = [&]() {
    // Deleting the new cipher comes first, since the next line overwrites the pointer. If there
    // was no earlier cipher, the member ends up null.
    delete cipher;
    cipher = earlier.release();
  };
  // A failure after the cipher was made: the new cipher stays with the
  // procedure; the one the channel still uses must stay alive.
  auto keepEarlierAlive = [&]() {
    if (earlier && channel->cipher == earlier.get()) {
      // The channel still runs on it: hand it back rather than free it.
      delete cipher;
      cipher = earlier.release();
    }
  };

  // Password key.
  WipedBytes k;
  documentNumber.clear();
  if (key->Type == pptMRZ) {
    const BACKeyString ks = BACKeyStringFromPassword(*key);
    if (key->Text.size() == 30) {
      k.bytes.assign(ks.keyString.begin(), ks.keyString.end());
    } else if (!ks.keyString.empty()) {
      // The MRZ key string is hashed with SHA-1 to form the password, and this branch alone
      // records documentNumber. The 30-character branch above uses the key string as it stands.
      k.bytes = Sha1(reinterpret_cast<const uint8_t*>(ks.keyString.data()), ks.keyString.size());
      documentNumber = ks.documentNumber;
    }
    BACKeyString wipe = ks;
    if (!wipe.keyString.empty()) OPENSSL_cleanse(wipe.keyString.data(), wipe.keyString.size());
  } else if (key->Type == pptKeySeedHex) {
    const BACKeyString ks = BACKeyStringFromPassword(*key);
    // A key seed is already the finished hash, so it is used without hashing it again.
    k.bytes.assign(ks.readyHash.begin(), ks.readyHash.end());
  } else {
    // Bounded by both the stated length and the text actually held, so a Length larger than the
    // text cannot read past its end.
    const size_t n = std::min<size_t>(key->Length, key->Text.size());
    k.bytes.assign(key->Text.begin(), key->Text.begin() + static_cast<std::ptrdiff_t>(n));
  }
  if (k.bytes.empty()) {
    restoreEarlier();
    return info->Status;
  }
  // First of two derivations on this cipher. This one, from the password, must come before the
  // nonce is decrypted with kPass; the second, from the shared secret, supplies the session keys.
  if (!cipher->DeriveKeys(k.bytes.data(), k.bytes.size(), nullptr, 0)) {
    restoreEarlier();
    return fail(errLDS_PACE_SymmetricCypher_CantInitialize, " Error: Can't initialize Symmetric Cipher...");
  }

  // Key agreement.
  delete keyAgreement;
  keyAgreement = nullptr;
  {
    // A standardized parameter id is tried first. The explicit domain parameters of the option are
    // used only when that gives no object.
    std::unique_ptr<TRFID_KeyAgreement_Base> made = TRFID_KeyAgreement_Base::CreateStandardized(parameterId);
    if (!made && option.PACEDomainParameters != nullptr && option.PACEDomainParameters->domainParameter)
      made = TRFID_KeyAgreement_Base::Create(option.PACEDomainParameters->domainParameter.get());
    keyAgreement = made.release();
  }
  // Must be set before GenerateKeyPair below, so that the pair comes from the configured source.
  if (keyAgreement != nullptr) keyAgreement->keyPairSource = keyPairSource;
  if (keyAgreement != nullptr) keyAgreement->DumpDomainParameters();
  if (keyAgreement == nullptr || keyAgreement->parameterStatus != 1) {
    if (keyAgreement != nullptr) info->Notifications.push_back(errLDS_PACE_KeyAgreement_CantInitialize);
    // The parameter status is read before cleanup and pushed as a second notification, so the
    // report holds both the general failure and its specific cause.
    const uint32_t second = keyAgreement != nullptr ? static_cast<uint32_t>(keyAgreement->parameterStatus) : 0;
    restoreEarlier();
    if (keyAgreement != nullptr) {
      info->Notifications.push_back(second);
      info->Status = RFID_Error_Failed;
      RFIDLog_Printf(0, nullptr, 0, "%s Error: Can't initialize Key Agreement...", Indent().c_str());
      scope.errorText = RFIDUtils::CodeToName(RFID_Error_Failed);
      return RFID_Error_Failed;
    }
    return fail(errLDS_PACE_KeyAgreement_CantInitialize, " Error: Can't initialize Key Agreement...");
  }
  TRFID_KeyAgreement_Base& ka = *keyAgreement;
  const bool ec = ka.ellipticCurve != 0;
  ka.GenerateKeyPair(false);
  if (ka.publicKey.empty() || ka.privateKey.empty()) {
    restoreEarlier();
    return fail(errLDS_PACE_EphemeralKeys_CantCreate, " Error: Can't create PACE Ephemeral Keys...");
  }
  const Bytes prime = DomainPrime(ka);

  // 1. CHAT.
  Bytes chat;
  if (session_->procedureType == aptGeneral && selection->Flags == 0) {
    const TerminalRights rights{static_cast<uint32_t>(session_->terminalType), session_->terminalRights,
                                session_->terminalSpecialFunctions};
    uint32_t n = 0;
    // The first call, with a null buffer, asks for the size and the second fills it. If the second
    // fails, the CHAT is emptied and MSE:Set AT is sent without one.
    if (BuildTerminalCHAT(rights, nullptr, &n) && n > 0) {
      chat.resize(n);
      if (!BuildTerminalCHAT(rights, chat.data(), &n)) chat.clear();
    }
  }

  // 2. MSE:Set AT.
  const uint8_t reference = static_cast<uint8_t>(key->Type == pptKeySeedHex ? pptMRZ : key->Type);
  uint32_t rc = channel->MSESetAT_PACE(reference, &oidValue, parameterIdBytes.empty() ? nullptr : &parameterIdBytes,
                                       chat.empty() ? nullptr : &chat);
  // A password warning still lets the exchange proceed. Any other result but 1 puts the earlier
  // cipher back and returns the card's code unchanged.
  if (rc != 1 && !IsPasswordWarning(rc)) {
    restoreEarlier();
    return finish(rc);
  }
  if (rc != 1) info->Status = rc;

  // 3. Encrypted nonce.
  WipedBytes s;
  {
    Bytes z(1024);
    uint32_t zLength = static_cast<uint32_t>(z.size());
    rc = channel->GeneralAuthenticate_PACENonce(z.data(), &zLength);
    if (rc != 1) {
      keepEarlierAlive();
      return finish(rc);
    }
    z.resize(std::min<size_t>(zLength, z.size()));
    LogBytes(z, "PACE Encrypted Nonce :");
    s.bytes.resize(z.size());
    // The empty case needs its own test, because 0 is a multiple of the block size and would pass
    // the second one. Decryption uses kPass, which must still be the password's key at this point.
    if (z.empty() || z.size() % cipher->BlockBytes() != 0 ||
        !cipher->Crypt(z.data(), s.bytes.data(), z.size(), cipher->kPass.data(), 2)) {
      keepEarlierAlive();
      if (info != nullptr) info->Notifications.push_back(errLDS_PACE_Mapping_CantDecodeNonce);
      return finish(RFID_Error_Failed);
    }
  }

  // 4-5. Mapping.
  Bytes terminalKey = PublicKeyData(ka, prime.size());
  chipMappingKey.clear();
  if (mapping == 1 || mapping == 3) {
    LogBytes(terminalKey, "PACE Ephemeral Public Key for Mapping (Terminal) :");
    // The extra 16 bytes leave room for a DH value longer than the terminal's, whose leading zeros
    // are not sent.
    Bytes chipKey(terminalKey.size() + 16);
    uint32_t chipLength = static_cast<uint32_t>(chipKey.size());
    rc = channel->GeneralAuthenticate_PACEMap(terminalKey, chipKey.data(), &chipLength);
    if (rc != 1) {
      keepEarlierAlive();
      return finish(rc);
    }
    chipKey.resize(std::min<size_t>(chipLength, chipKey.size()));
    LogBytes(chipKey, "PACE Ephemeral Public Key for Mapping (Chip) :");
    // A DH public value is an unsigned integer without leading zero bytes,
    // so its length may differ from the terminal's by a byte or more; it
    // must fit the prime.
    const bool badLength = ec ? chipKey.size() != terminalKey.size() : chipKey.empty() || chipKey.size() > prime.size();
    if (badLength) {
      keepEarlierAlive();
      return fail(errLDS_PACE_Mapping_EphemeralKeys_Incorrect, " Error: Incorrect PACE Public Keys (for Mapping)...");
    }
    // For a curve the leading point-format byte is dropped, so a 65-byte uncompressed P-256 point
    // is kept as its 64 coordinate bytes. A DH value is kept whole.
    chipMappingKey.assign(chipKey.begin() + (ec ? 1 : 0), chipKey.end());
    if (!ka.GenericMapping(chipKey.data(), chipKey.size(), s.bytes.data(), s.bytes.size())) {
      keepEarlierAlive();
      return fail(errLDS_PACE_Mapping_CantPerform, " Error: Can't perform PACE Nonce Mapping...");
    }
  } else if (mapping == 2) {
    if (prime.empty()) {
      keepEarlierAlive();
      return fail(errLDS_PACE_IM_Scheme_Incorrect, " Error: Incorrect Integrated Mapping scheme...");
    }
    // The terminal's nonce is as long as the cipher key. It goes to the chip in clear and is
    // combined with the decrypted chip nonce s in the pseudo-random mapping.
    const std::string tText = RFIDUtils::RandomBytes(cipher->KeyBytes());
    const Bytes t(tText.begin(), tText.end());
    LogBytes(t, "PACE Integrated Mapping Nonce (Terminal) :");
    rc = channel->GeneralAuthenticate_PACEMap(t, nullptr, nullptr);
    if (rc != 1) {
      keepEarlierAlive();
      return finish(rc);
    }
    uint8_t* x = nullptr;
    size_t xLength = 0;
    if (!cipher->PseudoRandomMapping(s.bytes.data(), s.bytes.size(), t.data(), t.size(), prime.data(), prime.size(),
                                     &x, &xLength)) {
      keepEarlierAlive();
      return fail(errLDS_PACE_IM_RandomMapping_Failed, " Error: Pseudo Random Mapping FAILED...");
    }
    const bool mapped = ka.IntegratedMapping(x, xLength);
    // The mapping hands over a buffer that this method must free. It is wiped and released before
    // the result is tested, so success and failure both give it back.
    OPENSSL_cleanse(x, xLength);
    delete[] x;
    if (!mapped) {
      keepEarlierAlive();
      return fail(errLDS_PACE_Mapping_CantPerform, " Error: Can't perform PACE Nonce Mapping...");
    }
  }
  const bool useMapped = mapping != 0;
  if (ka.publicKey.empty() || ka.privateKey.empty()) {
    keepEarlierAlive();
    return fail(errLDS_PACE_EphemeralKeys_CantCreate, " Error: Can't create PACE Ephemeral Keys...");
  }

  // 6. Key agreement.
  terminalKey = PublicKeyData(ka, prime.size());
  LogBytes(terminalKey, "PACE Ephemeral Public Key (Terminal) :");
  Bytes chipKey(terminalKey.size() + 16);
  {
    uint32_t chipLength = static_cast<uint32_t>(chipKey.size());
    rc = channel->GeneralAuthenticate_PACEKeyAgreement(terminalKey, chipKey.data(), &chipLength);
    if (rc != 1) {
      keepEarlierAlive();
      return finish(rc);
    }
    chipKey.resize(std::min<size_t>(chipLength, chipKey.size()));
  }
  LogBytes(chipKey, "PACE Ephemeral Public Key (Chip):");
  {
    bool bad = chipKey.empty() || (ec ? chipKey.size() != terminalKey.size() : chipKey.size() > prime.size());
    if (!bad) {
      // Identical keys, compared as numbers for DH.
      const Bytes a = ec ? chipKey : StripLeadingZeros(chipKey.data(), chipKey.size());
      const Bytes b = ec ? terminalKey : StripLeadingZeros(terminalKey.data(), terminalKey.size());
      bad = a == b;
    }
    if (bad) {
      keepEarlierAlive();
      return fail(errLDS_PACE_EphemeralKeys_Incorrect, " Error: Incorrect or identical PACE Public Keys...");
    }
  }

  // 7. Shared secret.
  ka.ComputeSharedSecret(chipKey.data(), chipKey.size(), useMapped);
  // An empty secret is the sign of failure, since the call above gives no result that is looked
  // at. The OpenSSL error is peeked at, not removed from the queue.
  if (ka.sharedSecret.empty()) {
    keepEarlierAlive();
    const unsigned long e = ERR_peek_last_error();
    char text[256] = {0};
    ERR_error_string_n(e, text, sizeof text);
    if (e != 0)
      RFIDLog_Printf(0, nullptr, 0, "%s Error: Can't calculate PACE Shared Secret...(0x%08X, %s)", Indent().c_str(),
                     static_cast<unsigned>(e), text);
    else
      RFIDLog_Printf(0, nullptr, 0, "%s Error: Can't calculate PACE Shared Secret...", Indent().c_str());
    info->Notifications.push_back(errLDS_PACE_SharedSecret_CantCreate);
    return finish(RFID_Error_Failed);
  }
  // 8. Session keys from the secret as the key agreement gives it.
  {
    WipedBytes secret;
    secret.bytes = ka.sharedSecret;
    // Replaces the password-derived keys in the same cipher. From here on the MACs and kEnc belong
    // to the new session, so the nonce had to be decrypted earlier.
    if (!cipher->DeriveKeys(secret.bytes.data(), secret.bytes.size(), nullptr, 0)) {
      keepEarlierAlive();
      info->Notifications.push_back(errLDS_PACE_SharedSecret_CantCreate);
      return finish(RFID_Error_Failed);
    }
    OPENSSL_cleanse(ka.sharedSecret.data(), ka.sharedSecret.size());
  }
  if (ec) {
    chipCompressedKey = Compress(chipKey, true);
  } else {
    // SHA-1 of the value as an unsigned integer, without leading zero
    // bytes, rather than at the terminal key's length: DH public values are
    // exchanged as unsigned integers, and the terminal's own value is sent in
    // that form (PublicKeyData), so its length is no fixed width; padding to
    // it would hash the chip's value at a width that changes from run to run.
    // Both compressed keys are taken in the one form the chip also hashes
    // for the identifier that terminal authentication version 2 signs.
    const Bytes value = StripLeadingZeros(chipKey.data(), chipKey.size());
    chipCompressedKey = Sha1(value.data(), value.size());
  }
  terminalCompressedKey = Compress(terminalKey, ec);
  LogBytes(chipCompressedKey, "PACE Chip's Compressed Public Key (for TA v2) :");
  LogBytes(terminalCompressedKey, "PACE Terminal's Compressed Public Key (for TA v1 with PACE-CAM) :");

  // 9. Terminal token over the chip's key.
  const Bytes chipData = AuthenticationTokenInput(oidValue, chipKey, ec);
  Bytes token(8);
  size_t tokenLength = 8;
  if (!cipher->ComputeMAC(chipData.data(), chipData.size(), false, token.data(), &tokenLength)) {
    keepEarlierAlive();
    return fail(errLDS_PACE_NonMatchingAuthTokens, nullptr);
  }
  LogBytes(chipData, "PACE Authentication Token (Terminal Chip Data) :");
  LogBytes(token, "Authentication Token MAC (Terminal Chip Data) :");

  // 10. Mutual authentication.
  Bytes chipToken(64);
  uint32_t chipTokenLength = static_cast<uint32_t>(chipToken.size());
  Bytes references(64);
  uint32_t referencesLength = static_cast<uint32_t>(references.size());
  Bytes encryptedCam;
  rc = channel->GeneralAuthenticate_PACEMutualAuth(token, chipToken.data(), &chipTokenLength, references.data(),
                                                   &referencesLength, &encryptedCam);
  // A token refused by the chip is reported with the same code as a chip token refused by the
  // terminal further down, so callers see one result for either side.
  if (rc == RFID_LAYER6_MUTUAL_AUTH_FAILURE) rc = RFID_LAYER6_SECURITY_MANAGER;
  if (rc != 1) {
    keepEarlierAlive();
    return finish(rc);
  }
  chipToken.resize(std::min<size_t>(chipTokenLength, chipToken.size()));
  // An oversized reference list is dropped whole, where the token above is merely clamped, because
  // a cut list could end in a shortened authority name.
  references.resize(referencesLength <= 64 ? referencesLength : 0);

  // 11. The chip's token over the terminal's key.
  const Bytes localData = AuthenticationTokenInput(oidValue, terminalKey, ec);
  Bytes expected(8);
  size_t expectedLength = 8;
  cipher->ComputeMAC(localData.data(), localData.size(), false, expected.data(), &expectedLength);
  LogBytes(localData, "PACE Authentication Token (Terminal Local Data) :");
  LogBytes(expected, "Authentication Token MAC (Terminal Local Data) :");
  LogBytes(chipToken, "Authentication Token MAC (received from Chip) :");
  // The length is tested first so that the comparison cannot read beyond a short token.
  // CRYPTO_memcmp takes the same time wherever the bytes differ.
  if (chipToken.size() != 8 || CRYPTO_memcmp(chipToken.data(), expected.data(), 8) != 0) {
    keepEarlierAlive();
    info->Notifications.push_back(errLDS_PACE_NonMatchingAuthTokens);
    return finish(RFID_LAYER6_SECURITY_MANAGER);
  }
  RFIDLog_Printf(0, nullptr, 0, "%sTokens are IDENTICAL", Indent().c_str());

  // 12. PACE-CAM data.
  if (!camData.empty()) OPENSSL_cleanse(camData.data(), camData.size());
  camData.clear();
  if (mapping == 3) {
    // Under chip-authentication mapping this data is mandatory, so its absence fails the run even
    // though the tokens matched.
    if (encryptedCam.empty()) {
      keepEarlierAlive();
      return fail(errLDS_PACE_CAM_Data_Incorrect, " Error: Incorrect PACE-CA data...");
    }
    LogBytes(encryptedCam, "Encrypted CA Data (received from Chip) :");
    WipedBytes plain;
    plain.bytes.resize(encryptedCam.size());
    if (encryptedCam.size() % cipher->BlockBytes() != 0 ||
        !cipher->Crypt(encryptedCam.data(), plain.bytes.data(), encryptedCam.size(), cipher->kEnc.data(), 3)) {
      keepEarlierAlive();
      return fail(errLDS_PACE_CAM_Data_Incorrect, " Error: Can't decode PACE-CA data...");
    }
    LogBytes(plain.bytes, "Decrypted CA Data (Chip Data) :");
    // The plaintext is cut to the length of the chip's compressed key, which removes the block
    // padding. With a 32-byte compressed key, 48 decrypted bytes leave 32; a shorter plaintext is
    // kept whole.
    camData.assign(plain.bytes.begin(),
                   plain.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(plain.bytes.size(), chipCompressedKey.size())));
    LogBytes(camData, "Decrypted CA Data (Chip Data no padding) :");
  }

  // 13. New secure messaging.
  cipher->ssc.assign(cipher->BlockBytes(), 0);
  channel->ActivateSecureMessaging(cipher);
  // The earlier cipher may be freed only now that the channel has been given the new one. The
  // channel gets a plain pointer, and the procedure goes on owning the object through its cipher
  // member.
  earlier.reset();

  // 14. EF.CVCA image.
  cvcaImage = BuildCVCAImage(references.data(), references.size());
  if (!cvcaImage.empty()) {
    LogBytes(references, "Certification Authority Reference(s) for TA:");
    LogBytes(cvcaImage, "Generated EF.CVCA Image:");
  }
  return finish(1);
}
