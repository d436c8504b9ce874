// Access-control procedures: the common frame and Basic Access Control
// (with the Basic Access Protection configurations of driving licences).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "RFIDSDKLib/RFID_Crypto_KeyAgreement/key_agreement.h"
#include "RFIDSDKLib/rfid_cipher.h"
#include "RFIDSDKLib/rfid_records.h"
#include "RFIDSDKLib/rfid_session.h"

class TRFIDDataFile;

class TRFID_AccessControl_Base {
 public:
  TRFID_AccessControl_Base(RFIDAccessControlInfo* info, TRFIDThread* session) : info(info), session_(session) {}
  virtual ~TRFID_AccessControl_Base();
  TRFID_AccessControl_Base(const TRFID_AccessControl_Base&) = delete;
  TRFID_AccessControl_Base& operator=(const TRFID_AccessControl_Base&) = delete;

  virtual uint32_t Perform(const RFIDAccessControlSelection* selection, const RFIDAccessKey* key) = 0;
  virtual uint32_t LoadKeyAgreementKeys(const void* request, const void* stepRoot);
  virtual uint32_t CheckKeyAgreementKeys(const void* application);

  RFIDAccessControlInfo* info;
  TRFID_SymmetricCipher_Base* cipher = nullptr;
  TRFID_KeyAgreement_Base* keyAgreement = nullptr;
  TRFIDDataFile* sourceFile = nullptr;

 protected:
  TRFIDThread* session_;
};

// The key string of a password record and what goes with it.
struct BACKeyString {
  std::string keyString;       // document number, birth, expiry with check digits
  std::string documentNumber;  // with its check digit
  std::string readyHash;       // type 7: the key-seed hash itself
  char configuration = '1';
};
// Builds the key string from an MRZ (TD3, TD2, TD1, driving-licence line), a
// key string given as it is, or a ready hash in hexadecimal.
BACKeyString BACKeyStringFromPassword(const RFIDAccessKey& key);

class TRFID_AccessControl_BAC : public TRFID_AccessControl_Base {
 public:
  using TRFID_AccessControl_Base::TRFID_AccessControl_Base;
  uint32_t Perform(const RFIDAccessControlSelection* selection, const RFIDAccessKey* key) override;

  std::string documentNumber;
};

// Password Authenticated Connection Establishment: generic, integrated and
// chip-authentication mapping (ICAO Doc 9303-11, BSI TR-03110).
class TRFID_AccessControl_PACE : public TRFID_AccessControl_Base {
 public:
  using TRFID_AccessControl_Base::TRFID_AccessControl_Base;
  ~TRFID_AccessControl_PACE() override;
  uint32_t Perform(const RFIDAccessControlSelection* selection, const RFIDAccessKey* key) override;

  // The document number (check digit included) when this run's password was
  // an MRZ, else empty: terminal authentication binds to it statically. A
  // CAN, PIN or PUK is never an identifier of the chip and is not kept.
  std::string documentNumber;
  // Comp() of the chip's and the terminal's ephemeral public keys.
  std::vector<uint8_t> chipCompressedKey;
  std::vector<uint8_t> terminalCompressedKey;
  // 36 bytes built from the chip's certification authority references, or
  // empty when it gave none that fit.
  std::vector<uint8_t> cvcaImage;
  // PACE-CAM: the decrypted chip-authentication data without padding.
  std::vector<uint8_t> camData;
  // The chip's public key for mapping without the 0x04 prefix (generic
  // mapping and PACE-CAM).
  std::vector<uint8_t> chipMappingKey;
  // Handed to the key agreement of each run (fixed key pairs of a recorded
  // run); empty: the key pairs are generated.
  TRFID_KeyAgreement_Base::KeyPairSource keyPairSource;

 private:
  uint32_t Fail(uint32_t notification, const char* line);
};

// The EF.CVCA image of one or two certification authority references, each
// followed by a zero byte: 42 len text [42 len text], zeros up to 36 bytes.
// Empty when the joined length is not 1 to 36 bytes.
std::vector<uint8_t> BuildCVCAImage(const uint8_t* references, size_t length);

class TTavrinXMLNode2;
struct TRFIDApplication;

// The parameter block of chip authentication.
struct RFIDCAParams {
  uint32_t OptionIndex = 0;
  uint32_t PrepareOnly = 0;
  uint32_t VerifyPACECAM = 0;
};

