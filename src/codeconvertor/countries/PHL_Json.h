// Philippine identity payloads of JSON and signed payloads: the identity
// card's signed JSON object (or its labelled lines), the decentralised
// identity object with short keys, and the "PH1:" QR text of a COSE_Sign1
// structure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

#include "codeconvertor/Country.h"
#include "codeconvertor/Cose.h"

namespace codeconvertor {

// Parser settings holding the issuers' Ed25519 public keys (32 raw bytes as
// Base64). Without a key the signatures are not checked.
inline constexpr const char* kPhlId2020KeySetting = "PHL_ID_2020.IssuerKey";
inline constexpr const char* kPhlDid2KeySetting = "PHL_DID2.IssuerKey";
// The issuer key of such a setting: its Base64 decoded; empty when the
// setting is missing or no Base64.
std::vector<uint8_t> IssuerKey(const char* setting);

class CPHL_ID_2020 : public CCountry {
 public:
  static constexpr int kCode = 177;
  std::string_view name() const override { return "PHL_ID_2020"; }
  // 0 when the payload names "DateIssued", "Issuer", "BF", "DOB" and "PCN".
  int check(const std::string& payload) override;
  // Rebuilds the issuer's indented text as the signed data; the signature
  // is the Base64 "signature" member; the key comes from the settings.
  void reset(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CPHL_DID : public CCountry {
 public:
  static constexpr int kCode = 307;
  std::string_view name() const override { return "PHL_DID"; }
  // 0 for a JSON object with all thirteen short keys.
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CPHL_DID2 : public CCountry {
 public:
  static constexpr int kCode = 327;
  std::string_view name() const override { return "PHL_DID2"; }
  // 0 for "PH1:" and Base45 text of an EdDSA COSE_Sign1 (gzip not inflated).
  int check(const std::string& payload) override;
  // The COSE payload as signed data and the COSE signature.
  void reset(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;

  // The COSE_Sign1 array of the payload, or null. The last structure decoded
  // is kept for the calls made for the same payload bytes.
  CborItem decodeSignedPayload(const std::string& payload);
  // The identity claim as JSON; null when there is none.
  Json::Value getIdentityJson(const std::string& payload);
  // 1 for an identity payload of the issuer "PH" with every identity member
  // whose signature verifies with the configured key, else 0.
  int verifyPayload(const std::string& payload);
  // Forgets the decoded structure (start and end of a conversion request).
  void clearDecodedPayload();

  static constexpr uint64_t prefixLength = 4;
  static constexpr std::string_view identityClaimKey = "169";
  // The decoded COSE structure, and the payload it was decoded from.
  CborItem decodedPayload;

 private:
  std::string decodedFrom_;
};

}  // namespace codeconvertor
