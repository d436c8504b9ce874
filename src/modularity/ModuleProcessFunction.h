// The one call signature shared by every module object, every module library
// and the main library itself.
//
// A call takes a command code, the caller's input containers (or, for
// 200-202, a function pointer), the command's JSON parameters and the
// addresses where the module may leave an output list and an output text.
// Whatever a module leaves there stays the module's: the caller copies what
// it keeps before it calls that module again.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "modularity/ProcessGlCommands.h"
#include "results/result_container.h"

namespace moduleprocessgl {

// What one of a command's data pointers carries. By the interface's
// convention the input is a container list (or null), the text the
// command's JSON parameters (or null) and the output the address where the
// module leaves a list of its own; a command whose pointer carries anything
// else says so beside its code. The kinds document a command; whether a
// caller that hands on only what it read from a JSON text (the host's
// custom module request) may call it is declared apart (DeclareCallable).
enum class CommandData : uint8_t {
  List,        // a TResultContainerList, or not used
  Container,   // one TResultContainer
  RawImage,    // a TRawImageContainer
  VideoFrame,  // a frame record of the reader library's video road
  Text,        // a zero-terminated text (a path, a name)
  Number,      // a value carried in the pointer itself, or a number written through it
  Record,      // a structure of the module's own
  Function,    // a function of the host, called later
  Bytes,       // bytes whose length travels elsewhere
};

// How a caller whose only success is 0 reads a module's answer to a
// command (IProcessFunction::AnswerOf): the command did its work, it took
// its input and is not finished yet (a frame of a series), or it failed.
enum class CommandAnswer : uint8_t { Done, GoingOn, Failed };

// The kinds of a command's input, output and text pointers.
struct CommandDataKinds {
  CommandData input = CommandData::List;
  CommandData output = CommandData::List;
  CommandData text = CommandData::Text;
  // Lists in and out, and a text as the text.
  bool Lists() const {
    return input == CommandData::List && output == CommandData::List && text == CommandData::Text;
  }
};

// The exported form of a module library's process function.
using ProcessGlFunction = int (*)(int command, const TResultContainerList* input,
                                  const char* json, TResultContainerList** output,
                                  char** outputText);
// The exported query: non-zero when the library answers the code.
using IsCommandSupportedFunction = int (*)(int command);

// Base of every module object. The supported-command list is fixed by the
// module class's constructor; the orchestrator reads it when the module is
// registered and unregistered.
class IProcessFunction {
 public:
  IProcessFunction() = default;
  explicit IProcessFunction(std::initializer_list<int32_t> commands) {
    supportedCommands.reserve(commands.size());
    for (int32_t c : commands) supportedCommands.push_back(static_cast<eProcessGlCommands>(c));
  }
  explicit IProcessFunction(std::vector<eProcessGlCommands> commands)
      : supportedCommands(std::move(commands)) {}
  virtual ~IProcessFunction() = default;
  IProcessFunction(const IProcessFunction&) = delete;
  IProcessFunction& operator=(const IProcessFunction&) = delete;

  // Result: 0 done, 1 not handled (also for every unknown code), 6 for an
  // initialised 205, anything else the module's own error code.
  // `output` and `outputText`, when not null, point at pointers the caller
  // set to null; a module that answers with a list or a text stores the
  // address of one it owns there.
  virtual int process(int command, const TResultContainerList* input, const char* json,
                      TResultContainerList** output, char** outputText) = 0;

  // What the command's data pointers carry: lists unless declared.
  CommandDataKinds DataOf(int32_t command) const {
    for (const auto& [code, kinds] : otherData_)
      if (code == command) return kinds;
    return {};
  }

  // True when the module declared the command callable with data read from
  // a JSON text: it reads the containers of its input list only as the
  // payloads the container-list JSON reader builds (no address stored in a
  // buffer, no record of the host's, nothing kept past the call, no path),
  // reads the text only as JSON parameters and leaves a container list (or
  // nothing) in its output. False for every command not declared so.
  bool CallableWithJsonData(int32_t command) const {
    for (int32_t c : callable_)
      if (c == command) return true;
    return false;
  }

