// The region preprocessing of the MRZ strip of a 300 dpi page and the
// hologram check of a 600 dpi page, over the built image-primitive
// libraries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "halvorex/checks.h"
#include "halvorex/color_filters.h"
#include "halvorex/color_points.h"
#include "halvorex/preproc_roi.h"
#include "quorzel/ipp_binding.h"
#include "quorzel/module_paths.h"
#include "quorzel/record_memory.h"

namespace {

// Runs the region resize, the hologram check and the colour filters on drawn pictures. Each
// benchmark first calls Bind, which loads the image-primitive libraries once per process, and
// skips itself if that failed. It then builds its input and times just the library call. The
// colour benchmarks share the picture of ColourField and call InitColorFilter before filtering;
// those that register a teacher release it after their loop.
bool Bind() {
  // The static initializer runs on the first call only, so a failed load is remembered and not
  // tried again.
  static const bool ok = [] {
    // The +1 copies the terminator too, and the strict comparison keeps room for it; a path that
    // doesn't fit leaves the buffer untouched.
    quorzel::SetFilePathFunction([](const char* file_name, char* path) {
      const std::string full = std::string(TAVRIN_BIN_DIR) + "/" + file_name;
      if (full.size() < quorzel::kFilePathBufferBytes) std::memcpy(path, full.c_str(), full.size() + 1);
    });
    bool all = true;
    using quorzel::IppLibrary;
    // The load call stands left of &&, so the remaining libraries are still loaded after one has
    // failed; the other way round the first failure would cut the rest short.
    for (auto lib : {IppLibrary::IPPI, IppLibrary::IPPCC, IppLibrary::IPPCV, IppLibrary::IPPS})
      all = quorzel::LoadIppLibrary(lib, std::string(TAVRIN_BIN_DIR) + "/") && all;
    return all;
  }();
  return ok;
}

// A 300 dpi ID-3 page (125 x 88 mm) with a dark MRZ band, bottom-up.
void BM_PreprocResizeMrzStrip(benchmark::State& state) {
  if (!Bind()) {
    state.SkipWithError("image-primitive libraries not built");
    return;
  }
  const int W = 1476, H = 1039;
  cv::Mat page(H, W, CV_8UC3, cv::Scalar(200, 205, 210));
  // Noise from 0 to 119, as the upper bound is exclusive; the fixed seed repeats the same strip in
  // every run.
  cv::RNG(1).fill(page(cv::Rect(70, 880, 1340, 120)), cv::RNG::UNIFORM, 0, 120);
  const IppiRect strip{70, 880, 1340, 120};  // top-down picture coordinates
  halvorex::PreprocRoiOptions o{};
  o.ColorMode = 1;
  o.NoInvert = 1;
  o.Contrast = 128;
  // 240/300 is 0.8, so 1340 x 120 shrinks to 1072 x 96.
  const IppiSize dst{1072, 96};  // the strip scaled to 240 dpi
  // One byte per pixel without row padding, which is why the call gets dst.width as the row step.
  std::vector<uint8_t> out(static_cast<size_t>(dst.width) * dst.height);
  for (auto _ : state) {
    int32_t st = halvorex::PreprocResizeImageRoiStructExt(page.data, int(page.step), IppiSize{W, H}, &strip, 24,
                                                          out.data(), dst.width, dst, &o);
    benchmark::DoNotOptimize(st);
  }
  // Items are source pixels of the strip, 1340 * 120 = 160800 a pass, not output pixels.
  state.SetItemsProcessed(state.iterations() * strip.width * strip.height);
}
BENCHMARK(BM_PreprocResizeMrzStrip)->Unit(benchmark::kMillisecond);

// A 600 dpi ID-1 pair with a hologram patch, one element over the patch.
void BM_HologramCheck600Dpi(benchmark::State& state) {
  if (!Bind()) {
    state.SkipWithError("image-primitive libraries not built");
    return;
  }
  const int W = 2022, H = 1276;
  // Both pictures share size, resolution and background and differ only inside the patch: columns
  // of changing colour for side, flat grey for the other.
  auto make = [&](bool side) {
    TRawImageContainer raw{nullptr, nullptr};
    quorzel::CreateRGB24Header(raw.bmi, H, W);
    // 600 dpi in pixels per metre: 600 / 0.0254 is about 23622.
    raw.bmi->bmiHeader.biXPelsPerMeter = raw.bmi->bmiHeader.biYPelsPerMeter = 23622;
    raw.bits = static_cast<uint8_t*>(quorzel::AllocRecordMemory(raw.bmi->bmiHeader.biSizeImage));
    // Derived from the stored size so that row padding is counted: 2022 pixels take 6066 bytes,
    // which a DIB row rounds up to 6068.
    const int stride = static_cast<int>(raw.bmi->bmiHeader.biSizeImage / H);
    // The Mat wraps raw.bits without owning it, so all drawing lands in the record that is
    // returned.
    cv::Mat m(H, W, CV_8UC3, raw.bits, stride);
    m.setTo(cv::Scalar(214, 226, 236));
    cv::Mat patch = m(cv::Rect(470, 330, 470, 380));
    if (side) {
      // The modulos keep each channel within a byte while the colour runs across the patch: column
      // 300 gives 45, 155, 128.
      for (int x = 0; x < patch.cols; ++x)
        patch.col(x).setTo(cv::Scalar(x % 255, 255 - x % 200, 128 + x % 100));
    } else {
      patch.setTo(cv::Scalar::all(232));
    }
    return raw;
  };
  TRawImageContainer top = make(false), side = make(true);
  TResultContainer c[2] = {};
  // The flat picture goes in as light 2 and the coloured one as light 4.
  c[0].result_type = 1, c[0].light = 2, c[0].buffer = reinterpret_cast<uint8_t*>(&top);
  c[1].result_type = 1, c[1].light = 4, c[1].buffer = reinterpret_cast<uint8_t*>(&side);
  // The list reaches the pictures through c, so both must live until the loop is over and are
  // freed after it.
  TResultContainerList list{2, c};
  TObjectProperties object{};
  object.subType = 5;
  object.roi = TRect{400, 280, 1400, 780};
  TObjectsList objects{4096, 1, &object, 0};
  for (auto _ : state) {
    void* out = nullptr;
    benchmark::DoNotOptimize(halvorex::ImProc_Holograms_Check(&list, &objects, &out));
  }
  quorzel::FreeRawImage(&top);
  quorzel::FreeRawImage(&side);
}
BENCHMARK(BM_HologramCheck600Dpi)->Unit(benchmark::kMillisecond);


// The colour filters over a one-megapixel two-colour field (1250 x 800):
// dark blue strokes on a pink guilloche over cream paper. Items are pixels,
// so the rate reads as megapixels per second. The exports by field, by text
// and for patterns run the integer classifier; the workers of the filter by
// page images run its 8-bit structure.
struct ColourField {
  cv::Mat colour, gray;  // bottom-up
  std::vector<TSymbolResult> symbols;
  TStringResultSDK line{};
  TDocVisualExtendedField visual{};
  ColourField() {
    const int W = 1250, H = 800;
    cv::Mat page(H, W, CV_8UC3, cv::Scalar(225, 240, 245));
    // Forty wavy lines, 20 rows apart and swinging 3 rows either way; the last one stays around
    // row 788 of 800, and the clamp guards the index if these numbers change.
    for (int k = 0; k < 40; ++k)
      for (int x = 0; x < W; ++x)
        page.at<cv::Vec3b>(std::clamp(int(k * 20 + 8 + 3 * std::sin(x / 7.0 + k)), 0, H - 1), x) =
            cv::Vec3b(200, 190, 235);
    // Eight rows of 30 boxes make 240 symbols. The last box ends at column 1208 and row 745,
    // inside the 1250 x 800 page.
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 30; ++col) {
        const cv::Rect box(20 + col * 40, 20 + row * 95, 28, 60);
        cv::rectangle(page, box, cv::Scalar(150, 50, 30), 5);
        TSymbolResult s{};
        // A 5 pixel outline reaches 2 pixels beyond the box, so the symbol rectangle grows by 2 on
        // each side: the first box at (20, 20) gives 18, 18, 50, 82. These are rows of the page
        // before it is flipped.
        s.SymbolRect = TRect{box.x - 2, box.y - 2, box.x + box.width + 2, box.y + box.height + 2};
        s.CandidatesCount = 1;
        s.ListOfCandidates[0].SymbolProbability = 95;
        symbols.push_back(s);
      }
    // Drawn top-down and flipped at the end; gray is made from the flipped picture so that both
    // have the same row order.
    cv::flip(page, colour, 0);
    cv::cvtColor(colour, gray, cv::COLOR_BGR2GRAY);
    // The pointers are taken after the last push_back, because a growing vector moves its storage.
    // They also tie the object to its place: in a copy, visual would still point at the original's
    // line.
    line.SymbolsCount = static_cast<uint32_t>(symbols.size());
    line.StringResult = symbols.data();
    visual.StringsCount = 1;
    visual.StringsResult = &line;
  }
  IppiSize size() const { return IppiSize{colour.cols, colour.rows}; }
};

