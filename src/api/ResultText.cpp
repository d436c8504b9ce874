#include "api/ResultText.h"

#include <mutex>

#include <fmt/format.h>

#include "api/ApiCodes.h"
#include "api/LibraryOptions.h"
#include "api/LibraryState.h"
#include "api/ProcessingOptions.h"
#include "api/Lumtar40.h"
#include "api/ResultListOps.h"
#include "common/files/FilesystemUtils.h"
#include "common/log/logger.h"
#include "common/text/UtfConvert.h"
#include "results/json/json_text.h"
#include "results/text_values.h"
#include "results/records/main_document_records.h"
#include "results/xml/xml_serializer.h"

namespace lumtar40 {

namespace {

std::string FileVersionText() {
  const std::string& path = State().libraryPath;
  if (path.empty()) return {};
  uint64_t version = 0;
  try {
    version = FilesystemUtils::GetFileVersion(Utf8ToWStr(path));
  } catch (const std::exception&) {
    return {};
  }
  if (version == 0) return {};
  return fmt::format("{}.{}.{}.{}", version >> 48, (version >> 32) & 0xFFFF, (version >> 16) & 0xFFFF,
                     version & 0xFFFF);
}

}  // namespace

TransactionTexts MakeTransactionTexts(Lumtar40& object) {
  TransactionTexts texts;
  std::string product;
  try {
    product = WStrToUtf8(State().productVersion);
  } catch (const std::exception&) {
  }
  texts.sdkVersion = product.empty() ? object.VersionText() : product;
  texts.fileVersion = FileVersionText();
  if (TReaderDevice* reader = object.CurrentReader()) {
    texts.deviceType = reader->deviceTypeName;
    texts.deviceNumber = fmt::format("0x{:08X}", reader->deviceNumber);
    texts.deviceLabelNumber = reader->labelNumber.empty() ? texts.deviceNumber : reader->labelNumber;
  }
  return texts;
}

void SetTransactionData(Lumtar40& object, XmlSerializerInternal& serializer) {
  const TransactionTexts texts = MakeTransactionTexts(object);
  TReaderDevice* active = object.CurrentReader();
  serializer.SetTransactionId(guidToString(object.DocumentId()))
      .SetVersion(Utf8ToWStr(texts.fileVersion))
      .SetDeviceType(Utf8ToWStr(active ? active->GetDeviceModelName() : std::string()))
      .SetDeviceNumber(fmt::format("0x{:08x}", active ? active->serialNumber : 0u))
      .SetDeviceLabelSerialNumber(active ? active->cameraLabel : std::string());
  serializer.SetTargetPPM(static_cast<int64_t>(LibOptions().targetPPM.load()));
  serializer.SetWriteInfo(true).SetWritePreviews(true);
}

std::string MakeContainerJson(Lumtar40& object, const TResultContainer& container, bool withInfo) {
  if (withInfo) return ContainerToJsonText(container, object.DocumentId(), MakeTransactionTexts(object));
  rapidjson::Document document;
  return JsonValueToText(ContainerToJson(container, document.GetAllocator()));
}

std::optional<std::string> MakeContainerXml(Lumtar40& object, const TResultContainer& container, bool withInfo,
                                            uint32_t page, bool encodeImages) {
  std::lock_guard<std::recursive_mutex> results(object.ResultsMutex());
  XmlSerializerInternal serializer;
  serializer.SetWriteInfo(withInfo);
  serializer.SetWritePreviews(true).SetEncodeImages(encodeImages);
  // Embedded images are encoded at the format list's own quality, 100 - 8 x
  // the compression ratio: 60 until the host sets a ratio. The lossy quality
  // of file and JSON images starts at 75 instead; the two agree from the
  // first compression-ratio command on.
  serializer.SetImageFormat(ImageFormats().Active());
  serializer.SetTargetPPM(static_cast<int64_t>(LibOptions().targetPPM.load()));
  serializer.SetMaxImageHeight(Options().checkResultHeight.load());
  // The main document information of the same page, kept alive by the store
  // while the export holds its lock.
  if (const TResultContainer* info = object.FindResultByTypeAndPage(rtype::Internal_MainDocumentInfo,
                                                                      static_cast<int32_t>(page));
      info && info->buffer)
    serializer.SetMainDocumentInfo(reinterpret_cast<const TMainDocumentInfo*>(info->buffer));
  if (withInfo) {
    const TransactionTexts texts = MakeTransactionTexts(object);
    serializer.SetTransactionId(guidToString(object.DocumentId()))
        .SetSdkVersion(Utf8ToWStr(texts.sdkVersion))
        .SetVersion(Utf8ToWStr(texts.fileVersion))
        .SetDeviceType(Utf8ToWStr(texts.deviceType))
        .SetDeviceNumber(texts.deviceNumber)
        .SetDeviceLabelSerialNumber(texts.deviceLabelNumber);
  }
  std::vector<uint8_t> text;
  if (!serializer.BuildDocument(container.buffer, container.buf_length, container.result_type, page, text)) {
    common::log::get_logger()->log("lumtar40::ExportResult", common::log::level::Error,
                                   "no XML for result type {}", container.result_type);
    return std::nullopt;
  }
  // The document ends in one zero byte, which the text does not carry.
  if (!text.empty() && text.back() == 0) text.pop_back();
  return std::string(text.begin(), text.end());
}

void MakeTextForm(Lumtar40& object, TResultContainer& container) {
  const uint32_t format = object.OutputFormat();
  const bool withInfo = (format & out::NoInfo) == 0;
  if (format & out::Json) {
    const std::string text = MakeContainerJson(object, container, withInfo);
    if (!text.empty()) SetText(container, text.data(), text.size());
    return;
  }
  if (std::optional<std::string> xml = MakeContainerXml(object, container, withInfo, container.page_idx))
    SetText(container, xml->data(), xml->size());
}

}  // namespace lumtar40
