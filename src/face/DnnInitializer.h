// Loading networks from their archives in the group layout: a zip file with
// "info.json" at the top, one member per group holding an array of network
// entries ("netName", "netPath", "model_id", "parameters", "inputNames",
// "inputDims", "outputNames", "outputDims", "inputImageSizeIndexes" and the
// network's own keys) and the model files the entries name.
//
// loadData reads each archive once for all holders naming it and collects
// one initialisation set per holder; initSync creates and binds the runners
// on the calling thread, DnnInitializerAsync::initAsync on a worker pool
// (join waits for it). Callers judge success by the holders' ready flags.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <json/value.h>

#include "face/DnnHolder.h"

class ZipArchive;
class TaskThreadPool;

// A thin reader over a zip archive held in memory.
class ZipArchiveReader {
 public:
  ZipArchiveReader();
  ~ZipArchiveReader();
  ZipArchiveReader(const ZipArchiveReader&) = delete;
  ZipArchiveReader& operator=(const ZipArchiveReader&) = delete;

  // False (and closed) for data that is not a zip archive.
  bool open(const void* data, size_t length);
  bool isOpen() const { return archive_ != nullptr; }
  // 2 no entry of that name; 1 the entry cannot be read (its data cannot be
  // inflated: a corrupt model); 0 with `data` holding the entry's bytes.
  int extractEntry(const std::string& name, std::vector<uint8_t>& data);
  // True when the entry is missing or empty (text unchanged); false with the
  // entry's bytes in `text`.
  bool readEntryText(const std::string& name, std::string& text);
  void close();

 private:
  std::unique_ptr<ZipArchive> archive_;
};

// True when the bytes are a zip archive with a top-level "info.json".
bool archiveHasGroupLayout(const std::string& bytes);

namespace nuvex {

// Holds one holder's model bytes and tensor descriptions between loading
// and runner creation; shared by the loader's list and queued jobs.
struct InitSet {
  DnnHolder* holder = nullptr;  // not owned
  std::vector<uint8_t> data;    // the model file
  std::vector<inference::TensorInfo> inputs;
  std::vector<inference::TensorInfo> outputs;
};

// The entry with "inputDims" and "outputDims" each as one shape per tensor:
// a flat shape (numbers only) becomes the shape of the first tensor, as the
// text engine's packages give a single input and output.
Json::Value withNestedTensorShapes(const Json::Value& entry);

class DnnInitializerAsync {
 public:
  DnnInitializerAsync();
  ~DnnInitializerAsync();
  DnnInitializerAsync(const DnnInitializerAsync&) = delete;
  DnnInitializerAsync& operator=(const DnnInitializerAsync&) = delete;
  // Waits for a running batch, starts a fresh pool and queues one job per set
  // with data; returns at once. A holder handed here must not be used before
  // join has returned.
  void initAsync(const InitSetList& sets);
  // Waits for every queued job and stops the pool; nothing without a pool.
  void join();
  bool running() const { return running_; }

 private:
  std::unique_ptr<TaskThreadPool> pool_;
  bool running_ = false;
};

}  // namespace nuvex