// Points taught for blue ink on a cream and pink background.
halvorex::TPointsStructTeacher BlueInkTeacher() {
  // The first three numbers of each point are the red, green and blue of colours ColourField draws
  // in BGR order: strokes (150, 50, 30), paper (225, 240, 245) and waves (200, 190, 235). Change
  // both places together.
  halvorex::TPointsStructTeacher teacher{};
  teacher.Tolerance = 40;
  teacher.fg_Count = 1;
  teacher.fgList[0] = {30, 50, 150, 0, 0, 0, 0, 0};
  teacher.bg_Count = 2;
  teacher.bgList[0] = {245, 240, 225, 0, 0, 0, 0, 0};
  teacher.bgList[1] = {235, 190, 200, 0, 0, 0, 0, 0};
  return teacher;
}

void BM_ColourFilterByField(benchmark::State& state) {
  if (!Bind()) {
    state.SkipWithError("image-primitive libraries not built");
    return;
  }
  // Called after Bind has succeeded and before the teacher is registered.
  halvorex::InitColorFilter();
  ColourField f;
  halvorex::TPointsStructTeacher teacher = BlueInkTeacher();
  halvorex::TColorFilterField field{};
  // The field carries only the reference returned here; it has to stay registered until the loop
  // ends and is released right after it.
  field.Preproc.TeacherRef = halvorex::RegisterColorTeacher(&teacher);
  // One 8-bit channel of the same size as the picture, allocated once so that no allocation is
  // timed.
  cv::Mat dst(f.colour.size(), CV_8U);
  for (auto _ : state) {
    benchmark::DoNotOptimize(halvorex::ippExecuteColorFiltrByField(nullptr, &field, nullptr, 0, f.size(),
                                                                   f.colour.data, int(f.colour.step), dst.data,
                                                                   int(dst.step)));
  }
  halvorex::ReleaseColorTeacher(field.Preproc.TeacherRef);
  // 1250 * 800 makes exactly one million items a pass.
  state.SetItemsProcessed(state.iterations() * f.colour.total());
}
BENCHMARK(BM_ColourFilterByField)->Unit(benchmark::kMillisecond);

