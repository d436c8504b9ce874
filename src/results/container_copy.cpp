// Deep copy and release of containers through the payload table.
#include "results/container_copy.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "results/container_counts.h"
#include "results/container_payloads.h"
#include "results/record_memory.h"
#include "results/result_type_name.h"

bool IsCopyableResultType(uint32_t resultType) { return FindPayloadOps(resultType) != nullptr; }

namespace {

std::atomic<uint64_t> deepCopies{0};

using BufferCopy = uint8_t* (*)(const TResultContainer& source);

// The header and the XML text of `source` around the buffer `copyBuffer` makes.
void CopyContainer(const TResultContainer& source, uint32_t pageIndex, BufferCopy copyBuffer,
                   TResultContainer& destination) {
  TResultContainer copy{};
  copy.result_type = source.result_type;
  copy.light = source.light;
  copy.list_idx = source.list_idx;
  copy.page_idx = source.page_idx == 255 ? 255 : pageIndex;
  copy.buf_length = source.buf_length;
  copy.XML_length = source.XML_length;
  if (source.buffer) {
    copy.buffer = copyBuffer(source);
    deepCopies.fetch_add(1, std::memory_order_relaxed);
  }
  if (source.XML_length != 0 && source.XML_buffer) {
    try {
      copy.XML_buffer = new uint8_t[static_cast<size_t>(source.XML_length) + 1]();
    } catch (...) {
      releaseContainerBuffer(&copy);
      throw;
    }
    std::memcpy(copy.XML_buffer, source.XML_buffer, source.XML_length);
  }
  destination = copy;
}

}  // namespace

TResultContainer* makeHostResultContainerCopy(const TResultContainer* source, uint32_t pageIndex) {
  if (!source) return nullptr;
  BufferCopy copyBuffer = FindHostPayloadCopy(source->result_type);
  if (source->buffer && !copyBuffer)
    throw std::runtime_error("Container type not accepted from the host: " + ResultTypeName(source->result_type));
  checkContainerCounts(*source, true);
  auto copy = std::make_unique<TResultContainer>();
  CopyContainer(*source, pageIndex, copyBuffer, *copy);
  return copy.release();
}

namespace {

TResultContainer* copyChecked(const TResultContainer* source, uint32_t pageIndex, TResultContainer* destination);

}  // namespace

TResultContainer* copyResultContainer(const TResultContainer* source, uint32_t pageIndex,
                                      TResultContainer* destination) {
  if (!source || !destination) return destination;
  checkContainerCounts(*source);
  return copyChecked(source, pageIndex, destination);
}

TResultContainer* copyForeignResultContainer(const TResultContainer* source, uint32_t pageIndex,
                                             TResultContainer* destination) {
  if (!source || !destination) return destination;
  checkContainerCounts(*source, true);
  // The host's copies read every array by its count, never by the
  // allocation length such arrays do not carry.
  if (BufferCopy copyBuffer = FindHostPayloadCopy(source->result_type)) {
    CopyContainer(*source, pageIndex, copyBuffer, *destination);
    return destination;
  }
  return copyChecked(source, pageIndex, destination);
}

namespace {

TResultContainer* copyChecked(const TResultContainer* source, uint32_t pageIndex, TResultContainer* destination) {
  TResultContainer copy{};
  copy.result_type = source->result_type;
  copy.light = source->light;
  copy.list_idx = source->list_idx;
  copy.page_idx = source->page_idx == 255 ? 255 : pageIndex;
  copy.buf_length = source->buf_length;
  copy.XML_length = source->XML_length;
  const PayloadOps* ops = nullptr;
  if (source->buffer) {
    ops = FindPayloadOps(source->result_type);
    // Refused before anything is written: the destination stays as it was
    // and holds nothing the caller would have to release.
    if (!ops)
      throw std::runtime_error("Unknown container type: " + std::to_string(source->result_type));
  }
  // The XML copy is held until the payload is copied too: when either
  // allocation fails, nothing is left behind.
  std::unique_ptr<uint8_t[]> xml;
  if (source->XML_length != 0 && source->XML_buffer) {
    xml.reset(new uint8_t[static_cast<size_t>(source->XML_length) + 1]());
    std::memcpy(xml.get(), source->XML_buffer, source->XML_length);
  }
  if (ops) {
    copy.buffer = ops->copy(*source);
    deepCopies.fetch_add(1, std::memory_order_relaxed);
  }
  copy.XML_buffer = xml.release();
  *destination = copy;
  return destination;
}

}  // namespace

TResultContainer* makeResultContainerCopy(const TResultContainer* source, uint32_t pageIndex,
                                          TResultContainer* destination) {
  return renewContainerCopy(source, pageIndex, destination);
}

TResultContainer* renewContainerCopy(const TResultContainer* source, uint32_t pageIndex,
                                     TResultContainer* destination) {
  if (!source) return destination;
  if (destination) {
    releaseContainerBuffer(destination);
    delete destination;
  }
  auto copy = std::make_unique<TResultContainer>();
  copyResultContainer(source, pageIndex, copy.get());
  return copy.release();
}

TResultContainer* releaseContainerBuffer(TResultContainer* container) {
  if (!container) return nullptr;
  if (container->buffer) {
    if (const PayloadOps* ops = FindPayloadOps(container->result_type)) ops->release(*container);
  }
  results::DeleteBytes(container->XML_buffer);
  container->result_type = 0;
  container->buf_length = 0;
  container->buffer = nullptr;
  container->XML_length = 0;
  container->XML_buffer = nullptr;
  container->list_idx = 0;
  container->page_idx = 0;
  return container;
}

uint64_t ContainerDeepCopyCount() { return deepCopies.load(std::memory_order_relaxed); }
