// The EAC PKI web-service client against local services over TLS (gSOAP
// servers generated from the same service definitions, certificates of
// scripts/gen_tcc_fixtures.sh), and the binding's reading and writing of
// single messages over canned answers of a plain local HTTP server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include <tinyxml2.h>

#include "RFIDSDKLib/ChipLogFixture.h"
#include "RFIDSDKLib/pki/tcc_soap_proxy.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "common/log/logger.h"
#include "common/log/writers.h"
#include "soapEAC_IS_ReaderProxy.h"
#include "soapEAC_IS_ReaderService.h"
#include "soapEAC_TermContrProxy.h"
#include "soapEAC_TermContrService.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Tcc(const std::string& name) { return std::string(TAVRIN_TEST_DATA_DIR) + "/tcc/" + name; }

// A missing or unreadable file gives an empty vector and no error, so an absent fixture first
// shows up as an empty bundle or pass phrase in the test that uses it.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The bytes are taken as they are, with nothing trimmed: a line break at the end of the fixture
// would become part of the pass phrase and the bundles would no longer open.
std::string PassPhrase() {
  const Bytes b = ReadBytes(Tcc("pfx_pass.txt"));
  return std::string(b.begin(), b.end());
}

// What the local services answer and what they received.
struct ServiceState {
  std::vector<Bytes> certificates;  // an empty entry is sent as an empty certificate
  Bytes signature;
  Bytes masterList;
  // Each service casts this number to its own return code enumeration, so the same value can mean
  // different things for the chain, the signature and the master list.
  int returnCode = 0;
  bool fault = false;  // answer the chain request with a SOAP fault
  Bytes lastCar, lastChr;
  std::vector<Bytes> lastParts;  // idPICC, challengePICC, hashPK, auxPCD (absent: empty)
  // Holds five flags per signature request, hashTBS first, so partPresent[i + 1] belongs to
  // lastParts[i].
  std::vector<bool> partPresent;
  // Atomic because the server thread counts while the test thread reads. The plain fields have no
  // lock: a test has to set them before a client call and read them after the call has returned.
  std::atomic<int> calls{0};
};
// TlsServer default-constructs its service, so the service methods have no other way to reach the
// state of the running test. SetUp points this at the fixture's member and TearDown sets it back
// to null.
ServiceState* g_state = nullptr;

// The struct and its buffer both belong to the soap context and are freed with it, never by the
// caller. The extra byte keeps the allocation non-zero for an empty value, so that an empty value
// still has a buffer and differs from an absent one.
xsd__base64Binary* NewBinary(struct soap* soap, const Bytes& bytes) {
  auto* b = soap_new_xsd__base64Binary(soap);
  b->__size = static_cast<int>(bytes.size());
  b->__ptr = static_cast<unsigned char*>(soap_malloc(soap, bytes.size() + 1));
  if (!bytes.empty()) std::memcpy(b->__ptr, bytes.data(), bytes.size());
  return b;
}

class TermContrService : public EAC_TermContrService {
 public:
  int GetCertificateChain(const xsd__base64Binary& keyCAR, ns2__GetCertificateChainResponse& response) override {
    ++g_state->calls;
    // The request is counted and recorded before the fault check, so a refused call still shows up
    // in calls and lastCar.
    g_state->lastCar.assign(keyCAR.__ptr, keyCAR.__ptr + keyCAR.__size);
    if (g_state->fault) return soap_senderfault("CAR refused by the test service", "<why>unknown CAR</why>");
    response.Result = soap_new_ns1__GetCertificateChainResult(soap);
    response.Result->returnCode = static_cast<ns1__GetCertificateChain_USCOREreturnCodeType>(g_state->returnCode);
    // With no certificates the sequence pointer stays null and the answer has no certificateSeq
    // element at all, which the client has to handle differently from a sequence holding an empty
    // certificate.
    if (!g_state->certificates.empty()) {
      response.Result->certificateSeq = soap_new_ns1__CertificateSeqType(soap);
      // The struct is copied into the sequence, but its data pointer still refers to the buffer in
      // the soap context. That buffer has to live until the answer is written, which is why the
      // server loop cleans up after serve().
      for (const Bytes& c : g_state->certificates)
        response.Result->certificateSeq->certificate.push_back(*NewBinary(soap, c));
    }
    return SOAP_OK;
  }
  int GetTASignature(ns1__OptionalBinaryType* hashTBS, ns1__OptionalBinaryType* idPICC,
                     ns1__OptionalBinaryType* challengePICC, ns1__OptionalBinaryType* hashPK,
                     ns1__OptionalBinaryType* auxPCD, const xsd__base64Binary& keyCHR,
                     ns2__GetTASignatureResponse& response) override {
    ++g_state->calls;
    g_state->lastChr.assign(keyCHR.__ptr, keyCHR.__ptr + keyCHR.__size);
    // Both vectors grow by push_back, so without clearing them a second request in the same test
    // would leave the parts of the first one at the indices the test reads.
    g_state->lastParts.clear();
    g_state->partPresent.clear();
    g_state->partPresent.push_back(hashTBS != nullptr);
    for (ns1__OptionalBinaryType* p : {idPICC, challengePICC, hashPK, auxPCD}) {
      // Presence needs the wrapper and its binary element, but not a data pointer. A part that was
      // sent empty is therefore recorded as present with no bytes, while an omitted one is
      // recorded as absent with no bytes.
      g_state->partPresent.push_back(p != nullptr && p->binary != nullptr);
      g_state->lastParts.push_back(p != nullptr && p->binary != nullptr && p->binary->__ptr != nullptr
                                       ? Bytes(p->binary->__ptr, p->binary->__ptr + p->binary->__size)
                                       : Bytes());
    }
    response.Result = soap_new_ns1__GetTASignatureResult(soap);
    response.Result->returnCode = static_cast<ns1__GetTASignature_USCOREreturnCodeType>(g_state->returnCode);
    // An empty signature in the state leaves the element out of the answer;
    // SignatureFromTheChallenge uses this to provoke a -1 from the client.
    if (!g_state->signature.empty()) response.Result->Signature = NewBinary(soap, g_state->signature);
    return SOAP_OK;
  }
  int SendCertificates(ns1__OptionalMessageIDType*, ns1__SendCertificates_USCOREstatusInfoType, ns1__CertificateSeqType*,
                       ns2__SendCertificatesResponse&) override {
    return soap_senderfault("not offered", nullptr);
  }
  // The server loop serves requests on the one service object and its own thread, so no copy for a
  // further thread is needed.
  EAC_TermContrService* copy() override { return nullptr; }
};