void BM_ColourFilterByText(benchmark::State& state) {
  if (!Bind()) {
    state.SkipWithError("image-primitive libraries not built");
    return;
  }
  halvorex::InitColorFilter();
  ColourField f;
  // No teacher here: the field stays zeroed, and the symbol rectangles come in through f.visual.
  halvorex::TColorFilterField field{};
  cv::Mat dst(f.colour.size(), CV_8U);
  for (auto _ : state) {
    benchmark::DoNotOptimize(halvorex::ippExecuteColorFiltrByText(&f.visual, &field, f.gray.data, int(f.gray.step),
                                                                  f.size(), f.colour.data, int(f.colour.step),
                                                                  dst.data, int(dst.step)));
  }
  state.SetItemsProcessed(state.iterations() * f.colour.total());
}
BENCHMARK(BM_ColourFilterByText)->Unit(benchmark::kMillisecond);

void BM_ColourFilterForPatterns(benchmark::State& state) {
  if (!Bind()) {
    state.SkipWithError("image-primitive libraries not built");
    return;
  }
  halvorex::InitColorFilter();
  ColourField f;
  // Each point lies on the left stroke of a drawn box, in top-down page rows: the boxes start at
  // (20, 20), (60, 20) and (100, 115), and their strokes cover two pixels either side of the edge.
  const POINT positions[3] = {{22, 50}, {62, 50}, {102, 145}};
  halvorex::PatternFilterParams params{};
  params.Tolerance = 40;
  params.PointCount = 3;
  params.Points = positions;
  // Covers the whole picture.
  params.PatternRect = TRect{0, 0, f.colour.cols, f.colour.rows};
  cv::Mat dst1(f.colour.size(), CV_8U), dst2(f.colour.size(), CV_8U);
  for (auto _ : state) {
    // The same picture serves as both inputs, each with its own output, so a pass handles two
    // megapixels; the factor 2 in the item count below reflects that.
    benchmark::DoNotOptimize(halvorex::ippExecuteColorFiltrForPatterns(
        &params, f.colour.data, int(f.colour.step), f.size(), dst1.data, int(dst1.step), f.colour.data,
        int(f.colour.step), f.size(), dst2.data, int(dst2.step)));
  }
  state.SetItemsProcessed(state.iterations() * f.colour.total() * 2);
}
BENCHMARK(BM_ColourFilterForPatterns)->Unit(benchmark::kMillisecond);


