// Loads the library it is given, calls its entry (the one named second, else
// StartReading: its reading thread starts) and returns from main with the
// library loaded.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  const char* entry = argc > 2 ? argv[2] : "StartReading";
  auto start = library ? reinterpret_cast<void (*)()>(::dlsym(library, entry)) : nullptr;
  if (!start) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    return 2;
  }
  start();
  return 0;
}
