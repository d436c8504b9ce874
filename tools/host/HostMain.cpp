// tavrin-host: a small host program of the main library. It loads
// libLumtar40.so and libImaging.so at run time like any host, initialises the
// main library, and reads documents: every page file named on the command
// line (any format the imaging library decodes: BMP, PNG, JPEG, TIFF ...) is
// decoded by the imaging library and handed to the main library alone with
// the host-image command, and the page's MRZ lines and fields are printed as
// JSON next to the command's status. One page is held at a time.
//
//   tavrin-host [--xml] [--params JSON] [--library FILE] PAGE...
//   tavrin-host --chip PAGE [--library FILE]
//   tavrin-host --mrz TEXT [--library FILE]
//
// The processing mask is MRZ reading through the MRZ reader module
// (0x40 | 0x400); an integer "mask" member of the --params JSON overrides it.
// With --xml the results of each page are printed in their XML form instead.
// A folder named as a PAGE stands for the files in it, in name order. A page
// that cannot be read (not a regular file, too large, a bitmap whose header
// lies, bytes the imaging library cannot decode, more pixels than the
// imaging library's budget of one image) is reported with its reason and
// left out; the exit code is then 1. A page decoded despite a fault (data
// that ends early) carries the codec's warning.
//
// With --chip the page's MRZ (or with --mrz the given MRZ text) opens the
// chip in the first PC/SC reader: one reading through the chip interface's
// scenario command (BAC or PACE, the data groups, passive authentication),
// and the report gains "chip": its data groups, access controls and
// security objects with their statuses. The exit code is 1 when the chip
// could not be read.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BmpFile.h"
#include "ChipReading.h"
#include "LumtarLibrary.h"
#include "PageInputs.h"

namespace {

using nlohmann::json;

const std::map<int32_t, const char*> kErrorNames{
    {0, "ZOMA_Error_NoError"},           {1, "ZOMA_Error_AlreadyDone"},   {12, "ZOMA_Error_InvalidParameter"},
    {13, "ZOMA_Error_NotInitialized"},   {14, "ZOMA_Error_Busy"},         {17, "ZOMA_Error_NotEnoughMemory"},
    {26, "ZOMA_Error_NotAvailable"},     {50, "ZOMA_Error_NoDocumentReadersFound"},
    {52, "ZOMA_Error_NoActiveDevice"},   {54, "ZOMA_Error_Failed"},       {81, "ZOMA_Error_NotImplemented"}};

// The result types a host reads.
constexpr int32_t kResultTypes[] = {1,  2,  3,  5,  6,  7,  8,  9,  10, 15, 17, 18, 19, 20, 25, 26,
                                    28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 85, 104};

constexpr const char* kDefaultParams = R"({"processParam":{"scenario":"FullProcess"}})";
// MRZ reading (0x40) through the MRZ reader module (0x400).
constexpr intptr_t kMrzMask = 0x40 | 0x400;
constexpr int32_t kMrzResultType = 3;
constexpr int32_t kMrzLinesField = 51;  // ft_MRZ_Strings
constexpr uint32_t kWhiteLight = 6;

struct Options {
  bool xml = false;
  std::string params = kDefaultParams;
  intptr_t mask = kMrzMask;
  std::string library;
  std::vector<std::string> images;
  bool chip = false;
  std::string mrz;
};

// Results and notifications that reach the host's callbacks during a page.
json g_delivered = json::array();
json g_notifications = json::array();

void OnResult(const TResultContainer* result, int32_t*, int32_t*) {
  if (result) g_delivered.push_back({{"result_type", result->result_type}, {"page_idx", result->page_idx}});
}

void OnNotification(int64_t code, int64_t value) { g_notifications.push_back({code, value}); }

std::string ErrorName(int32_t code) {
  auto it = kErrorNames.find(code);
  return it != kErrorNames.end() ? it->second : std::to_string(code);
}

// The folder of this program: the libraries are looked for beside it.
std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return ".";
  std::string text(path, static_cast<size_t>(n));
  const size_t slash = text.find_last_of('/');
  return slash == std::string::npos ? "." : text.substr(0, slash);
}

bool ParseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--xml") {
      options.xml = true;
    } else if (arg == "--params" && i + 1 < argc) {
      options.params = argv[++i];
      const json params = json::parse(options.params, nullptr, false);
      if (params.is_object() && params.contains("mask") && params["mask"].is_number_integer())
        options.mask = params["mask"].get<intptr_t>();
    } else if (arg == "--library" && i + 1 < argc) {
      options.library = argv[++i];
    } else if (arg == "--chip" && i + 1 < argc) {
      options.chip = true;
      options.images.push_back(argv[++i]);
    } else if (arg == "--mrz" && i + 1 < argc) {
      options.chip = true;
      options.mrz = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return false;
    } else {
      options.images.push_back(arg);
    }
  }
  return !options.images.empty() || !options.mrz.empty();
}