  // How a caller whose only success is 0 (the host's custom request) reads
  // `result`, the module's answer to the command, and whether the command
  // left a non-empty output list: the code the module declared for the
  // command (DeclareSuccess, DeclareSuccessWithOutput, DeclareGoingOn,
  // DeclareSeriesFrame), or,
  // for a code it declared nothing for, done for 0 and failed for any other.
  CommandAnswer AnswerOf(int32_t command, int result, bool madeOutput) const {
    for (const auto& [code, answer, kind] : answers_)
      if (code == command && answer == result) {
        switch (kind) {
          case Declared::Done:
            return CommandAnswer::Done;
          case Declared::DoneWithOutput:
            return madeOutput ? CommandAnswer::Done : CommandAnswer::Failed;
          case Declared::GoingOn:
            return CommandAnswer::GoingOn;
          case Declared::SeriesFrame:
            return madeOutput ? CommandAnswer::Done : CommandAnswer::GoingOn;
        }
      }
    return result == 0 ? CommandAnswer::Done : CommandAnswer::Failed;
  }

  std::vector<eProcessGlCommands> supportedCommands;

 protected:
  // Declares, beside the command list, a command whose input or output
  // pointer carries something other than a container list, or whose text
  // pointer may carry something other than a text.
  void DeclareData(int32_t command, CommandData input, CommandData output, CommandData text = CommandData::Text) {
    otherData_.emplace_back(command, CommandDataKinds{input, output, text});
  }
  // Declares, beside the command list, the commands that a caller may call
  // with what it read from a JSON text (see CallableWithJsonData). A
  // command not declared here is refused by such a caller.
  void DeclareCallable(std::initializer_list<int32_t> commands) {
    callable_.insert(callable_.end(), commands.begin(), commands.end());
  }
  // Declares, beside the command list, the answers other than 0 with which
  // the commands say that they did their work, as the module's own codes
  // give them (the chip interface's no-error 1). A caller whose only
  // success is 0 (the host's custom request) reads them as success and
  // takes the command's output; every other answer stays a failure.
  void DeclareSuccess(std::initializer_list<int32_t> commands, std::initializer_list<int> results) {
    Declare(commands, results, Declared::Done);
  }
  // The same for commands whose work is their output (a read, a map): the
  // answer says the work was done only when the command left a non-empty
  // output list, and is a failure otherwise (a code the module gives
  // whether or not it made anything, 0 among them).
  void DeclareSuccessWithOutput(std::initializer_list<int32_t> commands, std::initializer_list<int> results) {
    Declare(commands, results, Declared::DoneWithOutput);
  }
  // Declares the answers with which a command of a series says that it took
  // its input and is not finished yet (the frames of a series have not
  // confirmed the result yet, described barcodes are still missing): the
  // caller goes on with the next input. 0 among them too, where the module
  // answers 0 for "going on" (a finish query).
  void DeclareGoingOn(std::initializer_list<int32_t> commands, std::initializer_list<int> results) {
    Declare(commands, results, Declared::GoingOn);
  }
  // Declares the answers of a frame of a series whose output holds what the
  // series read so far (the frames' barcodes add up): done with that output,
  // going on while the series has read nothing yet.
  void DeclareSeriesFrame(std::initializer_list<int32_t> commands, std::initializer_list<int> results) {
    Declare(commands, results, Declared::SeriesFrame);
  }

 private:
  enum class Declared : uint8_t { Done, DoneWithOutput, GoingOn, SeriesFrame };
  struct DeclaredAnswer {
    int32_t command;
    int result;
    Declared kind;
  };
  void Declare(std::initializer_list<int32_t> commands, std::initializer_list<int> results, Declared kind) {
    for (int32_t c : commands)
      for (int r : results) answers_.push_back({c, r, kind});
  }

  std::vector<std::pair<int32_t, CommandDataKinds>> otherData_;
  std::vector<int32_t> callable_;
  std::vector<DeclaredAnswer> answers_;
};

}  // namespace moduleprocessgl
