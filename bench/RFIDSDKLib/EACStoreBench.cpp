// The terminal-authentication store's chain build over N CV certificates
// (N/4 independent PKIs of CVCA, link, DV and terminal, made in memory), and
// one EAC PKI SOAP call (request counted, sent, answer read) to a local
// service, over plain HTTP with the generated proxy and over TLS through the
// web-service client.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "RFIDSDKLib/cv_certificate.h"
#include "RFIDSDKLib/pki/tcc_soap_proxy.h"
#include "soapEAC_TermContrProxy.h"
#include "soapEAC_TermContrService.h"

namespace {

// Builds a certificate by setting fields, with no parsing or signing. car names the issuer and chr
// the holder, so equal names make a root. encoded merely holds the bytes of chr, which keeps
// certificates with different names distinct. Role 0x00, the terminal, also gets private key data.
std::unique_ptr<TCVCertificate> Make(const std::string& car, const std::string& chr, uint8_t role) {
  auto c = std::make_unique<TCVCertificate>();
  c->hasCar = c->hasChr = true;
  c->car = car;
  c->chr = chr;
  c->chat = std::make_unique<TCVCHAT>();
  c->chat->roleOid = "0.4.0.127.0.7.3.1.2.1";
  c->chat->authorization = {role};
  c->encoded.assign(chr.begin(), chr.end());
  if (role == 0x00) c->privateKeyData = {0x30, 0x00};
  return c;
}

void BM_BuildChains(benchmark::State& state) {
  TEACCertificateStore store;
  // Four certificates make one PKI: 100 gives 25 groups and 1000 gives 250. A count that is no
  // multiple of 4 is rounded down.
  const int groups = static_cast<int>(state.range(0)) / 4;
  for (int g = 0; g < groups; ++g) {
    const std::string n = std::to_string(g);
    // Each certificate names the one before it as issuer: the root CVCA1-g, the link CVCA2-g, DV-g
    // and IS-g. The group number in the names keeps the PKIs from linking to each other.
    std::unique_ptr<TCVCertificate> set[] = {Make("CVCA1-" + n, "CVCA1-" + n, 0xC3), Make("CVCA1-" + n, "CVCA2-" + n, 0xC3),
                                             Make("CVCA2-" + n, "DV-" + n, 0x83), Make("DV-" + n, "IS-" + n, 0x00)};
    // Register receives the array's own unique_ptr by reference, since such a pointer cannot be
    // copied.
    for (auto& c : set) store.Register(c, false);
  }
  for (auto _ : state) {
    // Run again on the same filled store in each pass; registration is left out of the time.
    store.BuildChains(false, false);
    benchmark::DoNotOptimize(store.chains.size());
  }
  state.counters["chains"] = static_cast<double>(store.chains.size());
}
BENCHMARK(BM_BuildChains)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

class ChainService : public EAC_TermContrService {
 public:
  int GetCertificateChain(const xsd__base64Binary&, ns2__GetCertificateChainResponse& response) override {
    // Allocated in the service's soap context, so the destroy call after each request releases it.
    response.Result = soap_new_ns1__GetCertificateChainResult(soap);
    response.Result->certificateSeq = soap_new_ns1__CertificateSeqType(soap);
    // Static because only the pointer goes into the response, and the response is written out
    // after this method has returned. The three entries share the array and make 900 bytes before
    // base64.
    static unsigned char bytes[300] = {0x7F, 0x21};
    for (int i = 0; i < 3; ++i) {
      xsd__base64Binary b;
      b.__ptr = bytes;
      b.__size = sizeof bytes;
      response.Result->certificateSeq->certificate.push_back(b);
    }
    return SOAP_OK;
  }
  int GetTASignature(ns1__OptionalBinaryType*, ns1__OptionalBinaryType*, ns1__OptionalBinaryType*,
                     ns1__OptionalBinaryType*, ns1__OptionalBinaryType*, const xsd__base64Binary&,
                     ns2__GetTASignatureResponse&) override {
    return soap_senderfault("not offered", nullptr);
  }
  int SendCertificates(ns1__OptionalMessageIDType*, ns1__SendCertificates_USCOREstatusInfoType,
                       ns1__CertificateSeqType*, ns2__SendCertificatesResponse&) override {
    return soap_senderfault("not offered", nullptr);
  }
  // Requests are served one at a time on the server's own thread, so no copy of the service is
  // needed.
  EAC_TermContrService* copy() override { return nullptr; }
};

std::string Data(const std::string& name) { return std::string(TAVRIN_TEST_DATA_DIR) + "/tcc/" + name; }

// A local service; with TLS it uses the test CA's localhost certificate.
class Server {
 public:
  explicit Server(bool tls) : tls_(tls) {
    // A client that closes early would otherwise end the whole process when the server writes to
    // the socket. The setting applies to the entire process.
    std::signal(SIGPIPE, SIG_IGN);
    if (tls)
      soap_ssl_server_context(service_.soap, SOAP_SSL_REQUIRE_CLIENT_AUTHENTICATION, Data("server_bundle.pem").c_str(),
                              nullptr, Data("test_ca.pem").c_str(), nullptr, nullptr, nullptr, nullptr);
    // A negative gSOAP timeout is in microseconds, so accept gives up after 0.2 seconds. This lets
    // the idle loop look at stop_ regularly.
    service_.soap->accept_timeout = -200000;
    // Port 0 lets the system pick a free one; getsockname then reads the number back for the
    // clients.
    service_.bind("127.0.0.1", 0, 16);
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(service_.soap->master, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Started last, once the socket is bound and the port known, because the thread uses service_
    // at once.
    thread_ = std::thread([this] {
      while (!stop_) {
        // A timeout also arrives here as an invalid socket and only leads to another look at
        // stop_.
        if (!soap_valid_socket(service_.accept())) continue;
        // With TLS the handshake has to succeed before the request is served. A failed one skips
        // serve, but the clean-up below still runs.
        if (!tls_ || service_.ssl_accept() == SOAP_OK) service_.serve();
        service_.destroy();
      }
    });
  }
  ~Server() {
    // The flag is set before the join, or the thread would never end. An idle server may take up
    // to 0.2 seconds to notice. The members go only after the join, so the thread cannot touch a
    // destroyed service.
    stop_ = true;
    thread_.join();
  }
  int Port() const { return port_; }

 private:
  ChainService service_;
  bool tls_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_SoapCallPlain(benchmark::State& state) {
  Server server(false);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
  struct soap* soap = soap_new();
  EAC_TermContrProxy proxy(soap);
  unsigned char car[] = "UTCVCAEC00001";
  xsd__base64Binary key;
  key.__ptr = car;
  // The 13 characters of the reference, without the terminating zero.
  key.__size = 13;
  key.id = key.type = key.options = nullptr;
  for (auto _ : state) {
    ns2__GetCertificateChainResponse response{};
    if (proxy.GetCertificateChain(url.c_str(), nullptr, key, response) != SOAP_OK) state.SkipWithError("call failed");
    // Deletes the objects of this call before soap_end frees its remaining data, while the context
    // itself stays usable for the next pass. Without the pair, memory would grow with each call.
    soap_destroy(soap);
    soap_end(soap);
  }
  soap_free(soap);
}
BENCHMARK(BM_SoapCallPlain)->Unit(benchmark::kMicrosecond);

void BM_SoapCallTls(benchmark::State& state) {
  Server server(true);
  std::ifstream in(Data("client.pfx"), std::ios::binary);
  // The extra parentheses keep the line from being read as a function declaration.
  const std::vector<uint8_t> pfx((std::istreambuf_iterator<char>(in)), {});
  std::ifstream passIn(Data("pfx_pass.txt"));
  const std::string pass((std::istreambuf_iterator<char>(passIn)), {});
  TCCSoapProxy client;
  // The host is given by name because the server's certificate is issued for localhost. A failed
  // set-up returns before the loop, so no call is attempted.
  if (!InitTCCSoapProxy(client, "https://localhost:" + std::to_string(server.Port()) + "/", "", pfx, pass)) {
    state.SkipWithError("set-up failed");
    return;
  }
  // The service ignores the reference it is sent, so this value affects only the request size and
  // not the answer.
  const std::vector<uint8_t> car = {'U', 'T', 'C', 'V', 'C', 'A'};
  for (auto _ : state)
    if (client.getCertificateChain(car) != 1) state.SkipWithError("call failed");
}
BENCHMARK(BM_SoapCallTls)->Unit(benchmark::kMillisecond);

}  // namespace
