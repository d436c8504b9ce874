// The EAC PKI web-service client (see tcc_soap_proxy.h).
#include "RFIDSDKLib/pki/tcc_soap_proxy.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <tinyxml2.h>

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "common/log/logger.h"
#include "soapEAC_IS_ReaderProxy.h"
#include "soapEAC_TermContrProxy.h"

namespace {

constexpr int32_t kNoAnswer = -1;
constexpr int32_t kInvalidParameter = static_cast<int32_t>(0x80010004u);
constexpr int32_t kNotInitialised = static_cast<int32_t>(0x80010005u);

void Log(const std::string& text) { common::log::get_logger()->log("Pellamy", common::log::level::Info, "{}", text); }

// Keeps a broken connection from raising SIGPIPE in the host process: the
// signal is blocked on this thread during a call and a pending one is
// consumed before the old mask returns.
class SigPipeGuard {
 public:
  SigPipeGuard() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe, &old_);
  }
  ~SigPipeGuard() {
    sigset_t pending;
    sigpending(&pending);
    if (!alreadyPending_ && sigismember(&pending, SIGPIPE) == 1) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      const timespec zero{0, 0};
      while (sigtimedwait(&pipe, nullptr, &zero) == -1 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigPipeGuard(const SigPipeGuard&) = delete;
  SigPipeGuard& operator=(const SigPipeGuard&) = delete;

 private:
  sigset_t old_;
  bool alreadyPending_ = false;
};

std::string Base64(const uint8_t* bytes, size_t size) { return RFIDUtils::Base64Encode(bytes, size); }

// A length attribute as a decimal integer; absent or not a number gives 0.
long LengthAttribute(const tinyxml2::XMLElement* e, const char* name) {
  const char* text = e->Attribute(name);
  if (text == nullptr) return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return end == text ? 0 : value;
}

// The first text child (comments skipped).
std::string ElementText(const tinyxml2::XMLElement* e) {
  for (const tinyxml2::XMLNode* n = e->FirstChild(); n != nullptr; n = n->NextSibling())
    if (const tinyxml2::XMLText* t = n->ToText()) return t->Value() != nullptr ? t->Value() : "";
  return {};
}

}  // namespace

std::string& ScenarioResponseText() {
  static std::string text;
  return text;
}

TCCClientCredentials::~TCCClientCredentials() {
  EVP_PKEY_free(key);
  X509_free(certificate);
  sk_X509_pop_free(caCertificates, X509_free);
}

bool ExtractPemFromPfx(const std::vector<uint8_t>& pfx, const std::string& passPhrase,
                       TCCClientCredentials& credentials) {
  if (pfx.empty()) {
    Log("pfxCert is empty");
    return false;
  }
  BIO* bio = BIO_new_mem_buf(pfx.data(), static_cast<int>(pfx.size()));
  if (bio == nullptr) {
    Log("Could not create BIO from pfxCert");
    return false;
  }
  PKCS12* p12 = d2i_PKCS12_bio(bio, nullptr);
  BIO_free(bio);
  if (p12 == nullptr) {
    Log("Could not decode pfxCert");
    return false;
  }
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* ca = nullptr;
  const int parsed = PKCS12_parse(p12, passPhrase.c_str(), &key, &certificate, &ca);
  PKCS12_free(p12);
  if (parsed != 1) {
    Log("Extracting PEM certificates: parsing pfx certificate failed");
    return false;
  }
  if (key == nullptr || certificate == nullptr || ca == nullptr || sk_X509_num(ca) == 0) {
    Log("Extracting PEM certificates: pfx certificate is incomplete");
    EVP_PKEY_free(key);
    X509_free(certificate);
    sk_X509_pop_free(ca, X509_free);
    return false;
  }
  EVP_PKEY_free(credentials.key);
  X509_free(credentials.certificate);
  sk_X509_pop_free(credentials.caCertificates, X509_free);
  credentials.key = key;
  credentials.certificate = certificate;
  credentials.caCertificates = ca;
  return true;
}

