#!/usr/bin/env bash
# Installs the Debian 12 packages the SDK builds, tests and runs with.
# Quick and silent when everything is already present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkgconf git universal-ctags
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev lld-14
  libfmt-dev libutfcpp-dev libboost-dev libboost-date-time-dev
  libopencv-dev libopencv-contrib-dev opencv-doc
  libssl-dev libgmp-dev libsqlite3-dev sqlite3 fonts-breip libcurl4-openssl-dev gsoap libgsoap-dev
  libjsoncpp-dev rapidjson-dev nlohmann-json3-dev libtinyxml2-dev
  zlib1g-dev libminizip-dev zip
  libjpeg62-turbo-dev libpng-dev libtiff-dev libopenjp2-7-dev libwebp-dev libgif-dev
  imagemagick libjpeg-turbo-progs webp libopenjp2-tools libtiff-tools giflib-tools exiv2 python3-pil python3-numpy python3-opencv
  libexiv2-dev libzxing-dev libedlib-dev libpcsclite-dev zint
  pcscd vsmartcard-vpcd python3-pyscard python3-virtualsmartcard python3-pycryptodome
  libicu-dev icu-devtools libxml2-utils openssl libgsf-bin hdate uuid-dev
  iso-codes unicode-data unicode-cldr-core python3-icu fonts-ocr-b fonts-dejavu-core fonts-dejavu-extra locales
  python3 python3-cryptography python3-sklearn python3-onnx python3-torch
  libcbor-dev python3-cbor2 python3-pyasn1 python3-jwt python3-stdnum
  libeac-dev openpace
  fonts-noto-core
  libonnx-testdata
  opencv-data
  libsdbus-c++-dev python3-httpbin python3-dbusmock dbus
  python3-serial socat
  python3-bson python3-skimage libbson-dev
  libxkbcommon-dev xkb-data
  libusb-1.0-0-dev libudev-dev libhidapi-dev usbutils
  labelme
  mingw-w64-common
  linux-source-6.1
  # The print faces and the font reader of the text-line trainer
  # (scripts/textnet/textlines.py); no library uses them.
  fonts-liberation2 fonts-freefont-ttf fonts-urw-base35 python3-fonttools
  # A tool of scripts/make_specimen_descriptions.py only (finding where the
  # printed values lie on the specimen photographs), with the languages of
  # the photographed documents' names; no library uses it.
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-ces tesseract-ocr-deu tesseract-ocr-fin tesseract-ocr-fra
  tesseract-ocr-isl tesseract-ocr-lav tesseract-ocr-nld tesseract-ocr-pol tesseract-ocr-slv
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
