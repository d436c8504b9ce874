#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "korvane/hw/HwLog.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/IUsbDevice.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace hwdeviceqzt {

namespace {
constexpr uint8_t kLargeSignature = 0x16;
constexpr uint32_t kBackupSector = 1;
constexpr uint32_t kBackedUpSector = 2;
constexpr uint8_t kRewriteUnderWay = 0x0F;
}  // namespace

bool CCamMemorySPI::ValidPage(uint64_t page) const {
  if (kind_ == 2) return page < 0x0800;
  if (kind_ == 3) return page < 0x4000;
  return false;
}

bool CCamMemorySPI::ValidSector(uint64_t sector) const { return sector < sectorCount_ && (kind_ == 2 || kind_ == 3); }

int32_t CCamMemorySPI::ReadPages(uint32_t page, uint8_t* buffer, uint32_t length) {
  // The whole range, not just its first page, stays on the chip.
  const uint64_t last = static_cast<uint64_t>(page) + (length ? (length - 1) / kPageBytes : 0);
  if (!buffer || length % kPageBytes != 0 || !ValidPage(page) || !ValidPage(last)) return kBadArgument;
  if (!usb_ || !lock_) return kNoInterface;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  std::memset(buffer, 0, length);
  // The read names only its first page; the reader answers the length asked.
  const uint8_t command[3] = {0x23, static_cast<uint8_t>(page >> 8), static_cast<uint8_t>(page)};
  return usb_->SendCommand(command, 3, buffer, length);
}

int32_t CCamMemorySPI::WritePages(uint32_t page, const uint8_t* data, uint32_t length) {
  const uint64_t last = static_cast<uint64_t>(page) + (length ? (length - 1) / kPageBytes : 0);
  if (!data || length % kPageBytes != 0 || !ValidPage(page) || !ValidPage(last)) return kBadArgument;
  if (!usb_ || !lock_) return kNoInterface;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  std::vector<uint8_t> command(static_cast<size_t>(length) + 5);
  command[0] = 0x24;
  command[1] = static_cast<uint8_t>(page >> 8);
  command[2] = static_cast<uint8_t>(page);
  std::memcpy(command.data() + 5, data, length);
  return usb_->SendCommand(command.data(), static_cast<uint32_t>(command.size()), nullptr, 0);
}

int32_t CCamMemorySPI::EraseSector(uint32_t sector) {
  if (sector >= sectorCount_) return kBadArgument;
  if (!usb_ || !lock_) return kNoInterface;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const uint8_t command[3] = {0x22, 0xD8, static_cast<uint8_t>(sector)};
  return usb_->SendCommand(command, 3, nullptr, 0);
}

int32_t CCamMemorySPI::Probe() {
  kind_ = 2;
  sectorCount_ = 8;
  sectorSize_ = kSectorBytes;
  available_ = 0x4FAFF;
  const uint8_t command[2] = {0x22, 0xAB};
  uint8_t signature = 0;
  const int32_t r = usb_->SendCommand(command, 2, &signature, 1);
  if (r != 0) {
    CiLog("CCamMemorySPI::GetAvailableMemoryInternaly: ERROR - in Get Electronic Signature");
    return r;
  }
  if (signature == kLargeSignature) {
    kind_ = 3;
    sectorCount_ = 64;
    available_ = 0x3CFAFF;
  }
  return 0;
}

int32_t CCamMemorySPI::Initialize(IUsbDevice* usb, II2C*) {
  if (!usb) {
    CiLog("CCamMemorySPI::Initialize: ERROR - USBDevice interface is nullptr");
    return kNoInterface;
  }
  usb_ = usb;
  lock_ = usb->GetLock();
  if (!lock_) return kNoDeviceLock;
  mapping_ = false;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  uint32_t length = 0;
  const int32_t r = GetAvailableMemory(&length);
  if (r != 0) {
    CiLog("CCamMemorySPI::Initialize: ERROR - get available memory");
    return r;
  }
  const int32_t restored = CheckMemoryIfNeedThenRestore();
  image_.assign(static_cast<size_t>(sectorCount_) * sectorSize_, 0);
  marks_.assign(sectorCount_, 0);
  return restored;
}

int32_t CCamMemorySPI::GetAvailableMemory(uint32_t* length) {
  if (!length) return kBadArgument;
  if (!usb_ || !lock_) return kNoInterface;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = 0;
  if (available_ == 0) r = Probe();
  *length = available_;
  return r;
}

