// Retrieval from the issuer's web service: the reader posts its document
// requests through the library's own data-transfer module over TLS to a
// local service (support/mdl_web_service.py) whose documents are tokens
// signed with python3-jwt under a test issuing authority; only documents
// that verify against the trusted authorities are kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../datatransfer/internet/FakeDataTransfer.h"
#include "../datatransfer/support/LocalServers.h"
#include "MdlTestSupport.h"
#include "codeconvertor/CborWriter.h"
#include "mdlr/MDLReaderProcess.h"
#include "mdlr/MdlRetrieval.h"
#include "mdlr/MdlWebToken.h"
#include "modularity/ModuleOrchestrator.h"

namespace {

using nlohmann::json;

class WebRetrieval : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tls_ = new testservers::TlsFixtures();
    if (!tls_->ok()) return;
    service_ = new testservers::LocalServer(std::string(TAVRIN_SOURCE_DIR) + "/tests/mdlr/support/mdl_web_service.py",
                                            {tls_->Path(""), tls_->Path("server.pem"), tls_->Path("server.key")});
  }
  static void TearDownTestSuite() {
    delete service_;
    delete tls_;
  }
  void SetUp() override {
    ASSERT_TRUE(tls_->ok());
    ASSERT_NE(service_->Port(), 0);
    // The service's TLS certificate comes from the test CA, which stands for
    // the system's store here.
    ::setenv("SSL_CERT_FILE", tls_->Path("ca.pem").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

  static std::string Retrieve(const std::string& token, const std::string& trusted, const json& docRequests) {
    mdlr::ServerRetrievalMap methods;
    methods[mdlr::ServerRetrievalMethod::WebApi] = {1, service_->Url("https", "/documents"), token};
    mdlr::ServerRetrievalWebAPI method(trusted);
    try {
      return method.execute(docRequests, methods);
    } catch (const std::exception& e) {
      return std::string("failed: ") + e.what();
    }
  }
  static std::string Trusted() { return tls_->Path("trusted"); }

  static testservers::TlsFixtures* tls_;
  static testservers::LocalServer* service_;
  real_datatransfer::Registered transport_;
};

testservers::TlsFixtures* WebRetrieval::tls_ = nullptr;
testservers::LocalServer* WebRetrieval::service_ = nullptr;

TEST_F(WebRetrieval, OnlyDocumentsThatChainToATrustedAuthorityAreKept) {
  const json request = json::array({{{"docType", "org.iso.18013.5.1.mDL"}}});
  const std::string verified = std::string("failed: ") + mdlr::kTokenVerificationFailed;
  const struct {
    const char* token;
    const char* folder;  // "trusted", "other" (the other authority only) or "" (none)
    int documents;       // kept documents; -1: the retrieval fails with `failure`
    std::string failure;
  } rows[] = {
      {"good", "trusted", 1, ""},
      {"es384", "trusted", 1, ""},
      {"chain", "trusted", 1, ""},
      {"two", "trusted", 2, ""},
      {"empty", "trusted", 0, ""},
      {"good", "", -1, verified},
      {"good", "other", -1, verified},
      {"untrusted", "trusted", -1, verified},
      {"hmac", "trusted", -1, verified},
      {"none", "trusted", -1, verified},
      {"tampered", "trusted", -1, verified},
      {"wrongkey", "trusted", -1, verified},
      {"noversion", "trusted", -1, "failed: [json.exception.out_of_range.403] key 'version' not found"},
  };
  const std::string other = tls_->Path("other");
  std::filesystem::create_directories(other);
  std::filesystem::copy_file(tls_->Path("other_iaca.pem"), other + "/other_iaca.pem",
                             std::filesystem::copy_options::overwrite_existing);
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.token) + " with " + row.folder);
    const std::string folder = std::string(row.folder) == "trusted" ? Trusted()
                               : std::string(row.folder) == "other" ? other
                                                                     : std::string();
    const std::string answer = Retrieve(row.token, folder, request);
    if (row.documents < 0) {
      EXPECT_EQ(answer, row.failure);
      continue;
    }
    ASSERT_EQ(answer.rfind("failed", 0), std::string::npos) << answer;
    const json result = json::parse(answer);
    EXPECT_EQ(result.at("version"), "1.0");
    ASSERT_EQ(result.at("documents").size(), static_cast<size_t>(row.documents));
    for (const json& document : result.at("documents")) {
      EXPECT_EQ(document.at("docType"), "org.iso.18013.5.1.mDL");
      EXPECT_EQ(document.at("request"), request[0]) << "the service saw the request as sent";
    }
  }
}