class ReaderService : public EAC_IS_ReaderService {
 public:
  int GetMasterList(ns3__GetMasterListResponse& response) override {
    ++g_state->calls;
    response.Result = soap_new_ns1__GetMasterListResult(soap);
    response.Result->returnCode = static_cast<ns1__GetMasterList_USCOREreturnCodeType>(g_state->returnCode);
    // The list sits two levels deep, a wrapper with a binary inside. With an empty state the
    // wrapper itself stays null.
    if (!g_state->masterList.empty()) {
      response.Result->masterList = soap_new_ns1__OptionalBinaryType(soap);
      response.Result->masterList->binary = NewBinary(soap, g_state->masterList);
    }
    return SOAP_OK;
  }
  int GetDefectList(ns3__GetDefectListResponse&) override { return soap_senderfault("not offered", nullptr); }
  int GetDocumentSignerList(ns3__GetDocumentSignerListResponse&) override {
    return soap_senderfault("not offered", nullptr);
  }
  int GetDocumentSignerInformation(ns1__OptionalBinaryType*, ns1__OptionalBinaryType*, bool,
                                   ns3__GetDocumentSignerInformationResponse&) override {
    return soap_senderfault("not offered", nullptr);
  }
  EAC_IS_ReaderService* copy() override { return nullptr; }
};

// One service on 127.0.0.1 over TLS with the given server key and
// certificate; the client must present a certificate of the test CA.
template <typename Service>
class TlsServer {
 public:
  explicit TlsServer(const std::string& bundle) {
    // The bundle supplies the server's key and certificate without a pass phrase, and test_ca.pem
    // is what client certificates are checked against. The EXPECT macros are used because the
    // ASSERT ones return from the function, which a constructor does not allow.
    EXPECT_EQ(soap_ssl_server_context(service_.soap, SOAP_SSL_REQUIRE_CLIENT_AUTHENTICATION, bundle.c_str(), nullptr,
                                      Tcc("test_ca.pem").c_str(), nullptr, nullptr, nullptr, nullptr),
              SOAP_OK);
    // gSOAP reads a negative time-out as microseconds and a positive one as seconds, so the 5 on
    // the next line means five seconds. The short accept time-out makes the loop look at stop_
    // about five times a second.
    service_.soap->accept_timeout = -200000;  // 200 ms
    service_.soap->recv_timeout = service_.soap->send_timeout = 5;
    // Port 0 lets the system pick a free port, so tests running side by side do not collide;
    // getsockname then tells which one it was. Binding happens before the thread starts, so a
    // client may connect at once and wait in the backlog.
    EXPECT_TRUE(soap_valid_socket(service_.bind("127.0.0.1", 0, 8)));
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(service_.soap->master, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        // A time-out and a failed accept both give an invalid socket, and both just lead back to
        // the stop_ check.
        if (!soap_valid_socket(service_.accept())) continue;
        // When the handshake fails serve() is skipped, so no service method runs and the call
        // count stays put. TlsPeersAreChecked relies on this.
        if (service_.ssl_accept() == SOAP_OK) service_.serve();
        // Frees what the request and its answer allocated in the soap context, including the
        // buffers made by NewBinary.
        service_.destroy();
      }
    });
  }
  // The thread uses service_ and stop_, so it has to be joined before the members are destroyed.
  // An idle server ends within about 200 ms; one in the middle of a request first finishes or
  // times out.
  ~TlsServer() {
    stop_ = true;
    thread_.join();
  }
  // The host is a parameter because the client compares it with the names in the server
  // certificate, and the tests reach the same listener under more than one name.
  std::string Url(const char* host = "localhost") const {
    return "https://" + std::string(host) + ":" + std::to_string(port_) + "/";
  }

 private:
  Service service_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A plain HTTP server on 127.0.0.1 that answers every request with one
