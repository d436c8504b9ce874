// XML of the chip reader: a handle on one tinyxml2 element and a document
// with a root element and a file name. Session results, scenario-step
// exchanges with the host and reports are written through them.
//
// Wide texts are UTF-16 (converted with RFIDUtils::ToUtf8String and
// RFIDUtils::ToWString); 8-bit texts are UTF-8. An empty handle (no element)
// does nothing and its getters give their defaults.
#pragma once

#include <cstdint>
#include <string>

#include <tinyxml2.h>

class TTavrinXMLNode2 {
 public:
  TTavrinXMLNode2() = default;
  explicit TTavrinXMLNode2(tinyxml2::XMLElement* element, bool owns = false) : Owns(owns), Element(element) {}
  // Copies are never owning.
  TTavrinXMLNode2(const TTavrinXMLNode2& other) : Owns(false), Element(other.Element) {}
  TTavrinXMLNode2& operator=(const TTavrinXMLNode2& other);
  // Deletes the element from its document only when the handle owns it.
  virtual ~TTavrinXMLNode2();

  bool IsEmpty() const { return Element == nullptr; }

  // --- Own text ---
  // The text of the first child that is not a comment, when that child is a
  // text node; the default otherwise.
  std::u16string GetText(const std::u16string& def = std::u16string()) const;
  std::string GetTextA(const std::string& def = std::string()) const;
  // The first child's text read as a boolean, else the default.
  bool GetTextBool(bool def) const;
  void SetText(int32_t value);

  // --- Children ---
  int32_t ChildCount() const;
  TTavrinXMLNode2 Child(int32_t index) const;
  TTavrinXMLNode2 FindChild(const std::u16string& name) const;
  // The first child element with the name; a new one is appended when there
  // is none or when `alwaysNew` is set.
  TTavrinXMLNode2 AddChild(const char* name, bool alwaysNew = false);
  TTavrinXMLNode2 AddChild(const std::u16string& name, bool alwaysNew = false);

  // --- Attributes ---
  // Read as hexadecimal after "0x"/"0X" (leading white space skipped), else
  // as decimal; the default when absent or unreadable.
  uint32_t GetAttributeUInt(const std::u16string& name, uint32_t def) const;
  bool GetAttributeBool(const std::u16string& name) const;
  std::u16string GetTypeAttribute(const std::u16string& def = std::u16string()) const;
  // A null text is written as an empty value; integers as "%d".
  void SetAttribute(const std::u16string& name, const char16_t* text);
  void SetAttribute(const std::u16string& name, const char* text);
  void SetAttribute(const char* name, const char16_t* text);
  void SetAttribute(const std::u16string& name, int32_t value);
  void SetAttribute(const char* name, int32_t value);

  // Sets (or appends) the attribute to the decimal text of the value
  // ("%lld"). Nothing for a null element or name.
  static void SetAttributeInt64(tinyxml2::XMLElement* element, const char* name, int64_t value) {
    if (element == nullptr || name == nullptr) return;
    element->SetAttribute(name, value);
  }

  // --- Child values ---
  // The getters append an empty child of that name when it is missing (it
  // stays in the document) and read it; the setters find or append it.
  std::u16string GetChildText(const char* name, const std::u16string& def);
  std::string GetChildText(const char* name, const std::string& def);
  int32_t GetChildInt(const char* name, int32_t def);
  bool GetChildBool(const std::u16string& name, bool def);
  // A null text gives an empty text node. Every overload writes the text it
  // is given, the wide-name ones too: none of them puts a fixed text in its
  // place, which would lose the caller's value.
  void SetChildText(const char* name, const char* text);
  void SetChildText(const char* name, const char16_t* text);
  void SetChildText(const std::u16string& name, const char* text);
  void SetChildText(const std::u16string& name, const char16_t* text);
  void SetChildInt(const char* name, int32_t value);
  void SetChildInt(const std::u16string& name, int32_t value);
  // "true" or "false".
  void SetChildBool(const std::u16string& name, bool value);

  // Appends a CDATA text node; nothing for a null text.
  void AddCData(const char* text);

  bool Owns = false;
  tinyxml2::XMLElement* Element = nullptr;
};

class TTavrinXMLDocument2 {
 public:
  // An empty document with one element named by the root name.
  TTavrinXMLDocument2(const std::u16string& fileName, const std::u16string& rootName);
  virtual ~TTavrinXMLDocument2();
  TTavrinXMLDocument2(const TTavrinXMLDocument2&) = delete;
  TTavrinXMLDocument2& operator=(const TTavrinXMLDocument2&) = delete;

  // An empty path means the stored file name. The folder part of the path is
  // created when missing; a path without one is not written.
  virtual bool SaveToFile(const std::u16string& path, bool indented);
  // Sets the error flag when the file cannot be opened or read.
  virtual bool LoadFromFile(const std::u16string& path);
  virtual bool SaveToString(std::string& out, bool indented);
  virtual bool SaveToWString(std::u16string& out, bool indented);
  // The error flag is left as it is.
  virtual bool LoadFromString(const char* text);
  virtual bool LoadFromWString(const std::u16string& text);

  std::u16string FileName;
  std::u16string RootName;
  bool Error = false;
  tinyxml2::XMLDocument Document;
  // The document's first element (null when it has none) after every load;
  // a load keeps its owns flag.
  TTavrinXMLNode2 Root;

 private:
  void PointRootAtFirstElement();
};
