#include "procmgr/manager/ChipKeys.h"

#include <openssl/rand.h>

#include <optional>

#include <json/value.h>
#include <tinyxml2.h>

#include "EncryptionLib/Encryption/KeyAgreement.h"
#include "EncryptionLib/Encryption/SecretEncoder.h"
#include "common/log/function_scope.h"
#include "common/threads/RequestScope.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/manager/ProcMgr.h"
#include "results/codecs/base64.h"

namespace procmgr {

std::string generateCAKeys(const std::string& request, common::modularity::ModuleOrchestrator* orchestrator) {
  TAVRIN_FUNCTION_SCOPE_NAMED("generateCAKeys");
  Base64Decoder decoder(request);
  const std::string decoded = decoder.Result();
  if (decoded.empty()) {
    fs_.log("failure: CAKeysRequest is empty");
    return std::string();
  }
  auto& o = orchestrator != nullptr ? *orchestrator : common::modularity::ModuleOrchestrator::Instance();
  char* text = nullptr;
  // The chip module's request is a member of the manager's request: from a
  // host's request, it is that request's data, handed on with no word.
  const int result = servingRequestData() ? o.Call(12524, nullptr, decoded.c_str(), nullptr, &text)
                                          : o.CallWithOwnData(12524, nullptr, decoded.c_str(), nullptr, &text);
  if (result == 1 && text != nullptr) return text;
  fs_.log("failure: ePC_RFID_ProcessRequest failed with code {}", result);
  return std::string();
}

int32_t ProcMgr::processCAKeysRequest(const std::string& xml, Json::Value& answer) const {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgr::processCAKeysRequest");
  answer = Json::Value(Json::objectValue);
  tinyxml2::XMLDocument document;
  if (xml.empty() || document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) {
    fs_.log("Could not parse xml request");
    return 2;
  }
  const tinyxml2::XMLElement* step = document.FirstChildElement("SDK_Scenario_Step");
  if (step == nullptr) {
    fs_.log("SDK_Scenario_Step node is missing in the xml");
    return 2;
  }
  const tinyxml2::XMLElement* publicKey = step->FirstChildElement("CA_PublicKey");
  const tinyxml2::XMLElement* privateKey = step->FirstChildElement("CA_PrivateKey");
  if (publicKey == nullptr || privateKey == nullptr) {
    fs_.log("CA_PublicKey and/or CA_PrivateKey node is missing in the xml");
    return 2;
  }
  const char* publicText = publicKey->GetText();
  const char* privateText = privateKey->GetText();
  if (publicText == nullptr || privateText == nullptr || *publicText == '\0' || *privateText == '\0') {
    fs_.log("CA_PublicKey and/or CA_PrivateKey is empty");
    return 2;
  }
  answer["CA_Keys"]["CA_PublicKey"] = publicText;
  answer["CA_Keys"]["CA_PrivateKey"] = privateText;
  return 0;
}

std::string generateAAChallenge() {
  TAVRIN_FUNCTION_SCOPE_NAMED("generateAAChallenge");
  // The letters come from the system's random source, not from a seeded
  // generator: a challenge must not be predictable.
  unsigned char bytes[8];
  std::string letters;
  while (letters.size() < 8) {
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) return std::string();
    for (unsigned char b : bytes) {
      // 234 = 9 x 26: values from 234 up are dropped so that every letter
      // is equally likely.
      if (b < 234 && letters.size() < 8) letters.push_back(static_cast<char>('a' + b % 26));
    }
  }
  Base64Encoder encoder(letters);
  return encoder.Result();
}

int32_t ProcMgr::processAAChallengeRequest(const std::string& challenge, Json::Value& answer) const {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgr::processAAChallengeRequest");
  answer = Json::Value(Json::objectValue);
  if (challenge.empty()) {
    fs_.log("failure: challenge is empty");
    return 2;
  }
  answer["AA_Challenge"] = challenge;
  return 0;
}

std::string encryptForPeer(const std::string& answer, const std::string& peerPublicKey,
                           const std::string& ownPrivateKey) {
  const auto peer = EncryptionLib::EncryptionKey<0>::FromString(peerPublicKey);
  const auto own = EncryptionLib::EncryptionKey<1>::FromString(ownPrivateKey);
  const EncryptionLib::KeyMaterial material = EncryptionLib::ECDH::EncryptionKeys::CreateSharedSecret(own, peer);
  return EncryptionLib::CreateAesCbcEncryption(material).EncryptAndPackMessage(answer);
}

}  // namespace procmgr
