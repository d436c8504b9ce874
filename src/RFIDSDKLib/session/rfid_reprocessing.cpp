// Service-assisted scenario steps and the online reprocessing request.
#include "RFIDSDKLib/session/rfid_reprocessing.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <tinyxml2.h>

#include <cstring>
#include <exception>
#include <vector>

#include "EncryptionLib/Encryption/KeyAgreement.h"
#include "EncryptionLib/Encryption/SecretEncoder.h"
#include "RFIDSDKLib/pki/tcc_soap_proxy.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/session/rfid_chip_state.h"
#include "RFIDSDKLib/session/rfid_trace.h"
#include "common/log/logger.h"
#include "RFIDSDKLib/session/rfid_module_calls.h"
#include "datatransfer/internet/HttpRequests.h"

namespace {

constexpr int32_t kReprocessingSwitches = 12117;
constexpr int32_t kReprocessingResults = 12120;

void Warn(const std::string& text) { common::log::get_logger()->log("Pellamy", common::log::level::Warning, "{}", text); }

// The JSON answer text of a processing-manager command without input.
nlohmann::json ModuleJson(int32_t command) {
  const std::optional<std::string> text = RFIDModule_Text(command);
  if (!text) return nlohmann::json();
  nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
  return json.is_discarded() ? nlohmann::json() : json;
}

bool Flag(const nlohmann::json& json, const char* name) {
  if (!json.is_object()) return false;
  auto it = json.find(name);
  return it != json.end() && it->is_boolean() && it->get<bool>();
}

std::string JsonText(const nlohmann::json& json, std::initializer_list<const char*> path) {
  const nlohmann::json* v = &json;
  for (const char* key : path) {
    if (!v->is_object()) return {};
    auto it = v->find(key);
    if (it == v->end()) return {};
    v = &*it;
  }
  return v->is_string() ? v->get<std::string>() : std::string();
}

// The element's attributes and children go; the text comes in as CDATA.
void ReplaceWithCData(tinyxml2::XMLElement* element, const std::string& text) {
  if (element == nullptr) return;
  element->DeleteChildren();
  while (const tinyxml2::XMLAttribute* a = element->FirstAttribute()) element->DeleteAttribute(a->Name());
  tinyxml2::XMLText* cdata = element->GetDocument()->NewText(text.c_str());
  cdata->SetCData(true);
  element->InsertEndChild(cdata);
}

std::string Compact(const tinyxml2::XMLDocument& document) {
  tinyxml2::XMLPrinter printer(nullptr, true);
  document.Print(&printer);
  return printer.CStr();
}

void ClearAnswer() {
  std::string& answer = ScenarioResponseText();
  if (!answer.empty()) OPENSSL_cleanse(answer.data(), answer.size());
  answer.clear();
}

// The slot points at the answer text, which becomes `text`.
void Answer(const char** slot, std::string text) {
  ClearAnswer();
  ScenarioResponseText() = std::move(text);
  *slot = ScenarioResponseText().c_str();
}

void Refuse(const char** slot, const char* message) {
  RFIDLog_Message(message);
  *slot = nullptr;
}

struct Wiped {
  std::string text;
  ~Wiped() {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  }
};

}  // namespace

bool RFIDTcc_UsableForTA() {
  const TCCSoapProxy* tcc = RFIDChip().tcc.get();
  return tcc != nullptr && tcc->soap != nullptr && tcc->InitialisedForTA();
}

