// tavrin-host: a small host program of the main library. It loads
// libLumtar40.so at run time like any host, initialises it, sets the process
// parameters, hands it the page images named on the command line with the
// host-image command, runs processing when the library can, and prints the
// results the library holds as JSON (or XML with --xml).
//
//   tavrin-host [--xml] [--params JSON] [--library FILE] IMAGE.bmp...
//
// A page that cannot be read (not a regular file, too large, not a sound
// bitmap) is reported and left out; the exit code is then 1.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BmpFile.h"
#include "LumtarLibrary.h"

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

struct Options {
  bool xml = false;
  std::string params = kDefaultParams;
  std::string library;
  std::vector<std::string> images;
};

// Results and notifications that reach the host's callbacks.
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

// The folder of this program: the library is looked for beside it.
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
    } else if (arg == "--library" && i + 1 < argc) {
      options.library = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return false;
    } else {
      options.images.push_back(arg);
    }
  }
  return !options.images.empty();
}

class Host {
 public:
  explicit Host(host::LumtarLibrary& library) : lib_(library) {}

  int32_t Run(const char* name, int32_t code, intptr_t parameter, intptr_t output) {
    const int32_t result = lib_.ExecuteCommand(code, parameter, output);
    steps_.push_back({{"command", name}, {"code", code}, {"result", result}, {"meaning", ErrorName(result)}});
    return result;
  }

  // Each page image as a raw image container of the host's list.
  // A page that cannot be read is reported on the error stream and in the
  // report, and the others go on.
  bool AddPage(const std::string& file, int32_t page) {
    std::string reason;
    try {
      if (ReadPage(file, page, reason)) return true;
    } catch (const std::exception& e) {
      reason = std::string("cannot be read: ") + e.what();
    }
    std::cerr << "tavrin-host: " << file << ": " << reason << "\n";
    failedPages_.push_back({{"file", file}, {"error", reason}});
    return false;
  }

  bool ReadPage(const std::string& file, int32_t page, std::string& reason) {
    host::BmpImage bmp;
    if (!host::ReadBmpFile(file, bmp, reason)) return false;
    TRawImageContainer* image = nullptr;
    const int32_t made = lib_.AllocRawImageContainer(&image, bmp.width, bmp.height, bmp.bitsPerPixel,
                                                     bmp.pixelsPerMeter);
    if (made != 0 || !image) {
      reason = "the library refused the image (" + ErrorName(made) + ")";
      return false;
    }
    std::memcpy(image->bits, bmp.rows.data(), std::min<size_t>(bmp.rows.size(), image->bmi->bmiHeader.biSizeImage));
    images_.push_back(image);
    TResultContainer container{};
    container.result_type = ZOMA_ResultType_RawImage;
    container.light = 6;  // white light
    container.buf_length = sizeof(TRawImageContainer);
    container.buffer = reinterpret_cast<uint8_t*>(image);
    container.page_idx = static_cast<uint32_t>(page);
    containers_.push_back(container);
    pages_.push_back({{"file", file},
                      {"width", bmp.width},
                      {"height", bmp.height},
                      {"bitsPerPixel", bmp.bitsPerPixel},
                      {"pixelsPerMeter", bmp.pixelsPerMeter}});
    return true;
  }

  TResultContainerList PageList() {
    return TResultContainerList{static_cast<uint32_t>(containers_.size()), containers_.data()};
  }

  // Every result the library can hand out, in its JSON (or XML) form.
  void CollectResults(bool xml) {
    const int32_t output = xml ? LUMTAR_OUTPUT_XML : LUMTAR_OUTPUT_JSON;
    for (int32_t type : kResultTypes) {
      const int32_t count = lib_.ResultTypeAvailable(type);
      for (int32_t i = 0; i < count; ++i) {
        TResultContainer* c = lib_.CheckResult(type, i, output, 0);
        if (!c || !c->XML_buffer || c->XML_length == 0) {
          unavailable_.push_back({{"result_type", type}, {"index", i}});
          continue;
        }
        const std::string text(reinterpret_cast<const char*>(c->XML_buffer), c->XML_length);
        if (xml) {
          xmlTexts_.push_back(text);
        } else {
          results_.push_back(json::parse(text, nullptr, false));
        }
      }
    }
  }