int32_t CCamMemorySPI::LoadSectors(uint32_t first, uint32_t last) {
  for (uint32_t s = first; s <= last; ++s) {
    if (s < marks_.size() && marks_[s]) continue;
    if (image_.empty() || !ValidSector(s)) return kBadArgument;
    uint8_t* at = image_.data() + static_cast<size_t>(s) * sectorSize_;
    std::lock_guard<std::recursive_mutex> guard(*lock_);
    const int32_t r = ReadPages(s * 256, at, sectorSize_);
    // Only a sector that holds its contents is marked, so a failed load is
    // never written back at the finish. The first failure ends the load: a
    // later sector that loads must not make the transfer look whole.
    if (r != 0) return r;
    marks_[s] = 1;
  }
  return 0;
}

int32_t CCamMemorySPI::Read(int32_t record, uint8_t* buffer, uint32_t length, uint32_t offset) {
  if (!usb_ || !lock_) {
    CiLog("CCamMemorySPI::Initialize: ERROR - USBDevice interface is nullptr");
    return kNoInterface;
  }
  if (!buffer || record < kFirstRecord || record > kLastRecord) return kBadArgument;
  MappedRecord m;
  const int32_t mapped = MapRecord(MemoryKind::Flash, record, buffer, length, offset, false, deviceType_, &m);
  if (mapped != 0) return mapped;
  const uint64_t end = static_cast<uint64_t>(m.address) + m.length;
  if (end > static_cast<uint64_t>(sectorCount_) * sectorSize_) return kBadArgument;
  int32_t r = 0;
  if (m.length == 0) return 0;
  if (mapping_) {
    CiLog("CCamMemorySPI::Read: Mapped memory enabled, check");
    const uint32_t first = m.address / sectorSize_;
    const uint32_t last = static_cast<uint32_t>((end - 1) / sectorSize_);
    r = LoadSectors(first, last);
    if (r != 0) return r;
    std::memcpy(buffer, image_.data() + m.address, m.length);
  } else {
    std::lock_guard<std::recursive_mutex> guard(*lock_);
    CiLog("CCamMemorySPI::Read: START, length = {}", m.length);
    const uint32_t page = m.address / kPageBytes, byte = m.address % kPageBytes;
    const uint32_t pages = (m.length + byte - 1) / kPageBytes + 1;
    std::vector<uint8_t> scratch(static_cast<size_t>(pages) * kPageBytes);
    r = ReadPages(page, scratch.data(), static_cast<uint32_t>(scratch.size()));
    if (r != 0) return r;
    std::memcpy(buffer, scratch.data() + byte, m.length);
  }
  if (record == MR_DeviceType && m.length >= 2) deviceType_ = static_cast<uint32_t>(buffer[0] << 8 | buffer[1]);
  return r;
}