// Same picture and teacher as BM_ColourFilterByField, so the two times can be compared directly;
// this call also receives the gray picture.
void BM_ColourFilterTaughtPoints8u(benchmark::State& state) {
  if (!Bind()) {
    state.SkipWithError("image-primitive libraries not built");
    return;
  }
  halvorex::InitColorFilter();
  ColourField f;
  halvorex::TPointsStructTeacher teacher = BlueInkTeacher();
  halvorex::TColorFilterField field{};
  field.Preproc.TeacherRef = halvorex::RegisterColorTeacher(&teacher);
  cv::Mat dst(f.colour.size(), CV_8U);
  for (auto _ : state) {
    benchmark::DoNotOptimize(halvorex::ColorFilterByTaughtPoints(nullptr, &field, f.gray.data, int(f.gray.step),
                                                                 f.size(), f.colour.data, int(f.colour.step),
                                                                 dst.data, int(dst.step)));
  }
  // Pairs with the registration above, once no call uses the reference any more.
  halvorex::ReleaseColorTeacher(field.Preproc.TeacherRef);
  state.SetItemsProcessed(state.iterations() * f.colour.total());
}
BENCHMARK(BM_ColourFilterTaughtPoints8u)->Unit(benchmark::kMillisecond);

// Takes the same arguments as BM_ColourFilterByText, so a difference in time comes from the filter
// function alone.
void BM_ColourFilterTextPoints8u(benchmark::State& state) {
  if (!Bind()) {
    state.SkipWithError("image-primitive libraries not built");
    return;
  }
  halvorex::InitColorFilter();
  ColourField f;
  halvorex::TColorFilterField field{};
  cv::Mat dst(f.colour.size(), CV_8U);
  for (auto _ : state) {
    benchmark::DoNotOptimize(halvorex::ColorFilterByTextPoints(&f.visual, &field, f.gray.data, int(f.gray.step),
                                                               f.size(), f.colour.data, int(f.colour.step), dst.data,
                                                               int(dst.step)));
  }
  state.SetItemsProcessed(state.iterations() * f.colour.total());
}
BENCHMARK(BM_ColourFilterTextPoints8u)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
