// The result XML serialiser: options, document frame, dispatch and section
// head.
#include "results/xml/xml_serializer.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <exception>

#include "common/log/logger.h"
#include "common/system/SystemInfo.h"
#include "common/text/UtfConvert.h"
#include "results/json/transaction_info.h"
#include "results/record_memory.h"
#include "results/xml/xml_elements.h"
#include "results/xml/xml_section_table.h"

using namespace results::xml;

namespace {

// Turns a result container into XML text. Serialize goes through MakeXml and SerializeToBuffer
// goes straight to BuildDocument, which creates a new tinyxml2 document, has WriteSection look up
// the row for the result type, and prints the result. WriteSection writes the head before the
// row's writer adds the body. The setters only store options, so they must be called before the
// rendering they are meant to affect.
constexpr const char* kLogTag = "MakeXML";

// These types carry their value in the pointer field, not behind it.
bool IsValueInPointerType(uint32_t resultType) {
  // BuildDocument lets a zero length pass for these types: type 75 with length 0 still gets a
  // document, while type 33 with length 0 returns false.
  return resultType == 75 || resultType == 94 || resultType == 95;
}

// The current UTC time with the milliseconds written as 000.
std::string InfoDateTime() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  // gmtime_r fills the caller's own struct, so serialisers on different threads do not share a
  // static result.
  gmtime_r(&now, &utc);
  char text[64] = {};
  // tm_year counts from 1900 and tm_mon from 0: 124 and 2 on day 5 at 07:08:09 print as
  // 2024-03-05T07:08:09.000.
  std::snprintf(text, sizeof(text), "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3d", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, 0);
  return text;
}

}  // namespace

int32_t XmlSerializerInternal::Serialize(TResultContainer* container) {
  // The container's previous XML_buffer is released on success, so it must hold something
  // results::DeleteBytes accepts.
  if (container != nullptr)
    MakeXml(container, &container->XML_buffer, &container->XML_length, container->page_idx);
  return 0;
}

int32_t XmlSerializerInternal::SerializeToBuffer(const TResultContainer* container,
                                                 std::vector<uint8_t>& buffer) {
  if (container != nullptr)
    BuildDocument(container->buffer, container->buf_length, container->result_type,
                  container->page_idx, buffer);
  return 0;
}

bool XmlSerializerInternal::MakeXml(const TResultContainer* container, uint8_t** xmlBuffer,
                                    uint32_t* xmlLength, uint32_t pageIndex) const {
  if (container == nullptr || xmlBuffer == nullptr || xmlLength == nullptr) return false;
  std::vector<uint8_t> text;
  const bool built = BuildDocument(container->buffer, container->buf_length, container->result_type,
                                   pageIndex, text);
  // The printed text ends with its zero byte; anything shorter is no text.
  if (built && text.size() > 1) {
    // The copy is complete before the old buffer is released, so an allocation that throws leaves
    // the caller's pointer and length as they were. The size includes the zero byte and the
    // reported length does not: 101 bytes copied give a length of 100.
    auto* copy = new uint8_t[text.size()]();
    std::memcpy(copy, text.data(), text.size());
    results::DeleteBytes(*xmlBuffer);
    *xmlBuffer = copy;
    *xmlLength = static_cast<uint32_t>(text.size() - 1);
  }
  return built;
}

bool XmlSerializerInternal::BuildDocument(const uint8_t* buffer, uint32_t length, uint32_t resultType,
                                          uint32_t pageIndex, std::vector<uint8_t>& output) const {
  if (length == 0 && !IsValueInPointerType(resultType)) return false;
  try {
    tinyxml2::XMLDocument doc;
    // Without a text argument tinyxml2 writes its default declaration, XML version 1.0 with UTF-8
    // encoding.
    doc.InsertEndChild(doc.NewDeclaration());
    doc.InsertEndChild(doc.NewComment("Tavrin Reader result file"));
    WriteSection(doc, buffer, length, resultType, pageIndex);
    // A null file makes the printer collect the text in memory.
    tinyxml2::XMLPrinter printer(nullptr, true);
    doc.Print(&printer);
    const auto* text = reinterpret_cast<const uint8_t*>(printer.CStr());
    // The text belongs to the printer, so it is copied before the printer goes out of scope.
    // CStrSize counts the final zero byte. Assigning only after printing keeps output unchanged
    // when a writer throws.
    output.assign(text, text + printer.CStrSize());
    return true;
  } catch (const std::exception& e) {
    // The std::logic_error of a wrongly filled section table also arrives here when WriteSection
    // triggers the table's construction, so it shows as a log line and a false return.
    common::log::get_logger()->log(kLogTag, common::log::level::Debug, "make_xml EXCEPTION: {}",
                                   e.what());
  } catch (...) {
    common::log::get_logger()->log(kLogTag, common::log::level::Debug,
                                   "make_xml EXCEPTION: unknown");
  }
  return false;
}

