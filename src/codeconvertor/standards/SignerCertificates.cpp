// Signer certificates of the parser settings.
#include "codeconvertor/standards/SignerCertificates.h"

#include <openssl/x509.h>

#include <string>

#include "codeconvertor/countries/CountryHelpers.h"
#include "common/text/TextSplit.h"
#include "results/codecs/base64.h"

namespace codeconvertor {

std::vector<std::vector<uint8_t>> SignerCertificates(const char* setting) {
  std::vector<std::vector<uint8_t>> certificates;
  for (const std::string& piece : splitByChar(ParserSetting(setting), '|')) {
    if (certificates.size() == kMaxSignerCertificates) break;
    std::string text;
    for (char c : piece)
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') text += c;
    if (text.empty()) continue;
    Base64Decoder decoder(text);
    decoder.Decode();
    if (decoder.status() != Base64Decoder::Ok || decoder.Result().empty()) continue;
    certificates.emplace_back(decoder.Result().begin(), decoder.Result().end());
  }
  return certificates;
}

std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> SignerPublicKey(const std::vector<uint8_t>& der) {
  const unsigned char* p = der.data();
  std::unique_ptr<X509, decltype(&X509_free)> certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())),
                                                          &X509_free);
  if (certificate) return {X509_get_pubkey(certificate.get()), &EVP_PKEY_free};
  p = der.data();
  return {d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())), &EVP_PKEY_free};
}

}  // namespace codeconvertor