// canned SOAP body.
class CannedServer {
 public:
  // The thread accepts one connection, answers it and ends, so a test needs a new instance for
  // every call it makes. The address is left at port 0, which lets the system choose the port read
  // back below.
  explicit CannedServer(std::string body, int status = 200) : body_(std::move(body)), status_(status) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4);
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      const int client = accept(listener_, nullptr, nullptr);
      // This is the way out when the destructor shuts the listener down before any client has
      // connected.
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      // npos means that the end of the headers has not been seen yet, so the total length of the
      // request is still unknown.
      size_t expected = std::string::npos;
      for (;;) {
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
        const size_t headerEnd = request.find("\r\n\r\n");
        if (headerEnd != std::string::npos && expected == std::string::npos) {
          const size_t at = request.find("Content-Length: ");
          // The total is the header length, the four bytes of the blank line and the announced
          // body; 16 is the length of "Content-Length: ". With the headers ending at offset 200
          // and a length of 350, reading stops at 200 + 4 + 350 = 554 bytes. Without the header
          // the request ends at the blank line.
          expected = headerEnd + 4 + (at != std::string::npos ? std::stoul(request.substr(at + 16)) : 0);
        }
        if (expected != std::string::npos && request.size() >= expected) break;
      }
      // Stored before the answer goes out, so the text is complete by the time the client call
      // returns in the test thread.
      received_ = request;
      // The reason phrase stays "OK" even for status 500; the number is what varies. The announced
      // close matches the close() after sending.
      const std::string answer = "HTTP/1.1 " + std::to_string(status_) +
                                 " OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                                 std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
      send(client, answer.data(), answer.size(), 0);
      close(client);
    });
  }
  ~CannedServer() {
    // The shutdown wakes a thread still blocked in accept. Without it, join would wait forever in
    // a test that never connected.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // Read this after the client call has returned; before that the server thread may still be
  // writing the string.
  const std::string& Received() const { return received_; }

 private:
  std::string body_;
  int status_;
  int listener_ = -1;
  int port_ = 0;
  std::string received_;
  std::thread thread_;
};

