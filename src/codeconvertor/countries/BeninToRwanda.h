// Beninese, Burkinabe, Bangladeshi, Bulgarian, Bahraini and Rwandan payloads.
#pragma once

#include <string>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Parents' names behind French labels.
class CBEN_VC : public CCountry {
 public:
  static constexpr int kCode = 216;
  std::string_view name() const override { return "BEN_VC"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Visa: its 72-character MRZ.
class CBEN_VISA : public CCountry {
 public:
  static constexpr int kCode = 274;
  std::string_view name() const override { return "BEN_VISA"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card: line pieces behind a binary header.
class CBFA_ID : public CCountry {
 public:
  static constexpr int kCode = 243;
  std::string_view name() const override { return "BFA_ID"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card: "_" pieces.
class CBFA_CID : public CCountry {
 public:
  static constexpr int kCode = 346;
  std::string_view name() const override { return "BFA_CID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Driving licence: tags.
class CBGD_DL : public CCountry {
 public:
  static constexpr int kCode = 62;
  std::string_view name() const override { return "BGD_DL"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card: control-character separators.
class CBGD_ID2 : public CCountry {
 public:
  static constexpr int kCode = 147;
  std::string_view name() const override { return "BGD_ID2"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Identity card: three tags.
class CBGD_ID1 : public CCountry {
 public:
  static constexpr int kCode = 164;
  std::string_view name() const override { return "BGD_ID1"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// A name and a telephone number around a "+".
class CBGD_EP2019 : public CCountry {
 public:
  static constexpr int kCode = 160;
  std::string_view name() const override { return "BGD_EP2019"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

// Conviction-record certificate: the address of the verification service,
// whose host is the "BGR_CPC.Host" parser setting. The address is kept as
// text, never opened.
class CBGR_CPC : public CCountry {
 public:
  static constexpr int kCode = 266;
  static constexpr const char* kHostSetting = "BGR_CPC.Host";
  std::string_view name() const override { return "BGR_CPC"; }
  int check(const std::string& payload) override;
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CBHR : public CCountry {
 public:
  static constexpr int kCode = 23;
  std::string_view name() const override { return "BHR"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CRWA : public CCountry {
 public:
  static constexpr int kCode = 45;
  std::string_view name() const override { return "RWA"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

class CRWA_ID : public CCountry {
 public:
  static constexpr int kCode = 301;
  std::string_view name() const override { return "RWA_ID"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override;
};

}  // namespace codeconvertor
