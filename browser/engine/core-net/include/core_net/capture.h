#pragma once
// Capture and replay of responses: while recording, every response the HTTP
// client fetched is kept by method and URL; while a replay map is installed,
// recorded responses answer instead of the network.
//
// The functions here act on the process-wide state, which applies to threads
// without a current load; a load's own recording and replay are in
// core_net/load_context.h.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core_net/response.h"

namespace core_net::capture {

struct RecordedResponse {
  HeaderList headers;
  std::vector<std::uint8_t> body;
  std::uint16_t status = 0;
  bool operator==(const RecordedResponse&) const = default;
};

using CaptureMap = std::unordered_map<std::string, RecordedResponse>;

struct CaptureState {
  std::optional<CaptureMap> recording;
  std::optional<CaptureMap> replay;
};

// The method upper-cased, one space, the URL unchanged.
std::string key(std::string_view method, std::string_view url);

void start_recording();
CaptureMap take_recording();
void maybe_record(std::string_view method, std::string_view url, std::uint16_t status, const HeaderList& headers,
                  const std::vector<std::uint8_t>& body);
void set_replay(CaptureMap map);
void clear_replay();

// No replay in force (monostate), a recorded response, or the miss message.
struct Miss {
  std::string message;
};
using ReplayOutcome = std::variant<std::monostate, RecordedResponse, Miss>;
ReplayOutcome replay_lookup(std::string_view method, std::string_view url);

// The answer of one replay map: the recorded response or the miss message.
ReplayOutcome lookup_in(const CaptureMap& map, std::string_view method, std::string_view url);
// Keeps a response in a recording unless its key already holds one.
void record_into(CaptureMap& map, std::string_view method, std::string_view url, std::uint16_t status,
                 const HeaderList& headers, const std::vector<std::uint8_t>& body);

}  // namespace core_net::capture
