#include "OneCall.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include <nlohmann/json.hpp>

#include "BmpFile.h"
#include "PageInputs.h"

namespace host {

namespace {

using nlohmann::json;

constexpr int32_t kCustomRequest = 0x2000001A;
constexpr int32_t kNoError = 0;
constexpr int32_t kFinishInit = 12100;
constexpr int kChipWaitSeconds = 10;

struct Request {
  int32_t result = 0;
  // The answer, copied at once: the library writes every custom request's
  // answer into the same text, so the next request overwrites it.
  std::string answer;
};

Request Send(LumtarLibrary& lib, const std::string& text) {
  const char* answer = nullptr;
  Request r;
  r.result = lib.ExecuteCommand(kCustomRequest, reinterpret_cast<intptr_t>(text.c_str()),
                                reinterpret_cast<intptr_t>(&answer));
  if (answer) r.answer = answer;
  return r;
}

// The container of one image, or null with the reason (file and code only:
// never what the image holds).
json ImageContainer(ImagingLibrary& imaging, const PageImage& image, json& input, std::string& reason) {
  FileBytes bytes;
  if (!ReadRegularFile(image.file, bytes, reason)) return nullptr;
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M' && !CheckBmpHeader(bytes, reason)) return nullptr;
  int32_t code = 0;
  TResultContainer* decoded = imaging.Decode(bytes.data(), bytes.size(), image.light, code);
  const std::string message = imaging.LastCodecMessage();
  bytes.clear();
  bytes.shrink_to_fit();
  if (!decoded || !decoded->buffer) {
    reason = DecodeFailureReason(code, message);
    imaging.Release();
    return nullptr;
  }
  const auto* raw = reinterpret_cast<const TRawImageContainer*>(decoded->buffer);
  json pixels = RawImageJson(*raw);
  if (pixels.is_null()) {
    reason = "the imaging library gave no pixels";
    imaging.Release();
    return nullptr;
  }
  const LUMTAR_BITMAPINFOHEADER& header = raw->bmi->bmiHeader;
  input["width"] = header.biWidth;
  input["height"] = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  input["bitsPerPixel"] = header.biBitCount;
  // An image decoded despite a fault (data that ends early) says so.
  if (!message.empty()) {
    input["warnings"] = json::array({message});
    std::cerr << "tavrin-host: " << image.file << ": warning: " << message << "\n";
  }
  imaging.Release();
  return json{{"result_type", ZOMA_ResultType_RawImage},
              {"light", image.light},
              {"page_idx", image.page},
              {"buf_length", sizeof(TRawImageContainer)},
              {"RawImageContainer", std::move(pixels)}};
}

// The XML form of every stored result of the answer's types.
json XmlOfResults(LumtarLibrary& lib, const std::vector<uint32_t>& types) {
  json out = json::array();
  for (uint32_t type : types) {
    const int32_t count = lib.ResultTypeAvailable(static_cast<int32_t>(type));
    for (int32_t i = 0; i < count; ++i) {
      TResultContainer* c = lib.CheckResult(static_cast<int32_t>(type), i, LUMTAR_OUTPUT_XML, 0);
      json entry{{"resultType", type}, {"index", i}};
      if (c && c->XML_buffer && c->XML_length)
        entry["text"] = std::string(reinterpret_cast<const char*>(c->XML_buffer), c->XML_length);
      else
        entry["text"] = nullptr;
      out.push_back(std::move(entry));
    }
  }
  return out;
}

json RequestEntry(int32_t command, const Request& r) {
  return json{{"command", command}, {"result", r.result}, {"answerBytes", r.answer.size()}};
}

}  // namespace

bool ParseOneCallArguments(int argc, char** argv, OneCallOptions& options, std::string& library) {
  uint32_t page = 0;
  bool imagesOnPage = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--scenario" && i + 1 < argc) {
      options.scenario = argv[++i];
    } else if (arg == "--xml") {
      options.xml = true;
    } else if (arg == "--chip") {
      options.chip = true;
    } else if ((arg == "--csca" || arg == "--masterlist" || arg == "--pkd") && i + 1 < argc) {
      options.chip = true;
      if (arg == "--csca") options.chipOptions.trust.cscaFiles.push_back(argv[++i]);
      else if (arg == "--masterlist") options.chipOptions.trust.masterLists.push_back(argv[++i]);
      else options.chipOptions.trust.pkdFolder = argv[++i];
    } else if (arg == "--params" && i + 1 < argc) {
      options.params = argv[++i];
    } else if (arg == "--library" && i + 1 < argc) {
      library = argv[++i];
    } else if (arg == "--page") {
      // The next page starts with the next image; an empty page is no page.
      if (imagesOnPage) ++page;
      imagesOnPage = false;
    } else if (!arg.empty() && arg[0] == '-') {
      return false;
    } else {
      if (!AddPageImage(arg, page, options.images)) return false;
      imagesOnPage = true;
    }
  }
  return !options.scenario.empty() && !options.images.empty();
}

