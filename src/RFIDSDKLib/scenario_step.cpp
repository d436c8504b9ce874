// Scenario-step exchange with the host.
#include "RFIDSDKLib/scenario_step.h"

#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_session.h"
#include "RFIDSDKLib/rfid_utils.h"

std::string RFIDScenario_Redacted(const std::string& text, const std::vector<std::string>& secretElements) {
  if (secretElements.empty()) return text;
  TTavrinXMLDocument2 doc(u"", u"SDK_Scenario_Step");
  if (!doc.LoadFromString(text.c_str())) return std::string();
  // Every element of those names, at any depth.
  std::vector<tinyxml2::XMLElement*> stack;
  if (doc.Document.FirstChildElement() != nullptr) stack.push_back(doc.Document.FirstChildElement());
  while (!stack.empty()) {
    tinyxml2::XMLElement* e = stack.back();
    stack.pop_back();
    for (const std::string& name : secretElements)
      if (name == e->Name()) e->DeleteChildren();
    for (tinyxml2::XMLElement* c = e->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
      stack.push_back(c);
  }
  std::string out;
  doc.SaveToString(out, false);
  return out;
}

bool RFIDScenario_Exchange(TRFIDThread* session, TTavrinXMLDocument2& step, std::string& answer,
                           const std::vector<std::string>& secretElements) {
  std::string request;
  step.SaveToString(request, false);
  RFIDLog_Printf(0, nullptr, 0, "\n   XML Scenario Step (REQUEST):%s", RFIDScenario_Redacted(request, secretElements).c_str());
  const char* text = request.c_str();
  if (session != nullptr) session->SendUserNotification(RFIDNotification_ScenarioStep, reinterpret_cast<uint64_t>(&text));
  if (text == nullptr) return false;
  answer = text;
  RFIDLog_Printf(0, nullptr, 0, "\n   XML Scenario Step (RESPONSE):%s", RFIDScenario_Redacted(answer, secretElements).c_str());
  return true;
}

std::string RFIDScenario_Base64(const uint8_t* bytes, size_t length) {
  return bytes != nullptr && length > 0 ? RFIDUtils::Base64Encode(bytes, length) : std::string();
}

std::vector<uint8_t> RFIDScenario_FromBase64(const std::string& text) {
  uint32_t size = 0;
  if (text.empty() || !RFIDUtils::Base64DecodeStd(text, nullptr, &size) || size == 0) return {};
  std::vector<uint8_t> out(size);
  if (!RFIDUtils::Base64DecodeStd(text, out.data(), &size)) return {};
  out.resize(size);
  return out;
}
