// The seven result containers of the chip session.
#include "RFIDSDKLib/session/rfid_containers.h"
#include "results/result_container.h"

namespace {

constexpr uint32_t kResultTypes[7] = {101, 104, 103, 102, 105, 0, 109};

struct Containers {
  TResultContainer items[7] = {};
  TResultContainerList list = {7, items};
  Containers() {
    for (int i = 0; i < 7; ++i) {
      items[i].result_type = kResultTypes[i];
      items[i].light = 2;
    }
  }
};

Containers& All() {
  static Containers* containers = new Containers();  // lives for the process
  return *containers;
}

}  // namespace

TResultContainer* RFIDResultContainer(int index) {
  return index < 0 || index >= 7 ? nullptr : &All().items[index];
}

TResultContainerList* RFIDResultContainerList() { return &All().list; }

void RFIDResultContainers_Reset() {
  Containers& all = All();
  for (int i = 0; i < 7; ++i) {
    TResultContainer& c = all.items[i];
    delete[] c.XML_buffer;
    c = TResultContainer{};
    c.result_type = kResultTypes[i];
    c.light = 2;
  }
  all.list.Count = 7;
  all.list.List = all.items;
}

uint32_t RFIDResultContainer_Type(int index) {
  const TResultContainer* c = RFIDResultContainer(index);
  return c != nullptr ? c->result_type : 0;
}

uint32_t RFIDResultContainer_Length(int index) {
  const TResultContainer* c = RFIDResultContainer(index);
  return c != nullptr ? c->buf_length + c->XML_length : 0;
}

bool RFIDContainerBytes(const TResultContainer* container, std::vector<uint8_t>& out) {
  if (container == nullptr || container->buffer == nullptr || container->buf_length == 0) return false;
  out.assign(container->buffer, container->buffer + container->buf_length);
  return true;
}

void RFIDResultContainer_SetData(int index, const void* data, uint32_t length) {
  TResultContainer* c = RFIDResultContainer(index);
  if (c == nullptr) return;
  c->buffer = static_cast<uint8_t*>(const_cast<void*>(data));
  c->buf_length = data != nullptr ? length : 0;
}