bool InitTCCSoapProxy(TCCSoapProxy& proxy, const std::string& urlTA, const std::string& urlPA,
                      const std::vector<uint8_t>& pfx, const std::string& passPhrase) {
  proxy.clear();
  if ((urlTA.empty() && urlPA.empty()) || pfx.empty()) {
    Log("SOAP TCC proxy initialization: invalid input data.");
    return false;
  }
  Log("SOAP TCC proxy initialization: extracting PEM certificates...");
  TCCClientCredentials credentials;
  if (!ExtractPemFromPfx(pfx, passPhrase, credentials)) {
    Log("SOAP TCC proxy initialization: extracting PEM certificates failed.");
    return false;
  }
  Log("SOAP TCC proxy initialization: initializing with PEM certificates...");
  const bool done = proxy.init(urlTA, urlPA, credentials);
  if (!done) Log("SOAP TCC proxy initialization : initializing with PEM certificates failed.");
  return done;
}

void TCCSoapProxy::SetTimeouts(int connectSeconds, int sendSeconds, int receiveSeconds) {
  connectTimeout_ = connectSeconds;
  sendTimeout_ = sendSeconds;
  receiveTimeout_ = receiveSeconds;
  if (soap != nullptr) {
    soap->connect_timeout = connectSeconds;
    soap->send_timeout = sendSeconds;
    soap->recv_timeout = receiveSeconds;
  }
}

bool TCCSoapProxy::init(const std::string& urlTA, const std::string& urlPA, const TCCClientCredentials& credentials) {
  clear();
  if (urlTA.empty() && urlPA.empty()) {
    Log("TCCSoapProxy::init: both serviceUrlTA and serviceUrlPA are empty.");
    return false;
  }
  soap = soap_new();
  if (soap == nullptr) return false;
  soap_set_namespaces(soap, namespaces);
  soap->connect_timeout = connectTimeout_;
  soap->send_timeout = sendTimeout_;
  soap->recv_timeout = receiveTimeout_;
  soap->socket_flags = MSG_NOSIGNAL;
  // Server authentication with host-name check; the default trust
  // locations are loaded by the runtime, the bundle's CA certificates are
  // added below, and the client key and certificate come from memory.
  bool ready = soap_ssl_client_context(soap, SOAP_SSL_DEFAULT, nullptr, nullptr, nullptr, nullptr, nullptr) == SOAP_OK &&
               soap->ctx != nullptr;
  if (ready) {
    SSL_CTX* ctx = soap->ctx;
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    ready = SSL_CTX_set_default_verify_paths(ctx) == 1 && credentials.key != nullptr &&
            credentials.certificate != nullptr && SSL_CTX_use_certificate(ctx, credentials.certificate) == 1 &&
            SSL_CTX_use_PrivateKey(ctx, credentials.key) == 1 && SSL_CTX_check_private_key(ctx) == 1;
    for (int i = 0; ready && credentials.caCertificates != nullptr && i < sk_X509_num(credentials.caCertificates); ++i)
      ready = X509_STORE_add_cert(store, sk_X509_value(credentials.caCertificates, i)) == 1;
    if (!ready) soap_set_sender_error(soap, "TLS client set-up", "the bundle's key or certificates were refused",
                                      SOAP_SSL_ERROR);
  }
  if (!ready) {
    const char* detail = soap->error != SOAP_OK ? *soap_faultdetail(soap) : nullptr;
    const char* reason = soap->error != SOAP_OK ? *soap_faultstring(soap) : nullptr;
    Log(std::string("TCCSoapProxy::init: failed to establish SSL context for SOAP: ") +
        (detail != nullptr ? detail : reason != nullptr ? reason : ""));
    clear();
    return false;
  }
  if (!urlTA.empty()) {
    serviceUrlTA = urlTA;
    taProxy = new EAC_TermContrProxy(soap);
    Log("Proxy for TA has been created");
  }
  if (!urlPA.empty()) {
    serviceUrlPA = urlPA;
    paProxy = new EAC_IS_ReaderProxy(soap);
    Log("Proxy for PA has been created");
  }
  return true;
}

void TCCSoapProxy::clear() {
  serviceUrlTA.clear();
  serviceUrlPA.clear();
  delete paProxy;
  delete taProxy;
  paProxy = nullptr;
  taProxy = nullptr;
  if (soap != nullptr) {
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    soap = nullptr;
  }
}

void TCCSoapProxy::ReportFault() {
  if (soap == nullptr || soap->error == SOAP_OK) return;
  char text[1024] = {};
  soap_sprint_fault(soap, text, sizeof text);
  RFIDLog_Printf(0, nullptr, 0, "%s%s", RFIDLog_IndentText().c_str(), text);
}

