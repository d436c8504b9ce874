// The generic enumeration of an outside family through its control
// library's device list, and the PATH extension some of those libraries
// need for their own dependencies. Libraries always load by explicit path.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/ReaderDevice.h"

// Makes the family's reader object for entry `index` of the device list
// block (29000 bytes), given the library name and the template reader.
using DeviceListReaderFactory = std::function<std::unique_ptr<TReaderDevice>(
    const std::string& library, int32_t index, const uint8_t* block, TReaderDevice* templateReader)>;

// The readers of a family's device list: one per entry up to the first
// entry with an empty path. Any failure is logged and gives an empty list.
std::vector<std::unique_ptr<TReaderDevice>> GetDevicesListExt(const std::string& library, const std::string& folder,
                                                              const DeviceListReaderFactory& factory,
                                                              TReaderDevice* templateReader, uint8_t logFlag);

// Appends the readers found to `list`. The folder joins PATH for the
// family's library; when nothing is found PATH gets its old value back.
void Populate(std::vector<std::unique_ptr<TReaderDevice>>& list, const std::string& library, const std::string& folder,
              const DeviceListReaderFactory& factory, TReaderDevice* templateReader, uint8_t logFlag);