TEST_F(WebRetrieval, AnswersThatAreNotJsonAndRequestsNotSent) {
  const json request = json::array({{{"docType", "org.iso.18013.5.1.mDL"}}});
  EXPECT_EQ(Retrieve("notjson", Trusted(), request).rfind("failed: [json.exception.parse_error.101]", 0), 0u);
  EXPECT_EQ(Retrieve("good", Trusted(), json::array()), "failed: invalid docRequests");
  EXPECT_EQ(Retrieve("good", Trusted(), json::object()), "failed: invalid docRequests");
  // The service's certificate is verified: without its CA the request fails.
  ::setenv("SSL_CERT_FILE", tls_->Path("other_ca.pem").c_str(), 1);
  EXPECT_EQ(Retrieve("good", Trusted(), request), "failed: could not get a valid response from the service");
}

// Engagement and retrieval through the reader module: the sample
// engagement with a web-service method added, then 15301 with the server
// retrieval and the trusted authorities' folder.
TEST_F(WebRetrieval, TheReaderModuleEngagesAndRetrievesFromTheService) {
  using Orchestrator = common::modularity::ModuleOrchestrator;
  mdl_test::Bytes engagement = mdl_test::AnnexD("DEVICE_ENGAGEMENT");
  ASSERT_EQ(engagement.at(0), 0xA3) << "a map of three entries";
  engagement[0] = 0xA4;
  codeconvertor::CborWriter method;
  method.uint(3).map(1).text("webApi").array(3).uint(1).text(service_->Url("https", "/documents")).text("good");
  const std::string added = method.str();
  engagement.insert(engagement.end(), added.begin(), added.end());
  std::string qr = mdlr::encodeBase64UrlPadded(engagement);
  while (!qr.empty() && qr.back() == '=') qr.pop_back();

  const auto reader = Orchestrator::Instance().RegisterModule<mdlr::MDLReaderProcess>();
  char* text = nullptr;
  const std::string engage =
      json{{"mDLR", {{"deviceEngagement", {{"type", 0}, {"dataQR", "mdoc:" + qr}}}}}}.dump();
  ASSERT_EQ(Orchestrator::Instance().Call(15300, nullptr, engage.c_str(), nullptr, &text), 0);
  const json docRequests = json::array({{{"docType", "org.iso.18013.5.1.mDL"}}});
  // A second retrieval with the same engagement runs too.
  for (const bool trusted : {true, true, false}) {
    SCOPED_TRACE(trusted ? "trusted" : "no trusted authority");
    json server{{"type", 0}};
    if (trusted) server["trustedIssuersFolder"] = Trusted();
    const std::string retrieve =
        json{{"mDLR", {{"dataRetrieval", {{"docRequests", docRequests}, {"serverRetrieval", server}}}}}}.dump();
    TResultContainerList* output = nullptr;
    text = nullptr;
    const int rc = Orchestrator::Instance().Call(15301, nullptr, retrieve.c_str(), &output, &text);
    if (!trusted) {
      EXPECT_EQ(rc, 2);
      continue;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(output == nullptr || output->Count == 0) << "a server retrieval leaves the holder empty";
    ASSERT_NE(text, nullptr);
    const json result = json::parse(text);
    ASSERT_EQ(result.at("documents").size(), 1u);
    EXPECT_EQ(result.at("documents").at(0).at("request"), docRequests[0]);
  }
  Orchestrator::Instance().Unregister(reader);
}

}  // namespace

// Tokens that are not three base64url parts of JSON never reach a check.
TEST(WebToken, MalformedTokens) {
  for (const char* token : {"", "abc", "a.b", "a.b.c.d", "!!.e30.", "e30.!!.", "W10.e30.AA"}) {
    SCOPED_TRACE(token);
    try {
      mdlr::verifyDocumentToken(token, "");
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "malformed document token");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}
