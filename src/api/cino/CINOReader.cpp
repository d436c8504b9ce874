#include "api/cino/CINOReader.h"

#include <rapidjson/document.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/log/function_scope.h"
#include "common/threads/ThreadName.h"

namespace {

using common::log::level::Error;

struct Query {
  uint8_t q1, q2;
  const char* label;
};

void LogAnswer(common::log::function_scope& fs, const char* label, const std::string& answer);

}  // namespace

CINOReader::CINOReader()
    : IProcessFunction({205, 206, 15700, 15701, 15702, 15703, 15704, 15705}),
      port_("", 9600, serial::Timeout(), serial::eightbits, serial::parity_none, serial::stopbits_one,
            serial::flowcontrol_none),
      protocol_(port_),
      sleeper_([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }) {
  // The scanner's data callback, called later from the reading thread.
  DeclareData(15703, moduleprocessgl::CommandData::Function, moduleprocessgl::CommandData::List);
  // Callable with data read from a JSON text: the start, the release and the
  // reading's start and stop read nothing, the settings the identifiers of
  // the scanner's port ("VID", "PID"). The callback (15703) is refused.
  DeclareCallable({15700, 15701, 15702, 15704, 15705});
}

CINOReader::~CINOReader() {
  try {
    StopReading();
  } catch (...) {
  }
  running_ = false;
  if (thread_.joinable()) thread_.join();
}

void CINOReader::SetDeviceTree(std::string sysfsRoot, std::string devRoot) {
  sysfsRoot_ = std::move(sysfsRoot);
  devRoot_ = std::move(devRoot);
}

void CINOReader::SetSleeper(CINOProtocol::Sleeper sleeper) {
  sleeper_ = sleeper;
  protocol_.SetSleeper(std::move(sleeper));
}

void CINOReader::Sleep(std::chrono::milliseconds d) {
  if (sleeper_) sleeper_(d);
}

int CINOReader::process(int command, const TResultContainerList* input, const char* json, TResultContainerList**,
                        char**) {
  TAVRIN_FUNCTION_SCOPE_NAMED("CINOReader::process");
  try {
    switch (command) {
      case 205:
      case 15700: Init(); return 0;
      case 206:
      case 15701: Free(); return 0;
      case 15702: Settings(json); return 0;
      case 15703: {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        callback_ = reinterpret_cast<DataCallback>(const_cast<TResultContainerList*>(input));
        return 0;
      }
      case 15704: StartReading(); return 0;
      case 15705: StopReading(); return 0;
      default: return 1;
    }
  } catch (const std::exception& e) {
    fs_.log(Error, "command {}: {}", command, e.what());
  } catch (...) {
    fs_.log(Error, "command {}: {}", command, "Unexpected exception");
  }
  return 4;
}

void CINOReader::Settings(const char* json) {
  if (!json) return;
  rapidjson::Document doc;
  doc.Parse(json);
  if (doc.HasParseError() || !doc.IsObject()) return;
  const auto vid = doc.FindMember("VID");
  const auto pid = doc.FindMember("PID");
  const bool hasVid = vid != doc.MemberEnd();
  const bool hasPid = pid != doc.MemberEnd();
  if (!hasVid && !hasPid) return;
  vid_.clear();
  pid_.clear();
  if (hasVid && hasPid && vid->value.IsString() && pid->value.IsString()) {
    vid_.assign(vid->value.GetString(), vid->value.GetStringLength());
    pid_.assign(pid->value.GetString(), pid->value.GetStringLength());
  }
}