// The MRZ of the page as the library hands it out in JSON: every field with
// its type, name, text and validity, and the lines of the MRZ-lines field.
json MrzOfPage(host::LumtarLibrary& lib) {
  json mrz{{"lines", json::array()}, {"fields", json::array()}};
  const int32_t count = lib.ResultTypeAvailable(kMrzResultType);
  for (int32_t i = 0; i < count; ++i) {
    TResultContainer* c = lib.CheckResult(kMrzResultType, i, LUMTAR_OUTPUT_JSON, 0);
    if (!c || !c->XML_buffer || c->XML_length == 0) continue;
    const json result =
        json::parse(std::string(reinterpret_cast<const char*>(c->XML_buffer), c->XML_length), nullptr, false);
    if (!result.is_object() || !result.contains("DocVisualExtendedInfo")) continue;
    const json& info = result["DocVisualExtendedInfo"];
    if (!info.contains("pArrayFields") || !info["pArrayFields"].is_array()) continue;
    for (const json& field : info["pArrayFields"]) {
      const int32_t type = field.value("wFieldType", -1);
      const std::string text = field.value("Buf_Text", std::string());
      mrz["fields"].push_back({{"type", type},
                               {"name", field.value("FieldName", std::string())},
                               {"text", text},
                               {"validity", field.value("Validity", 0)}});
      if (type == kMrzLinesField) {
        size_t from = 0;
        while (from <= text.size()) {
          const size_t to = text.find('^', from);
          const std::string line = text.substr(from, to == std::string::npos ? std::string::npos : to - from);
          if (!line.empty()) mrz["lines"].push_back(line);
          if (to == std::string::npos) break;
          from = to + 1;
        }
      }
    }
  }
  return mrz;
}

class Host {
 public:
  Host(host::LumtarLibrary& library, host::ImagingLibrary& imaging) : lib_(library), imaging_(imaging) {}

  int32_t Run(const char* name, int32_t code, intptr_t parameter, intptr_t output) {
    const int32_t result = lib_.ExecuteCommand(code, parameter, output);
    steps_.push_back({{"command", name}, {"code", code}, {"result", result}, {"meaning", ErrorName(result)}});
    return result;
  }

  // Reads, decodes and processes one page; false when the page could not be
  // read (reported on the error stream and in the report).
  bool ProcessPage(const std::string& file, const Options& options) {
    std::string reason;
    try {
      if (ReadAndProcess(file, options, reason)) return true;
    } catch (const std::exception& e) {
      reason = std::string("cannot be read: ") + e.what();
    }
    imaging_.Release();
    std::cerr << "tavrin-host: " << file << ": " << reason << "\n";
    failedPages_.push_back({{"file", file}, {"error", reason}});
    return false;
  }

  json steps_ = json::array();
  json pages_ = json::array();
  json failedPages_ = json::array();
  std::vector<std::string> xmlTexts_;

 private:
  bool ReadAndProcess(const std::string& file, const Options& options, std::string& reason) {
    std::vector<uint8_t> bytes;
    if (!host::ReadRegularFile(file, bytes, reason)) return false;
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M' && !host::CheckBmpHeader(bytes, reason))
      return false;
    int32_t code = 0;
    TResultContainer* decoded = imaging_.Decode(bytes.data(), bytes.size(), kWhiteLight, code);
    const std::string codecMessage = imaging_.LastCodecMessage();
    bytes.clear();
    bytes.shrink_to_fit();
    if (!decoded || !decoded->buffer) {
      reason = host::DecodeFailureReason(code, codecMessage);
      return false;
    }
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(decoded->buffer);
    if (!raw->bmi || !raw->bits) {
      reason = "the imaging library gave no pixels";
      return false;
    }
    TResultContainer page = *decoded;
    page.result_type = ZOMA_ResultType_RawImage;
    if (page.light == 0) page.light = kWhiteLight;
    page.page_idx = 0;
    page.XML_buffer = nullptr;
    page.XML_length = 0;
    TResultContainerList list{1, &page};
    g_delivered = json::array();
    g_notifications = json::array();
    const int32_t status = Run("ZOMA_Command_ProcessImagesList", ZOMA_Command_ProcessImagesList,
                               reinterpret_cast<intptr_t>(&list), options.mask);
    const auto& header = raw->bmi->bmiHeader;
    json entry{{"file", file},
               {"width", header.biWidth},
               {"height", header.biHeight < 0 ? -header.biHeight : header.biHeight},
               {"bitsPerPixel", header.biBitCount},
               {"pixelsPerMeter", header.biXPelsPerMeter},
               {"status", {{"result", status}, {"meaning", ErrorName(status)}}},
               {"mrz", MrzOfPage(lib_)},
               {"deliveredResults", g_delivered},
               {"notifications", g_notifications}};
    // A page decoded despite a fault (data that ends early) says so.
    if (!codecMessage.empty()) {
      entry["warnings"] = json::array({codecMessage});
      std::cerr << "tavrin-host: " << file << ": warning: " << codecMessage << "\n";
    }
    if (options.xml) CollectXml();
    imaging_.Release();
    if (status != ZOMA_Error_NoError) Explain(status);
    pages_.push_back(std::move(entry));
    return true;
  }