bool ProcessScenarioStep(const char** slot) {
  RFIDLog_Message("ProcessScenarioStep: start");
  if (slot == nullptr || *slot == nullptr || **slot == '\0') {
    RFIDLog_Message("ProcessScenarioStep: parameter is empty; abort");
    return false;
  }
  const std::string request = *slot;
  tinyxml2::XMLDocument document;
  document.Parse(request.c_str(), request.size());
  tinyxml2::XMLElement* root = document.Error() ? nullptr : document.RootElement();
  tinyxml2::XMLElement* step = root != nullptr ? root->FirstChildElement("SDK_Request") : nullptr;
  if (step == nullptr) {
    RFIDLog_Message("ProcessScenarioStep: no step node in xml; abort");
    return false;
  }
  const std::string type = step->Attribute("Type") != nullptr ? step->Attribute("Type") : "";

  ClearAnswer();
  const nlohmann::json switches = ModuleJson(kReprocessingSwitches);
  const bool reprocRequest = Flag(switches, "rfidReprocRequest");
  const bool reprocCheck = Flag(switches, "rfidReprocCheck");
  Wiped storedPublic, storedPrivate;
  std::string storedChallenge;
  if (reprocCheck && (type == "CA_KeyAgreementKeys_Check" || type == "AA_Challenge_Check")) {
    const nlohmann::json stored = ModuleJson(kReprocessingResults);
    storedPublic.text = JsonText(stored, {"CA_Keys", "CA_PublicKey"});
    storedPrivate.text = JsonText(stored, {"CA_Keys", "CA_PrivateKey"});
    storedChallenge = JsonText(stored, {"AA_Challenge"});
  }
  const bool haveParams = RFIDReprocessingParams_Get() != nullptr;

  if (type == "TA_Resources" || type == "TA_Signature") {
    const bool usable = RFIDTcc_UsableForTA();
    RFIDLog_Message(std::string("using TCC Service for TA: ") + (usable ? "true" : "false"));
    if (!usable) return false;
    int32_t rc = static_cast<int32_t>(RFID_Error_NotAvailable);
    TCCSoapProxy* tcc = RFIDChip().tcc.get();
    if (type == "TA_Resources") {
      const tinyxml2::XMLElement* car = step->FirstChildElement("CAR");
      if (car != nullptr) {
        const std::string text = car->GetText() != nullptr ? car->GetText() : "";
        rc = tcc->getCertificateChain(std::vector<uint8_t>(text.begin(), text.end()));
      }
    } else {
      rc = tcc->getTASignature(request);
    }
    if (rc != 1) return false;
    *slot = ScenarioResponseText().c_str();
    return true;
  }

  if (type == "CA_KeyAgreementKeys") {
    RFIDLog_Message("ProcessScenarioStep: type of the request is CA_KeyAgreementKeys");
    if (!haveParams || !reprocRequest) {
      RFIDLog_Message("ProcessScenarioStep: not verifying RFID; abort");
      return false;
    }
    Wiped serviceAnswer, filled;
    const uint32_t rc = sendReprocServiceRequest(request, "GenerateCAKeys", "CAKeysRequest", serviceAnswer.text);
    filled.text = fillInCAResponse(request, serviceAnswer.text);
    if (rc == 1 && !filled.text.empty()) {
      RFIDLog_Message("ProcessScenarioStep: got a response");
      Answer(slot, filled.text);
    } else {
      Refuse(slot, "ProcessScenarioStep: error or no response from service; setting step to null");
    }
    return true;
  }

  if (type == "CA_KeyAgreementKeys_Check") {
    RFIDLog_Message("ProcessScenarioStep: type of the request is CA_KeyAgreementKeys_Check");
    if (!reprocCheck) {
      RFIDLog_Message("ProcessScenarioStep: rfidReprocCheck is set to false; abort");
      return false;
    }
    if (storedPublic.text.empty() || storedPrivate.text.empty()) {
      Refuse(slot, "ProcessScenarioStep: no response from service; setting step to null");
      return true;
    }
    RFIDLog_Message("ProcessScenarioStep: got a response");
    ReplaceWithCData(root->FirstChildElement("CA_PublicKey"), storedPublic.text);
    ReplaceWithCData(root->FirstChildElement("CA_PrivateKey"), storedPrivate.text);
    Answer(slot, Compact(document));
    return true;
  }

  if (type == "AA_Challenge") {
    RFIDLog_Message("ProcessScenarioStep: type of the request is AA_Challenge");
    if (!haveParams || !reprocRequest) {
      RFIDLog_Message("ProcessScenarioStep: not verifying RFID; abort");
      return false;
    }
    std::string serviceAnswer;
    const uint32_t rc = sendReprocServiceRequest("", "GenerateAAChallenge", "AAChallengeRequest", serviceAnswer);
    const nlohmann::json json = nlohmann::json::parse(serviceAnswer, nullptr, false);
    const std::string challenge = json.is_discarded() ? std::string() : JsonText(json, {"AA_Challenge"});
    if (rc == 1 && !challenge.empty()) {
      RFIDLog_Message("ProcessScenarioStep: got a response");
      ReplaceWithCData(root->FirstChildElement("Challenge"), challenge);
      Answer(slot, Compact(document));
    } else {
      Refuse(slot, "ProcessScenarioStep: error or no response from service; setting step to null");
    }
    return true;
  }

  if (type == "AA_Challenge_Check") {
    RFIDLog_Message("ProcessScenarioStep: type of the request is AA_Challenge_Check");
    if (!reprocCheck) {
      RFIDLog_Message("ProcessScenarioStep: rfidReprocCheck is set to false; abort");
      return false;
    }
    if (storedChallenge.empty()) {
      Refuse(slot, "ProcessScenarioStep: no response from service; setting step to null");
      return true;
    }
    RFIDLog_Message("ProcessScenarioStep: got a response");
    ReplaceWithCData(root->FirstChildElement("Challenge"), storedChallenge);
    Answer(slot, Compact(document));
    return true;
  }

  // Access keys, key management, option selection, PA resources, RI status
  // and unknown steps: the application answers.
  return false;
}