// The prefixes e, b, t and r are not the ns2 and ns3 the client writes itself, so a canned answer
// is understood by its namespace URIs and not by its prefixes. Passing another env turns the
// message into one of a different SOAP version.
std::string Envelope(const std::string& body, const char* env = "http://schemas.xmlsoap.org/soap/envelope/") {
  return std::string("<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"") + env +
         "\" xmlns:b=\"uri:eacBT/1.1\" xmlns:t=\"uri:EAC-PKI-TermContr-Protocol/1.1\" "
         "xmlns:r=\"uri:EAC-PKI-IS-Reader-Protocol/1.1\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><e:Body>" +
         body + "</e:Body></e:Envelope>";
}

std::string B64(const Bytes& b) { return RFIDUtils::Base64Encode(b.data(), b.size()); }

// The lines of the process-wide logger while an instance lives (the logger
// is switched on for that time and restored afterwards).
class ProcessLog {
 public:
  ProcessLog() : wasEnabled_(common::log::get_logger()->enabled.load()) {
    // The writer is registered once per process and stays registered, because the static
    // initialiser runs a single time. Adding one per instance would pile up writers in the logger.
    static const std::shared_ptr<Writer> writer = [] {
      auto w = std::make_shared<Writer>();
      common::log::get_logger()->add_writer(w);
      return w;
    }();
    writer_ = writer;
    // Clears what an earlier instance left and starts recording before the logger is switched on,
    // so the first line is not lost.
    writer_->Reset(true);
    common::log::get_logger()->enabled = true;
  }
  ~ProcessLog() {
    common::log::get_logger()->enabled = wasEnabled_;
    writer_->Reset(false);
  }
  std::string Text() const { return writer_->Text(); }

 private:
  class Writer : public common::log::writer::base {
   public:
    void set_formatter(std::unique_ptr<common::log::base_formatter>) override {}
    void write(const common::log::record& rec) override {
      // Log records may arrive from another thread while the test reads the text, so writing,
      // resetting and reading take the same lock.
      std::lock_guard<std::mutex> lock(mutex_);
      // The writer outlives each ProcessLog, so lines logged between two instances are dropped
      // here and do not turn up in the next one.
      if (on_) text_.append(rec.message).append("\n");
    }
    void flush() override {}
    void Reset(bool on) {
      std::lock_guard<std::mutex> lock(mutex_);
      on_ = on;
      text_.clear();
    }
    std::string Text() {
      std::lock_guard<std::mutex> lock(mutex_);
      return text_;
    }

   private:
    std::mutex mutex_;
    bool on_ = false;
    std::string text_;
  };
  bool wasEnabled_;
  std::shared_ptr<Writer> writer_;
};

class TCCClient : public rfidtest::ChipLogFixture {
 protected:
  TCCClient() : ChipLogFixture(u"TCCSoapProxyTest") {}
  void SetUp() override {
    ChipLogFixture::SetUp();
    // The local servers write to clients that may have gone.
    std::signal(SIGPIPE, SIG_IGN);
    g_state = &state_;
    // A folder of this test's own as the temporary folder: other tests that
    // run beside it write their own .pem files into the system one.
    systemTmp_ = std::filesystem::temp_directory_path();
    const char* previous = std::getenv("TMPDIR");
    // An unset variable and an empty one are different states, so TearDown needs this flag to
    // choose between setting and unsetting. The value is copied because the pointer from getenv
    // may not survive setenv.
    hadTmpdir_ = previous != nullptr;
    if (hadTmpdir_) previousTmpdir_ = previous;
    // The process number keeps test processes that run at the same time apart; within one process
    // the tests run one after another and TearDown removes the folder in between.
    tmp_ = systemTmp_ / ("tcc-client-" + std::to_string(::getpid()));
    std::filesystem::create_directories(tmp_);
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    // Taken once the folder exists, as the reference for the later checks that no .pem file has
    // appeared.
    before_ = Listing();
  }
  void TearDown() override {
    proxy_.clear();
    // The servers are locals of the test bodies, so their threads have been joined by now and no
    // service method can still be using the pointer.
    g_state = nullptr;
    if (hadTmpdir_)
      ::setenv("TMPDIR", previousTmpdir_.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // disturb the rest of the clean-up.
    std::error_code ec;
    std::filesystem::remove_all(tmp_, ec);
    ChipLogFixture::TearDown();
  }
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    // With the error code a folder that cannot be opened gives an empty set and no exception.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(tmp_, ec))
      if (e.path().extension() == ".pem") names.insert(e.path().filename().string());
    return names;
  }
  // An empty address means that the proxy for that service is not wanted. The default pass phrase
  // is read from its file again on each call that leaves it out.
  bool Init(const std::string& ta, const std::string& pa, const char* pfx = "client.pfx",
            const std::string& pass = PassPhrase()) {
    return InitTCCSoapProxy(proxy_, ta, pa, ReadBytes(Tcc(pfx)), pass);
  }

  ServiceState state_;
  TCCSoapProxy proxy_;
  std::filesystem::path systemTmp_;
  std::filesystem::path tmp_;
  bool hadTmpdir_ = false;
  std::string previousTmpdir_;
  std::set<std::string> before_;
};

TEST_F(TCCClient, BundlesAndInitialisation) {
  TCCClientCredentials credentials;
  EXPECT_FALSE(ExtractPemFromPfx({}, "x", credentials));
  EXPECT_FALSE(ExtractPemFromPfx({0x30, 0x03, 0x02, 0x01, 0x00}, "x", credentials)) << "not a bundle";
  EXPECT_FALSE(ExtractPemFromPfx(ReadBytes(Tcc("client.pfx")), "wrong pass phrase", credentials));
  EXPECT_FALSE(ExtractPemFromPfx(ReadBytes(Tcc("client_no_ca.pfx")), PassPhrase(), credentials))
      << "a bundle without further certificates is incomplete";
  ASSERT_TRUE(ExtractPemFromPfx(ReadBytes(Tcc("client.pfx")), PassPhrase(), credentials));
  EXPECT_NE(credentials.key, nullptr);
  EXPECT_EQ(sk_X509_num(credentials.caCertificates), 1);

  EXPECT_FALSE(Init("", ""));
  EXPECT_EQ(proxy_.soap, nullptr);
  // Port 1 stands for an address nobody is expected to answer. The set-up further down succeeds
  // with it, so initialising does not depend on a running server.
  EXPECT_FALSE(Init("https://localhost:1/", "", "client.pfx", "wrong"));
  EXPECT_EQ(proxy_.soap, nullptr) << "a failed set-up leaves the client empty";
  EXPECT_FALSE(Init("https://localhost:1/", "", "client_no_ca.pfx"));
  // Only the terminal-control address: no reader proxy.
  ASSERT_TRUE(Init("https://localhost:1/ta", ""));
  EXPECT_TRUE(proxy_.InitialisedForTA());
  EXPECT_FALSE(proxy_.InitialisedForPA());
  EXPECT_EQ(proxy_.paProxy, nullptr);
  PKDResourceData* resource = nullptr;
  // This code reports a client that is not initialised for the requested service. It is written
  // unsigned and cast, because as int32_t it is the negative number -2147418107.
  EXPECT_EQ(proxy_.getMasterList(&resource), static_cast<int32_t>(0x80010005u));
  // No key or certificate file is ever written.
  EXPECT_EQ(Listing(), before_);
  for (const auto& dir : {tmp_, systemTmp_}) {
    EXPECT_FALSE(std::filesystem::exists(dir / "_client.pem")) << dir;
    EXPECT_FALSE(std::filesystem::exists(dir / "_ca.pem")) << dir;
  }
  proxy_.clear();
  EXPECT_EQ(proxy_.getCertificateChain({'A'}), static_cast<int32_t>(0x80010005u));
  EXPECT_EQ(proxy_.getTASignature("<a/>"), static_cast<int32_t>(0x80010005u));
}

TEST_F(TCCClient, BundleFailuresAreLoggedAndLeaveNoFile) {
  struct Case {
    const char* what;
    Bytes pfx;
    std::string pass;
    const char* line;
  } cases[] = {
      {"without further certificates", ReadBytes(Tcc("client_no_ca.pfx")), PassPhrase(),
       "Extracting PEM certificates: pfx certificate is incomplete"},
      {"wrong pass phrase", ReadBytes(Tcc("client.pfx")), "wrong pass phrase",
       "Extracting PEM certificates: parsing pfx certificate failed"},
      {"not a bundle", {0x30, 0x03, 0x02, 0x01, 0x00}, "x", "Could not decode pfxCert"},
  };
  for (const Case& c : cases) {
    // A new instance per case starts with empty text, so a line found below was written by this
    // case and not by an earlier one.
    ProcessLog log;
    EXPECT_FALSE(InitTCCSoapProxy(proxy_, "https://localhost:1/ta", "", c.pfx, c.pass)) << c.what;
    const std::string text = log.Text();
    EXPECT_NE(text.find(c.line), std::string::npos) << c.what << ":\n" << text;
    // Two lines are expected per failure: the specific cause from the extraction and the summary
    // from the set-up around it.
    EXPECT_NE(text.find("SOAP TCC proxy initialization: extracting PEM certificates failed."), std::string::npos)
        << c.what;
    EXPECT_EQ(proxy_.soap, nullptr) << c.what;
    EXPECT_EQ(Listing(), before_) << c.what;
  }
  ProcessLog log;
  TCCClientCredentials credentials;
  EXPECT_FALSE(ExtractPemFromPfx({}, "x", credentials));
  EXPECT_NE(log.Text().find("pfxCert is empty"), std::string::npos);
}

TEST_F(TCCClient, FaultReportsGoToTheChipLog) {
  TlsServer<TermContrService> server(Tcc("server_bundle.pem"));
  ASSERT_TRUE(Init(server.Url(), ""));
  state_.fault = true;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(proxy_.getCertificateChain({'C'}), -1);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "") << "nothing goes to the standard output";
  const std::string log = Text();
  EXPECT_NE(log.find("CAR refused by the test service"), std::string::npos) << log;
  EXPECT_NE(log.find("unknown CAR"), std::string::npos) << "the detail is part of the report";
  EXPECT_TRUE(proxy_.InitialisedForTA()) << "a failed call leaves the client initialised";
  // A call that succeeds writes no report.
  state_.fault = false;
  state_.certificates = {{0x01}};
  // The log already holds the fault report from above, so the check compares line counts and does
  // not expect an empty log.
  const size_t lines = Lines().size();
  EXPECT_EQ(proxy_.getCertificateChain({'C'}), 1);
  EXPECT_EQ(Lines().size(), lines);
}

