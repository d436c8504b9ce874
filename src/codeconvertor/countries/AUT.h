// The signed barcode of an Austrian identity document: six ";"-separated
// pieces with the signature, the signed data, a certificate reference, the
// MRZ and the names.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

class CAUT : public CCountry {
 public:
  static constexpr int kCode = 265;
  std::string_view name() const override { return "AUT"; }
  int check(const std::string& payload) override;
  // Fills the DER signature and the signed data, and asks the chip module's
  // certificate store for the signer certificate. The payload names the
  // certificate, so trust rests on the store's chain check.
  void reset(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
