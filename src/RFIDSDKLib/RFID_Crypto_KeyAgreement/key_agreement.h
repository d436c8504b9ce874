// The key-agreement family of the access-control procedures.
#pragma once

class TRFID_KeyAgreement_Base {
 public:
  virtual ~TRFID_KeyAgreement_Base() = default;
};
