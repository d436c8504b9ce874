// tavrin-host: a small host program of the main library. It loads
// libLumtar40.so and libImaging.so at run time like any host, initialises the
// main library, and reads documents: every page file named on the command
// line (any format the imaging library decodes: BMP, PNG, JPEG, TIFF ...) is
// decoded by the imaging library and handed to the main library alone with
// the host-image command, and the page's MRZ lines and fields are printed as
// JSON next to the command's status. One page is held at a time, and each
// page's entry of the report is printed as soon as the page is done.
//
//   tavrin-host [--xml] [--barcodes] [--params JSON] [--library FILE] PAGE...
//   tavrin-host --scenario NAME [--xml] [--chip [--csca FILE]...] [--params JSON] [--library FILE]
//               IMAGE... [--page IMAGE...]...
//   tavrin-host --chip PAGE [--library FILE] [CHIP OPTIONS]
//   tavrin-host --mrz TEXT [--chip [PAGE]] [--library FILE] [CHIP OPTIONS]
//   ... with --pace: PACE with the MRZ instead of BAC
//
// The processing mask is document location (0x8000), cropping to the
// document (0x10), document type recognition (0x20) and MRZ reading through
// the MRZ reader module (0x40 | 0x400); an integer "mask" member of the
// --params JSON overrides it. Each page's report gives the located
// documents ("position": format, corners, angle, resolution) and, when the
// type recognition answered, the chosen types ("documentType": ID, name,
// probability, whether the page lies turned by 180 degrees).
// With --xml the results of each page are printed in their XML form instead.
// A folder named as a PAGE stands for the files in it, in name order. A page
// that cannot be read (not a regular file, too large, a bitmap whose header
// lies, bytes the imaging library cannot decode, more pixels than the
// imaging library's budget of one image) is reported with its reason and
// left out; the exit code is then 1. A page decoded despite a fault (data
// that ends early) carries the codec's warning.
// Each page's report says whether anything was found ("mrz": {"found":
// ...}) and which reading modules ran ("modules"), with the reason the
// library gave for a module that could not start; when every page was read
// but on one of them nothing was found, the exit code is 3.
//
// With --barcodes, or when the mask asks for barcode reading (0x100), the
// page's barcodes are read as well (BarcodeReading.h) and reported under
// "barcodes": each code's symbology, position and data, and the fields the
// payload converter parsed from them.
//
// With --chip the page's MRZ (or with --mrz the given MRZ text) opens the
// chip in the first PC/SC reader: one reading through the chip interface's
// scenario command (BAC or PACE, the data groups, passive authentication),
// and the report gains "chip": its data groups, access controls and
// security objects with their statuses and trust verdicts, the session's
// passive-authentication "verdict" and whether secure messaging was lost.
// The exit code is 1 when the chip could not be read.
//
// The chip report shows what the chip holds (DG1's MRZ and fields, DG2's
// face images, DG11 and DG12 text fields, the active authentication), every
// data group EF.COM lists with its reading and passive-authentication
// status; each failure is one line on stderr and makes the exit code 1.
// Chip options: --csca FILE and --masterlist FILE (repeatable) and --pkd
// FOLDER are the trust anchors of passive authentication, --save-images DIR
// writes DG2's images, --apdu-timeout MS bounds the wait for one answer of
// the chip, --pace opens the chip with PACE. --mrz TEXT is the access key
// whether or not --chip names a page.
//
// With --scenario the images of one document go to the processing manager
// in one custom request (OneCall.h): each IMAGE is LIGHT=FILE (White, IR,
// UV, Axial) or a bare FILE (White), "--page" starts the document's next page, and
// the answer's containers are printed as one JSON report grouped by family;
// --xml adds the XML form of every stored result, --chip a second request
// that reads the chip in the first PC/SC reader with the MRZ the manager
// holds (--csca, --masterlist, --pkd: the trust anchors of passive
// authentication). The processing side's initialisation (12100) goes
// first. An unknown light stops
// with the usage text (exit code 2); an image that cannot be read is named
// on stderr and left out (exit code 1).
//
// With --report FILE the library's document-check report (schema version
// 4) of the last document is written to FILE, with --report-v2 FILE the
// schema-version-2 report (result type 92); the exit code is 1 when the
// library wrote none.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BarcodeReading.h"
#include "BmpFile.h"
#include "ChipReading.h"
#include "DocumentCheckReport.h"
#include "HostReport.h"
#include "LocationReport.h"
#include "SummaryResults.h"
#include "LumtarLibrary.h"
#include "OneCall.h"
#include "PageInputs.h"
#include "ReadingReport.h"
#include "results/json/json_depth.h"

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
// Document location (0x8000), crop (0x10) and type (0x20).
constexpr intptr_t kLocationMask = 0x8000 | 0x10 | 0x20;
constexpr intptr_t kDefaultMask = kMrzMask | kLocationMask;
constexpr int32_t kMrzResultType = 3;
constexpr int32_t kMrzLinesField = 51;  // ft_MRZ_Strings
constexpr uint32_t kWhiteLight = 6;