void CINOReader::Init() {
  TAVRIN_FUNCTION_SCOPE_NAMED("CINOReader::Init");
  port_.setBaudrate(115200);
  port_.setParity(serial::parity_none);
  port_.setBytesize(serial::eightbits);
  port_.setStopbits(serial::stopbits_one);
  port_.setFlowcontrol(serial::flowcontrol_none);
  serial::Timeout timeout;
  timeout.inter_byte_timeout = serial::Timeout::max();
  timeout.read_timeout_constant = readTimeoutMs_;
  timeout.write_timeout_constant = 200;
  port_.setTimeout(timeout);

  std::string found;
  for (const serial::PortInfo& info : serial::list_ports(sysfsRoot_, devRoot_))
    if (info.pid == pid_ && info.vid == vid_) {
      found = info.port;
      break;
    }
  if (found.empty()) throw std::runtime_error("Port not found. PID = " + pid_ + ". VID = " + vid_);
  port_.setPort(found);

  port_.open();
  try {
    port_.flushInput();
    static constexpr Query kQueries[] = {
        {0x00, 0x00, "Custom ID: {}"},  {0x00, 0x01, "Module No: {}"},          {0x00, 0x03, "SoftwareID: {}"},
        {0x00, 0x06, "Hardware ID: {}"}, {0x00, 0x0A, "Scan Engine ID: {}"},     {0x01, 0x00, "DataWizard Info: {}"},
        {0x01, 0x01, "Total Count of Data Scripts: {}"},
    };
    for (const Query& q : kQueries) LogAnswer(fs_, q.label, protocol_.QueryInfo(q.q1, q.q2));

    protocol_.WriteSetting(0x70, 0x08, 0x00);
    protocol_.WriteSetting(0x70, 0x09, 0x00);
    protocol_.SendFrame(CINOProtocol::BlockFrame({0x01, 0x04, 0x00, 0x01, 0x00}));
    protocol_.WaitAck();
    protocol_.WriteSetting(0x02, 0x04, 0x01);
    protocol_.WriteSetting(0x00, 0x04, 0x03);
    for (int attempt = 0; attempt < 3; ++attempt) {
      protocol_.SendFrame(CINOProtocol::OutputCommandFrame());
      if (protocol_.WaitAck()) break;
    }
    protocol_.SendFrame(CINOProtocol::BlockFrame({0x01, 0x00, 0x00, 0x02, 0xFF, 0xFF}));
    protocol_.WaitAck();
    protocol_.WriteSetting(0x10, 0x00, 0x0D);
    protocol_.WriteSetting(0x70, 0x01, 0x03);
    protocol_.SendFrame(CINOProtocol::ScanningFrame(false));
    protocol_.WaitAck();
  } catch (...) {
    port_.close();
    throw;
  }
  port_.close();
}

void CINOReader::StartReading() {
  if (thread_.joinable()) return;
  port_.open();
  // A start that fails closes the port again, as the initialisation does:
  // left open, it would refuse every later start as already open.
  try {
    protocol_.SendFrame(CINOProtocol::ScanningFrame(true));
    protocol_.WaitAck();
    running_ = true;
    try {
      thread_ = std::thread(&CINOReader::ReadingLoop, this);
    } catch (const std::system_error& e) {
      running_ = false;
      throw std::runtime_error(std::string("the reading thread cannot be started: ") + e.what());
    }
  } catch (...) {
    port_.close();
    throw;
  }
}

void CINOReader::ReadingLoop() {
  common::threads::NameThisThread("tv-cino-reader");
  common::log::function_scope fs_("CINOReaderCallbackThread");
  // After an error that is not the port's own, whatever the scanner sent
  // meanwhile is dropped before reading goes on: the input is flushed, the
  // line is given a second to settle and what came after is drained.
  const auto recover = [&] {
    try {
      port_.flushInput();
      Sleep(std::chrono::seconds(1));
      protocol_.ReceiveFrames(1);
      protocol_.ClearQueue();
    } catch (const std::exception& again) {
      fs_.log(Error, "{}", again.what());
    }
  };
  // The running flag was set by the start, before this thread existed, so
  // that a stop coming at once is never overwritten.
  while (running_) {
    try {
      const std::vector<Bytes> scans = protocol_.ReadScans();
      for (const Bytes& payload : scans) {
        // Scanned payloads may be personal data: their length only.
        fs_.log("scan of {} bytes", payload.size());
        std::lock_guard<std::mutex> lock(callbackMutex_);
        if (callback_) callback_(payload.data(), static_cast<uint32_t>(payload.size()));
      }
    } catch (const serial::SerialException& e) {
      fs_.log(Error, "{}", e.what());
      running_ = false;
    } catch (const std::exception& e) {
      const std::string text = e.what();
      fs_.log(Error, "{}", text.empty() ? "Unexpected exception" : text);
      // A port that is no longer open cannot recover by draining it: the
      // thread ends, as for a serial failure, instead of retrying each second.
      if (dynamic_cast<const serial::PortNotOpenedException*>(&e)) {
        running_ = false;
        break;
      }
      recover();
    } catch (...) {
      fs_.log(Error, "Unexpected exception");
      recover();
    }
  }
}

void CINOReader::StopReading() {
  if (thread_.joinable()) {
    running_ = false;
    thread_.join();
    if (port_.isOpen()) {
      // The port is closed whether or not the scanner acknowledges.
      try {
        protocol_.SendFrame(CINOProtocol::ScanningFrame(false));
        protocol_.WaitAck();
      } catch (...) {
        port_.close();
        throw;
      }
    }
  }
  if (port_.isOpen()) port_.close();
}

void CINOReader::Free() {
  try {
    StopReading();
  } catch (...) {
    {
      std::lock_guard<std::mutex> lock(callbackMutex_);
      callback_ = nullptr;
    }
    if (port_.isOpen()) port_.close();
    throw;
  }
  std::lock_guard<std::mutex> lock(callbackMutex_);
  callback_ = nullptr;
}

namespace {

void LogAnswer(common::log::function_scope& fs, const char* label, const std::string& answer) {
  fs.log(label, answer);
}

}  // namespace
