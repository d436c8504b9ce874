// The backend exchange of the processing manager against a stand-in backend
// (a fake data-transfer module with its own OpenSSL key), a fake chip module
// and a fake scenario manager: transaction start, package building and
// upload, reprocessing, decryption and key creation.
#include <bson/bson.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>

#include <gtest/gtest.h>
#include <json/value.h>
#include <nlohmann/json.hpp>

#include "EncryptionLib/Encryption/EncryptionKeys.h"
#include "EncryptionLib/Encryption/KeyAgreement.h"
#include "EncryptionLib/Encryption/SecretEncoder.h"
#include "modularity/FakeModule.h"
#include "common/threads/RequestScope.h"
#include "modularity/ModuleOrchestrator.h"
#include "common/images/image_lists.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "procmgr/json_utils.h"
#include "procmgr/manager/ProcMgr.h"
#include "results/rcl_holder.h"
#include "Scratch.h"

namespace {

using common::container::RclHolder;
using common::modularity::ModuleOrchestrator;
using nlohmann::json;
using rclhelp::jsonFromStdString;

// The fake is registered under this identifier in SetUp and removed by it in TearDown, so both
// must use the same constant.
constexpr ModuleOrchestrator::ModuleId kFakeId = 0x5EED0101;
// What the fake service hands out unless a test changes transactionId; most checks compare the
// manager, the chip parameters and the upload address with it.
constexpr char kTransactionId[] = "5f2c7a10-33b4-4c6e-9d21-0a1b2c3d4e5f";

// SHA-256 in upper-case hexadecimal, computed here with OpenSSL directly.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char digits[3];
  for (uint8_t b : bytes) {
    // Two lower-case digits and the terminator fill the three characters exactly: the byte 0x0a
    // gives "0a". The leading zero matters because the result is also passed to openssl as a key.
    std::snprintf(digits, sizeof digits, "%02x", b);
    out += digits;
  }
  return out;
}

// Runs a shell command; its standard output, and the exit status.
std::string Exec(const std::string& command, int& status) {
  // Output is gathered by byte count, so zero bytes in a binary result survive; the decrypted body
  // and the derived secret both come back this way.
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    // A shell that could not be started reports -1, so callers that demand status 0 stop there
    // instead of comparing an empty output.
    status = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  // This is the wait status as pclose gives it, not a bare exit code; comparing it with 0 is still
  // right for a command that ended normally and successfully.
  status = pclose(pipe);
  return out;
}

// A file under the test's temporary folder.
std::string TempFile(const std::string& name, const std::string& bytes) {
  // The process number in the name keeps test processes that run at the same time apart. Within
  // one process the same name gives the same path, so a later call overwrites the earlier content.
  const std::string path =
      tavrin_test::RemoveAtExit(::testing::TempDir() + "/backend-" + std::to_string(::getpid()) + "-" + name).string();
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

// Calculates the digest independently of the manager's own signature routine, so the fake service
// can check the sig parameter of an upload against it.
std::string Sha256Hex(const std::string& text) {
  unsigned char digest[32];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr);
  char out[65];
  // Each step writes two digits and a terminator that the next step overwrites. The last one
  // starts at index 62 and puts its terminator at 64, which is why the buffer holds 65 characters.
  for (unsigned i = 0; i < 32; ++i) std::snprintf(out + 2 * i, 3, "%02X", digest[i]);
  return std::string(out, 64);
}

