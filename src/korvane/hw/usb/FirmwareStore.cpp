#include "korvane/hw/usb/FirmwareStore.h"

#include <openssl/evp.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "common/files/FilesystemUtils.h"
#include "korvane/hw/HwLog.h"

namespace hwdeviceqzt {

namespace {

std::mutex& FolderLock() {
  static std::mutex lock;
  return lock;
}

std::string& FolderOverride() {
  static std::string folder;
  return folder;
}

bool PlainName(const std::string& name) {
  if (name.empty() || name.size() > 128 || name[0] == '.') return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

}  // namespace

std::string FirmwareFolder() {
  {
    std::lock_guard<std::mutex> lock(FolderLock());
    if (!FolderOverride().empty()) return FolderOverride();
  }
  return ::FilesystemUtils::ResolveDataFilePath(kFirmwareFolder);
}

void SetFirmwareFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(FolderLock());
  FolderOverride() = folder;
}

std::string Sha256Hex(const uint8_t* data, size_t length) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data, length, digest, &size, EVP_sha256(), nullptr) != 1) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 15]);
  }
  return text;
}

int32_t LoadFirmwareImage(const std::string& name, std::vector<uint8_t>& image) {
  image.clear();
  if (!PlainName(name)) {
    CiLog("FirmwareStore: ERROR - '{}' is not an image name", name);
    return kFirmwareMismatch;
  }
  const std::string folder = FirmwareFolder();
  if (folder.empty()) {
    CiLog("FirmwareStore: ERROR - no firmware folder");
    return kFirmwareMissing;
  }
  std::ifstream manifest(folder + "/" + kFirmwareManifest);
  if (!manifest) {
    CiLog("FirmwareStore: ERROR - no firmware manifest in {}", folder);
    return kFirmwareMissing;
  }
  std::string line, digest;
  uint64_t size = 0;
  bool listed = false;
  while (std::getline(manifest, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string d, file;
    uint64_t s = 0;
    if (!(in >> d >> s >> file) || file != name) continue;
    digest = d;
    for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size = s;
    listed = true;
    break;
  }
  if (!listed) {
    CiLog("FirmwareStore: ERROR - image {} is not in the manifest", name);
    return kFirmwareMissing;
  }
  std::ifstream file(folder + "/" + name, std::ios::binary);
  if (!file) {
    CiLog("FirmwareStore: ERROR - image {} is not installed", name);
    return kFirmwareMissing;
  }
  // Never more than the manifest's size (plus one byte to see a longer file).
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(std::min<uint64_t>(size, 64u << 20)));
  std::istreambuf_iterator<char> it(file), end;
  for (; it != end && bytes.size() <= size; ++it) bytes.push_back(static_cast<uint8_t>(*it));
  if (bytes.size() != size || Sha256Hex(bytes.data(), bytes.size()) != digest) {
    CiLog("FirmwareStore: ERROR - image {} does not match its manifest line", name);
    return kFirmwareMismatch;
  }
  image = std::move(bytes);
  return 0;
}

}  // namespace hwdeviceqzt
