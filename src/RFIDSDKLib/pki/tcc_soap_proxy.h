// The client of the EAC PKI web services of a terminal control centre: CV
// certificate chains and terminal-authentication signatures from the
// terminal-control service, master lists from the reader service, over TLS
// with the client certificate of a PKCS#12 bundle.
//
// The bundle's key and certificates go into the TLS context from memory
// (no temporary files); the server must present a certificate that verifies
// against the bundle's CA certificates or the default trust locations and
// that names the service's host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/types.h>

struct soap;
class EAC_TermContrProxy;
class EAC_IS_ReaderProxy;
struct PKDResourceData;
namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

// The XML answer of the last successful scenario request (process-wide).
std::string& ScenarioResponseText();

// What a PKCS#12 bundle gives the TLS client context; owns the objects.
struct TCCClientCredentials {
  TCCClientCredentials() = default;
  ~TCCClientCredentials();
  TCCClientCredentials(const TCCClientCredentials&) = delete;
  TCCClientCredentials& operator=(const TCCClientCredentials&) = delete;
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* caCertificates = nullptr;
};

// Reads the bundle with its pass phrase; false (with the log line) when it
// does not parse or lacks the key, the certificate or further certificates.
bool ExtractPemFromPfx(const std::vector<uint8_t>& pfx, const std::string& passPhrase,
                       TCCClientCredentials& credentials);

// The "Challenge" element of a "TA_Signature" scenario step, or null.
tinyxml2::XMLElement* getChallengeElement(tinyxml2::XMLDocument& document);

class TCCSoapProxy {
 public:
  TCCSoapProxy() = default;
  ~TCCSoapProxy() { clear(); }
  TCCSoapProxy(const TCCSoapProxy&) = delete;
  TCCSoapProxy& operator=(const TCCSoapProxy&) = delete;

  // A new context with the TLS client set-up and the proxies of the given
  // addresses; false leaves the client empty.
  bool init(const std::string& urlTA, const std::string& urlPA, const TCCClientCredentials& credentials);
  void clear();

  // Seconds; 0 waits without limit. Kept for the next init and applied to
  // the current context.
  void SetTimeouts(int connectSeconds, int sendSeconds, int receiveSeconds);

  int32_t getCertificateChain(const std::vector<uint8_t>& car);
  int32_t getTASignature(const std::string& request);
  int32_t obtainTASignatureFromService(tinyxml2::XMLDocument& document);
  int32_t getMasterList(PKDResourceData** resource);

  bool InitialisedForTA() const { return !serviceUrlTA.empty() && taProxy != nullptr; }
  bool InitialisedForPA() const { return !serviceUrlPA.empty() && paProxy != nullptr; }

  struct soap* soap = nullptr;
  EAC_TermContrProxy* taProxy = nullptr;
  EAC_IS_ReaderProxy* paProxy = nullptr;
  std::string serviceUrlTA;
  std::string serviceUrlPA;

 private:
  // The runtime's fault report of the last call, to the chip log rather than
  // the host's standard output, which a library does not own.
  void ReportFault();
  int connectTimeout_ = 30, sendTimeout_ = 30, receiveTimeout_ = 60;
};

// Clears the client, reads the bundle and initialises the client with it.
bool InitTCCSoapProxy(TCCSoapProxy& proxy, const std::string& urlTA, const std::string& urlPA,
                      const std::vector<uint8_t>& pfx, const std::string& passPhrase);

// Frees a resource made by getMasterList with its data.
void TCCSoapProxy_FreeResource(PKDResourceData* resource);
