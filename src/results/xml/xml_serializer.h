// The XML form of result containers.
//
// A serialiser renders one container at a time as a small UTF-8 document:
// the declaration, the comment "Tavrin Reader result file" and one section
// element chosen by the container's result type. Every section starts with
// its head ("PageIndex", then "Info" when asked for) and goes on with the
// body of its record family (see xml_section_table.h). The document is
// printed compact.
//
// The caller configures a serialiser (texts of the "Info" element, images,
// previews), renders one container or every container of a list in turn and
// destroys it. The serialiser never owns the containers it renders and keeps
// no state between calls; one thread uses an instance at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "common/images/image_formats.h"
#include "results/result_container.h"

struct TMainDocumentInfo;

namespace common::container {

// Serialisation of one container.
class ISerialize {
 public:
  // Fills the container's own XML fields.
  virtual int32_t Serialize(TResultContainer* container) = 0;
  // Writes the text into the caller's byte buffer.
  virtual int32_t SerializeToBuffer(const TResultContainer* container,
                                    std::vector<uint8_t>& buffer) = 0;

 protected:
  ~ISerialize() = default;
};

}  // namespace common::container

class XmlSerializerInternal : public common::container::ISerialize {
 public:
  XmlSerializerInternal() = default;
  virtual ~XmlSerializerInternal() = default;

  // Calls MakeXml on the container's own XML fields; 0 whatever the outcome.
  int32_t Serialize(TResultContainer* container) override;
  // On success replaces the buffer's content by the XML text and one zero
  // byte; on failure leaves it unchanged. 0 whatever the outcome.
  int32_t SerializeToBuffer(const TResultContainer* container, std::vector<uint8_t>& buffer) override;

  // Builds the XML of the container and, on success, replaces the buffer
  // `*xmlBuffer` refers to (released with results::DeleteBytes) by a new
  // zero-terminated copy of the text, and `*xmlLength` by the text's length.
  // False, changing nothing, for a missing argument or when no document
  // could be built.
  bool MakeXml(const TResultContainer* container, uint8_t** xmlBuffer, uint32_t* xmlLength,
               uint32_t pageIndex) const;
  // Builds one document into `output` (text and one zero byte). False, with
  // `output` unchanged, for an empty buffer (except for result types 75, 94
  // and 95, which carry their value in the pointer field) or on any failure.
  bool BuildDocument(const uint8_t* buffer, uint32_t length, uint32_t resultType, uint32_t pageIndex,
                     std::vector<uint8_t>& output) const;
  // Appends the section of the result type; nothing for a type without one.
  void WriteSection(tinyxml2::XMLDocument& doc, const uint8_t* buffer, uint32_t length,
                    uint32_t resultType, uint32_t pageIndex) const;
  // Appends "PageIndex" and, when asked for, "Info".
  void WriteSectionHead(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* section,
                        uint32_t pageIndex) const;
  // Embeds one raw image: an encoded file in the output format (element
  // `fileName`, Base64 in CDATA, "Length" and "Format") when images are
  // encoded, else the bitmap header and pixels (WriteDibImage). Nothing for
  // an image without pixels, header, width or height.
  void SaveXMLImage(tinyxml2::XMLDocument& doc, const TRawImageContainer* image, const char* fileName,
                    const char* headerName, const char* dataName,
                    tinyxml2::XMLElement* parent) const;
  // The bitmap form: the header with its palette (element `headerName`) and
  // the pixel rows (element `dataName`), each Base64 in CDATA with "Length".
  void WriteDibImage(tinyxml2::XMLDocument& doc, const TRawImageContainer* image,
                     const char* headerName, const char* dataName,
                     tinyxml2::XMLElement* parent) const;

  // Options. The text setters return the serialiser for chaining.
  XmlSerializerInternal& SetTransactionId(const std::string& text);
  XmlSerializerInternal& SetVersion(const std::u16string& text);
  XmlSerializerInternal& SetDeviceType(const std::u16string& text);
  XmlSerializerInternal& SetDeviceNumber(const std::string& text);
  XmlSerializerInternal& SetDeviceLabelSerialNumber(const std::string& text);
  XmlSerializerInternal& SetSdkVersion(const std::u16string& text);
  XmlSerializerInternal& SetMainDocumentInfo(const TMainDocumentInfo* info);
  XmlSerializerInternal& SetImageFormat(const common::images::ImageFormatList& formats);
  XmlSerializerInternal& SetWriteInfo(bool value);
  XmlSerializerInternal& SetWritePreviews(bool value);
  XmlSerializerInternal& SetEncodeImages(bool value);
  XmlSerializerInternal& SetTargetPPM(int64_t value);
  XmlSerializerInternal& SetMaxImageHeight(int32_t value);

  const TMainDocumentInfo* mainDocumentInfo() const { return mainDocumentInfo_; }
  const common::images::ImageFormatList& imageFormat() const { return imageFormat_; }
  // The file extension of the selected output format, for example ".jpg".
  std::string FormatExtension() const;
  bool writeInfo() const { return writeInfo_; }
  bool writePreviews() const { return writePreviews_; }
  bool encodeImages() const { return encodeImages_; }
  int64_t targetPPM() const { return targetPPM_; }
  int32_t maxImageHeight() const { return maxImageHeight_; }

 private:
  void WriteInfo(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* section) const;

  const TMainDocumentInfo* mainDocumentInfo_ = nullptr;
  common::images::ImageFormatList imageFormat_;
  std::string transactionId_;
  std::u16string version_;
  std::u16string deviceType_;
  std::string deviceNumber_;
  std::string deviceLabelSerialNumber_;
  std::u16string sdkVersion_;
  bool writeInfo_ = false;
  bool writePreviews_ = false;
  bool encodeImages_ = false;
  int64_t targetPPM_ = 0;
  int32_t maxImageHeight_ = 0;
};

// The serialiser the main library's result export, result query and device
// callback create; it behaves exactly like its base.
class XmlSerializerInternalUnsafe : public XmlSerializerInternal {};