void XmlSerializerInternal::WriteSection(tinyxml2::XMLDocument& doc, const uint8_t* buffer,
                                         uint32_t length, uint32_t resultType,
                                         uint32_t pageIndex) const {
  const XmlSectionRow* row = SectionXmlTable().Find(resultType);
  if (row == nullptr || row->write == nullptr) return;
  // A record that is not there cannot be read: no section rather than a
  // crash.
  if (row->needsRecord && buffer == nullptr) return;
  // The document itself is the parent, which makes the section the root element.
  XMLElement* section = AddElement(doc, row->section, &doc);
  WriteSectionHead(doc, section, pageIndex);
  // A writer can meet a null buffer only if its row sets needsRecord to false, and must then
  // handle it.
  row->write(*this, XmlPayload{buffer, length, resultType}, *section);
}

void XmlSerializerInternal::WriteSectionHead(tinyxml2::XMLDocument& doc,
                                             tinyxml2::XMLElement* section,
                                             uint32_t pageIndex) const {
  AddUIntElement(doc, "PageIndex", pageIndex, section);
  if (writeInfo_) WriteInfo(doc, section);
}

void XmlSerializerInternal::WriteInfo(tinyxml2::XMLDocument& doc,
                                      tinyxml2::XMLElement* section) const {
  XMLElement* info = AddElement(doc, "Info", section);
  AddTextElement(doc, "DateTime", InfoDateTime(), info);
  if (!transactionId_.empty()) AddTextElement(doc, "TransactionID", transactionId_, info);
  // The date and transaction ID are already written at this point; the computer, user, SDK and
  // device entries below depend on this permission.
  if (!SystemInfoReturnAllowed()) return;
  const std::string computer = GetComputerNameUtf8();
  if (!computer.empty()) AddTextElement(doc, "ComputerName", computer, info);
  const std::string user = GetUserNameUtf8();
  if (!user.empty()) AddTextElement(doc, "UserName", user, info);
  // SDKVersion, DeviceType and DeviceNumber are passed on even when unset, whereas Version and
  // DeviceLabelSerialNumber are skipped when empty.
  AddWideTextElement(doc, "SDKVersion", sdkVersion_.c_str(), info);
  if (!version_.empty()) AddWideTextElement(doc, "Version", version_.c_str(), info);
  AddWideTextElement(doc, "DeviceType", deviceType_.c_str(), info);
  AddTextElement(doc, "DeviceNumber", deviceNumber_, info);
  if (!deviceLabelSerialNumber_.empty())
    AddTextElement(doc, "DeviceLabelSerialNumber", deviceLabelSerialNumber_, info);
}

std::string XmlSerializerInternal::FormatExtension() const {
  const size_t selected = imageFormat_.selected;
  // An index past the list gives an empty string: with three extensions, 0 to 2 give a text and 3
  // gives none.
  return selected < imageFormat_.extensions.size() ? imageFormat_.extensions[selected] : std::string();
}

XmlSerializerInternal& XmlSerializerInternal::SetTransactionId(const std::string& text) {
  transactionId_ = text;
  return *this;
}

XmlSerializerInternal& XmlSerializerInternal::SetVersion(const std::u16string& text) {
  version_ = text;
  return *this;
}

XmlSerializerInternal& XmlSerializerInternal::SetDeviceType(const std::u16string& text) {
  deviceType_ = text;
  return *this;
}

XmlSerializerInternal& XmlSerializerInternal::SetDeviceNumber(const std::string& text) {
  deviceNumber_ = text;
  return *this;
}

XmlSerializerInternal& XmlSerializerInternal::SetDeviceLabelSerialNumber(const std::string& text) {
  deviceLabelSerialNumber_ = text;
  return *this;
}

XmlSerializerInternal& XmlSerializerInternal::SetSdkVersion(const std::u16string& text) {
  sdkVersion_ = text;
  return *this;
}

XmlSerializerInternal& XmlSerializerInternal::SetMainDocumentInfo(const TMainDocumentInfo* info) {
  // Only the pointer is kept, so the caller's object must live as long as it may be read through
  // this serialiser.
  mainDocumentInfo_ = info;
  return *this;
}

XmlSerializerInternal& XmlSerializerInternal::SetImageFormat(
    const common::images::ImageFormatList& formats) {
  imageFormat_ = formats;
  return *this;
}

XmlSerializerInternal& XmlSerializerInternal::SetWriteInfo(bool value) {
  writeInfo_ = value;
  return *this;
}

XmlSerializerInternal& XmlSerializerInternal::SetWritePreviews(bool value) {
  writePreviews_ = value;
  return *this;
}

XmlSerializerInternal& XmlSerializerInternal::SetEncodeImages(bool value) {
  // While this is false, SaveXMLImage writes the bitmap form and ignores the image format, target
  // resolution and maximum height.
  encodeImages_ = value;
  return *this;
}

XmlSerializerInternal& XmlSerializerInternal::SetTargetPPM(int64_t value) {
  // 0 leaves the resolution alone. SaveXMLImage clamps the value to 32 bits, so 3000000000 is used
  // as 2147483647.
  targetPPM_ = value;
  return *this;
}

XmlSerializerInternal& XmlSerializerInternal::SetMaxImageHeight(int32_t value) {
  // Only a positive value shrinks images, and smaller ones are not enlarged. With 500, a 2000x1000
  // image becomes 1000x500.
  maxImageHeight_ = value;
  return *this;
}
