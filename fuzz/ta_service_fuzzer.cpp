// Feeds arbitrary answers of the online terminal-authentication service to
// the client: the certificate-chain, signature and master-list requests
// each read a fuzzed SOAP body (behind a fixed HTTP header) through the
// generated binding and hand what they got to the chip reading. No socket
// is opened: the runtime's transport hooks give the answer and drop the
// request. The first byte picks the request.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <stdsoap2.h>

#include "RFIDSDKLib/pki/tcc_soap_proxy.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"

namespace {

constexpr SOAP_SOCKET kNoSocket = 1 << 20;  // never a descriptor of this process

struct Answer {
  std::string bytes;
  size_t at = 0;
};
Answer g_answer;

SOAP_SOCKET Open(struct soap* soap, const char*, const char*, int) {
  soap->error = SOAP_OK;
  return kNoSocket;
}
int Send(struct soap*, const char*, size_t) { return SOAP_OK; }
size_t Receive(struct soap*, char* buffer, size_t length) {
  const size_t n = std::min(length, g_answer.bytes.size() - g_answer.at);
  std::memcpy(buffer, g_answer.bytes.data() + g_answer.at, n);
  g_answer.at += n;
  return n;
}
int Close(struct soap*) { return SOAP_OK; }
int CloseSocket(struct soap*, SOAP_SOCKET) { return SOAP_OK; }
int ShutdownSocket(struct soap*, SOAP_SOCKET, int) { return SOAP_OK; }
int Poll(struct soap*) { return SOAP_OK; }

// A client key and certificate made here: the client's TLS context wants
// them, though no connection is ever made.
bool MakeCredentials(TCCClientCredentials& credentials) {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
  EVP_PKEY* key = nullptr;
  const bool made = context && EVP_PKEY_keygen_init(context) == 1 &&
                    EVP_PKEY_CTX_set_ec_paramgen_curve_nid(context, NID_X9_62_prime256v1) == 1 &&
                    EVP_PKEY_keygen(context, &key) == 1;
  EVP_PKEY_CTX_free(context);
  if (!made) return false;
  X509* certificate = X509_new();
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("fuzz"), -1, -1, 0);
  X509_set_issuer_name(certificate, name);
  X509_sign(certificate, key, EVP_sha256());
  credentials.key = key;
  credentials.certificate = certificate;
  return true;
}

TCCSoapProxy* Client() {
  static TCCSoapProxy* client = [] {
    static TCCSoapProxy proxy;
    TCCClientCredentials credentials;
    proxy.SetTimeouts(0, 0, 0);
    if (!MakeCredentials(credentials) ||
        !proxy.init("http://ta.invalid/service", "http://pa.invalid/service", credentials))
      return static_cast<TCCSoapProxy*>(nullptr);
    return &proxy;
  }();
  if (client) {
    struct soap* soap = client->soap;
    soap->fopen = Open;
    soap->fsend = Send;
    soap->frecv = Receive;
    soap->fclose = Close;
    soap->fclosesocket = CloseSocket;
    soap->fshutdownsocket = ShutdownSocket;
    soap->fpoll = Poll;
  }
  return client;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TCCSoapProxy* client = Client();
  if (!client) return 0;
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  g_answer.bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  g_answer.at = 0;
  switch (data[0] % 3) {
    case 0:
      client->getCertificateChain({'U', 'T', 'C', 'V', 'C', 'A', '0', '0', '0', '0', '1'});
      break;
    case 1:
      client->getTASignature(
          "<SDK_Scenario_Step><SDK_Request Type=\"TA_Signature\"><Challenge idPICC=\"2\" challengePICC=\"8\" "
          "hashPK=\"3\" auxPCD=\"2\" keyCHR=\"UTIS1\">AQIDBAUGBwgJCgsMDQ4P</Challenge></SDK_Request>"
          "</SDK_Scenario_Step>");
      break;
    default: {
      PKDResourceData* resource = nullptr;
      client->getMasterList(&resource);
      TCCSoapProxy_FreeResource(resource);
      break;
    }
  }
  return 0;
}
