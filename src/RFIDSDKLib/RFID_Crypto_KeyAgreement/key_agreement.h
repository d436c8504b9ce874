// The key-agreement family of the access-control procedures: one set of DH
// or ECDH domain parameters, the terminal's key pair, the shared secret with
// a chip's key, and the PACE nonce mappings (generic and integrated).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "RFIDSDKLib/asn_parameters.h"

struct RFIDBigNum;
struct TASN_SubjectPublicKeyInfo;

class TRFID_KeyAgreement_Base {
 public:
  virtual ~TRFID_KeyAgreement_Base();
  TRFID_KeyAgreement_Base(const TRFID_KeyAgreement_Base&) = delete;
  TRFID_KeyAgreement_Base& operator=(const TRFID_KeyAgreement_Base&) = delete;

  virtual void DumpDomainParameters() const {}
  // Results show only in the key and secret fields (empty on failure).
  virtual void GenerateKeyPair(bool useMappedGenerator) = 0;
  virtual void ComputeSharedSecret(const uint8_t* peer, size_t length, bool useMappedGenerator) = 0;
  virtual void ComputeSharedSecretWithPeer(const TASN_SubjectPublicKeyInfo* peer, bool useMappedGenerator);
  virtual void SetKeyPair(const uint8_t* privateBytes, size_t privateLength, const uint8_t* publicBytes,
                          size_t publicLength);
  virtual bool GenericMapping(const uint8_t* chipKey, size_t chipKeyLength, const uint8_t* nonce, size_t nonceLength);
  virtual bool IntegratedMapping(const uint8_t* value, size_t length);
  virtual const ASN_DER_Buffer* GetDomainParameters() const = 0;

  // A DH or ECDH object for the domain parameters of an algorithm
  // identifier, or for a standardized domain-parameter identifier; null for
  // other algorithms and identifiers.
  static std::unique_ptr<TRFID_KeyAgreement_Base> Create(const TASN_AlgorithmIdentifier* parameters);
  static std::unique_ptr<TRFID_KeyAgreement_Base> CreateStandardized(int32_t id);

  const TASN_AlgorithmIdentifier* source = nullptr;
  int32_t parameterStatus = 1;
  std::vector<uint8_t> publicKey;
  std::vector<uint8_t> privateKey;
  std::vector<uint8_t> sharedSecret;
  uint8_t ellipticCurve = 0;

  // Where `GenerateKeyPair` takes its key pairs from instead of generating
  // them, when set (fixed keys of a recorded run): called with the
  // use-mapped-generator flag, it fills the private and the public key in
  // this object's encoding; when it answers false the keys stay as they are.
  using KeyPairSource = std::function<bool(bool useMappedGenerator, std::vector<uint8_t>& privateKey,
                                           std::vector<uint8_t>& publicKey)>;
  KeyPairSource keyPairSource;

 protected:
  TRFID_KeyAgreement_Base() = default;
  // True when a source is set (its key pair taken when it gave one).
  bool TakeSuppliedKeyPair(bool useMappedGenerator);
};

class TRFID_KeyAgreement_DH : public TRFID_KeyAgreement_Base {
 public:
  explicit TRFID_KeyAgreement_DH(const TASN_AlgorithmIdentifier* parameters);
  explicit TRFID_KeyAgreement_DH(std::unique_ptr<TASN_DHDomainParameters> parameters);
  ~TRFID_KeyAgreement_DH() override;

  void DumpDomainParameters() const override;
  void GenerateKeyPair(bool useMappedGenerator) override;
  void ComputeSharedSecret(const uint8_t* peer, size_t length, bool useMappedGenerator) override;
  bool GenericMapping(const uint8_t* chipKey, size_t chipKeyLength, const uint8_t* nonce, size_t nonceLength) override;
  bool IntegratedMapping(const uint8_t* value, size_t length) override;
  const ASN_DER_Buffer* GetDomainParameters() const override;

  std::unique_ptr<TASN_DHDomainParameters> x942;
  RFIDBigNum* mappedGenerator = nullptr;
  std::unique_ptr<TASN_DHParameters> pkcs3;
};

class TRFID_KeyAgreement_ECDH : public TRFID_KeyAgreement_Base {
 public:
  explicit TRFID_KeyAgreement_ECDH(const TASN_AlgorithmIdentifier* parameters);
  explicit TRFID_KeyAgreement_ECDH(std::unique_ptr<TASN_KeyParameters> parameters);
  ~TRFID_KeyAgreement_ECDH() override;

  void DumpDomainParameters() const override;
  void GenerateKeyPair(bool useMappedGenerator) override;
  void ComputeSharedSecret(const uint8_t* peer, size_t length, bool useMappedGenerator) override;
  bool GenericMapping(const uint8_t* chipKey, size_t chipKeyLength, const uint8_t* nonce, size_t nonceLength) override;
  // Only for curves with cofactor 1 over a prime p = 3 mod 4 (the point
  // encoding needs both); false otherwise.
  bool IntegratedMapping(const uint8_t* value, size_t length) override;
  const ASN_DER_Buffer* GetDomainParameters() const override;

  std::unique_ptr<TASN_KeyParameters> parameters;
  RFIDBigNum* mappedX = nullptr;
  RFIDBigNum* mappedY = nullptr;

 private:
  void CheckField();
};
