// XML node and document wrappers of the chip reader over tinyxml2.
#include "RFIDSDKLib/tavrin_xml_node2.h"

#include <cctype>
#include <cstdio>
#include <exception>

#include "RFIDSDKLib/rfid_utils.h"
#include "common/files/SlashPath.h"

namespace {

std::string Utf8(const std::u16string& text) { return RFIDUtils::ToUtf8String(text); }

std::string Utf8OrEmpty(const char16_t* text) { return text ? RFIDUtils::ToUtf8String(text) : std::string(); }

// The text of the first child that is not a comment, when it is a text node.
const char* FirstTextAfterComments(const tinyxml2::XMLElement* element) {
  if (element == nullptr) return nullptr;
  const tinyxml2::XMLNode* child = element->FirstChild();
  while (child != nullptr && child->ToComment() != nullptr) child = child->NextSibling();
  if (child == nullptr || child->ToText() == nullptr) return nullptr;
  return child->Value();
}

// The file-system text of a wide path; empty when it cannot be converted.
std::string FileSystemPath(const std::u16string& path) {
  try {
    return SlashPath(path).ToString();
  } catch (const std::exception&) {
    return std::string();
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TTavrinXMLNode2

TTavrinXMLNode2& TTavrinXMLNode2::operator=(const TTavrinXMLNode2& other) {
  if (this == &other) return *this;
  if (Owns && Element != nullptr && Element->GetDocument() != nullptr) Element->GetDocument()->DeleteNode(Element);
  Owns = false;
  Element = other.Element;
  return *this;
}

TTavrinXMLNode2::~TTavrinXMLNode2() {
  if (Owns && Element != nullptr && Element->GetDocument() != nullptr) Element->GetDocument()->DeleteNode(Element);
}

std::u16string TTavrinXMLNode2::GetText(const std::u16string& def) const {
  const char* text = FirstTextAfterComments(Element);
  return text ? RFIDUtils::ToWStringC(text) : def;
}

std::string TTavrinXMLNode2::GetTextA(const std::string& def) const {
  const char* text = FirstTextAfterComments(Element);
  return text ? std::string(text) : def;
}

bool TTavrinXMLNode2::GetTextBool(bool def) const {
  if (Element == nullptr) return def;
  bool value = def;
  if (Element->QueryBoolText(&value) != tinyxml2::XML_SUCCESS) return def;
  return value;
}

void TTavrinXMLNode2::SetText(int32_t value) {
  if (Element != nullptr) Element->SetText(static_cast<int>(value));
}

int32_t TTavrinXMLNode2::ChildCount() const {
  if (Element == nullptr) return 0;
  int32_t count = 0;
  for (const tinyxml2::XMLElement* e = Element->FirstChildElement(); e; e = e->NextSiblingElement()) ++count;
  return count;
}

TTavrinXMLNode2 TTavrinXMLNode2::Child(int32_t index) const {
  if (Element == nullptr || index < 0) return TTavrinXMLNode2();
  int32_t i = 0;
  for (tinyxml2::XMLElement* e = Element->FirstChildElement(); e; e = e->NextSiblingElement(), ++i)
    if (i == index) return TTavrinXMLNode2(e);
  return TTavrinXMLNode2();
}

TTavrinXMLNode2 TTavrinXMLNode2::FindChild(const std::u16string& name) const {
  if (Element == nullptr) return TTavrinXMLNode2();
  return TTavrinXMLNode2(Element->FirstChildElement(Utf8(name).c_str()));
}

TTavrinXMLNode2 TTavrinXMLNode2::AddChild(const char* name, bool alwaysNew) {
  if (Element == nullptr || name == nullptr) return TTavrinXMLNode2();
  if (!alwaysNew) {
    tinyxml2::XMLElement* found = Element->FirstChildElement(name);
    if (found != nullptr) return TTavrinXMLNode2(found);
  }
  return TTavrinXMLNode2(Element->InsertNewChildElement(name));
}

TTavrinXMLNode2 TTavrinXMLNode2::AddChild(const std::u16string& name, bool alwaysNew) {
  return AddChild(Utf8(name).c_str(), alwaysNew);
}

uint32_t TTavrinXMLNode2::GetAttributeUInt(const std::u16string& name, uint32_t def) const {
  if (Element == nullptr) return def;
  const char* text = Element->Attribute(Utf8(name).c_str());
  if (text == nullptr) return def;
  while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) ++text;
  unsigned int value = 0;
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (std::sscanf(text, hex ? "%x" : "%u", &value) != 1) return def;
  return value;
}

bool TTavrinXMLNode2::GetAttributeBool(const std::u16string& name) const {
  if (Element == nullptr) return false;
  bool value = false;
  if (Element->QueryBoolAttribute(Utf8(name).c_str(), &value) != tinyxml2::XML_SUCCESS) return false;
  return value;
}

std::u16string TTavrinXMLNode2::GetTypeAttribute(const std::u16string& def) const {
  if (Element == nullptr) return def;
  const char* text = Element->Attribute("Type");
  return text ? RFIDUtils::ToWStringC(text) : def;
}

void TTavrinXMLNode2::SetAttribute(const std::u16string& name, const char16_t* text) {
  if (Element != nullptr) Element->SetAttribute(Utf8(name).c_str(), Utf8OrEmpty(text).c_str());
}

void TTavrinXMLNode2::SetAttribute(const std::u16string& name, const char* text) {
  if (Element != nullptr) Element->SetAttribute(Utf8(name).c_str(), text ? text : "");
}

void TTavrinXMLNode2::SetAttribute(const char* name, const char16_t* text) {
  if (Element != nullptr && name != nullptr) Element->SetAttribute(name, Utf8OrEmpty(text).c_str());
}

void TTavrinXMLNode2::SetAttribute(const std::u16string& name, int32_t value) {
  if (Element != nullptr) Element->SetAttribute(Utf8(name).c_str(), static_cast<int>(value));
}

void TTavrinXMLNode2::SetAttribute(const char* name, int32_t value) {
  if (Element != nullptr && name != nullptr) Element->SetAttribute(name, static_cast<int>(value));
}

std::u16string TTavrinXMLNode2::GetChildText(const char* name, const std::u16string& def) {
  TTavrinXMLNode2 child = AddChild(name);
  return child.IsEmpty() ? def : child.GetText(def);
}

std::string TTavrinXMLNode2::GetChildText(const char* name, const std::string& def) {
  TTavrinXMLNode2 child = AddChild(name);
  return child.IsEmpty() ? def : child.GetTextA(def);
}

int32_t TTavrinXMLNode2::GetChildInt(const char* name, int32_t def) {
  TTavrinXMLNode2 child = AddChild(name);
  if (child.IsEmpty()) return def;
  int value = def;
  if (child.Element->QueryIntText(&value) != tinyxml2::XML_SUCCESS) return def;
  return value;
}

bool TTavrinXMLNode2::GetChildBool(const std::u16string& name, bool def) {
  TTavrinXMLNode2 child = AddChild(name);
  return child.IsEmpty() ? def : child.GetTextBool(def);
}

void TTavrinXMLNode2::SetChildText(const char* name, const char* text) {
  TTavrinXMLNode2 child = AddChild(name);
  if (!child.IsEmpty()) child.Element->SetText(text ? text : "");
}

void TTavrinXMLNode2::SetChildText(const char* name, const char16_t* text) {
  SetChildText(name, Utf8OrEmpty(text).c_str());
}

void TTavrinXMLNode2::SetChildText(const std::u16string& name, const char* text) {
  SetChildText(Utf8(name).c_str(), text);
}

void TTavrinXMLNode2::SetChildText(const std::u16string& name, const char16_t* text) {
  SetChildText(Utf8(name).c_str(), Utf8OrEmpty(text).c_str());
}

void TTavrinXMLNode2::SetChildInt(const char* name, int32_t value) {
  TTavrinXMLNode2 child = AddChild(name);
  if (!child.IsEmpty()) child.Element->SetText(static_cast<int>(value));
}

void TTavrinXMLNode2::SetChildInt(const std::u16string& name, int32_t value) { SetChildInt(Utf8(name).c_str(), value); }

void TTavrinXMLNode2::SetChildBool(const std::u16string& name, bool value) {
  SetChildText(Utf8(name).c_str(), value ? "true" : "false");
}

void TTavrinXMLNode2::AddCData(const char* text) {
  if (Element == nullptr || text == nullptr) return;
  tinyxml2::XMLText* node = Element->GetDocument()->NewText(text);
  node->SetCData(true);
  Element->InsertEndChild(node);
}

// ---------------------------------------------------------------------------
// TTavrinXMLDocument2

TTavrinXMLDocument2::TTavrinXMLDocument2(const std::u16string& fileName, const std::u16string& rootName)
    : FileName(fileName), RootName(rootName) {
  Document.InsertFirstChild(Document.NewElement(Utf8(rootName).c_str()));
  Root.Element = Document.FirstChildElement();
}

TTavrinXMLDocument2::~TTavrinXMLDocument2() = default;

// A load has already freed every node of the old tree, the root's element
// among them: the wrapper is re-pointed, never asked to delete.
void TTavrinXMLDocument2::PointRootAtFirstElement() { Root.Element = Document.FirstChildElement(); }

bool TTavrinXMLDocument2::SaveToFile(const std::u16string& path, bool indented) {
  const std::u16string target = path.empty() ? FileName : path;
  const std::u16string folder = RFIDUtils::ExtractFilePath(target);
  if (folder.empty() || !RFIDUtils::ForceDirectories(folder)) return false;
  const std::string fsPath = FileSystemPath(target);
  if (fsPath.empty()) return false;
  std::FILE* file = std::fopen(fsPath.c_str(), "w");
  if (file == nullptr) return false;
  const bool ok = Document.SaveFile(file, !indented) == tinyxml2::XML_SUCCESS;
  const bool closed = std::fclose(file) == 0;
  FileName = target;
  return ok && closed;
}

bool TTavrinXMLDocument2::LoadFromFile(const std::u16string& path) {
  const std::string fsPath = FileSystemPath(path);
  std::FILE* file = fsPath.empty() ? nullptr : std::fopen(fsPath.c_str(), "rb");
  if (file == nullptr) {
    Error = true;
    return false;
  }
  const tinyxml2::XMLError result = Document.LoadFile(file);
  std::fclose(file);
  FileName = path;
  PointRootAtFirstElement();
  Error = result != tinyxml2::XML_SUCCESS;
  return !Error;
}

bool TTavrinXMLDocument2::SaveToString(std::string& out, bool indented) {
  tinyxml2::XMLPrinter printer(nullptr, !indented);
  Document.Print(&printer);
  out.assign(printer.CStr(), printer.CStrSize() > 0 ? static_cast<size_t>(printer.CStrSize() - 1) : 0);
  return true;
}

bool TTavrinXMLDocument2::SaveToWString(std::u16string& out, bool indented) {
  std::string text;
  SaveToString(text, indented);
  out = RFIDUtils::ToWString(text);
  return true;
}

bool TTavrinXMLDocument2::LoadFromString(const char* text) {
  const tinyxml2::XMLError result = Document.Parse(text ? text : "");
  PointRootAtFirstElement();
  return result == tinyxml2::XML_SUCCESS;
}

bool TTavrinXMLDocument2::LoadFromWString(const std::u16string& text) { return LoadFromString(Utf8(text).c_str()); }