uint32_t sendReprocServiceRequest(const std::string& request, const std::string& scenario,
                                  const std::string& requestKey, std::string& answer) {
  RFIDLog_Message("sendReprocServiceRequest: start");
  answer.clear();
  const RFIDReprocessingParams* params = RFIDReprocessingParams_Get();
  if (params == nullptr) {
    RFIDLog_Message("sendReprocServiceRequest: reprocessing parameters are not set");
    return RFID_Error_NotAvailable;
  }
  if (scenario.empty()) {
    RFIDLog_Message("sendReprocServiceRequest: scenario name is missing");
    return RFID_Error_InvalidParameter;
  }
  nlohmann::ordered_json body;
  body["processParam"]["scenario"] = scenario;
  body["processParam"][requestKey] =
      EncryptionLib::Pack(std::vector<uint8_t>(request.begin(), request.end()), EncryptionLib::DataTransferFormat::Base64);
  body["processParam"]["reprocTransID"] = params->transID;
  Wiped printed;
  printed.text = body.dump();
  try {
    RFIDLog_Message("sendReprocServiceRequest: encrypting the request body");
    const auto serverKey = EncryptionLib::EncryptionKey<0>::FromString(params->serverPublicKey);
    const auto clientKey = EncryptionLib::EncryptionKey<1>::FromString(params->clientPrivateKey);
    const EncryptionLib::SecretEncoder encoder =
        EncryptionLib::CreateSecretEncoder(EncryptionLib::ECDH::EncryptionKeys::CreateSharedSecret(clientKey, serverKey));
    std::string packed = encoder.EncryptAndPackMessage(printed.text);

    const std::string url = params->serviceURL + "/api/v2/transaction/" + params->transID + "/process?encrypted=true";
    nlohmann::ordered_json transport;
    transport["url"] = url;
    transport["method"] = "POST";
    transport["ssl_verifypeer"] = true;
    transport["timeout"] = params->timeoutConnection;
    nlohmann::json headers = nlohmann::json::array(
        {"Content-Type: application/octet-stream", "X-CLIENT-KEY: " + params->clientPublicKey});
    for (const std::string& line : params->httpHeaders) headers.push_back(line);
    transport["http_headers"] = std::move(headers);
    RFIDLog_Message("sending a request to perform " + scenario + " on " + url + "...");

    std::optional<std::string> reply;
    const int32_t code = RFIDModule_SendBytes(kDataTransferHttpRequest, packed, transport.dump(), reply);
    if (code != 0 || !reply || reply->empty()) {
      RFIDLog_Message("sendReprocServiceRequest: incorrect server response; error code: " + std::to_string(code));
      return RFID_Error_Failed;
    }
    RFIDLog_Message("sendReprocServiceRequest: decrypting response from the server");
    answer = encoder.UnpackAndDecryptMessage(*reply);
    RFIDLog_Message("sendReprocServiceRequest: finish");
    return 1;
  } catch (const std::exception& e) {
    RFIDLog_Message(std::string("An exception was thrown: ") + e.what());
  } catch (...) {
    RFIDLog_Message("An unknown exception was thrown");
  }
  answer.clear();
  return RFID_Error_Failed;
}

std::string fillInCAResponse(const std::string& request, const std::string& serviceAnswer) {
  RFIDLog_Message("fillInCAResponse: start");
  const nlohmann::json json = nlohmann::json::parse(serviceAnswer, nullptr, false);
  if (json.is_discarded()) {
    RFIDLog_Message("could not parse response json");
    return {};
  }
  Wiped publicKey, privateKey;
  publicKey.text = JsonText(json, {"CA_Keys", "CA_PublicKey"});
  privateKey.text = JsonText(json, {"CA_Keys", "CA_PrivateKey"});
  if (publicKey.text.empty() || privateKey.text.empty()) {
    Warn("keys are not present in the response");
    return {};
  }
  tinyxml2::XMLDocument document;
  document.Parse(request.c_str(), request.size());
  tinyxml2::XMLElement* root = document.Error() ? nullptr : document.RootElement();
  if (root == nullptr) return {};
  ReplaceWithCData(root->FirstChildElement("CA_PublicKey"), publicKey.text);
  ReplaceWithCData(root->FirstChildElement("CA_PrivateKey"), privateKey.text);
  root->InsertNewChildElement("CA_Register");
  std::string text = Compact(document);
  RFIDLog_Message("fillInCAResponse: finish");
  return text;
}
