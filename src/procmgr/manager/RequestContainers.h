// Containers that travel inside requests and answers: the request decoder
// (with its encrypted part), the result package and its elements, and raw
// images derived from EOS images.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "results/rcl_holder.h"

namespace procmgr {

using common::container::RclHolder;

inline constexpr uint32_t kPackageType = 49;
inline constexpr uint32_t kPackageKeyType = 50;

// Decodes the images, container lists and portraits of the request JSON into
// the holder. When the decoded request holds one key container (50) and one
// package container (49), the package is decrypted with the key, the plain
// request it carries is decoded into the holder too and `decrypted` is set.
// A decoded image the holder holds already (the same light, page and list
// index, header and rows) is not added again.
// With `containersHeld` the holder holds the text's containers already:
// only the package is opened.
void decodeRequestContainers(const std::string& requestText, RclHolder& holder, bool& decrypted,
                             bool containersHeld = false);
// Removes from `decoded` every raw image (1) the holder holds already: the
// same light, page and list index, bitmap header and rows.
void dropImagesHeldAlready(RclHolder& decoded, RclHolder& holder);
// When the holder has a key container and no package container: adds a
// package container (owned) built from its containers of the given types.
void buildResultPackage(RclHolder& holder, const std::vector<uint32_t>& types);
// One container as a package element; null without buffer or length.
nlohmann::json toPackageElement(const TResultContainer* container);
// A key container's bytes: a fresh AES-256 key and CBC vector (48 bytes).
std::vector<uint8_t> newPackageKey();
// Adds an owned key container (50) holding the bytes.
void addPackageKey(RclHolder& holder, const std::vector<uint8_t>& key);
// The package's plain text (a JSON text) back; empty when the key does not
// open it.
std::string openPackage(const TResultContainer& package, const TResultContainer& key);
// Seals a plain text into a package container's bytes with the key.
std::string sealPackage(const std::string& plain, const std::vector<uint8_t>& key);
// When no white raw image has the last image size, the white EOS images (23)
// resized to it are added as raw images.
void deriveRawImagesFromEos(const std::array<int32_t, 2>& lastSize, RclHolder& holder);

}  // namespace procmgr
