// Figures of the description archive and the binding: the index load of a
// 10,000-entry archive (the work of 205), one description read by
// identifier (2700's archive read), and one bind of a generated page (1301).
// Goals on one core: 0.5 s, 1 ms and 30 ms.
#include <benchmark/benchmark.h>

#include <sstream>

#include <json/value.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "EncryptionLib/Encryption/CipherProvider.h"
#include "doctype/FileFsReader.h"
#include "doctype/binding/BindProcess.h"
#include "results/codecs/base64.h"
#include "results/raw_image.h"

namespace {

// Eight bytes, lowest first: 258 (0x0102) becomes 02 01 and six zeros. The shift is done on an
// unsigned value, so the sign bit is not smeared.
std::string i64(int64_t v) {
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[i] = static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
  return s;
}

// Builds an archive in memory: the length of the encoded index, the index, then the encoded
// entries end to end. Key and IV are generated per object, so a reader must be given this same
// `encoder`. `factory` stands before `encoder` because members are initialised in that order and
// the encoder uses it.
struct Archive {
  crypto_provider::openssl_impl::CipherFactory factory{crypto_provider::CipherAlgorithm::Aes128Cbc};
  std::shared_ptr<crypto_provider::DataEncoder> encoder =
      std::make_shared<crypto_provider::DataEncoder>(factory, factory.GenerateKey(), factory.GenerateIv());
  std::string bytes;

  explicit Archive(int entries) {
    common::ZipCompressor zip;
    std::string index, data;
    for (int i = 0; i < entries; ++i) {
      // Names run from "1000.json"; with 10,000 entries the last is "10999.json".
      const std::string name = std::to_string(1000 + i) + ".json";
      std::string text = R"({"document": {"number": )" + std::to_string(1000 + i) +
                         R"(, "country": "UTO", "caption": "Passport", "textRects": [)";
      for (int f = 0; f < 30; ++f)
        text += (f ? "," : "") + std::string(R"({"fieldType": )") + std::to_string(f) +
                R"(, "relRect": "1000000,2000000,3000000,4000000"})";
      text += "]}}";
      // Compressed before encryption, since encrypted bytes hardly compress.
      const std::string blob = encoder->Encode(zip.Compress(text));
      // `data.size()` is taken before the blob is appended, so it is the blob's offset within the
      // data part: 0 for the first entry, the first blob's length for the second. Swapping this
      // line with the next would shift each offset.
      index += i64(name.size()) + name + i64(data.size()) + i64(blob.size());
      data += blob;
    }
    const std::string indexBlob = encoder->Encode(zip.Compress(index));
    bytes = i64(indexBlob.size()) + indexBlob + data;
  }
};

void BM_ArchiveIndexLoad10000(benchmark::State& state) {
  // Static, because the library may call this function several times while settling the number of
  // iterations, and the archive is costly to build.
  static Archive archive(10000);
  for (auto _ : state) {
    // A new stream and reader for each pass, so `init` starts at the first byte with nothing
    // loaded; copying the bytes into the stream is timed too.
    std::istringstream stream(archive.bytes);
    common::FileFsReader reader(stream, archive.encoder, std::make_shared<common::ZipCompressor>());
    benchmark::DoNotOptimize(reader.init());
  }
}
BENCHMARK(BM_ArchiveIndexLoad10000)->Unit(benchmark::kMillisecond);

void BM_DescriptionById(benchmark::State& state) {
  static Archive archive(10000);
  std::istringstream stream(archive.bytes);
  common::FileFsReader reader(stream, archive.encoder, std::make_shared<common::ZipCompressor>());
  reader.init();
  int i = 0;
  for (auto _ : state) {
    // Drops state flags left by the previous read; a stream still marked as failed would refuse
    // the next one.
    stream.clear();
    // The remainder keeps the name within 1000 to 10999, the entries the archive holds, and each
    // pass asks for the next one.
    benchmark::DoNotOptimize(reader.readFile(std::to_string(1000 + (i++ % 10000)) + ".json"));
  }
}
BENCHMARK(BM_DescriptionById)->Unit(benchmark::kMicrosecond);

void BM_BindPage(benchmark::State& state) {
  constexpr int32_t kPpm = 11811;
  cv::Mat page(1039, 1476, CV_8UC1);
  // The fixed seed gives the same page in each run; the blur turns single-pixel noise into smooth
  // blotches.
  cv::RNG rng(11);
  rng.fill(page, cv::RNG::UNIFORM, 0, 255);
  cv::GaussianBlur(page, page, cv::Size(0, 0), 2.0);
  Json::Value root;
  root["document"]["dOCRSTX"] = 30;
  root["document"]["dOCRSTY"] = 30;
  const cv::Rect rects[] = {{100, 100, 120, 60}, {900, 200, 120, 60}, {300, 700, 100, 80}, {1200, 800, 90, 60},
                            {600, 500, 100, 60}};
  for (int k = 0; k < 5; ++k) {
    const cv::Rect& r = rects[k];
    std::vector<uchar> png;
    cv::imencode(".png", page(r).clone(), png);
    Json::Value e;
    // Rectangles 0 and 1 share layer 0; 2, 3 and 4 get layers 1, 2 and 3.
    e["layer"] = k < 2 ? 0 : k - 1;
    e["lightType"] = 6;
    e["image"]["dpi"] = kPpm;
    e["image"]["data"] = Base64Encoder(std::string(png.begin(), png.end())).Result();
    e["relRect"]["left"] = double(r.x) / kPpm;
    e["relRect"]["right"] = double(r.x + r.width) / kPpm;
    // Positions are in metres, and heights count up from the lower edge. For the first rectangle,
    // y 100 and height 60 on 1039 rows give top 939 / 11811 = 0.0795 and bottom 879 / 11811 =
    // 0.0744.
    e["relRect"]["top"] = double(page.rows - r.y) / kPpm;
    e["relRect"]["bottom"] = double(page.rows - r.y - r.height) / kPpm;
    root["document"]["bindRects"].append(e);
  }
  const std::string text = root.toStyledString();
  // The 1024 bytes after the header are room for the 256 palette entries of 4 bytes that an 8-bit
  // bitmap may have; they stay zero.
  std::vector<uint8_t> header(sizeof(BITMAPINFOHEADER) + 1024, 0);
  auto* info = reinterpret_cast<BITMAPINFO*>(header.data());
  info->bmiHeader = BITMAPINFOHEADER{};
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = page.cols;
  info->bmiHeader.biHeight = page.rows;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 8;
  info->bmiHeader.biXPelsPerMeter = kPpm;
  info->bmiHeader.biYPelsPerMeter = kPpm;
  const size_t stride = DibRowBytes(page.cols, 8);
  info->bmiHeader.biSizeImage = static_cast<uint32_t>(stride * page.rows);
  std::vector<uint8_t> bits(stride * page.rows);
  for (int y = 0; y < page.rows; ++y) std::memcpy(&bits[(page.rows - 1 - y) * stride], page.ptr(y), page.cols);
  // `raw`, the container and the list point at locals of this function, which outlive the loop
  // that passes them to the module.
  TRawImageContainer raw{info, bits.data()};
  TResultContainer container{};
  container.result_type = 1;
  container.light = 6;
  container.buffer = reinterpret_cast<uint8_t*>(&raw);
  TResultContainerList list{1, &container};
  bind_lib::BindProcess module;
  for (auto _ : state) {
    TResultContainerList* output = nullptr;
    benchmark::DoNotOptimize(module.process(1301, &list, text.c_str(), &output, nullptr));
  }
}
BENCHMARK(BM_BindPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
