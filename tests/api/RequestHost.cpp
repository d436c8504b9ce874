// A host program that loads the main library with dlopen, connects the
// virtual reader and sends custom module requests one after the other, as a
// host's process does from its start: each run of the program is a process
// in which the library has answered nothing before.
//
//   request_host LIBRARY REQUESTS ANSWERS
//
// REQUESTS holds one request text a line. For each request, in order,
// ANSWERS receives a line with the request's result and the length of its
// answer text, then the text itself and a line end (the length is -1, and
// no text follows, when the output slot was left empty). The program ends
// with 0 when every request was sent, 2 on a wrong call and 3 when the
// library could not be loaded, started or connected.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "Lumtar40.h"
#include "host/LumtarLibrary.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: request_host LIBRARY REQUESTS ANSWERS\n");
    return 2;
  }
  std::ifstream requests(argv[2], std::ios::binary);
  std::ofstream answers(argv[3], std::ios::binary | std::ios::trunc);
  if (!requests || !answers) {
    std::fprintf(stderr, "request_host: %s or %s cannot be opened\n", argv[2], argv[3]);
    return 2;
  }
  host::LumtarLibrary library;
  std::string error;
  if (!library.Load(argv[1], error)) {
    std::fprintf(stderr, "request_host: %s\n", error.c_str());
    return 3;
  }
  if (library.Initialize(nullptr, 0) != 0 || library.ExecuteCommand(ZOMA_Command_Device_RefreshList, 0, 0) != 0 ||
      library.ExecuteCommand(ZOMA_Command_Device_Connect, 0, 0) != 0) {
    std::fprintf(stderr, "request_host: the library did not start or connect the virtual reader\n");
    return 3;
  }
  for (std::string request; std::getline(requests, request);) {
    const char* answer = nullptr;
    const int32_t result = library.ExecuteCommand(ZOMA_Command_CustomProcess,
                                                  reinterpret_cast<intptr_t>(request.c_str()),
                                                  reinterpret_cast<intptr_t>(&answer));
    if (answer == nullptr) {
      answers << result << " -1\n";
    } else {
      const std::string text(answer);
      answers << result << ' ' << text.size() << '\n' << text << '\n';
    }
  }
  answers.flush();
  library.Free();
  library.Unload();
  return answers ? 0 : 3;
}