// Runs a real ProcMgr between a host and one fake module. Tests send host commands through Process
// or Start; the manager's own calls to its neighbours land in Answer, which records them and
// replies according to the switches below. The usual order is to set the switches, call Start, add
// data, finalise, and then compare the recorded upload with manager_. SetUp and TearDown register
// and remove both modules around each test, so no state of the fixture carries over.
class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& o = ModuleOrchestrator::Instance();
    // The identifier is kept because TearDown needs it to unregister the manager; the typed
    // pointer gives the tests direct access to its state.
    id_ = o.RegisterModule<procmgr::ProcMgr>();
    manager_ = o.GetTypedModule<procmgr::ProcMgr>().lock();
    ASSERT_NE(manager_, nullptr);
    // The list names the commands the fake takes over. The callback captures this, so the fake
    // must be unregistered before the fixture goes away, which TearDown does.
    fake_ = std::make_shared<modtest::FakeModule>(
        std::initializer_list<int32_t>{12900, 12523, 12205, 12204, 12500, 210, 211, 2704, 13801, 12518},
        [this](int command, const TResultContainerList* input, const char* text, TResultContainerList** output,
               char** outputText) { return Answer(command, input, text, output, outputText); });
    ASSERT_TRUE(o.Register(fake_, kFakeId, "fake backend", {}));
    // Gives the service a key pair before any test calls Start, because the start reply contains
    // its public key.
    SetServerCurve(EncryptionLib::CurveType::prime256v1);
  }
  void TearDown() override {
    // The fixture lets go of its own reference first, so that it does not keep the manager alive
    // past its unregistration.
    manager_.reset();
    ModuleOrchestrator::Instance().Unregister(kFakeId);
    ModuleOrchestrator::Instance().Unregister(id_);
  }

  // Replaces the service's key pair. Call it before Start: the public half goes out in the start
  // reply, and the private half must still be the matching one when the upload is opened.
  void SetServerCurve(EncryptionLib::CurveType curve) {
    const auto& ops = EncryptionLib::EncryptionKeys::GetKeyOperations(curve);
    server_ = std::make_unique<EncryptionLib::KeyPair>(curve, ops.GenerateKeyPair(curve));
  }

  // Plays every neighbour of the manager, chosen by command number. Commands without a branch of
  // their own, such as 12205, are recorded and answered with 0.
  int Answer(int command, const TResultContainerList* input, const char* text, TResultContainerList** output,
             char** outputText) {
    // Recorded before any branch, so refused calls count too. A null text is stored as an empty
    // string, which is how tests recognise the chip reset.
    texts[command].push_back(text != nullptr ? text : "");
    // 1 lets a start go through; with 0 the manager's Start ends in 2.
    if (command == 12523) return chipResult;
    if (command == 2704 || command == 13801) return 1;
    if (command == 210) {
      // The scenario manager adds one uncropped image element.
      auto& package = *reinterpret_cast<json*>(input->List[0].buffer);
      // If the package has no such member yet, this creates a null one; the loop then finds
      // nothing and push_back turns it into an array.
      auto& list = package["srcContainers"];
      // Elements of type 16 from an earlier run are dropped first, so repeated calls leave one. An
      // element without a result type compares as null and stays. erase returns the next position,
      // so the iterator is advanced only when nothing was removed.
      for (auto it = list.begin(); it != list.end();)
        it = it->value("result_type", json()) == 16 ? list.erase(it) : it + 1;
      list.push_back(
          {{"result_type", 16}, {"buffer", json::binary({1, 2, 3})}, {"buf_length", 3}, {"page_idx", 0},
           {"list_idx", 0}, {"light", 6}, {"exposure", 0}});
      return 0;
    }
    // The opposite direction to 210: the first container points to the package and the second to
    // the holder to be filled from it.
    if (command == 211) {
      auto& package = *reinterpret_cast<json*>(input->List[0].buffer);
      auto& holder = *reinterpret_cast<RclHolder*>(input->List[1].buffer);
      for (const auto& element : package["srcContainers"]) {
        // These bytes live for one round of the loop only, so the element goes in through addCopy
        // and not as a pointer that would dangle.
        std::vector<uint8_t> bytes = element["buffer"].get_binary();
        TResultContainer c{};
        c.result_type = element["result_type"].get<uint32_t>();
        c.buffer = bytes.data();
        c.buf_length = static_cast<uint32_t>(bytes.size());
        holder.addCopy(c);
      }
      // Width 0, the default, means no image, so only tests that set a size see one in the image
      // request.
      if (packageImageWidth != 0) {
        TRawImageContainer* image = rclhelp::createRawImage(packageImageWidth, packageImageHeight, 3);
        common::images::AddOwnedRawImage(holder, *image, 1, 6, 0);
        delete image;
      }
      return 0;
    }
    if (command == 12204 || command == 12500) {
      // Only 12204 starts a new record. The containers of a 12500 call that follows are appended
      // to it, so the counts in the tests cover both calls together.
      if (command == 12204) {
        reprocessedTypes.clear();
        reprocessedImageSize = {0, 0};
        // Takes the first raw image that has a buffer and leaves the size at 0 by 0 when there is
        // none.
        for (uint32_t i = 0; input != nullptr && i < input->Count; ++i)
          if (input->List[i].result_type == 1 && input->List[i].buffer != nullptr) {
            const auto* image = reinterpret_cast<const TRawImageContainer*>(input->List[i].buffer);
            // A bitmap header may hold a negative height for rows stored from the top down, so the
            // size is compared without its sign.
            reprocessedImageSize = {image->bmi->bmiHeader.biWidth, std::abs(image->bmi->bmiHeader.biHeight)};
            break;
          }
      }
      for (uint32_t i = 0; input != nullptr && i < input->Count; ++i)
        reprocessedTypes.push_back(input->List[i].result_type);
      // The caller gets a pointer into a member string, which outlives this call; a local string
      // would be gone by the time the manager reads it.
      if (outputText != nullptr) *outputText = moduleAnswer.data();
      return 0;
    }
    if (command != 12900) return 0;
    // Command 12900 is the data transfer: the text holds the request options, and the first input
    // container holds the body.
    const json options = json::parse(text);
    urls.push_back(options["url"].get<std::string>());
    headers.push_back(options["http_headers"]);
    verifyPeer.push_back(options["ssl_verifypeer"].get<int>());
    // A silent service still reports success for the transfer itself but leaves the output
    // untouched. The address and headers are already recorded by then.
    if (noAnswer) return 0;
    const std::string url = urls.back();
    // Built from pointer and length, because the body need not end in a terminator.
    std::string body(reinterpret_cast<const char*>(input->List[0].buffer), input->List[0].buf_length);
    // Any address other than the start one is treated as an upload.
    if (url.find("/api/v2/transaction/start") != std::string::npos) {
      startBodies.push_back(json::parse(body));
      reply = json{{"publicKey", EncryptionLib::EncryptionKeys::GetPublicKey(*server_).ToString()},
                   {"transactionId", transactionId},
                   {"tag", "service-tag"}}
                  .dump();
    } else {
      // The upload: the signature is the body's digest, the client key
      // travels in a header, and the body opens with the server's key.
      const std::smatch m = [&] {
        std::smatch s;
        // The signature must be exactly 64 upper-case hexadecimal digits at the very end of the
        // address. The match refers to positions inside url, so that string has to stay alive
        // while m is used.
        std::regex_search(url, s, std::regex("/api/v2/transaction/([0-9a-f-]+)\\?sig=([0-9A-F]{64})$"));
        return s;
      }();
      // Size 3 is the whole match plus two groups. With any other address the identifier becomes
      // empty and the signature false, so results of an earlier upload cannot pass for this one.
      uploadedId = m.size() == 3 ? m[1].str() : std::string();
      signatureMatches = m.size() == 3 && m[2].str() == Sha256Hex(body);
      std::string clientKey;
      for (const auto& h : options["http_headers"]) {
        const std::string line = h.get<std::string>();
        // The prefix "X-CLIENT-KEY: " is 14 characters long including the space, so the key text
        // begins at index 14.
        if (line.rfind("X-CLIENT-KEY: ", 0) == 0) clientKey = line.substr(14);
      }
      const auto peer = EncryptionLib::EncryptionKey<0>::FromString(clientKey);
      const auto own = EncryptionLib::EncryptionKeys::GetPrivateKey(*server_);
      // The service combines its private key with the client's public key. The manager does the
      // same with the opposite halves, and key agreement gives both sides the same key and
      // initialisation vector.
      const auto material = EncryptionLib::ECDH::EncryptionKeys::CreateSharedSecret(own, peer);
      const std::string plain = EncryptionLib::CreateAesCbcEncryption(material).UnpackAndDecryptMessage(body);
      // The upload is kept in several forms: parsed for the content checks, and as body, plain
      // payload and key material for the test that opens it with other tools.
      uploaded = json::from_bson(std::vector<uint8_t>(plain.begin(), plain.end()));
      uploadedBody = body;
      uploadedPayload = plain;
      uploadKey = material.Key;
      uploadIv = material.Iv;
      reply = R"({"verdict":"accepted"})";
    }
    // The previous answer is dropped first, so each transfer returns exactly one container, of
    // type 64. The list handed out is valid until the next transfer.
    answers.clear();
    TResultContainer c{};
    c.result_type = 64;
    c.buffer = reinterpret_cast<uint8_t*>(reply.data());
    c.buf_length = static_cast<uint32_t>(reply.size());
    answers.addCopy(c);
    *output = &answers.list();
    return 0;
  }

  // Sends one command the way a host would and keeps the answer text, both raw and parsed. An
  // empty text goes out as a null pointer. The data pointer is passed on unchanged whatever it
  // refers to: 12121 gets plain bytes with their length in sizeBytes for one kind of data and a
  // real container list for another.
  int Process(int command, const std::string& text, const void* data = nullptr,
              TResultContainerList** output = nullptr) {
    TResultContainerList* out = nullptr;
    char* answer = nullptr;
    const int result = ModuleOrchestrator::Instance().Call(
        command, static_cast<const TResultContainerList*>(data), text.empty() ? nullptr : text.c_str(), &out,
        &answer);
    // Copied at once, and replaced by each further call; tests that need an earlier answer must
    // save it first.
    answerText = answer != nullptr ? answer : "";
    // The qualifier is needed because the local pointer of the same name hides the member.
    this->answer = jsonFromStdString(answerText);
    if (output != nullptr) *output = out;
    return result;
  }

  int Start(const std::string& backend = R"("serviceURL":"https://backend.test")",
            const std::string& extra = R"(,"metadata":{"case":7},"tag":"host-tag")") {
    return Process(12125, R"({"processParam":{"backendProcessing":{)" + backend + "}}" + extra + "}");
  }

  ModuleOrchestrator::ModuleId id_ = 0;
  std::shared_ptr<procmgr::ProcMgr> manager_;
  std::shared_ptr<modtest::FakeModule> fake_;
  std::unique_ptr<EncryptionLib::KeyPair> server_;
  // The texts of all calls by command, in order of arrival. Looking up a command that was not
  // called gives an empty list, so its count reads as 0.
  std::map<int, std::vector<std::string>> texts;
  // This list, headers and verifyPeer gain one entry per transfer, silent ones included;
  // startBodies grows only when a start is answered.
  std::vector<std::string> urls;
  std::vector<json> headers;
  std::vector<int> verifyPeer;
  std::vector<json> startBodies;
  // The identifier the service answers with; the failure test changes it to make the service's
  // reply unusable.
  std::string transactionId = kTransactionId;
  std::string reply;
  // A member because the manager receives the address of its list and reads it after Answer has
  // returned.
  RclHolder answers;
  int chipResult = 1;
  bool noAnswer = false;
  json uploaded;
  std::string uploadedBody;
  std::string uploadedPayload;
  std::vector<uint8_t> uploadKey, uploadIv;
  std::string uploadedId;
  bool signatureMatches = false;
  std::vector<uint32_t> reprocessedTypes;
  // A raw image of this size that the scenario manager rebuilds from the
  // package (none when 0), and the size of the one the image request gets.
  int packageImageWidth = 0, packageImageHeight = 0;
  std::pair<int, int> reprocessedImageSize{0, 0};
  std::string moduleAnswer = R"({"ProcessingFinished":1,"ContainerList":{"Count":0,"List":[]}})";
  std::string answerText;
  Json::Value answer;
};