  void FreeImages() {
    for (TRawImageContainer* image : images_) lib_.FreeRawImageContainer(image);
    images_.clear();
    containers_.clear();
  }

  json steps_ = json::array();
  json pages_ = json::array();
  json failedPages_ = json::array();
  json results_ = json::array();
  json unavailable_ = json::array();
  std::vector<std::string> xmlTexts_;

 private:
  host::LumtarLibrary& lib_;
  std::vector<TRawImageContainer*> images_;
  std::vector<TResultContainer> containers_;
};

void ExplainProcessing(int32_t connect, int32_t process) {
  if (connect == ZOMA_Error_NotAvailable)
    std::cerr << "tavrin-host: connecting a reader (also the virtual reader for host images) is not part of this "
                 "build of the library yet.\n";
  if (process == ZOMA_Error_NoActiveDevice)
    std::cerr << "tavrin-host: the host-image command needs a connected reader; the page images were not "
                 "processed.\n";
  else if (process == ZOMA_Error_NotAvailable)
    std::cerr << "tavrin-host: document processing is not available in this build of the library yet; the page "
                 "images were not processed.\n";
  else if (process != ZOMA_Error_NoError)
    std::cerr << "tavrin-host: processing answered " << ErrorName(process) << ".\n";
}

int RunHost(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, options)) {
    std::cerr << "usage: tavrin-host [--xml] [--params JSON] [--library FILE] IMAGE.bmp...\n";
    return 2;
  }
  if (options.library.empty()) options.library = ProgramFolder() + "/libLumtar40.so";
  host::LumtarLibrary lib;
  std::string error;
  if (!lib.Load(options.library, error)) {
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

  Host host(lib);
  host.Run("ZOMA_Command_Set_ProcessParametersJson", ZOMA_Command_Set_ProcessParametersJson,
           reinterpret_cast<intptr_t>(options.params.c_str()), 0);
  int32_t page = 0;
  for (const std::string& file : options.images)
    if (host.AddPage(file, page)) ++page;

  host.Run("ZOMA_Command_Device_RefreshList", ZOMA_Command_Device_RefreshList, 0, 0);
  const int32_t connect = host.Run("ZOMA_Command_Device_Connect", ZOMA_Command_Device_Connect, 0, 0);
  int32_t process = ZOMA_Error_InvalidParameter;
  if (page > 0) {
    TResultContainerList list = host.PageList();
    process = host.Run("ZOMA_Command_ProcessImagesList", ZOMA_Command_ProcessImagesList,
                       reinterpret_cast<intptr_t>(&list), page);
  }
  if (page == 0) {
    std::cerr << "tavrin-host: no page image could be read; nothing was processed.\n";
  } else {
    ExplainProcessing(connect, process);
  }
  host.CollectResults(options.xml);

  if (options.xml) {
    for (const std::string& text : host.xmlTexts_) std::cout << text << "\n";
    if (host.xmlTexts_.empty())
      std::cerr << "tavrin-host: no result was handed out in XML form.\n";
  } else {
    json report{{"library", {{"file", options.library},
                             {"version", std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF)}}},
                {"pages", host.pages_},
                {"failedPages", host.failedPages_},
                {"commands", host.steps_},
                {"deliveredResults", g_delivered},
                {"notifications", g_notifications},
                {"results", {{"Count", host.results_.size()}, {"List", host.results_}}},
                {"notHandedOut", host.unavailable_}};
    std::cout << report.dump(2) << "\n";
  }
  host.FreeImages();
  lib.Free();
  // Every page must have been read.
  return page > 0 && host.failedPages_.empty() ? 0 : 1;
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
