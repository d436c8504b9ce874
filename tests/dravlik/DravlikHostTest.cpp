// The comparison library as its host sees it: loaded with dlopen from a
// folder of its own, initialised with the generated reference file and
// reading rendered MRZ words through function 8051.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "common/ScratchFolder.h"
#include "dravlik/DravlikTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace dravlik_test;

using InitFn = int32_t (*)();
using ParamFn = int32_t (*)(int32_t, void*);
using ProcessFn = int32_t (*)(int32_t, void*, void*);
using ProcessglFn = int (*)(int, void*, void*, void*, void*);
using SupportedFn = bool (*)(int);
using SetterFn = int32_t (*)(void*);

std::string g_answer;
void AnswerPath(const char*, char* buffer) { std::strncpy(buffer, g_answer.c_str(), 1039); }

class DravlikHost : public tavrin_test::ScratchFolder {
 protected:
  // A copy of the library in a folder of its own (a fresh instance), with
  // the reference file beside it when asked.
  void Load(bool withReferences) {
    fs::create_directories(Path("lib"));
    fs::copy_file(std::string(TAVRIN_BIN_DIR) + "/libDravlik.so", Path("lib/libDravlik.so"));
    if (withReferences) fs::copy_file(std::string(TAVRIN_DATA_DIR) + "/OCRBEXT.dat", Path("lib/OCRBEXT.dat"));
    handle_ = ::dlopen(Path("lib/libDravlik.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
    init_ = Bind<InitFn>("DRAVLIK_Init");
    setParam_ = Bind<ParamFn>("DRAVLIK_SetParam");
    getParam_ = Bind<ParamFn>("DRAVLIK_GetParam");
    process_ = Bind<ProcessFn>("DRAVLIK_ProcessFunc");
    processgl_ = Bind<ProcessglFn>("processgl");
    supported_ = Bind<SupportedFn>("isCommandSupported");
  }
  template <class F>
  F Bind(const char* name) {
    void* symbol = ::dlsym(handle_, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<F>(symbol);
  }
  void TearDown() override {
    if (handle_) ::dlclose(handle_);
    ScratchFolder::TearDown();
  }

  void* handle_ = nullptr;
  InitFn init_ = nullptr;
  ParamFn setParam_ = nullptr;
  ParamFn getParam_ = nullptr;
  ProcessFn process_ = nullptr;
  ProcessglFn processgl_ = nullptr;
  SupportedFn supported_ = nullptr;
};

TEST_F(DravlikHost, ReadsRenderedWordsThroughItsExports) {
  ASSERT_NO_FATAL_FAILURE(Load(true));
  EXPECT_EQ(::dlsym(handle_, "_SetLogFunction"), ::dlsym(handle_, "_SetNotifyFunction"));
  int dummy = 0;
  EXPECT_EQ(Bind<SetterFn>("_SetNotifyFunction")(&dummy), 0);
  EXPECT_EQ(Bind<SetterFn>("_SetLogFunction")(nullptr), 0);
  ASSERT_EQ(init_(), 0) << "the reference file beside the library";
  int32_t zero = 0;
  EXPECT_EQ(setParam_(0, &zero), 0);
  EXPECT_EQ(setParam_(1, &zero), 0);
  EXPECT_EQ(getParam_(0, &zero), -8301);

  for (const char* name : {"td1_line1_251", "td1_line2_251", "td1_line3_251", "td2_line1_251", "td3_line2_251"}) {
    const RenderedLine line = LoadRendered(name);
    Bitmap bitmap(line.image);
    // A word per field: split the line into words of at most 9 letters.
    std::string read;
    for (size_t start = 0; start < line.text.size(); start += 9) {
      const size_t n = std::min<size_t>(9, line.text.size() - start);
      std::vector<TRect> boxes(line.boxes.begin() + start, line.boxes.begin() + start + n);
      auto word = MakeWord(bitmap, boxes, MaskOf(line.text.substr(start, n)));
      mrz_compare::TWordCandidates out{};
      ASSERT_EQ(process_(8051, &word, &out), 0) << name;
      ASSERT_EQ(out.count, static_cast<int32_t>(n));
      read += Text(out);
    }
    EXPECT_EQ(read, line.text) << name;
  }

  // The reader's re-recognition of one character: the letter inside a small
  // bitmap of its own, with a mask letter that allows all four parts and
  // the full search.
  const RenderedLine chars = LoadRendered("chars_regular");
  std::string read;
  for (const TRect& box : chars.boxes) {
    const cv::Rect cell(box.left - 4, box.top - 4, box.right - box.left + 8, box.bottom - box.top + 8);
    Bitmap small(chars.image(cell).clone());
    const TRect inside{4, 4, 4 + box.right - box.left, 4 + box.bottom - box.top};
    auto word = MakeWord(small, {inside}, "X");
    mrz_compare::TWordCandidates out{};
    ASSERT_EQ(process_(8051, &word, &out), 0);
    ASSERT_EQ(out.count, 1);
    read += static_cast<char>(out.letters[0].slots[0].code);
  }
  EXPECT_EQ(read, chars.text);

  EXPECT_EQ(processgl_(12250, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(processgl_(205, nullptr, nullptr, nullptr, nullptr), 1) << "the object answers no module command";
  EXPECT_FALSE(supported_(205));
  EXPECT_FALSE(supported_(8051));
}

TEST_F(DravlikHost, WithoutTheReferenceFileInitFailsAndComparisonsRaise) {
  ASSERT_NO_FATAL_FAILURE(Load(false));
  EXPECT_EQ(init_(), -8101);
  const RenderedLine line = LoadRendered("td2_line1_300");
  Bitmap bitmap(line.image);
  TRect rect = bitmap.Stored(line.boxes[0]);
  mrz_compare::TSymbolImageRef ref{bitmap.raw(), &rect};
  mrz_compare::TSymbolCandidates out{};
  EXPECT_EQ(process_(8050, &ref, &out), -8009);

  // The host's file-path function names the file: the library reads it.
  g_answer = std::string(TAVRIN_DATA_DIR) + "/OCRBEXT.dat";
  ASSERT_EQ(processgl_(202, reinterpret_cast<void*>(&AnswerPath), nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(init_(), 0);
  TAlphabets alphabets = StandardAlphabets();
  ASSERT_EQ(setParam_(8010, &alphabets), 0);
  ASSERT_EQ(process_(8050, &ref, &out), 0);
  EXPECT_EQ(out.slots[0].code, static_cast<uint8_t>(line.text[0]));
  EXPECT_EQ(process_(8050, &ref, nullptr), -8001);
  EXPECT_EQ(process_(8052, &ref, &out), -8301);
  uint8_t off = 1;
  EXPECT_EQ(setParam_(5, nullptr), -8001);
  EXPECT_EQ(setParam_(5, &off), 0);
  EXPECT_EQ(setParam_(4, &off), -8301);
}

}  // namespace