int32_t TCCSoapProxy::getCertificateChain(const std::vector<uint8_t>& car) {
  if (!InitialisedForTA()) {
    Log("getCertificateChain: not initialized for TA");
    return kNotInitialised;
  }
  std::vector<uint8_t> carBytes = car;
  xsd__base64Binary keyCAR;
  keyCAR.__ptr = carBytes.data();
  keyCAR.__size = static_cast<int>(carBytes.size());
  keyCAR.id = keyCAR.type = keyCAR.options = nullptr;
  ns2__GetCertificateChainResponse response{};
  SigPipeGuard quiet;
  const int error = taProxy->GetCertificateChain(serviceUrlTA.c_str(), nullptr, keyCAR, response);
  ReportFault();
  int32_t result = 1;
  if (error != SOAP_OK || response.Result == nullptr) {
    Log("getCertificateChain: could not get result from service; error code: " + std::to_string(error));
    result = kNoAnswer;
  } else if (response.Result->certificateSeq == nullptr || response.Result->certificateSeq->certificate.empty()) {
    Log("getCertificateChain: no certificate sequence in result; error code: " +
        std::to_string(static_cast<int>(response.Result->returnCode)));
    result = kNoAnswer;
  } else {
    std::string xml = "<Certificates>";
    for (const xsd__base64Binary& c : response.Result->certificateSeq->certificate)
      if (c.__ptr != nullptr && c.__size > 0)
        xml += "<TA_Certificate><Data><![CDATA[" + Base64(c.__ptr, static_cast<size_t>(c.__size)) +
               "]]></Data></TA_Certificate>";
    xml += "</Certificates>";
    ScenarioResponseText() = std::move(xml);
    Log("getCertificateChain: got certificate chain");
  }
  // What the call read is released at once rather than when the context
  // goes: the answer has been copied out, and a long-lived client would
  // otherwise hold every answer it ever received.
  soap_destroy(soap);
  soap_end(soap);
  return result;
}

tinyxml2::XMLElement* getChallengeElement(tinyxml2::XMLDocument& document) {
  tinyxml2::XMLElement* step = document.FirstChildElement("SDK_Scenario_Step");
  if (step == nullptr) {
    Log("getChallengeElement: could not find SDK_Scenario_Step node");
    return nullptr;
  }
  tinyxml2::XMLElement* request = step->FirstChildElement("SDK_Request");
  if (request == nullptr) {
    Log("getChallengeElement: could not find SDK_Request node");
    return nullptr;
  }
  return request->FirstChildElement("Challenge");
}

int32_t TCCSoapProxy::getTASignature(const std::string& request) {
  if (!InitialisedForTA()) {
    Log("getTASignature: not initialized for TA");
    return kNotInitialised;
  }
  tinyxml2::XMLDocument document;
  const tinyxml2::XMLError parsed = document.Parse(request.c_str(), request.size());
  if (parsed != tinyxml2::XML_SUCCESS) {
    Log("getTASignature: could not parse challenge xml; error code: " + std::to_string(static_cast<int>(parsed)));
    return kNoAnswer;
  }
  return obtainTASignatureFromService(document);
}