TEST_F(TCCClient, CertificateChainOverTls) {
  TlsServer<TermContrService> server(Tcc("server_bundle.pem"));
  ASSERT_TRUE(Init(server.Url(), ""));
  // The empty entry in the middle is dropped from the result and is not an error: three
  // certificates go out, two come back and the call still returns 1. The first one, 7F 21 01 00,
  // becomes fyEBAA== in Base64.
  state_.certificates = {{0x7F, 0x21, 0x01, 0x00}, {}, {0x7F, 0x21, 0x01, 0x01}};
  const std::string car = "UTCVCAEC00001";
  ASSERT_EQ(proxy_.getCertificateChain(Bytes(car.begin(), car.end())), 1);
  EXPECT_EQ(std::string(state_.lastCar.begin(), state_.lastCar.end()), car);
  EXPECT_EQ(ScenarioResponseText(),
            "<Certificates><TA_Certificate><Data><![CDATA[fyEBAA==]]></Data></TA_Certificate>"
            "<TA_Certificate><Data><![CDATA[fyEBAQ==]]></Data></TA_Certificate></Certificates>");
  // No sequence: -1, the client stays initialised.
  state_.certificates.clear();
  state_.returnCode = 1;
  EXPECT_EQ(proxy_.getCertificateChain(Bytes(car.begin(), car.end())), -1);
  EXPECT_TRUE(proxy_.InitialisedForTA());
}

TEST_F(TCCClient, TlsPeersAreChecked) {
  // The first two rows use one certificate that has to cover both the name and the IP address. The
  // third comes from a CA the client does not know, the fourth is issued for a different host.
  struct Case {
    const char* bundle;
    const char* host;
    bool accepted;
  } cases[] = {
      {"server_bundle.pem", "localhost", true},
      {"server_bundle.pem", "127.0.0.1", true},
      {"server_other_ca_bundle.pem", "localhost", false},
      {"server_wrong_host_bundle.pem", "localhost", false},
  };
  state_.certificates = {{0x01}};
  for (const Case& c : cases) {
    TlsServer<TermContrService> server(Tcc(c.bundle));
    ASSERT_TRUE(Init(server.Url(c.host), ""));
    // Comparing the count before and after tells a refused handshake from a failed service call:
    // for a rejected server the client returns -1 and the service must not have been reached.
    const int calls = state_.calls.load();
    EXPECT_EQ(proxy_.getCertificateChain({'C'}), c.accepted ? 1 : -1) << c.bundle << " " << c.host;
    EXPECT_EQ(state_.calls.load() - calls, c.accepted ? 1 : 0);
  }
}

