// Every library exports the whole list of its functions by name, and a
// function answers "not supported" exactly when it is not in the table of
// implemented functions.
#include "ImagePrimTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <set>
#include <string>
#include <map>

namespace {

struct Entry {
  const char* library;
  const char* name;
};

const std::vector<Entry>& allFunctions() {
  static const std::vector<Entry> entries = {
#define IPP_FN(LIB, RET, NAME, PARAMS, ARGS) {#LIB, #NAME},
#include "platform/imageprim/ipp_functions.inc"
  };
  return entries;
}

const std::set<std::string>& implemented() {
  static const std::set<std::string> names = {
#define IPP_IMPLEMENTED(NAME) #NAME,
#include "platform/imageprim/ipp_implemented.inc"
  };
  return names;
}

std::string libraryFile(const std::string& lib) {
  if (lib == "IPPI") return "libTavrinIppi.so";
  if (lib == "IPPCC") return "libTavrinIppcc.so";
  if (lib == "IPPCV") return "libTavrinIppcv.so";
  return "libTavrinIpps.so";
}

TEST(ImagePrimExports, EachLibraryExportsItsWholeList) {
  std::map<std::string, int> counts;
  for (const char* lib : {"IPPI", "IPPCC", "IPPCV", "IPPS"}) {
    const std::string path = std::string(TAVRIN_BIN_DIR) + "/" + libraryFile(lib);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const Entry& e : allFunctions()) {
      if (std::string(e.library) != lib) continue;
      ++counts[lib];
      EXPECT_NE(dlsym(handle, e.name), nullptr) << e.name << " missing from " << path;
    }
    dlclose(handle);
  }
  EXPECT_EQ(counts["IPPI"], 359);
  EXPECT_EQ(counts["IPPCC"], 32);
  EXPECT_EQ(counts["IPPCV"], 49);
  EXPECT_EQ(counts["IPPS"], 108);
}

TEST(ImagePrimExports, ImplementedTableNamesOnlyListedFunctions) {
  std::set<std::string> listed;
  for (const Entry& e : allFunctions()) EXPECT_TRUE(listed.insert(e.name).second) << "duplicate " << e.name;
  for (const std::string& name : implemented()) EXPECT_TRUE(listed.count(name)) << name;
}

// Calls f with every argument value-initialised (null pointers, zero sizes):
// an implemented function rejects the arguments, any other answers "not
// supported" (a null pointer where it returns one).
template <class R, class... A>
void checkZeroCall(const char* name, R (*f)(A...), int& checked) {
  const bool done = implemented().count(name) != 0;
  if constexpr (std::is_same_v<R, IppStatus>) {
    const IppStatus st = f(A{}...);
    if (done) {
      EXPECT_TRUE(st == ippStsNullPtrErr || st == ippStsSizeErr) << name << " answered " << st;
    } else {
      EXPECT_EQ(st, ippStsNotSupportedModeErr) << name;
    }
    ++checked;
  } else if constexpr (std::is_pointer_v<R>) {
    if (!done) {
      EXPECT_EQ(f(A{}...), nullptr) << name;
    }
  }
}

TEST(ImagePrimExports, UnimplementedFunctionsAnswerNotSupportedAndOthersCheckArguments) {
  int checked = 0;
#define IPP_FN(LIB, RET, NAME, PARAMS, ARGS) checkZeroCall(#NAME, &NAME, checked);
#include "platform/imageprim/ipp_functions.inc"
  EXPECT_GT(checked, 500);
}

}  // namespace