TEST_F(BackendTest, StartOpensTransactionWithKeysOnTheServerCurve) {
  for (auto curve : {EncryptionLib::CurveType::prime256v1, EncryptionLib::CurveType::X25519,
                     EncryptionLib::CurveType::brainpoolP384r1}) {
    SCOPED_TRACE(EncryptionLib::CurveTypeHelper::ToString(curve));
    SetServerCurve(curve);
    // Cleared in each round because the counts below are per start; the address and header lists
    // keep growing, and the last checks read their final entry.
    texts.clear();
    EXPECT_EQ(Start(), 0);
    EXPECT_TRUE(manager_->transactionOpen());
    const auto client = EncryptionLib::EncryptionKey<0>::FromString(manager_->clientPublicKey());
    // The client has to create its key on the curve of the key the service sent, since a shared
    // secret needs both keys on one curve.
    EXPECT_EQ(client.Curve, curve);
    EXPECT_EQ(manager_->transactionId(), kTransactionId);
    // The request asked for "host-tag"; the tag in the service's reply takes precedence.
    EXPECT_EQ(manager_->tag(), "service-tag");
    EXPECT_EQ(manager_->package()["TransactionInfo"]["TransactionID"], kTransactionId);
    EXPECT_EQ(manager_->package()["metadata"]["case"], 7);
    // The reset (no text) and then the chip's reprocessing parameters.
    ASSERT_EQ(texts[12523].size(), 2u);
    EXPECT_EQ(texts[12523][0], "");
    const json chip = json::parse(texts[12523][1]);
    EXPECT_EQ(chip["reprocParams"]["transID"], kTransactionId);
    EXPECT_EQ(chip["reprocParams"]["clientPublicKey"], manager_->clientPublicKey());
    // The value used when the request gives no time-out of its own.
    EXPECT_EQ(chip["reprocParams"]["timeoutConnection"], 60000);
    EXPECT_EQ(texts[12205].size(), 1u);  // a new document
  }
  EXPECT_EQ(urls.back(), "https://backend.test/api/v2/transaction/start");
  // Only metadata and tag reach the service, not the processing parameters. Both sides are
  // compared as parsed JSON, so the order of members is irrelevant.
  EXPECT_EQ(startBodies.back(), json::parse(R"({"metadata":{"case":7},"tag":"host-tag"})"));
  EXPECT_EQ(verifyPeer.back(), 1);
}