TEST_F(TCCClient, SignatureFromTheChallenge) {
  TlsServer<TermContrService> server(Tcc("server_bundle.pem"));
  ASSERT_TRUE(Init(server.Url(), ""));
  state_.signature = {0xAA, 0xBB, 0xCC};
  const Bytes all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // The attributes give the length of each part, and the text is the Base64 of all parts joined in
  // the order idPICC, challengePICC, hashPK, auxPCD.
  auto request = [&](const std::string& attributes, const std::string& text) {
    return "<SDK_Scenario_Step><SDK_Request Type=\"TA_Signature\"><Challenge " + attributes + ">" + text +
           "</Challenge></SDK_Request></SDK_Scenario_Step>";
  };
  // The lengths 2 + 8 + 3 + 2 use up all 15 bytes, so the parts start at offsets 0, 2, 10 and 13.
  // The test bytes count up from 1, which makes a wrong offset visible at once.
  ASSERT_EQ(proxy_.getTASignature(request(R"(idPICC="2" challengePICC="8" hashPK="3" auxPCD="2" keyCHR="UTIS1")",
                                          B64(all))),
            1);
  EXPECT_EQ(ScenarioResponseText(),
            "<Signature><TA_Signature><Data><![CDATA[qrvM]]></Data></TA_Signature></Signature>");
  EXPECT_EQ(std::string(state_.lastChr.begin(), state_.lastChr.end()), "UTIS1");
  ASSERT_EQ(state_.lastParts.size(), 4u);
  EXPECT_FALSE(state_.partPresent[0]) << "hashTBS is never sent";
  EXPECT_EQ(state_.lastParts[0], (Bytes{1, 2}));
  EXPECT_EQ(state_.lastParts[1], (Bytes{3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(state_.lastParts[2], (Bytes{11, 12, 13}));
  EXPECT_EQ(state_.lastParts[3], (Bytes{14, 15}));

  // No "auxPCD": an empty auxiliary part, still sent.
  ASSERT_EQ(proxy_.getTASignature(request(R"(idPICC="2" challengePICC="8" hashPK="3")", B64(all))), 1);
  // Here 2 + 8 + 3 = 13 of the 15 bytes are claimed. The two left over are neither an error nor
  // handed to the auxiliary part, and a missing keyCHR is accepted as well.
  EXPECT_TRUE(state_.lastParts[3].empty());

  const int calls = state_.calls.load();
  // The first row asks for 2 bytes of an empty challenge, the second for 2 + 8 + 9 = 19 of 15, the
  // third for a negative length; then the challenge or the expected root is missing. Text that is
  // not XML gives -1, unlike the argument errors.
  struct Bad {
    std::string xml;
    int32_t expected;
  } bad[] = {
      {request(R"(idPICC="2")", ""), static_cast<int32_t>(0x80010004u)},
      {request(R"(idPICC="2" challengePICC="8" hashPK="9")", B64(all)), static_cast<int32_t>(0x80010004u)},
      {request(R"(idPICC="-1" challengePICC="8")", B64(all)), static_cast<int32_t>(0x80010004u)},
      {"<SDK_Scenario_Step><SDK_Request/></SDK_Scenario_Step>", static_cast<int32_t>(0x80010004u)},
      {"<Other/>", static_cast<int32_t>(0x80010004u)},
      {"<unclosed", -1},
  };
  for (const Bad& b : bad) EXPECT_EQ(proxy_.getTASignature(b.xml), b.expected) << b.xml;
  EXPECT_EQ(state_.calls.load(), calls) << "nothing was sent";

  state_.signature.clear();
  // A length of 15 takes the whole challenge as idPICC, so the request itself is valid and is
  // sent. The -1 comes from the answer, which has no signature.
  EXPECT_EQ(proxy_.getTASignature(request(R"(idPICC="15")", B64(all))), -1);
}

TEST_F(TCCClient, MasterListBecomesAResource) {
  TlsServer<ReaderService> server(Tcc("server_bundle.pem"));
  ASSERT_TRUE(Init("", server.Url()));
  EXPECT_FALSE(proxy_.InitialisedForTA());
  state_.masterList = {0x30, 0x03, 0x02, 0x01, 0x07};
  PKDResourceData untouched{};
  // A pointer that already refers to something is refused and left as it was, so a caller cannot
  // lose a resource by passing it in again.
  PKDResourceData* busy = &untouched;
  EXPECT_EQ(proxy_.getMasterList(&busy), static_cast<int32_t>(0x80010004u));
  EXPECT_EQ(busy, &untouched);
  EXPECT_EQ(proxy_.getMasterList(nullptr), static_cast<int32_t>(0x80010004u));
  PKDResourceData* resource = nullptr;
  ASSERT_EQ(proxy_.getMasterList(&resource), 1);
  ASSERT_NE(resource, nullptr);
  PKDResourceData got;  // packed: read through a copy
  std::memcpy(&got, resource, sizeof got);
  // The fields are copied into ordinary variables because the EXPECT macros take references, which
  // cannot be bound to members of a packed struct.
  const uint32_t origin = got.Origin, type = got.ResourceType, status = got.Status, length = got.Length;
  const char* name = got.SourceName;
  const uint8_t* data = got.Data;
  EXPECT_EQ(origin, 0u);
  EXPECT_EQ(type, 4u);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(Bytes(data, data + length), state_.masterList);
  // The caller owns the resource. The copy in got shares its data pointer, so the comparison of
  // the bytes has to come before this call.
  TCCSoapProxy_FreeResource(resource);
  state_.masterList.clear();
  // Freeing does not reset the caller's pointer. If it were not null, the next call would be
  // refused as a bad argument and never reach the missing list that is tested here.
  resource = nullptr;
  EXPECT_EQ(proxy_.getMasterList(&resource), -1);
  EXPECT_EQ(resource, nullptr);
}

TEST_F(TCCClient, DeadServerTimesOut) {
  // A listener that never answers: the receive time-out ends the call.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The system completes the TCP connection from the backlog although accept is never called, so
  // the client connects and then waits for a TLS answer that does not come.
  listen(listener, 4);
  socklen_t size = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  // Set before Init, so the set-up has to keep these values; the test then waits for short limits
  // and not for the defaults.
  proxy_.SetTimeouts(1, 1, 1);
  ASSERT_TRUE(Init("https://localhost:" + std::to_string(ntohs(address.sin_port)) + "/", ""));
  EXPECT_EQ(proxy_.getCertificateChain({'C'}), -1);
  close(listener);
}

// --- The binding over single messages ---

struct Binding : ::testing::Test {
  Binding() : soap(soap_new()) {}
  ~Binding() override {
    // The order matters: first the C++ objects, then the remaining data, and the context itself
    // last. Responses read in the tests point into this memory and are valid until here.
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
  }
  struct soap* soap;
};

TEST_F(Binding, RequestShapeAndReturnCodes) {
  // A return code may be given by name or by number, and both forms lead to 2. A number beyond the
  // table and a name with a capital letter are type errors, while an empty element has an error of
  // its own.
  struct Case {
    const char* code;
    int expectedError;
    int value;
  } cases[] = {
      {"failure_list_not_available", SOAP_OK, 2},
      {"2", SOAP_OK, 2},
      {"4", SOAP_TYPE, 0},
      {"", SOAP_EMPTY, 0},
      {"Failure_syntax", SOAP_TYPE, 0},
  };
  for (const Case& c : cases) {
    CannedServer server(Envelope(std::string("<r:GetMasterListResponse><Result><b:returnCode>") + c.code +
                                 "</b:returnCode></Result></r:GetMasterListResponse>"));
    EAC_IS_ReaderProxy proxy(soap);
    ns3__GetMasterListResponse response{};
    const int error = proxy.GetMasterList(server.Url().c_str(), nullptr, response);
    EXPECT_EQ(error, c.expectedError) << c.code;
    // The response is looked at after a successful read only, because an error may leave it partly
    // filled or empty.
    if (error == SOAP_OK) {
      ASSERT_NE(response.Result, nullptr);
      EXPECT_EQ(static_cast<int>(response.Result->returnCode), c.value);
      EXPECT_EQ(response.Result->masterList, nullptr);
    }
    // The request: an empty literal wrapper, length counted, empty action.
    const std::string& sent = server.Received();
    EXPECT_NE(sent.find("Content-Length: "), std::string::npos);
    EXPECT_EQ(sent.find("chunked"), std::string::npos);
    EXPECT_NE(sent.find("SOAPAction: \"\""), std::string::npos);
    EXPECT_NE(sent.find("<ns3:GetMasterList></ns3:GetMasterList>"), std::string::npos);
    EXPECT_NE(sent.find("xmlns:ns2=\"uri:EAC-PKI-TermContr-Protocol/1.1\""), std::string::npos);
  }
}

TEST_F(Binding, ChainReturnCodesHaveTheirOwnNumbering) {
  // "failure_syntax" is 2 for the chain codes (1 for the list codes); 4 is
  // beyond the table.
  struct Case {
    const char* code;
    int expectedError;
    int value;
  } cases[] = {{"failure_syntax", SOAP_OK, 2}, {"2", SOAP_OK, 2}, {"4", SOAP_TYPE, 0}};
  for (const Case& c : cases) {
    CannedServer server(Envelope(std::string("<t:GetCertificateChainResponse><Result><b:returnCode>") + c.code +
                                 "</b:returnCode></Result></t:GetCertificateChainResponse>"));
    EAC_TermContrProxy proxy(soap);
    // Value-initialised, so the pointer is null and the size 0: the key does not matter here,
    // since the canned answer does not depend on the request.
    xsd__base64Binary key{};
    ns2__GetCertificateChainResponse response{};
    EXPECT_EQ(proxy.GetCertificateChain(server.Url().c_str(), nullptr, key, response), c.expectedError) << c.code;
    if (c.expectedError == SOAP_OK) {
      ASSERT_NE(response.Result, nullptr) << c.code;
      EXPECT_EQ(static_cast<int>(response.Result->returnCode), c.value) << c.code;
      EXPECT_EQ(response.Result->certificateSeq, nullptr) << c.code;
    }
  }
}

TEST_F(Binding, ChainRequestAndAnswerInAnyOrder) {
  // The sequence comes before the return code and an unknown element stands between the
  // certificates. The reader has to accept the order and skip the stranger, ending with two
  // certificates of two bytes and one byte.
  CannedServer server(Envelope(
      "<t:GetCertificateChainResponse><Result><b:certificateSeq><b:certificate>AQI=</b:certificate><b:unknown/>"
      "<b:certificate>Aw==</b:certificate></b:certificateSeq><b:returnCode>ok_cert_available</b:returnCode>"
      "</Result></t:GetCertificateChainResponse>"));
  EAC_TermContrProxy proxy(soap);
  unsigned char car[] = {'C', 'A', 'R'};
  xsd__base64Binary key;
  key.__ptr = car;
  key.__size = 3;
  // The variable is declared without an initialiser, so every pointer has to be set by hand; the
  // serialiser would otherwise follow an indeterminate value. The bytes of car stay on the stack
  // and must outlive the call.
  key.id = key.type = key.options = nullptr;
  ns2__GetCertificateChainResponse response{};
  ASSERT_EQ(proxy.GetCertificateChain(server.Url().c_str(), nullptr, key, response), SOAP_OK);
  ASSERT_NE(response.Result, nullptr);
  ASSERT_NE(response.Result->certificateSeq, nullptr);
  ASSERT_EQ(response.Result->certificateSeq->certificate.size(), 2u);
  EXPECT_EQ(response.Result->certificateSeq->certificate[1].__size, 1);
  EXPECT_NE(server.Received().find("<ns2:GetCertificateChain><keyCAR>Q0FS</keyCAR></ns2:GetCertificateChain>"),
            std::string::npos);
}

TEST_F(Binding, Soap12FaultReasonAndSubcodes) {
  CannedServer server(
      Envelope("<e:Fault><e:Code><e:Value>e:Sender</e:Value><e:Subcode><e:Value>b:first</e:Value><e:Subcode>"
               "<e:Value>b:second</e:Value></e:Subcode></e:Subcode></e:Code><e:Reason><e:Text xml:lang=\"en\">CAR "
               "refused</e:Text></e:Reason></e:Fault>",
               "http://www.w3.org/2003/05/soap-envelope"),
      500);
  EAC_TermContrProxy proxy(soap);
  xsd__base64Binary key{};
  ns2__GetCertificateChainResponse response{};
  EXPECT_EQ(proxy.GetCertificateChain(server.Url().c_str(), nullptr, key, response), SOAP_FAULT);
  // The proxy was given the fixture's context and works on it directly, so the fault of the call
  // can be read here. Each pointer on the way down is asserted before it is followed.
  ASSERT_NE(soap->fault, nullptr);
  ASSERT_NE(soap->fault->SOAP_ENV__Reason, nullptr);
  EXPECT_STREQ(soap->fault->SOAP_ENV__Reason->SOAP_ENV__Text, "CAR refused");
  ASSERT_NE(soap->fault->SOAP_ENV__Code, nullptr);
  ASSERT_NE(soap->fault->SOAP_ENV__Code->SOAP_ENV__Subcode, nullptr);
  // The subcode is a qualified name whose prefix may be rewritten while reading, so the check
  // looks for the local part and not for "b:first".
  EXPECT_NE(std::string(soap->fault->SOAP_ENV__Code->SOAP_ENV__Subcode->SOAP_ENV__Value).find("first"),
            std::string::npos);
  ASSERT_NE(soap->fault->SOAP_ENV__Code->SOAP_ENV__Subcode->SOAP_ENV__Subcode, nullptr);
}

TEST_F(Binding, NullEndpointFailsAtConnect) {
  EAC_TermContrProxy proxy(soap);
  xsd__base64Binary key{};
  ns2__GetCertificateChainResponse response{};
  EXPECT_NE(proxy.GetCertificateChain(nullptr, nullptr, key, response), SOAP_OK);
  EXPECT_EQ(response.Result, nullptr);
}

TEST_F(Binding, NilWrittenBackAndBooleanText) {
  // A dsInfo without certValidity reads with a null member and is written
  // back with a nil element.
  std::istringstream in(
      "<ns1:dsInfo xmlns:ns1=\"uri:eacBT/1.1\"><ns1:dsTrustStatus>certificate_ok</ns1:dsTrustStatus>"
      "<ns1:dsSignature><ns1:status>signature_ok</ns1:status></ns1:dsSignature></ns1:dsInfo>");
  // The context reads from this stream in place of a socket. It does not own the stream, so the
  // pointer has to be reset or replaced before it is used again after the stream is gone.
  soap->is = &in;
  ns1__GetDocumentSignerInformation_USCOREdsInfo info;
  ASSERT_EQ(soap_read_ns1__GetDocumentSignerInformation_USCOREdsInfo(soap, &info), SOAP_OK) << soap->error;
  EXPECT_EQ(info.certValidity, nullptr);
  ASSERT_NE(info.dsSignature, nullptr);
  std::ostringstream out;
  soap->os = &out;
  ASSERT_EQ(soap_write_ns1__GetDocumentSignerInformation_USCOREdsInfo(soap, &info), SOAP_OK);
  EXPECT_NE(out.str().find("<ns1:certValidity xsi:nil=\"true\"/>"), std::string::npos) << out.str();
  soap->os = nullptr;

  // Digits and words are both accepted for a boolean. Any other word has to fail as a type error
  // and must not quietly read as false.
  struct Case {
    const char* text;
    bool ok;
    bool value;
  } cases[] = {{"1", true, true}, {"true", true, true}, {"false", true, false}, {"yes", false, false}};
  for (const Case& c : cases) {
    std::istringstream item(std::string("<ns1:knownDefect xmlns:ns1=\"uri:eacBT/1.1\"><ns1:critical>") + c.text +
                            "</ns1:critical><ns1:defect>AA==</ns1:defect></ns1:knownDefect>");
    // Each round has its own stream, which ends with the round; the pointer is replaced at the
    // start of the next one and reset after the loop.
    soap->is = &item;
    ns1__knownDefectType defect;
    const bool read = soap_read_ns1__knownDefectType(soap, &defect) == SOAP_OK;
    EXPECT_EQ(read, c.ok) << c.text;
    if (read) EXPECT_EQ(defect.critical, c.value) << c.text;
    else EXPECT_EQ(soap->error, SOAP_TYPE) << c.text;
  }
  soap->is = nullptr;
}

TEST_F(Binding, EnumerationOutsideItsTableIsWrittenAsNumber) {
  // 12 lies inside the enumeration's value range (0..15) but has no string.
  ns2__SendCertificates request{};
  // Sets the members to their defaults first, so that the status is the one field with a chosen
  // value in both messages.
  soap_default_ns2__SendCertificates(soap, &request);
  request.statusInfo = static_cast<ns1__SendCertificates_USCOREstatusInfoType>(12);
  std::ostringstream out;
  soap->os = &out;
  ASSERT_EQ(soap_write_ns2__SendCertificates(soap, &request), SOAP_OK);
  EXPECT_NE(out.str().find("<statusInfo>12</statusInfo>"), std::string::npos) << out.str();
  request.statusInfo = ns1__SendCertificates_USCOREstatusInfoType__failure_USCOREsyntax;
  // A second stream is used because the first still holds the message with the number; the search
  // for the name then sees the second message alone.
  std::ostringstream named;
  soap->os = &named;
  ASSERT_EQ(soap_write_ns2__SendCertificates(soap, &request), SOAP_OK);
  EXPECT_NE(named.str().find("<statusInfo>failure_syntax</statusInfo>"), std::string::npos) << named.str();
  // The context outlives the local streams, so it must not keep a pointer to one of them when the
  // fixture cleans up.
  soap->os = nullptr;
}

}  // namespace