int RunOneCall(LumtarLibrary& lib, ImagingLibrary& imaging, const OneCallOptions& options) {
  json report{{"scenario", options.scenario}, {"inputs", json::array()}, {"failedImages", json::array()}};
  json containers = json::array();
  for (const PageImage& image : options.images) {
    json input{{"file", image.file}, {"light", image.light}, {"page", image.page}};
    std::string reason;
    json container;
    try {
      container = ImageContainer(imaging, image, input, reason);
    } catch (const std::exception& e) {
      reason = std::string("cannot be read: ") + e.what();
      imaging.Release();
    }
    if (container.is_null()) {
      std::cerr << "tavrin-host: " << image.file << ": " << reason << "\n";
      report["failedImages"].push_back({{"file", image.file}, {"error", reason}});
      continue;
    }
    containers.push_back(std::move(container));
    report["inputs"].push_back(std::move(input));
  }
  std::string text, reason;
  if (!MakeImageRequest(options.scenario, options.params, containers, text, reason)) {
    std::cerr << "tavrin-host: " << reason << "\n";
    return 2;
  }
  containers = json();
  // The processing side finishes its initialisation (the default scenario's
  // steps, the databases) once, before its first image request.
  json init{{"command", kFinishInit}, {"processParam", json::object()}};
  const Request ready = Send(lib, init.dump());
  report["requests"] = json::array({RequestEntry(kFinishInit, ready)});
  if (ready.result != kNoError) std::cerr << "tavrin-host: finishing the initialisation answered " << ready.result << "\n";
  // Even without a readable image the request goes: the manager's answer
  // to a request without images is what the report gives.
  const Request page = Send(lib, text);
  text.clear();
  text.shrink_to_fit();
  report["requests"].push_back(RequestEntry(12104, page));
  if (page.result != kNoError) {
    std::cerr << "tavrin-host: the image request answered " << page.result;
    if (report["inputs"].empty()) std::cerr << " (the processing manager had no input images)";
    std::cerr << "\n";
  }
  json answer = json::parse(page.answer, nullptr, false);
  json families = GroupAnswer(answer);
  std::vector<uint32_t> types = ResultTypesOfAnswer(answer);
  answer = json();

  bool chipFailed = false;
  if (options.chip) {
    // The manager reads the chip in the first PC/SC reader, which the chip
    // interface must have selected and connected first.
    std::string reader;
    const json opened = OpenFirstReader(lib.handle(), kChipWaitSeconds, options.chipOptions, reader);
    if (opened.contains("error")) {
      chipFailed = true;
      report["chipReader"] = opened;
      std::cerr << "tavrin-host: chip: " << opened["error"].get<std::string>() << "\n";
    } else {
      report["chipReader"] = {{"reader", reader}};
      json chipText{{"command", 12108}, {"processParam", {{"scenario", options.scenario}}}, {"copyToResults", true}};
      // The chip is read with the host's own chip settings (passive
      // authentication, against the trust anchors that OpenFirstReader
      // handed the chip interface): a custom request's chip options reach
      // no chip reading.
      const Request chip = Send(lib, chipText.dump());
      report["requests"].push_back(RequestEntry(12108, chip));
      chipFailed = chip.result != kNoError;
      if (chipFailed) std::cerr << "tavrin-host: the chip request answered " << chip.result << "\n";
      const json chipAnswer = json::parse(chip.answer, nullptr, false);
      // The chip results join the page's; the families the chip request
      // answers anew (the status) replace the page's.
      const json chipFamilies = GroupAnswer(chipAnswer);
      for (const auto& [family, entries] : chipFamilies.items()) families[family] = entries;
      for (uint32_t type : ResultTypesOfAnswer(chipAnswer))
        if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    }
  }
  for (const auto& [family, entries] : families.items()) report[family] = entries;
  if (options.xml) report["xml"] = XmlOfResults(lib, types);
  if (options.chip && report.contains("chipReader") && !report["chipReader"].contains("error"))
    ReleaseChipInterface(lib.handle());
  std::cout << report.dump(2) << "\n";
  std::cout.flush();
  const bool imagesRead = report["failedImages"].empty();
  return imagesRead && page.result == kNoError && !chipFailed ? 0 : 1;
}

}  // namespace host
