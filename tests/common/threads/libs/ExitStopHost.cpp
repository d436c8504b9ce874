// Loads the library it is given, starts its reading thread and returns from
// main with the library loaded.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  auto start = library ? reinterpret_cast<void (*)()>(::dlsym(library, "StartReading")) : nullptr;
  if (!start) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    return 2;
  }
  start();
  return 0;
}