int32_t TCCSoapProxy::obtainTASignatureFromService(tinyxml2::XMLDocument& document) {
  if (!InitialisedForTA()) {
    Log("obtainTASignatureFromService: not initialized for TA");
    return kNotInitialised;
  }
  const tinyxml2::XMLElement* challenge = getChallengeElement(document);
  if (challenge == nullptr) {
    Log("obtainTASignatureFromService: could not find challenge element in xml");
    return kInvalidParameter;
  }
  const std::string text = ElementText(challenge);
  const long lengths[4] = {LengthAttribute(challenge, "idPICC"), LengthAttribute(challenge, "challengePICC"),
                           LengthAttribute(challenge, "hashPK"), LengthAttribute(challenge, "auxPCD")};
  const char* chrText = challenge->Attribute("keyCHR");
  std::string chr = chrText != nullptr ? chrText : "";
  std::vector<uint8_t> decoded(text.size(), 0);
  uint32_t size = static_cast<uint32_t>(decoded.size());
  if (text.empty() || !RFIDUtils::Base64DecodeStd(text, decoded.data(), &size) || size > decoded.size()) {
    Log("obtainTASignatureFromService: could not decode challenge from base64");
    return kInvalidParameter;
  }
  decoded.resize(size);
  // The four parts must fit the decoded bytes; nothing is sent otherwise.
  long total = 0;
  for (long n : lengths) {
    if (n < 0 || n > static_cast<long>(decoded.size())) total = -1;
    if (total >= 0) total += n;
  }
  if (total < 0 || total > static_cast<long>(decoded.size())) {
    Log("obtainTASignatureFromService: challenge lengths do not fit the decoded challenge");
    return kInvalidParameter;
  }
  xsd__base64Binary parts[4];
  ns1__OptionalBinaryType wrappers[4];
  size_t offset = 0;
  for (int i = 0; i < 4; ++i) {
    parts[i].__ptr = decoded.data() + offset;
    parts[i].__size = static_cast<int>(lengths[i]);
    parts[i].id = parts[i].type = parts[i].options = nullptr;
    wrappers[i].binary = &parts[i];
    offset += static_cast<size_t>(lengths[i]);
  }
  xsd__base64Binary keyCHR;
  keyCHR.__ptr = reinterpret_cast<unsigned char*>(chr.data());
  keyCHR.__size = static_cast<int>(chr.size());
  keyCHR.id = keyCHR.type = keyCHR.options = nullptr;
  ns2__GetTASignatureResponse response{};
  SigPipeGuard quiet;
  const int error = taProxy->GetTASignature(serviceUrlTA.c_str(), nullptr, nullptr, &wrappers[0], &wrappers[1],
                                            &wrappers[2], &wrappers[3], keyCHR, response);
  ReportFault();
  int32_t result = 1;
  if (error != SOAP_OK || response.Result == nullptr) {
    Log("obtainTASignatureFromService: could not get result from service; error code: " + std::to_string(error));
    result = kNoAnswer;
  } else if (response.Result->Signature == nullptr || response.Result->Signature->__ptr == nullptr ||
             response.Result->Signature->__size <= 0) {
    Log("obtainTASignatureFromService: no signature in result; error code: " +
        std::to_string(static_cast<int>(response.Result->returnCode)));
    result = kNoAnswer;
  } else {
    const xsd__base64Binary* s = response.Result->Signature;
    ScenarioResponseText() = "<Signature><TA_Signature><Data><![CDATA[" +
                             Base64(s->__ptr, static_cast<size_t>(s->__size)) +
                             "]]></Data></TA_Signature></Signature>";
    Log("GetTASignature: got signature");
  }
  OPENSSL_cleanse(decoded.data(), decoded.size());
  soap_destroy(soap);
  soap_end(soap);
  return result;
}

int32_t TCCSoapProxy::getMasterList(PKDResourceData** resource) {
  if (!InitialisedForPA()) {
    Log("getMasterList: not initialized for PA");
    return kNotInitialised;
  }
  if (resource == nullptr || *resource != nullptr) {
    Log("getMasterList: expected a pointer to nullptr as output parameter");
    return kInvalidParameter;
  }
  ns3__GetMasterListResponse response{};
  SigPipeGuard quiet;
  const int error = paProxy->GetMasterList(serviceUrlPA.c_str(), nullptr, response);
  ReportFault();
  int32_t result = 1;
  if (error != SOAP_OK || response.Result == nullptr) {
    Log("getMasterList: could not get result from service; error code: " + std::to_string(error));
    result = kNoAnswer;
  } else if (response.Result->masterList == nullptr || response.Result->masterList->binary == nullptr ||
             response.Result->masterList->binary->__ptr == nullptr || response.Result->masterList->binary->__size <= 0) {
    Log("getMasterList: no master list in result; error code: " +
        std::to_string(static_cast<int>(response.Result->returnCode)));
    result = kNoAnswer;
  } else {
    const xsd__base64Binary* list = response.Result->masterList->binary;
    // Origin 0: a list from the service is not trusted like a PKD file.
    PKDResourceData fields{};
    fields.Origin = 0;
    fields.SourceName = nullptr;
    fields.ResourceType = 4;
    fields.Status = 1;
    fields.Length = static_cast<uint32_t>(list->__size);
    fields.Data = new uint8_t[static_cast<size_t>(list->__size)];
    std::memcpy(fields.Data, list->__ptr, static_cast<size_t>(list->__size));
    auto* made = new PKDResourceData;
    std::memcpy(made, &fields, sizeof fields);  // packed record
    *resource = made;
    Log("getMasterList: master list written into the structure");
  }
  soap_destroy(soap);
  soap_end(soap);
  return result;
}

void TCCSoapProxy_FreeResource(PKDResourceData* resource) {
  if (resource == nullptr) return;
  PKDResourceData fields;
  std::memcpy(&fields, resource, sizeof fields);
  delete[] fields.Data;
  delete resource;
}