// Chip Authentication version 1 (MSE:Set KAT, or MSE:Set AT and General
// Authenticate with AES) and version 2 (nonce and token), the preparation
// call for terminal authentication version 2, the PACE-CAM check, the
// key-agreement keys scenario step and the re-check of registered evidence.
class TRFID_AccessControl_CA : public TRFID_AccessControl_Base {
 public:
  using TRFID_AccessControl_Base::TRFID_AccessControl_Base;
  ~TRFID_AccessControl_CA() override;
  // The selection's option index; bit 0 of its second word asks for
  // prepare-only, bit 1 for the PACE-CAM check.
  uint32_t Perform(const RFIDAccessControlSelection* selection, const RFIDAccessKey* key) override;
  uint32_t Perform(const RFIDCAParams* params);
  // `request` and `stepRoot` are TTavrinXMLNode2 handles.
  uint32_t LoadKeyAgreementKeys(const void* request, const void* stepRoot) override;
  // `application` is a TRFIDApplication.
  uint32_t CheckKeyAgreementKeys(const void* application) override;

  // As sent to the chip (ECDH with 0x04) and its Comp().
  std::vector<uint8_t> ephemeralPublicKey;
  std::vector<uint8_t> compressedEphemeralPublicKey;

 private:
  uint32_t Run(const RFIDCAParams* params);
  uint32_t Fail(uint32_t notification, const char* line);
  // Version 1: one protected command whose answer must verify under the
  // new keys; 1, or the failure.
  uint32_t ProveChipKey(TRFIDApduChannel& channel);
  bool registerRequested_ = false;
};

class TCVCertificate;

// The terminal-authentication parameter block as the host lays it out
// (4-byte packing, as the chip's result records): the host hands it in with
// the access-control command and, in host mode, is handed the part from the
// request state on with notification 0x0001000E, whose records it fills in
// place. The byte records point at memory of whoever filled them: the host's
// certificates, key and signature stay the host's; the data to sign the
// procedure hands out stays readable until its next request or the end of
// the session.
#pragma pack(push, 4)
struct RFIDTAParams {
  int32_t OptionIndex = 0;
  int32_t Mode = 0;  // 0 store and scenario, 1 host via 0x0001000E, 2 step-wise
  int32_t StaticBinding = 0;
  int32_t RequestState = 0;  // 1 certificates, 2 signature
  char Reference[32] = {};
  RFIDBinaryData Certificate1{}, Certificate2{}, Certificate3{}, PrivateKey3{};
  RFIDBinaryData DataToSign{};  // Type: 0 the data to sign, 1 its digest
  RFIDBinaryData Signature{};
  RFIDBinaryData DateOfExpiry{}, DateOfBirth{}, CommunityId{};
};
#pragma pack(pop)
static_assert(std::is_standard_layout_v<RFIDTAParams> && std::is_trivially_copyable_v<RFIDTAParams>);
static_assert(sizeof(RFIDTAParams) == 228);
static_assert(offsetof(RFIDTAParams, RequestState) == 12);
static_assert(offsetof(RFIDTAParams, Reference) == 16);
static_assert(offsetof(RFIDTAParams, Certificate1) == 48);
static_assert(offsetof(RFIDTAParams, Certificate2) == 68);
static_assert(offsetof(RFIDTAParams, Certificate3) == 88);
static_assert(offsetof(RFIDTAParams, PrivateKey3) == 108);
static_assert(offsetof(RFIDTAParams, DataToSign) == 128);
static_assert(offsetof(RFIDTAParams, Signature) == 148);
static_assert(offsetof(RFIDTAParams, DateOfExpiry) == 168);
static_assert(offsetof(RFIDTAParams, DateOfBirth) == 188);
static_assert(offsetof(RFIDTAParams, CommunityId) == 208);

inline constexpr uint32_t RFIDNotification_TAExchange = 0x0001000Eu;

// Terminal Authentication versions 1 and 2.
class TRFID_AccessControl_TA : public TRFID_AccessControl_Base {
 public:
  using TRFID_AccessControl_Base::TRFID_AccessControl_Base;
  // The selection's option index with mode 0.
  uint32_t Perform(const RFIDAccessControlSelection* selection, const RFIDAccessKey* key) override;
  uint32_t Perform(RFIDTAParams* params);
  // Parses the certificate with its key and offers it to the session's EAC
  // store as a host certificate; the kept certificate, or null.
  TCVCertificate* RegisterCertificate(const uint8_t* bytes, size_t length, const uint8_t* key, size_t keyLength);

 private:
  uint32_t Run(RFIDTAParams* params);
  uint32_t Fail(uint32_t notification, const char* line);
  // The bytes the block's data-to-sign record points at when the host is
  // asked for a signature: they stay until the next request.
  std::vector<uint8_t> handedToSign_;
};

