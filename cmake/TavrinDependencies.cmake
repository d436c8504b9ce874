# Every outside package is found once, here, so that subsystem CMake files
# only link targets (a package's config file may not be included twice).
find_package(Threads REQUIRED)
find_package(fmt 9 REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(TIFF REQUIRED)
find_package(GIF REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(jsoncpp CONFIG REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS date_time)
find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc calib3d imgcodecs features2d dnn)
find_package(tinyxml2 CONFIG REQUIRED)
# HTTP(S) downloads while no data-transfer module answers them.
find_package(CURL REQUIRED)
find_package(SQLite3 REQUIRED)
pkg_check_modules(TAVRIN_PCSCLITE REQUIRED IMPORTED_TARGET libpcsclite)
# CBOR of signed barcode payloads (COSE).
pkg_check_modules(TAVRIN_CBOR REQUIRED IMPORTED_TARGET libcbor)
pkg_check_modules(TAVRIN_IMAGING_PKGS REQUIRED IMPORTED_TARGET libopenjp2 libwebp exiv2 jsoncpp)
# Used by tests only, as an outside reference.
find_package(ICU COMPONENTS uc i18n)
# Used by tests only: draws reference barcode symbols (module patterns).
find_program(TAVRIN_ZINT zint)
find_package(ZXing 1.4 CONFIG REQUIRED)