struct Options {
  bool xml = false;
  std::string params = kDefaultParams;
  intptr_t mask = kDefaultMask;
  std::string library;
  std::vector<std::string> images;
  bool chip = false;
  std::string mrz;
  host::ChipReadOptions chipOptions;
  bool barcodes = false;
  // Where the document-check report goes (empty: none).
  std::string reportFile;
  std::string reportV2File;
};

// Barcode reading (processing mask bit 0x100).
constexpr intptr_t kBarcodeMask = 0x100;

// The library's start-failure lines, for the report's "modules".
host::StartFailureWatch* g_watch = nullptr;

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

// The chip options (see the top of the file); false for other arguments.
bool ParseChipOption(const std::string& arg, int& i, int argc, char** argv, host::ChipReadOptions& chip) {
  if (i + 1 >= argc) return false;
  if (arg == "--csca") chip.trust.cscaFiles.push_back(argv[++i]);
  else if (arg == "--masterlist") chip.trust.masterLists.push_back(argv[++i]);
  else if (arg == "--pkd") chip.trust.pkdFolder = argv[++i];
  else if (arg == "--save-images") chip.saveImages = argv[++i];
  else if (arg == "--apdu-timeout") chip.apduTimeoutMs = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
  else return false;
  return true;
}

bool ParseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--xml") {
      options.xml = true;
    } else if (arg == "--barcodes") {
      options.barcodes = true;
    } else if (arg == "--params" && i + 1 < argc) {
      options.params = argv[++i];
      // Too deep a text is left to the library, which refuses it.
      const json params =
          JsonTextNestingWithin(options.params) ? json::parse(options.params, nullptr, false) : json();
      if (params.is_object() && params.contains("mask") && params["mask"].is_number_integer())
        options.mask = params["mask"].get<intptr_t>();
    } else if (arg == "--report" && i + 1 < argc) {
      options.reportFile = argv[++i];
    } else if (arg == "--report-v2" && i + 1 < argc) {
      options.reportV2File = argv[++i];
    } else if (arg == "--library" && i + 1 < argc) {
      options.library = argv[++i];
    } else if (arg == "--chip") {
      // A page to take the MRZ from, unless an option follows.
      options.chip = true;
      if (i + 1 < argc && argv[i + 1][0] != '-') options.images.push_back(argv[++i]);
    } else if (arg == "--mrz" && i + 1 < argc) {
      options.chip = true;
      options.mrz = argv[++i];
    } else if (arg == "--pace") {
      options.chip = true;
      options.chipOptions.pace = true;
    } else if (ParseChipOption(arg, i, argc, argv, options.chipOptions)) {
      options.chip = true;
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
  json failedPages_ = json::array();
  // Where the pages' entries go as they are done (none in the XML form).
  host::StreamedReport* report_ = nullptr;
  // The MRZ lines of the pages read, for the chip.
  std::string mrzLines_;
  // Pages read on which nothing was found.
  int pagesWithNothing_ = 0;
  int xmlTexts_ = 0;

 private:
  bool ReadAndProcess(const std::string& file, const Options& options, std::string& reason) {
    host::FileBytes bytes;
    if (!host::ReadRegularFile(file, bytes, reason)) return false;
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M' && !host::CheckBmpHeader(bytes, reason))
      return false;
    int32_t code = 0;
    TResultContainer* decoded = imaging_.Decode(bytes.data(), bytes.size(), kWhiteLight, code);
    const std::string codecMessage = imaging_.LastCodecMessage();
    json barcodes;
    if (decoded && decoded->buffer && (options.barcodes || (options.mask & kBarcodeMask) != 0))
      barcodes = host::ReadPageBarcodes(lib_, bytes);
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
               {"position", host::DocumentPositionsOfPage(lib_)},
               {"deliveredResults", g_delivered},
               {"notifications", g_notifications}};
    // A page decoded despite a fault (data that ends early) says so.
    if (!codecMessage.empty()) {
      entry["warnings"] = json::array({codecMessage});
      std::cerr << "tavrin-host: " << file << ": warning: " << codecMessage << "\n";
    }
    if (json types = host::DocumentTypesOfPage(lib_); !types.empty()) entry["documentType"] = std::move(types);
    entry["documentStatus"] = host::StatusOfDocument(lib_);
    entry["images"] = host::ImagesOfDocument(lib_);
    if (!barcodes.is_null()) entry["barcodes"] = std::move(barcodes);
    DescribeReading(entry, options);
    if (!host::FoundAnything(entry)) ++pagesWithNothing_;
    if (options.xml) CollectXml();
    imaging_.Release();
    if (status != ZOMA_Error_NoError) Explain(status);
    if (options.chip)
      for (const json& line : entry["mrz"]["lines"]) mrzLines_ += line.get<std::string>();
    if (report_) report_->AddPage(entry);
    return true;
  }

  // Whether anything was found, and which reading modules ran.
  static void DescribeReading(json& entry, const Options& options) {
    entry["mrz"]["found"] = !entry["mrz"]["lines"].empty();
    entry["modules"] = host::ReadingModules(options.mask, g_watch ? g_watch->Failures()
                                                                  : std::map<std::string, std::string>());
    if (!host::FoundAnything(entry))
      std::cerr << "tavrin-host: " << entry["file"].get<std::string>() << ": nothing was found on the page\n";
  }

  void CollectXml() {
    for (int32_t type : kResultTypes) {
      const int32_t count = lib_.ResultTypeAvailable(type);
      for (int32_t i = 0; i < count; ++i) {
        TResultContainer* c = lib_.CheckResult(type, i, LUMTAR_OUTPUT_XML, 0);
        if (c && c->XML_buffer && c->XML_length) {
          std::cout << std::string(reinterpret_cast<const char*>(c->XML_buffer), c->XML_length) << "\n";
          ++xmlTexts_;
        }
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

constexpr const char* kUsage =
    "usage: tavrin-host [--xml] [--barcodes] [--params JSON] [--library FILE] PAGE...\n"
    "       tavrin-host --scenario NAME [--xml] [--chip [--csca FILE]...] [--params JSON] [--library FILE]\n"
    "                   [White=|IR=|UV=|Axial=]FILE... [--page [White=|IR=|UV=|Axial=]FILE...]...\n"
    "       tavrin-host --chip PAGE | --mrz TEXT [--chip] [--library FILE]\n"
    "                   [--csca FILE] [--masterlist FILE] [--pkd FOLDER] [--save-images DIR]\n"
    "                   [--apdu-timeout MS] [--pace]\n";

bool OneCallMode(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--scenario") == 0) return true;
  return false;
}

// Loads and initialises the libraries and connects the reader (the custom
// request needs a connected one); false, said on stderr, when that fails.
bool OpenLibraries(host::LumtarLibrary& lib, host::ImagingLibrary& imaging, std::string& library) {
  if (library.empty()) library = ProgramFolder() + "/libLumtar40.so";
  const std::string folder = library.find('/') == std::string::npos ? "." : library.substr(0, library.find_last_of('/'));
  std::string error;
  if (!lib.Load(library, error) || !imaging.Load(folder + "/libImaging.so", error)) {
    std::cerr << "tavrin-host: " << error << "\n";
    return false;
  }
  lib.SetCallbackFunc(&OnResult, &OnNotification);
  const int32_t init = lib.Initialize(nullptr, 0);
  if (init != ZOMA_Error_NoError) {
    std::cerr << "tavrin-host: _Initialize answered " << ErrorName(init) << "\n";
    return false;
  }
  lib.ExecuteCommand(ZOMA_Command_Device_RefreshList, 0, 0);
  const int32_t connect = lib.ExecuteCommand(ZOMA_Command_Device_Connect, 0, 0);
  if (connect != ZOMA_Error_NoError)
    std::cerr << "tavrin-host: connecting the reader answered " << ErrorName(connect) << "\n";
  return true;
}

int RunOneCallMode(int argc, char** argv) {
  host::OneCallOptions options;
  std::string library;
  if (!host::ParseOneCallArguments(argc, argv, options, library)) {
    std::cerr << kUsage;
    return 2;
  }
  host::LumtarLibrary lib;
  host::ImagingLibrary imaging;
  if (!OpenLibraries(lib, imaging, library)) return 1;
  const int code = host::RunOneCall(lib, imaging, options);
  lib.Free();
  return code;
}

int RunHost(int argc, char** argv) {
  if (OneCallMode(argc, argv)) return RunOneCallMode(argc, argv);
  Options options;
  if (!ParseArguments(argc, argv, options)) {
    std::cerr << kUsage;
    return 2;
  }
  host::StartFailureWatch watch;
  if (watch.Start()) g_watch = &watch;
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
  host::StreamedReport report(stdout);
  if (!options.xml) {
    report.Begin({{"library", {{"file", options.library},
                               {"version", std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF)}}},
                  {"mask", options.mask}});
    host.report_ = &report;
  }
  int32_t read = 0;
  for (const std::string& file : options.images)
    if (host.ProcessPage(file, options)) ++read;
  if (read == 0 && !options.images.empty())
    std::cerr << "tavrin-host: no page image could be read; nothing was processed.\n";

  json chip;
  std::vector<std::string> chipFailures;
  std::string reportError;
  bool reportWritten = true;
  bool reportDone = false;
  if (options.chip) {
    std::string mrz = options.mrz;
    if (mrz.empty()) mrz = host.mrzLines_;
    // With a report the chip's results join it while the chip interface
    // still holds them.
    if (!options.reportFile.empty() || !options.reportV2File.empty())
      options.chipOptions.whileResultsHeld = [&](void* handle) {
        host::HandChipResultsToLibrary(lib, handle);
        reportWritten = host::WriteRequestedReports(lib, options.reportFile, options.reportV2File, reportError);
        reportDone = true;
        // The chip results handed over point into the chip interface's
        // memory, which is freed next.
        lib.ExecuteCommand(ZOMA_Command_ClearResults, 0, 0);
      };
    chip = host::ReadChip(lib.handle(), mrz, 10, options.chipOptions);
    chipFailures = host::ChipFailures(chip);
    for (const std::string& failure : chipFailures) std::cerr << "tavrin-host: chip: " << failure << "\n";
  }

  if (!reportDone && (!options.reportFile.empty() || !options.reportV2File.empty()))
    reportWritten = host::WriteRequestedReports(lib, options.reportFile, options.reportV2File, reportError);
  if (!reportWritten) std::cerr << "tavrin-host: " << reportError << "\n";

  if (options.xml) {
    if (host.xmlTexts_ == 0) std::cerr << "tavrin-host: no result was handed out in XML form.\n";
  } else {
    json tail{{"failedPages", host.failedPages_}, {"commands", host.steps_}};
    if (options.chip) tail["chip"] = chip;
    std::cout.flush();
    report.End(tail);
  }
  lib.Free();
  // Every page must have been read, and the chip when asked for.
  const bool chipRead =
      !options.chip || (!chip.contains("error") && chip.value("result", 0u) == 1u && chipFailures.empty());
  const bool pagesRead = options.images.empty() || (read > 0 && host.failedPages_.empty());
  g_watch = nullptr;
  if (!pagesRead || !chipRead || !reportWritten) return 1;
  // Every page was read, but on some of them nothing was found.
  if (host.pagesWithNothing_ > 0) return 3;
  return 0;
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