struct TASN_SubjectPublicKeyInfo;

// Active Authentication (ICAO Doc 9303-11): INTERNAL AUTHENTICATE with an
// 8-byte challenge, verified with the DG15 key: ISO/IEC 9796-2 scheme 1 or
// RSASSA-PSS for RSA, ECDSA for EC keys. Both Perform arguments null: check
// mode (the record's challenge and signature, no chip command).
class TRFID_AccessControl_AA : public TRFID_AccessControl_Base {
 public:
  // `dg15Key` is borrowed (the session owns the parsed DG15).
  TRFID_AccessControl_AA(RFIDAccessControlInfo* info, TRFIDThread* session, const TASN_SubjectPublicKeyInfo* dg15Key);
  uint32_t Perform(const RFIDAccessControlSelection* selection, const RFIDAccessKey* key) override;

  const TASN_SubjectPublicKeyInfo* dg15Key = nullptr;
  std::string algorithm;
  // RSA: modulus and exponent (unsigned); PSS: hash and salt length.
  std::vector<uint8_t> modulus, exponent;
  bool pss = false;
  std::string pssHash = "1.3.14.3.2.26";
  uint32_t pssSaltLength = 20;
  // EC: the public point and explicit domain parameters (DER).
  std::vector<uint8_t> point, ecParameters;

 private:
  void Note(uint32_t code);
  int32_t VerifyRsa(const std::vector<uint8_t>& challenge, const std::vector<uint8_t>& signature,
                    std::vector<uint8_t>& hash);
  int32_t VerifyEcdsa(const std::vector<uint8_t>& challenge, const std::vector<uint8_t>& signature,
                      std::vector<uint8_t>& hash);
};

// The restricted-identification parameter block as the host lays it out
// (4-byte packing): per sector the key bytes, or a file path (UTF-8) that
// takes precedence.
#pragma pack(push, 4)
struct RFIDRIParams {
  int32_t OptionIndex = 0;
  RFIDBinaryData SectorKey1{};
  const char* SectorKey1File = nullptr;
  RFIDBinaryData SectorKey2{};
  const char* SectorKey2File = nullptr;
};
// A sector identifier as the host is handed it with notification
// 0x000E0000 + sector: the status word (which the host may change), a
// second word, the identifier's length and bytes.
struct RFIDSectorIDRecord {
  uint32_t Status;
  uint32_t Reserved;
  uint32_t Length;
  uint8_t* Data;
};
#pragma pack(pop)
static_assert(std::is_standard_layout_v<RFIDRIParams> && std::is_trivially_copyable_v<RFIDRIParams>);
static_assert(sizeof(RFIDRIParams) == 60);
static_assert(offsetof(RFIDRIParams, SectorKey1) == 4);
static_assert(offsetof(RFIDRIParams, SectorKey1File) == 24);
static_assert(offsetof(RFIDRIParams, SectorKey2) == 32);
static_assert(offsetof(RFIDRIParams, SectorKey2File) == 52);
static_assert(std::is_standard_layout_v<RFIDSectorIDRecord> && std::is_trivially_copyable_v<RFIDSectorIDRecord>);
static_assert(sizeof(RFIDSectorIDRecord) == 20);
static_assert(offsetof(RFIDSectorIDRecord, Length) == 8);
static_assert(offsetof(RFIDSectorIDRecord, Data) == 12);

inline constexpr uint32_t RFIDNotification_RISectorID = 0x000E0000u;

// Restricted Identification: MSE:Set AT and General Authenticate with one or
// two sector public keys, the identifiers into SectorID1 / SectorID2, and the
// host's verdict on each.
class TRFID_AccessControl_RI : public TRFID_AccessControl_Base {
 public:
  using TRFID_AccessControl_Base::TRFID_AccessControl_Base;
  uint32_t Perform(const RFIDAccessControlSelection* selection, const RFIDAccessKey* key) override;
  uint32_t Perform(const RFIDRIParams* params);
  // `sector` 0 or 1; `protocolDer` the RI protocol OID with tag and length.
  uint32_t RIProcessSectorKey(const uint8_t* key, size_t length, int32_t sector, const std::vector<uint8_t>& protocolDer);
};

// The TR-03110 public-key data objects of a sector key given as a DH (X9.42)
// or EC (explicit parameters) SubjectPublicKeyInfo, or the contents of a
// 7F49 / A0 / A1 object; `status` receives 1 or the errLDS code.
std::vector<uint8_t> RIBuildSectorKeyData(const uint8_t* key, size_t length, const std::vector<uint8_t>& protocolDer,
                                          uint32_t* status);