  void CollectXml() {
    for (int32_t type : kResultTypes) {
      const int32_t count = lib_.ResultTypeAvailable(type);
      for (int32_t i = 0; i < count; ++i) {
        TResultContainer* c = lib_.CheckResult(type, i, LUMTAR_OUTPUT_XML, 0);
        if (c && c->XML_buffer && c->XML_length)
          xmlTexts_.emplace_back(reinterpret_cast<const char*>(c->XML_buffer), c->XML_length);
      }
    }
  }

  static void Explain(int32_t process) {
    if (process == ZOMA_Error_NoActiveDevice)
      std::cerr << "tavrin-host: the host-image command needs a connected reader; the page was not processed.\n";
    else if (process == ZOMA_Error_NotAvailable)
      std::cerr << "tavrin-host: part of the document processing is not available in this build of the library.\n";
    else
      std::cerr << "tavrin-host: processing answered " << ErrorName(process) << ".\n";
  }

  host::LumtarLibrary& lib_;
  host::ImagingLibrary& imaging_;
};

int RunHost(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, options)) {
    std::cerr << "usage: tavrin-host [--xml] [--params JSON] [--library FILE] PAGE...\n"
                 "       tavrin-host --chip PAGE | --mrz TEXT [--library FILE]\n";
    return 2;
  }
  if (options.library.empty()) options.library = ProgramFolder() + "/libLumtar40.so";
  std::string folder = options.library;
  folder = folder.find('/') == std::string::npos ? "." : folder.substr(0, folder.find_last_of('/'));
  host::LumtarLibrary lib;
  host::ImagingLibrary imaging;
  std::string error;
  if (!lib.Load(options.library, error) || !imaging.Load(folder + "/libImaging.so", error)) {
    std::cerr << "tavrin-host: " << error << "\n";
    return 1;
  }
  const int32_t version = lib.LibraryVersion();
  lib.SetCallbackFunc(&OnResult, &OnNotification);
  const int32_t init = lib.Initialize(nullptr, 0);
  if (init != ZOMA_Error_NoError) {
    std::cerr << "tavrin-host: _Initialize answered " << ErrorName(init) << "\n";
    return 1;
  }

  options.images = host::ExpandPageArguments(options.images);
  Host host(lib, imaging);
  host.Run("ZOMA_Command_Set_ProcessParametersJson", ZOMA_Command_Set_ProcessParametersJson,
           reinterpret_cast<intptr_t>(options.params.c_str()), 0);
  host.Run("ZOMA_Command_Device_RefreshList", ZOMA_Command_Device_RefreshList, 0, 0);
  host.Run("ZOMA_Command_Device_Connect", ZOMA_Command_Device_Connect, 0, 0);
  int32_t read = 0;
  for (const std::string& file : options.images)
    if (host.ProcessPage(file, options)) ++read;
  if (read == 0 && !options.images.empty())
    std::cerr << "tavrin-host: no page image could be read; nothing was processed.\n";

  json chip;
  if (options.chip) {
    std::string mrz = options.mrz;
    if (mrz.empty())
      for (const json& page : host.pages_)
        for (const json& line : page["mrz"]["lines"]) mrz += line.get<std::string>();
    chip = host::ReadChip(lib.handle(), mrz, 10);
    if (chip.contains("error")) std::cerr << "tavrin-host: chip: " << chip["error"].get<std::string>() << "\n";
  }

  if (options.xml) {
    for (const std::string& text : host.xmlTexts_) std::cout << text << "\n";
    if (host.xmlTexts_.empty()) std::cerr << "tavrin-host: no result was handed out in XML form.\n";
  } else {
    json report{{"library", {{"file", options.library},
                             {"version", std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF)}}},
                {"mask", options.mask},
                {"pages", host.pages_},
                {"failedPages", host.failedPages_},
                {"commands", host.steps_}};
    if (options.chip) report["chip"] = chip;
    std::cout << report.dump(2) << "\n";
  }
  lib.Free();
  // Every page must have been read, and the chip when asked for.
  const bool chipRead = !options.chip || (!chip.contains("error") && chip.value("result", 0u) == 1u);
  const bool pagesRead = options.images.empty() || (read > 0 && host.failedPages_.empty());
  return pagesRead && chipRead ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return RunHost(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "tavrin-host: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "tavrin-host: unexpected failure\n";
  }
  return 1;
}
