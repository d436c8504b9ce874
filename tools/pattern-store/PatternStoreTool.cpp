// Builds and lists the reference blobs of a document type.
//
//   pattern-store build <description.json> <prefix> [stamp]
//     Packs the patterns of a description (the exchanged form) into the
//     three stores, each with a status record of the stamp (default 1), and
//     writes the blobs that hold records as <prefix>.uv, <prefix>.au and
//     <prefix>.ext. UV patterns (light 128) and the blank entry go to the UV
//     store, the extended lights (0x100, 0x10000, 0x80000, 0x100000) to the
//     extended store, every other light to the other store; key-point and
//     ink patterns (mode 2, 10) are records of type 7, the blank type 10,
//     the rest type 9.
//   pattern-store list <blob> <uv|au|ext>
//     Loads the blob through SetData of its store and prints its records,
//     its stamp and the description ids as JSON. Exit code 1 with the
//     engine's result on stderr when the blob does not load.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <json/json.h>

#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/PatternDescription.h"
#include "authenticity/patterns/PatternStore.h"

namespace {

using patterns::CPatterns;
using patterns::PatternDataRecord;
using patterns::PatternStore;

bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int32_t StoreOfLight(int64_t light) {
  const int64_t code = light & 0x0FFFFFFF;
  if (code == 128) return patterns::kStoreUv;
  if (code == 0x100 || code == 0x10000 || code == 0x80000 || code == 0x100000) return patterns::kStoreExtended;
  return patterns::kStoreOther;
}

int Build(const std::string& descriptionPath, const std::string& prefix, int stamp) {
  std::string text;
  if (!ReadFile(descriptionPath, text)) {
    std::cerr << "cannot read " << descriptionPath << "\n";
    return 2;
  }
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  patterns::PatternDescription map;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors) ||
      patterns::parsePatternDescription(value, map) != 0) {
    std::cerr << "not a pattern description: " << descriptionPath << " " << errors << "\n";
    return 2;
  }
  CPatterns engine;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  for (const auto& [id, entry] : map) {
    const int32_t mode = entry.get("mode", -1).asInt();
    const int32_t store = id == 99 ? patterns::kStoreUv : StoreOfLight(entry.get("light", 6).asInt64());
    std::string bytes = Json::writeString(writer, entry);
    int32_t type = 9;
    if (id == 99) {
      type = 10;
    } else if (mode == 2 || mode == 10) {
      type = 7;
      bytes.push_back('\0');
    }
    if (PatternStore::addBytes(engine.storeAt(store), type, static_cast<int64_t>(bytes.size()),
                               reinterpret_cast<const uint8_t*>(bytes.data()), id) != 0) {
      std::cerr << "store " << store << " is full: pattern " << id << " left out\n";
      return 3;
    }
  }
  const char* extensions[] = {".uv", ".au", ".ext"};
  const int32_t sizeCommands[] = {920, 917, 944};
  const int32_t getCommands[] = {918, 915, 942};
  for (int32_t s = 0; s < 3; ++s) {
    engine.stampAt(s) = static_cast<uint16_t>(stamp);
    PatternDataRecord size{};
    engine.process(sizeCommands[s], &size, nullptr, nullptr);
    if (size.size == 0) continue;
    std::string blob(size.size, '\0');
    PatternDataRecord get{size.size, 0, 0, blob.data()};
    if (engine.process(getCommands[s], &get, nullptr, nullptr) != 0) return 4;
    blob.resize(get.length);
    if (!WriteFile(prefix + extensions[s], blob)) {
      std::cerr << "cannot write " << prefix << extensions[s] << "\n";
      return 2;
    }
  }
  return 0;
}

int List(const std::string& blobPath, const std::string& kind) {
  std::string blob;
  if (!ReadFile(blobPath, blob)) {
    std::cerr << "cannot read " << blobPath << "\n";
    return 2;
  }
  const int32_t store = kind == "uv" ? 0 : kind == "au" ? 1 : kind == "ext" ? 2 : -1;
  if (store < 0) {
    std::cerr << "store kind must be uv, au or ext\n";
    return 2;
  }
  const int32_t setCommands[] = {919, 916, 943};
  CPatterns engine;
  PatternDataRecord r{static_cast<uint32_t>(blob.size()), static_cast<uint32_t>(blob.size()), 0, blob.data()};
  const int32_t result = engine.process(setCommands[store], &r, nullptr, nullptr);
  if (result != 0) {
    std::cerr << "the blob does not load: " << result << "\n";
    return 1;
  }
  Json::Value out(Json::objectValue);
  const PatternStore& s = engine.storeAt(store);
  out["records"] = Json::Value(Json::arrayValue);
  for (uint32_t i = 0; i < s.count; ++i) {
    Json::Value rec(Json::objectValue);
    rec["type"] = s.slots[i].type;
    rec["length"] = s.slots[i].length;
    rec["offset"] = s.slots[i].offset;
    rec["id"] = s.slots[i].id;
    out["records"].append(rec);
  }
  out["dataSize"] = s.dataSize;
  out["stamp"] = engine.stampAt(store);
  out["ids"] = Json::Value(Json::arrayValue);
  for (const auto& [id, entry] : engine.description) out["ids"].append(id);
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  std::cout << Json::writeString(writer, out) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "build" && (argc == 4 || argc == 5)) {
    const int stamp = argc == 5 ? std::atoi(argv[4]) : 1;
    if (stamp < 1 || stamp > 32767) {
      std::cerr << "the stamp must be 1..32767\n";
      return 2;
    }
    return Build(argv[2], argv[3], stamp);
  }
  if (command == "list" && argc == 4) return List(argv[2], argv[3]);
  std::cerr << "usage: pattern-store build <description.json> <prefix> [stamp]\n"
               "       pattern-store list <blob> <uv|au|ext>\n";
  return 2;
}
