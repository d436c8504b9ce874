// The travel-data service client: announces itself to a travel-data service
// with the connection message of its settings ("bgrdata"), sends the MRZ,
// barcode and chip data-group results of each document to it as compact JSON
// messages, and reports the three readers offline when the reader goes away
// or the library shuts down. Its connector thread (started by the main
// object) tries to connect once per second while the client is not
// connected.
//
// Messages go out as PUT requests through the data-transfer module (module
// command 12900). A result message already accepted by the service is not
// sent again: the client remembers the SHA-256 digest of each accepted body
// (never the body itself, which holds personal data, and never logs it). A
// body the service refused is not remembered, so the same result can go out
// again later; the connection message bypasses the filter so that a service
// that went down is announced to again once it is back.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include <json/value.h>

#include "results/result_container.h"

class IataTps {
 public:
  // The "iata" settings object as compact JSON text (empty: none).
  void SetSettings(std::string text);
  std::string Settings();
  // Sends the connection message when "bgrdata" is set (not null, not an
  // empty array or object); connected on success. The message gives up after
  // kAnnouncementTimeoutMs, the connection included: the connector thread
  // sends it, and a process that ends waits for that thread.
  void Connect();
  static constexpr int kAnnouncementTimeoutMs = 3000;
  // Sends the messages of one delivered result: 0 success (or nothing to
  // send); 26 when not connected; 12 without a buffer; 81 for result types
  // other than 3, 5 and 104; 54 for a chip result without session data; else
  // the code of the last message sent.
  int32_t SendResult(const TResultContainer* container);
  // One message through the duplicate filter: 0 success; 1 when the same
  // body was accepted before (nothing is sent); 26 when "url" is not a text;
  // else the data-transfer module's code. A failure clears connected.
  int32_t Send(const std::string& body);
  // Clears connected and sends the three offline messages (without the
  // filter, results ignored): 0, or 26 when "url" is not a text.
  int32_t GoOffline();
  // The offline messages, the settings forgotten, the filter emptied and
  // running cleared; the main object joins the connector thread.
  void Shutdown();

  std::atomic<bool> connected{false};
  std::atomic<bool> running{true};

 private:
  using Digest = std::array<uint8_t, 32>;
  static Digest DigestOf(const std::string& body);
  // The PUT of one body to the address, within the time limit in
  // milliseconds (0: the module's own limits); the module's answer.
  static int32_t Put(const std::string& url, const std::string& body, int timeoutMs = 0);
  // The "url" setting, false when it is not a text.
  bool Url(std::string& url);
  // Sends the body, bypassing the filter when `filtered` is false.
  int32_t SendBody(const std::string& body, bool filtered, int timeoutMs = 0);
  // Connects first when not connected, then sends through the filter.
  int32_t SendMessage(const std::string& body);

  std::mutex mutex_;  // the settings
  std::string settings_;
  Json::Value parsed_;
  std::mutex sendMutex_;  // one message at a time; the filter
  std::set<Digest> sent_;
};

namespace iatatps {

// The one-character code of a barcode's decoded type; empty for a type
// without a code.
std::string BarcodeTypeCode(int32_t decodedType);

}  // namespace iatatps
