// _ExecuteCommand: the gates every command passes (initialisation, the API
// lock, the connected reader and its kind) and the dispatch to the command.
#include "api/Dispatcher.h"

#include <chrono>
#include <exception>
#include <mutex>

#include "api/ApiCodes.h"
#include "api/Commands.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "common/log/function_scope.h"
#include "modularity/PublicNames.h"

namespace lumtar40 {

namespace {

// The name of a command code for the log; the code is widened with its sign,
// so -1 reads as the unknown command 0xffffffffffffffff.
std::string CommandName(int32_t command) {
  return common::modularity::GetCommandName(static_cast<uint64_t>(static_cast<int64_t>(command)));
}

// Runs a command body; an exception inside it becomes 54.
int32_t RunBody(const CommandEntry& entry, CommandCall& call) {
  if (!entry.run) return err::NotAvailable;
  try {
    return entry.run(call);
  } catch (const std::exception& e) {
    common::log::get_logger()->log("Lumtar40::_ExecuteCommand", common::log::level::Error, "{} failed: {}",
                                   CommandName(call.command),
                                   e.what());
  } catch (...) {
    common::log::get_logger()->log("Lumtar40::_ExecuteCommand", common::log::level::Error, "{} failed",
                                   CommandName(call.command));
  }
  return err::Failed;
}

bool RunsWithoutLock(int32_t code) {
  return code == cmd::OCRLexicalAnalyze || code == cmd::Process_Cancel || code == cmd::PortraitGraphicalAnalyze ||
         code == cmd::Add_External_Containers || code == cmd::Set_RFID_Data;
}

}  // namespace

int32_t ExecuteCommand(int32_t command, intptr_t parameter, intptr_t output) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::_ExecuteCommand");
  const auto start = std::chrono::steady_clock::now();
  const std::string name = CommandName(command);
  LibraryState& state = State();
  auto finish = [&](int32_t result) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    fs_.log("{} ended in {}.", name, elapsed);
    return result;
  };

  if (command == cmd::Options_BuildExtLog) {
    const bool on = parameter != 0;
    state.readerLogFlag = on;
    common::log::get_logger()->set_if_not_explicit(on);
    if (Lumtar40* object = MainObject()) object->ApplyReaderLogFlag();
    fs_.log("{}", name);
    return finish(err::NoError);
  }
  fs_.log("{} started", name);
  if (!state.initialised) return finish(err::NotInitialized);

  const CommandEntry* entry = FindCommand(command);
  static constexpr CommandEntry kUnnamed{0, Gate::None, nullptr};
  const CommandEntry& e = entry ? *entry : kUnnamed;
  CommandCall call{command, parameter, output, MainObject()};

  if (e.gate == Gate::Free || RunsWithoutLock(command)) {
    ObjectAccess access;
    call.object = access.get();
    const int32_t result = RunBody(e, call);
    if (command == cmd::Add_External_Containers || command == cmd::Set_RFID_Data) {
      RecheckBarcodeAuthenticity(call.object);
      return finish(result);
    }
    // These answer at once, without the closing line; so do the LED commands
    // once they reached the reader.
    if (command == cmd::OCRLexicalAnalyze || command == cmd::Process_Cancel ||
        command == cmd::PortraitGraphicalAnalyze || call.answeredByReader)
      return result;
    return finish(result);
  }
  if (e.gate == Gate::Waits) {
    std::lock_guard<std::recursive_mutex> lock(ApiMutex());
    call.object = MainObject();
    return finish(RunBody(e, call));
  }

  std::unique_lock<std::recursive_mutex> lock(ApiMutex(), std::try_to_lock);
  if (!lock.owns_lock()) {
    fs_.log(common::log::level::Error, "ExecuteCommand({}) failed - BUSY", name);
    return err::Busy;
  }
  state.cancel = 0;
  call.object = MainObject();
  Lumtar40* object = call.object;
  if (object) object->PumpEvents();
  int32_t result = err::NotAvailable;
  if (e.gate == Gate::Lock) {
    result = RunBody(e, call);
  } else if (!object || object->CurrentReaderIndex() < 0 || !object->CurrentReader()) {
    result = err::NoActiveDevice;
  } else if (e.gate == Gate::Device) {
    result = RunBody(e, call);
  } else if (object->CurrentReader()->Kind() == reader_kind::kVirtual) {
    result = err::NotAvailable;
  } else if (e.gate == Gate::Ready) {
    result = RunBody(e, call);
  }
  lock.unlock();
  return finish(result);
}

}  // namespace lumtar40