// The connection time-out is read as an integer: a fraction is cut.
TEST_F(BackendTest, ConnectionTimeOutIsReadAsAnInteger) {
  ASSERT_EQ(Start(R"("serviceURL":"https://backend.test","timeoutConnection":1500.5)"), 0);
  // Asserted before indexing: the parameters are the second call, after the reset.
  ASSERT_EQ(texts[12523].size(), 2u);
  EXPECT_EQ(json::parse(texts[12523][1])["reprocParams"]["timeoutConnection"], 1500);
}

TEST_F(BackendTest, StartFailuresLeaveTheTransactionClosed) {
  struct Case {
    const char* name;
    std::string backend;
    std::string id;
    int chip;
    bool silent;
    int expected;
  };
  // The columns after the name are the backend settings, the identifier the service returns, the
  // chip's result, whether the service stays silent, and the expected code. Unusable settings or a
  // refusing chip give 2; a service without a usable reply gives 4.
  const Case cases[] = {
      {"empty URL", R"("serviceURL":"")", kTransactionId, 1, false, 2},
      {"no URL", R"("timeoutConnection":5)", kTransactionId, 1, false, 2},
      {"zero identifier", R"("serviceURL":"https://b")", "00000000-0000-0000-0000-000000000000", 1, false, 4},
      {"service silent", R"("serviceURL":"https://b")", kTransactionId, 1, true, 4},
      {"chip refuses", R"("serviceURL":"https://b")", kTransactionId, 0, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case begins with a transaction that is open, so the check below also shows that a
    // failed start closes the earlier one.
    ASSERT_EQ(Start(), 0);
    transactionId = c.id;
    chipResult = c.chip;
    noAnswer = c.silent;
    EXPECT_EQ(Start(c.backend), c.expected);
    EXPECT_FALSE(manager_->transactionOpen());
    // Back to the working settings, as the next round first needs a start that succeeds.
    transactionId = kTransactionId;
    chipResult = 1;
    noAnswer = false;
  }
}

TEST_F(BackendTest, HeadersTimeoutAndChipSwitch) {
  ASSERT_EQ(Start(R"("serviceURL":"https://b/","httpHeaders":{"B":"2","A":"1"},"timeoutConnection":1234,)"
                  R"("rfidServerSideChipVerification":false)"),
            0);
  // The path is appended to the service address as given, so a trailing slash leads to two in a
  // row.
  EXPECT_EQ(urls.back(), "https://b//api/v2/transaction/start");
  // The manager's own two headers come first. The host's follow in the order of their names: B was
  // given before A but is sent after it.
  EXPECT_EQ(headers.back(), json::parse(R"(["Content-Type: application/json","User-Agent: ProcMgrLib","A: 1","B: 2"])"));
  // With the server-side chip check switched off the chip gets no reprocessing parameters, and the
  // reset is the only call.
  EXPECT_EQ(texts[12523].size(), 1u);  // only the reset
  ASSERT_EQ(Process(12117, ""), 0);
  EXPECT_EQ(answer["rfidReprocRequest"], false);
  EXPECT_EQ(answer["rfidReprocCheck"], false);
  // The host's new document keeps the service's identifier.
  Process(12105, "{}");
  EXPECT_EQ(manager_->transactionId(), kTransactionId);
  // Closing discards the package as well and sets the identifier back to the all-zero form, the
  // one a start does not accept from the service.
  EXPECT_EQ(Process(12127, ""), 0);
  EXPECT_FALSE(manager_->transactionOpen());
  EXPECT_TRUE(manager_->package().is_null());
  EXPECT_EQ(manager_->transactionId(), "00000000-0000-0000-0000-000000000000");
}

TEST_F(BackendTest, AddDataToPackage) {
  std::string custom = R"({"dataName":"note","sizeBytes":4})";
  EXPECT_EQ(Process(12121, custom, "abcd"), 4);  // no transaction yet
  EXPECT_TRUE(manager_->package().is_null());
  ASSERT_EQ(Start(), 0);
  // An open transaction alone is not enough: a request without a data name is refused with 2,
  // whereas the missing transaction above gave 4.
  EXPECT_EQ(Process(12121, "{}"), 2);
  EXPECT_EQ(Process(12121, custom, "abcd"), 0);
  EXPECT_EQ(Process(12121, R"({"dataName":"srcContainers","sizeBytes":9})"), 0);  // no pointer: custom data
  const json& customData = manager_->package()["customData"];
  ASSERT_EQ(customData.size(), 2u);
  const std::vector<uint8_t>& customBytes = customData[0]["buffer"].get_binary();
  EXPECT_EQ(customBytes, std::vector<uint8_t>({'a', 'b', 'c', 'd'}));
  // The entry is kept without a buffer, although its sizeBytes says 9: with no pointer there is
  // nothing to read.
  EXPECT_FALSE(customData[1].contains("buffer"));
  EXPECT_FALSE(manager_->package().contains("srcContainers"));

  json elements = json::array();
  for (int type : {16, 48, 111})
    elements.push_back({{"result_type", type}, {"buffer", json::binary({9})}, {"buf_length", 1}, {"page_idx", 0},
                        {"list_idx", 0}, {"light", 0}, {"exposure", 0}});
  const std::vector<uint8_t> bson = json::to_bson(json{{"srcContainers", elements}});
  const std::string size = std::to_string(bson.size());
  // Sending the same document twice adds its elements again, 3 and then 6; nothing is replaced or
  // merged.
  for (int round = 1; round <= 2; ++round) {
    EXPECT_EQ(Process(12121, R"({"dataName":"srcContainers","sizeBytes":)" + size + "}", bson.data()), 0);
    EXPECT_EQ(manager_->package()["srcContainers"].size(), 3u * round);
  }
  // A truncated or broken document is refused, nothing added.
  for (size_t cut : {bson.size() - 1, size_t{5}}) {
    EXPECT_EQ(Process(12121, R"({"dataName":"srcContainers","sizeBytes":)" + std::to_string(cut) + "}", bson.data()),
              2);
    EXPECT_EQ(manager_->package()["srcContainers"].size(), 6u);
  }
  uint8_t bytes[3] = {7, 8, 9};
  TResultContainer raw[2]{};
  raw[0].result_type = 48;
  raw[0].buffer = bytes;
  raw[0].buf_length = 3;
  raw[1].result_type = 48;  // no buffer: no element
  // This kind of data is a container list in memory and needs no sizeBytes. Of its two containers
  // one has a buffer, so the count goes from 6 to 7 and the new element has index 6.
  TResultContainerList list{2, raw};
  EXPECT_EQ(Process(12121, R"({"dataName":"rawSrcContainers"})", &list), 0);
  EXPECT_EQ(manager_->package()["srcContainers"].size(), 7u);
  const std::vector<uint8_t>& sourceBytes = manager_->package()["srcContainers"][6]["buffer"].get_binary();
  EXPECT_EQ(sourceBytes, std::vector<uint8_t>({7, 8, 9}));
}

TEST_F(BackendTest, FinalizeChoosesEncryptsSignsAndPosts) {
  EXPECT_EQ(Process(12122, "{}"), 4);  // no transaction
  ASSERT_EQ(Start(), 0);
  std::string custom = R"({"dataName":"note","sizeBytes":2})";
  ASSERT_EQ(Process(12121, custom, "hi"), 0);
  uint8_t chip[4] = {1, 2, 3, 4}, param[2] = {'{', '}'};
  TResultContainer raw[2]{};
  raw[0].result_type = 48, raw[0].buffer = chip, raw[0].buf_length = 4;
  raw[1].result_type = 111, raw[1].buffer = param, raw[1].buf_length = 2;
  TResultContainerList list{2, raw};
  ASSERT_EQ(Process(12121, R"({"dataName":"rawSrcContainers"})", &list), 0);
  // A raw-image element (type 1) is never sent.
  const std::vector<uint8_t> bson = json::to_bson(
      json{{"srcContainers", {{{"result_type", 1}, {"buffer", json::binary({1})}, {"page_idx", 0}}}}});
  ASSERT_EQ(Process(12121, R"({"dataName":"srcContainers","sizeBytes":)" + std::to_string(bson.size()) + "}",
                    bson.data()),
            0);

  struct Case {
    const char* choice;
    std::vector<uint32_t> types;
    bool metadata;
    bool customData;
  };
  // The expected types are in package order, with the 16 last because the fake appends it. Turning
  // uncroppedImage off removes the 16; turning off rfidSession and imageInputParam as well removes
  // the 48 and the 111.
  const Case cases[] = {
      {"", {48, 111, 16}, true, true},
      {R"("dataForPackage":{"uncroppedImage":false},)", {48, 111}, true, true},
      {R"("dataForPackage":{"metadata":false,"customData":false},)", {48, 111, 16}, false, false},
      {R"("dataForPackage":{"rfidSession":false,"imageInputParam":false,"uncroppedImage":false},)", {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    // Each non-empty choice ends in a comma so that processParam can follow it directly.
    ASSERT_EQ(Process(12122, std::string("{") + c.choice + R"("processParam":{}})"), 0);
    // The service's reply comes back to the host as the answer text, character for character.
    EXPECT_EQ(answerText, R"({"verdict":"accepted"})");
    EXPECT_TRUE(signatureMatches);
    EXPECT_EQ(uploadedId, kTransactionId);
    EXPECT_EQ(uploaded["TransactionInfo"]["TransactionID"], kTransactionId);
    EXPECT_EQ(uploaded.contains("metadata"), c.metadata);
    EXPECT_EQ(uploaded.contains("customData"), c.customData);
    std::vector<uint32_t> types;
    // When nothing is chosen the member may be missing altogether; either way the list of types
    // stays empty.
    if (uploaded.contains("srcContainers"))
      for (const auto& e : uploaded["srcContainers"]) types.push_back(e["result_type"].get<uint32_t>());
    EXPECT_EQ(types, c.types);
  }
  // Every finalisation asks the scenario manager for its containers once;
  // its element replaces the one of the run before.
  EXPECT_EQ(texts[210].size(), 4u);
  // The 48, the 111, the type 1 element and one 16. The choices affect what is uploaded, not what
  // the package keeps, so a later finalisation can choose differently.
  EXPECT_EQ(manager_->package()["srcContainers"].size(), 4u);
  // Headers of the upload.
  const json& h = headers.back();
  ASSERT_GE(h.size(), 3u);
  EXPECT_EQ(h[0], "User-Agent: ProcMgrLib");
  EXPECT_EQ(h[1], "Content-Type: application/octet-stream");
  EXPECT_EQ(h[2], "X-CLIENT-KEY: " + manager_->clientPublicKey());
  // A silent service: 4, transaction still open.
  noAnswer = true;
  EXPECT_EQ(Process(12122, "{}"), 4);
  // The host can therefore finalise again without a new start or adding its data a second time.
  EXPECT_TRUE(manager_->transactionOpen());
}

// With a transaction open the preparation writes the package choices into
// the request's backend settings and, for a forced capture, its data choice:
// a member of another kind there is left out and the package still goes.
TEST_F(BackendTest, PackageChoicesTakeTheirMembersOfAnyKind) {
  ASSERT_EQ(Start(), 0);
  // Four kinds of value in three places make twelve finalisations within one transaction; none of
  // them may close it or spoil the next.
  for (const char* value : {R"("text")", "7", "[1]", "true"}) {
    for (const std::string& request :
         {std::string(R"({"processParam":{"backendProcessing":)") + value + "}}",
          std::string(R"({"processParam":{"backendProcessing":{"makeDataForPackage":)") + value + "}}}",
          std::string(R"({"dataForPackage":)") + value +
              R"(,"processParam":{"backendProcessing":{"makeDataForPackage":{"forceCapture":true}}}})"}) {
      SCOPED_TRACE(request);
      EXPECT_EQ(Process(12122, request), 0);
      EXPECT_EQ(answerText, R"({"verdict":"accepted"})");
    }
  }
}

// A finalisation that a host's custom request sends still has the scenario
// manager fill the package: the manager hands it the address of its own
// package, no data of the request, which a command that may not take the
// request's data refuses.
TEST_F(BackendTest, AFinalisationFromACustomRequestStillFillsThePackage) {
  // Leaves out 210, the command the finalisation needs to fill the package, so the test would fail
  // if the request's limits were applied to the manager's own call.
  fake_->Callable({12900, 12523, 12205, 12204, 12500, 2704, 13801});
  ASSERT_EQ(Start(), 0);
  const std::string text = R"({"processParam":{}})";
  {
    // The scope covers the finalisation alone; the start above runs as an ordinary host call.
    common::threads::RequestScope scope;
    EXPECT_EQ(Process(12122, text), 0);
  }
  EXPECT_EQ(texts[210].size(), 1u);
  ASSERT_FALSE(manager_->package()["srcContainers"].empty());
  EXPECT_EQ(manager_->package()["srcContainers"].back()["result_type"], 16);
}

TEST_F(BackendTest, AFailedFinalisationLeavesThePackageAsItWas) {
  ASSERT_EQ(Start(), 0);
  uint8_t chip[4] = {1, 2, 3, 4};
  TResultContainer raw{};
  raw.result_type = 48, raw.buffer = chip, raw.buf_length = 4;
  TResultContainerList list{1, &raw};
  ASSERT_EQ(Process(12121, R"({"dataName":"rawSrcContainers"})", &list), 0);
  // An element of the caller's own document without a result type, after
  // the chip session element that is chosen for sending.
  const std::vector<uint8_t> bson =
      json::to_bson(json{{"srcContainers", {{{"buffer", json::binary({5})}, {"page_idx", 0}}}}});
  ASSERT_EQ(Process(12121, R"({"dataName":"srcContainers","sizeBytes":)" + std::to_string(bson.size()) + "}",
                    bson.data()),
            0);
  // A copy and not a reference, since the finalisation changes the package it is compared with.
  const json before = manager_->package()["srcContainers"];
  // The element without a type makes the choice fail with 2 after the 48 has already been looked
  // at, which is where a partial change would show.
  EXPECT_EQ(Process(12122, R"({"processParam":{}})"), 2);
  // Only the scenario manager's own element was added, before the choice.
  const json& after = manager_->package()["srcContainers"];
  // The two elements from before in their old order, then the 16.
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[2]["result_type"], 16);
  EXPECT_TRUE(manager_->transactionOpen());
}

TEST_F(BackendTest, SignatureIsSha256InUpperCaseHex) {
  struct Case {
    std::string body;
    std::string digest;
  };
  const Case cases[] = {
      {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
  };
  // Compared with fixed digests, so the manager's routine is checked without the Sha256Hex helper
  // that the fake service relies on.
  for (const Case& c : cases) EXPECT_EQ(procmgr::packageSignature(c.body), c.digest);
}

TEST_F(BackendTest, ReprocessPackageRunsTheImageRequestWithItsIdentifier) {
  // The package is built by hand and no transaction is started: reprocessing takes the identifier
  // and tag from the document itself.
  const json package = {{"TransactionInfo", {{"TransactionID", "aaaaaaaa-0000-0000-0000-000000000001"}, {"Tag", "p-tag"}}},
                        {"metadata", {{"m", 1}}},
                        {"srcContainers",
                         {{{"result_type", 48}, {"buffer", json::binary({1, 2})}},
                          {{"result_type", 111}, {"buffer", json::binary({'{', '"', 'a', '"', ':', '1', '}'})}}}}};
  const std::vector<uint8_t> bson = json::to_bson(package);
  const std::string info = R"("packageInfo":{"sizeBytes":)" + std::to_string(bson.size()) + "}";
  struct Case {
    const char* name;
    std::string request;
    std::string tag;
    // Image-input containers the scenario manager sees: the image request
    // makes one from its parameters (its own, or the package's taken into
    // it) in place of any it was given.
    int imageInputContainers;
  };
  // A tag in the request wins over the one in the package. Parameters in the request do not add a
  // second container of type 111; the count stays 1 in both cases.
  const Case cases[] = {
      {"tag from the package", "{" + info + "}", "p-tag", 1},
      {"own tag and parameters", "{" + info + R"(,"tag":"mine","imageInputParam":{"b":2}})", "mine", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TResultContainerList* out = nullptr;
    EXPECT_EQ(Process(12123, c.request, bson.data(), &out), 0);
    EXPECT_EQ(answer["TransactionInfo"]["TransactionID"], "aaaaaaaa-0000-0000-0000-000000000001");
    EXPECT_EQ(answer["TransactionInfo"]["Tag"], c.tag);
    EXPECT_EQ(manager_->tag(), c.tag);
    std::vector<uint32_t> types = reprocessedTypes;
    EXPECT_EQ(std::count(types.begin(), types.end(), 48u), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), 111u), c.imageInputContainers);
  }
  // Bad input, truncated package.
  EXPECT_EQ(Process(12123, R"({"packageInfo":{"sizeBytes":0}})", bson.data()), 2);
  EXPECT_EQ(Process(12123, "{" + info + "}"), 2);
  EXPECT_EQ(Process(12123, R"({"packageInfo":{"sizeBytes":)" + std::to_string(bson.size() - 3) + "}}", bson.data()),
            2);
}

// The package's image-input parameters apply as a host's container would:
// the images keep the orientation they have in the package, and a torch
// makes the frame a filter.
TEST_F(BackendTest, ReprocessPackageAppliesThePackagesImageInputParameters) {
  struct Case {
    const char* name;
    std::string parameters;
    std::pair<int, int> size;
    bool frameAsFilter;
  };
  const Case cases[] = {
      {"a quarter turn leaves the image as it is", R"({"rotation":90})", {40, 20}, false},
      {"three quarters likewise", R"({"rotation":270})", {40, 20}, false},
      {"a torch uses the frame as a filter", R"({"uvTorchPresent":true})", {40, 20}, true},
  };
  // Makes the fake add a 40 by 20 image when it unpacks the package, so there is something whose
  // orientation can be checked.
  packageImageWidth = 40;
  packageImageHeight = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json package = {
        {"srcContainers",
         {{{"result_type", 111}, {"buffer", json::binary(std::vector<uint8_t>(c.parameters.begin(), c.parameters.end()))}}}}};
    const std::vector<uint8_t> bson = json::to_bson(package);
    const std::string request = R"({"packageInfo":{"sizeBytes":)" + std::to_string(bson.size()) + "}}";
    TResultContainerList* out = nullptr;
    ASSERT_EQ(Process(12123, request, bson.data(), &out), 0) << answerText;
    EXPECT_EQ(reprocessedImageSize, c.size);
    // The request text the manager passed on with its last 12204 call, which shows how the
    // parameters were translated.
    const Json::Value forwarded = jsonFromStdString(texts[12204].back());
    // A member that is absent reads as false here, so the first two cases accept both a missing
    // flag and one set to false.
    EXPECT_EQ(forwarded["processParam"]["useFrameAsFilter"].asBool(), c.frameAsFilter);
  }
}

TEST_F(BackendTest, KeysAndDecryptionRoundTrip) {
  const char* curves[] = {"prime256v1", "secp384r1", "secp521r1",      "X25519",         "X448",
                          "secp256k1",  "brainpoolP256r1", "brainpoolP320r1", "brainpoolP384r1", "brainpoolP512r1"};
  for (const char* curve : curves) {
    SCOPED_TRACE(curve);
    ASSERT_EQ(Process(12124, std::string(R"({"schema":")") + curve + "\"}"), 0);
    const json pub = json::parse(answer["publicKey"].asString());
    const json priv = json::parse(answer["privateKey"].asString());
    EXPECT_EQ(pub["curveType"], curve);
    EXPECT_EQ(pub["keyType"], "publicKey");
    EXPECT_EQ(priv["keyType"], "privateKey");
    // Saved now because the next key request overwrites answer.
    const std::string ours = answer["privateKey"].asString();
    const std::string ourPublic = answer["publicKey"].asString();
    ASSERT_EQ(Process(12124, std::string(R"({"schema":")") + curve + "\"}"), 0);
    const std::string peerPrivate = answer["privateKey"].asString();
    const std::string peerPublic = answer["publicKey"].asString();
    // The peer encrypts for us; 12126 opens it.
    const auto material = EncryptionLib::ECDH::EncryptionKeys::CreateSharedSecret(
        EncryptionLib::EncryptionKey<1>::FromString(peerPrivate), EncryptionLib::EncryptionKey<0>::FromString(ourPublic));
    const std::string plain = std::string("secret for ") + curve;
    const std::string packed = EncryptionLib::CreateAesCbcEncryption(material).EncryptAndPackMessage(plain);
    // The request carries the other side's public key and our private key, the mirror image of the
    // halves used for encrypting, so both lead to the same key material.
    const json request = {{"dataInfo", {{"publicKey", peerPublic}, {"privateKey", ours}, {"sizeBytes", packed.size()}}}};
    TResultContainerList* out = nullptr;
    ASSERT_EQ(Process(12126, request.dump(), packed.data(), &out), 0);
    EXPECT_EQ(answer["sizeBytes"].asUInt64(), plain.size());
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->Count, 1u);
    // The unary plus hands the comparison a plain value instead of a reference to the structure's
    // field.
    EXPECT_EQ(+out->List[0].result_type, 64u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out->List[0].buffer), out->List[0].buf_length), plain);
    // Wrongly keyed: an error code, the buffer kept.
    const json wrong = {{"dataInfo", {{"publicKey", ourPublic}, {"privateKey", ours}, {"sizeBytes", packed.size()}}}};
    EXPECT_EQ(Process(12126, wrong.dump(), packed.data()), 2);
  }
  struct Bad {
    std::string request;
  };
  // No schema, an unknown curve name, and a schema that is not a string all give 2.
  for (const Bad& b : {Bad{"{}"}, Bad{R"({"schema":"P-999"})"}, Bad{R"({"schema":5})"}})
    EXPECT_EQ(Process(12124, b.request), 2) << b.request;
}

TEST(PackageForm, BsonOfTheWorkedExampleByteForByte) {
  // A fixed byte sequence ties down the library's output, the form in which packages are uploaded
  // and taken back for reprocessing.
  const std::vector<uint8_t> expected = {0x16, 0x00, 0x00, 0x00, 0x02, 'h', 'e', 'l', 'l', 'o', 0x00, 0x06, 0x00,
                                         0x00, 0x00, 'w',  'o',  'r',  'l', 'd', 0x00, 0x00};
  EXPECT_EQ(json::to_bson(json{{"hello", "world"}}), expected);
}

TEST_F(BackendTest, UploadsOpenWithOtherReaders) {
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Process(12121, R"({"dataName":"note","sizeBytes":3})", "xyz"), 0);
  uint8_t chip[5] = {1, 2, 3, 4, 5};
  TResultContainer raw{};
  raw.result_type = 48, raw.buffer = chip, raw.buf_length = 5;
  TResultContainerList list{1, &raw};
  ASSERT_EQ(Process(12121, R"({"dataName":"rawSrcContainers"})", &list), 0);
  // The second choice drops the custom data and the chip element, so the other readers see two
  // packages of different shape.
  for (const char* choice : {"{}", R"({"dataForPackage":{"customData":false,"rfidSession":false}})"}) {
    SCOPED_TRACE(choice);
    ASSERT_EQ(Process(12122, choice), 0);
    // python3-bson reads the payload.
    const std::string payload = TempFile("payload.bson", uploadedPayload);
    int status = 0;
    const std::string keys = Exec("/usr/bin/python3 -c \"import bson,sys; d=bson.decode(open(sys.argv[1],'rb').read());"
                                   " print(','.join(sorted(d)), d['TransactionInfo']['TransactionID'])\" '" +
                                       payload + "'",
                                   status);
    ASSERT_EQ(status, 0) << keys;
    // srcContainers is expected in both rounds: even without the 48, the fake's type 16 element is
    // still sent. Python sorts capitals before small letters, so TransactionInfo comes first.
    std::string expected = uploaded.contains("customData") ? "TransactionInfo,customData,metadata,srcContainers"
                                                           : "TransactionInfo,metadata,srcContainers";
    EXPECT_EQ(keys, expected + " " + kTransactionId + "\n");
    // libbson validates it as one document with valid UTF-8 keys and texts.
    bson_t document;
    // The document only refers to the payload and does not copy it, so uploadedPayload must not
    // change while document and member are in use.
    ASSERT_TRUE(bson_init_static(&document, reinterpret_cast<const uint8_t*>(uploadedPayload.data()),
                                 uploadedPayload.size()));
    size_t offset = 0;
    EXPECT_TRUE(bson_validate(&document, BSON_VALIDATE_UTF8, &offset)) << "at byte " << offset;
    bson_iter_t member;
    ASSERT_TRUE(bson_iter_init_find(&member, &document, "TransactionInfo"));
    EXPECT_TRUE(BSON_ITER_HOLDS_DOCUMENT(&member));
    // openssl enc opens the body with the key material: the payload follows
    // the message frame.
    std::string cipher;
    {
      const std::string packed = TempFile("body.b64", uploadedBody);
      // The -A option reads the base64 text as one line without breaks, which is how the upload
      // body is written.
      cipher = Exec("openssl base64 -d -A -in '" + packed + "'", status);
      ASSERT_EQ(status, 0);
    }
    const std::string in = TempFile("body.bin", cipher);
    // With -nopad openssl leaves the padding in its output, and the frame stands before the
    // payload; so the check below searches for the payload instead of demanding equality.
    const std::string plain = Exec("openssl enc -d -aes-256-cbc -nopad -K " + Hex(uploadKey) + " -iv " +
                                        Hex(uploadIv) + " -in '" + in + "'",
                                    status);
    ASSERT_EQ(status, 0);
    EXPECT_NE(plain.find(uploadedPayload), std::string::npos);
  }
}

TEST_F(BackendTest, CreatedKeyPairsDeriveWhatOpensslDerives) {
  for (const char* curve : {"prime256v1", "secp384r1", "secp521r1", "X25519", "X448", "secp256k1", "brainpoolP256r1",
                            "brainpoolP320r1", "brainpoolP384r1", "brainpoolP512r1"}) {
    SCOPED_TRACE(curve);
    // First index the pair, second the half: 0 is the private key and 1 the public key. Pair 0
    // acts as ourselves and pair 1 as the peer.
    std::string keys[2][2];
    for (auto& pair : keys) {
      ASSERT_EQ(Process(12124, std::string(R"({"schema":")") + curve + "\"}"), 0);
      pair[0] = answer["privateKey"].asString();
      pair[1] = answer["publicKey"].asString();
    }
    const auto own = EncryptionLib::EncryptionKey<1>::FromString(keys[0][0]);
    const auto ownPublic = EncryptionLib::EncryptionKey<0>::FromString(keys[0][1]);
    const auto peer = EncryptionLib::EncryptionKey<0>::FromString(keys[1][1]);
    const auto& ops = EncryptionLib::GetKeyGenerator(own.Curve);
    // The private key in PEM needs its public half: both halves go in.
    EncryptionLib::EvpKey ownHandle = ops.PrivateKeyToEvpKey(own);
    ASSERT_TRUE(ownHandle);
    // For X25519 and X448 the handle is written as it came from the private key; the other curves
    // get the encoded public point added.
    if (own.Curve != EncryptionLib::CurveType::X25519 && own.Curve != EncryptionLib::CurveType::X448) {
      const EncryptionLib::EvpKey withPublic = ops.PublicKeyToEvpKey(ownPublic);
      ASSERT_TRUE(withPublic);
      ASSERT_EQ(EVP_PKEY_set1_encoded_public_key(ownHandle.get(), ownPublic.Buffer.data(), ownPublic.Buffer.size()),
                1);
    }
    const EncryptionLib::EvpKey peerHandle = ops.PublicKeyToEvpKey(peer);
    ASSERT_TRUE(peerHandle);
    const std::string ownPem = ::testing::TempDir() + "/" + std::to_string(::getpid()) + "-backend-own.pem", peerPem = ::testing::TempDir() + "/" + std::to_string(::getpid()) + "-backend-peer.pem";
    // Registered before anything is written, so the key files are also removed when an assertion
    // ends the test early.
    tavrin_test::RemoveAtExit(ownPem);
    tavrin_test::RemoveAtExit(peerPem);
    // The loop borrows the raw key pointers; ownHandle and peerHandle stay the owners.
    for (const auto& [path, key, isPrivate] :
         {std::tuple{ownPem, ownHandle.get(), true}, std::tuple{peerPem, peerHandle.get(), false}}) {
      BIO* bio = BIO_new_file(path.c_str(), "w");
      ASSERT_NE(bio, nullptr);
      // The private key is written without a cipher, so the command below can read it without
      // asking for a passphrase.
      const int ok = isPrivate ? PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr)
                               : PEM_write_bio_PUBKEY(bio, key);
      // Freed before the result is checked: this closes the file for the openssl command, and a
      // failed write leaks nothing.
      BIO_free(bio);
      ASSERT_EQ(ok, 1);
    }
    int status = 0;
    const std::string z = Exec("openssl pkeyutl -derive -inkey '" + ownPem + "' -peerkey '" + peerPem + "'", status);
    ASSERT_EQ(status, 0);
    // Has to equal the raw secret that openssl prints, with no further key derivation applied to
    // it.
    const auto secret = EncryptionLib::ECDH::EncryptionKeys::CreateSharedSecretMDL(own, peer);
    // Compared as hexadecimal so that a mismatch prints readable text instead of binary data.
    EXPECT_EQ(Hex(std::vector<uint8_t>(secret.begin(), secret.end())), Hex(std::vector<uint8_t>(z.begin(), z.end())));
  }
}

}  // namespace