int32_t CCamMemorySPI::WriteSectors(uint32_t address, const uint8_t* payload, uint32_t length) {
  const uint32_t first = address / sectorSize_;
  const uint32_t last = static_cast<uint32_t>((static_cast<uint64_t>(address) + length - 1) / sectorSize_);
  std::vector<uint8_t> sector(sectorSize_), verify(sectorSize_), backup(sectorSize_);
  uint32_t done = 0;
  for (uint32_t s = first; s <= last; ++s) {
    if (!ValidSector(s)) {
      CiLog("CCamMemorySPI::Write: ERROR - Cannot read sector number - {}", s);
      return kBadArgument;
    }
    if (s == kBackedUpSector) {
      // A rewrite of this sector that stopped after its erase (a failed
      // command or read-back, the reader still open) left the previous
      // contents in the backup sector: they are put back before the sector
      // is read, else the broken contents read here would replace the good
      // copy in the backup and be written back over the restored sector. A
      // restore that fails stops the write, so the good copy stays.
      const int32_t restored = CheckMemoryIfNeedThenRestore();
      if (restored != 0) {
        CiLog("CCamMemorySPI::Write: ERROR - Cannot restore sector number - {}", s);
        return restored;
      }
    }
    int32_t r = ReadPages(s * 256, sector.data(), sectorSize_);
    if (r != 0) {
      CiLog("CCamMemorySPI::Write: ERROR - Cannot read sector number - {}", s);
      return r;
    }
    CiLog("CCamMemorySPI::Write: read sector number - {}", s);
    if (s == kBackedUpSector) {
      r = EraseSector(kBackupSector);
      if (r != 0) {
        CiLog("CCamMemorySPI::Write: ERROR - Cannot erase sector number - {}", kBackupSector);
        return r;
      }
      backup = sector;
      r = WritePages(kBackupSector * 256, backup.data(), sectorSize_);
      if (r != 0) {
        CiLog("CCamMemorySPI::Write: ERROR - Cannot write sector number - {}", kBackupSector);
        return r;
      }
      // Bits only clear on programming: the status page is programmed
      // again over the erased-then-copied one, so its first two bytes must
      // have been 0xFF (the protocol's bytes of sector 2).
      backup[0] = kRewriteUnderWay;
      backup[1] = static_cast<uint8_t>(kBackedUpSector);
      r = WritePages(kBackupSector * 256, backup.data(), kPageBytes);
      if (r != 0) {
        CiLog("CCamMemorySPI::Write: ERROR - Cannot write sector number - {}", kBackupSector);
        return r;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r = EraseSector(s);
    if (r != 0) {
      CiLog("CCamMemorySPI::Write: ERROR - Cannot erase sector number - {}", s);
      return r;
    }
    CiLog("CCamMemorySPI::Write: erase sector number - {}", s);
    const uint32_t at = s == first ? address % sectorSize_ : 0;
    const uint32_t n = std::min(length - done, sectorSize_ - at);
    std::memcpy(sector.data() + at, payload + done, n);
    done += n;
    r = WritePages(s * 256, sector.data(), sectorSize_);
    if (r != 0) {
      CiLog("CCamMemorySPI::Write: ERROR - Cannot write sector number - {}", s);
      return r;
    }
    CiLog("CCamMemorySPI::Write: write sector number - {}", s);
    std::fill(verify.begin(), verify.end(), 0);
    r = ReadPages(s * 256, verify.data(), sectorSize_);
    if (r != 0) {
      CiLog("CCamMemorySPI::Write: ERROR - Cannot write sector number - {}", s);
      return r;
    }
    const int compared = std::memcmp(verify.data(), sector.data(), sectorSize_);
    if (compared != 0) {
      CiLog("CCamMemorySPI::Write memory alarm, buffers not equal - {}", compared);
      return kMemoryVerifyFailed;
    }
    if (s == kBackedUpSector) {
      backup[0] = 0x00;
      r = WritePages(kBackupSector * 256, backup.data(), kPageBytes);
      if (r != 0) {
        CiLog("CCamMemorySPI::Write: ERROR - Cannot write status byte to 1 sector");
        return r;
      }
    }
  }
  return 0;
}

int32_t CCamMemorySPI::Write(int32_t record, const uint8_t* data, uint32_t length, uint32_t offset) {
  CiLog("CCamMemorySPI::Write: START");
  if (!usb_ || !lock_) {
    CiLog("CCamMemorySPI::Write: ERROR - USBDevice interface is nullptr");
    return kNoInterface;
  }
  if (!data || record < kFirstRecord || record > kLastRecord) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  MappedRecord m;
  const int32_t mapped = MapRecord(MemoryKind::Flash, record, data, length, offset, true, deviceType_, &m);
  if (mapped != 0) return mapped;
  if (record == MR_HighLevelData && available_ < static_cast<uint64_t>(length) + offset) {
    CiLog("CCamMemorySPI::WriteSPIMemory:: BAD data size (offset + length)");
    return kBadArgument;
  }
  const uint64_t end = static_cast<uint64_t>(m.address) + m.length;
  if (end > static_cast<uint64_t>(sectorCount_) * sectorSize_) return kBadArgument;
  if (m.length == 0) return 0;
  const uint8_t* payload = data + m.payloadOffset;
  if (mapping_) {
    CiLog("CCamMemorySPI::Write: Mapped memory enabled");
    const int32_t r = LoadSectors(m.address / sectorSize_, static_cast<uint32_t>((end - 1) / sectorSize_));
    // Only into sectors the image holds.
    if (r != 0) return r;
    std::memcpy(image_.data() + m.address, payload, m.length);
    return 0;
  }
  return WriteSectors(m.address, payload, m.length);
}

int32_t CCamMemorySPI::CheckMemoryIfNeedThenRestore() {
  if (!usb_ || !lock_) return kNoInterface;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  CiLog("CheckMemoryIfNeedThenRestore:START");
  std::vector<uint8_t> copy(sectorSize_);
  int32_t r = kind_ == 2 || kind_ == 3 ? ReadPages(kBackupSector * 256, copy.data(), kPageBytes) : kBadArgument;
  if (r != 0) {
    CiLog("CheckMemoryIfNeedThenRestore::Initialize: ERROR - read pageSettings");
    return r;
  }
  if (copy[0] != kRewriteUnderWay) {
    CiLog("CheckMemoryIfNeedThenRestore:: END");
    return 0;
  }
  r = ReadPages(kBackupSector * 256, copy.data(), sectorSize_);
  if (r != 0) {
    CiLog("CheckMemoryIfNeedThenRestore::Initialize: ERROR - read sector = {}", kBackupSector);
    return r;
  }
  const uint32_t target = copy[1];
  r = EraseSector(target);
  if (r != 0) {
    CiLog("CheckMemoryIfNeedThenRestore:: ERROR - Cannot erase sector number - {}", target);
    return r;
  }
  CiLog("CheckMemoryIfNeedThenRestore:: erase sector number - {}", target);
  copy[0] = 0xFF;
  copy[1] = 0xFF;
  r = ValidSector(target) ? WritePages(target * 256, copy.data(), sectorSize_) : kBadArgument;
  if (r != 0) {
    CiLog("CheckMemoryIfNeedThenRestore:: ERROR - Cannot write sector number - {}", target);
    return r;
  }
  copy[0] = 0x00;
  r = WritePages(kBackupSector * 256, copy.data(), kPageBytes);
  if (r != 0) {
    CiLog("CheckMemoryIfNeedThenRestore:: ERROR - Cannot write sector number - {}", kBackupSector);
    return r;
  }
  CiLog("CheckMemoryIfNeedThenRestore:: END");
  return 0;
}

int32_t CCamMemorySPI::EraseTotalMemory(uint32_t confirmation) {
  if (!usb_ || !lock_) {
    CiLog("CCamMemorySPI::EraseTotalMemory: ERROR - USBDevice interface is nullptr");
    return kNoInterface;
  }
  if ((confirmation & 0xFF) == 0) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // Every sector is erased; the first failure is the answer, so a later
  // sector that erases cannot make a failed one look erased.
  int32_t r = 0;
  for (uint32_t s = 0; s < sectorCount_; ++s) {
    CiLog("CCamMemorySPI::EraseTotalMemory: Sector to erase = {}", s);
    const int32_t erased = EraseSector(s);
    if (r == 0) r = erased;
  }
  // The image no longer holds what the chip does.
  std::fill(marks_.begin(), marks_.end(), 0);
  deviceType_ = 0;
  return r;
}

int32_t CCamMemorySPI::StartRamMapping() {
  CiLog("CCamMemorySPI::StartRamMapping");
  mapping_ = true;
  return 0;
}

int32_t CCamMemorySPI::FinishRamMapping() {
  CiLog("CCamMemorySPI::FinishRamMapping: Write all to the mem");
  mapping_ = false;
  // Every marked sector is handled; the first failure is the answer, so a
  // sector written back after one that was not cannot report success.
  int32_t r = 0;
  for (uint32_t s = 0; s < marks_.size(); ++s) {
    if (!marks_[s]) continue;
    {
      std::lock_guard<std::recursive_mutex> guard(*lock_);
      int32_t step = EraseSector(s);
      if (step != 0) {
        CiLog("CCamMemorySPI::FinishRamMapping: ERROR - Cannot erase sector number - {}", s);
      } else {
        CiLog("CCamMemorySPI::FinishRamMapping: erase sector number - {}", s);
        step = ValidSector(s) ? WritePages(s * 256, image_.data() + static_cast<size_t>(s) * sectorSize_, sectorSize_)
                              : kBadArgument;
      }
      if (r == 0) r = step;
    }
    marks_[s] = 0;
    CiLog("CCamMemorySPI::FinishRamMapping: Write sector {} to the mem", s);
  }
  CiLog("CCamMemorySPI::FinishRamMapping: End nRes = {}", r);
  return r;
}

int32_t CCamMemorySPI::ReadMemoryDump(uint8_t* buffer, uint32_t* size) {
  if (!size) return kBadArgument;
  const uint32_t total = static_cast<uint32_t>(sectorCount_) * sectorSize_;
  if (!buffer) {
    *size = total;
    return 0;
  }
  if (*size != total) return kBadArgument;
  if (!usb_ || !lock_) return kNoInterface;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return ReadPages(0, buffer, total);
}

int32_t CCamMemorySPI::RestoreMemoryDump(const uint8_t* data, uint32_t size) {
  const uint32_t total = static_cast<uint32_t>(sectorCount_) * sectorSize_;
  if (!data || size != total) return kBadArgument;
  if (!usb_ || !lock_) return kNoInterface;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const int32_t r = EraseTotalMemory(1u);
  if (r != 0) return r;
  return WritePages(0, data, total);
}

}  // namespace hwdeviceqzt
