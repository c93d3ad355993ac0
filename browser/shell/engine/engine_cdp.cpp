// The DevTools server's callbacks into the engine session thread: the
// navigator, the protocol dispatcher and the pause source.
#include <nlohmann/json.hpp>

#include "browser_lib/engine/engine_bridge.h"
#include "core_base/utf8.h"
#include <system_error>
#include "core_js/interp/debugger.h"

namespace browser_lib::engine_bridge {

namespace {

// Gives 0 to 15, or -1 for a character that is no hex digit, so a caller must test the sign before
// combining digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A sender copy behind the callback's own mutex.
struct SenderBox {
  // Held only while a command is queued, because copies of one callback share this box and may be
  // called from several threads.
  std::mutex mutex;
  std::unique_ptr<EngineSession> sender;
};

// Sends one command made around a fresh reply channel and waits for the reply.
// The error is "engine lock", "engine gone", "engine reply lost" or the
// engine thread's own text (`from_engine`).
struct SendFailure {
  std::string text;
  // Tells the engine's own message apart from a local failure with the same words; cdp_dispatcher
  // picks its error code by it.
  bool from_engine = false;
};

// The lock ends before the wait for the reply, so a slow command does not keep other callers from
// queueing theirs.
template <typename T, typename Make>
std::expected<T, SendFailure> round_trip(SenderBox& box, Make make) {
  ReplyTx<T> tx;
  // The future has to be taken before tx is moved into the command.
  auto rx = tx.get_future();
  try {
    std::lock_guard guard(box.mutex);
    if (!box.sender->send(make(std::move(tx))))
      return std::unexpected(SendFailure{"engine gone", false});
  } catch (const std::system_error&) {
    return std::unexpected(SendFailure{"engine lock", false});
  }
  auto reply = wait_reply(rx);
  if (reply) return std::move(*reply);
  // Compared before the next line moves the text out of the reply.
  const bool lost = reply.error() == "engine reply lost";
  return std::unexpected(SendFailure{std::move(reply.error()), !lost});
}

std::string error_object(int code, std::string_view message) {
  return "{\"error\":{\"code\":" + std::to_string(code) + ",\"message\":" +
         nlohmann::json(std::string(message)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}}";
}

}  // namespace

// Turns "%41" into 4 * 16 + 1 = 65, "A", and copies a malformed escape such as "%zz" unchanged.
// UTF-8 is repaired only at the end, since one character may be spread over several escapes, as in
// "%C3%A9".
std::string decode_data_html(std::string_view encoded) {
  std::string bytes;
  bytes.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size()) {
      const int hi = hex_value(encoded[i + 1]);
      const int lo = hex_value(encoded[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(encoded[i]);
  }
  return core_base::sanitize_utf8(bytes);
}

// The copy counts as another sender on the same queue, so the engine thread keeps serving for as
// long as a callback holds one.
std::unique_ptr<EngineSession> EngineSession::sender_copy() {
  std::lock_guard guard(mutex_);
  return std::make_unique<EngineSession>(queue_);
}

CdpNavigator EngineSession::cdp_navigator(EngineSession& session) {
  auto box = std::make_shared<SenderBox>();
  box->sender = session.sender_copy();
  return [box](const CdpLoad& what) -> std::expected<void, std::string> {
    const std::string& url = what.url;
    constexpr std::string_view DATA_HTML = "data:text/html,";
    auto load = [&](std::string html) {
      return round_trip<PaintResult>(*box, [&](ReplyTx<PaintResult> tx) {
        return EngineCmd(cmd::Load{std::move(html), "", CDP_NAV_WIDTH, std::move(tx), true});
      });
    };
    std::expected<PaintResult, SendFailure> done;
    // A kept number wins over the URL: the engine shows the stored response instead of requesting
    // the address again.
    if (what.kept != 0) {
      done = round_trip<PaintResult>(*box, [&](ReplyTx<PaintResult> tx) {
        return EngineCmd(cmd::LoadUrl{url, CDP_NAV_WIDTH, 0, std::move(tx), true, what.kept, what.history_step});
      });
    } else if (url.empty() || url == "about:blank") {
      done = load(std::string(BLANK_DOCUMENT));
    } else if (url.starts_with(DATA_HTML)) {
      done = load(decode_data_html(std::string_view(url).substr(DATA_HTML.size())));
    } else {
      done = round_trip<PaintResult>(*box, [&](ReplyTx<PaintResult> tx) {
        return EngineCmd(cmd::LoadUrl{url, CDP_NAV_WIDTH, 0, std::move(tx), true, 0, what.history_step});
      });
    }
    // The painted frame is dropped, as the navigator reports only success or the error text.
    if (!done) return std::unexpected(std::move(done.error().text));
    return {};
  };
}

CdpDispatcher EngineSession::cdp_dispatcher(EngineSession& session) {
  auto box = std::make_shared<SenderBox>();
  box->sender = session.sender_copy();
  return [box](const std::string& method, const std::string& params) -> std::string {
    auto answer = round_trip<std::string>(*box, [&](ReplyTx<std::string> tx) {
      return EngineCmd(cmd::CdpCall{method, params, std::move(tx)});
    });
    if (answer) return std::move(*answer);
    const auto& failure = answer.error();
    // Code -32000 is kept for a command that could not be queued; every other failure is answered
    // with -32603.
    if (failure.text == "engine gone" && !failure.from_engine) return error_object(-32000, "engine gone");
    return error_object(-32603, failure.text);
  };
}

// Reads the debugger's state directly instead of queueing a command, so it does not wait behind
// the engine thread's current work.
CdpPauseSource cdp_pause_source() {
  return []() -> std::optional<std::pair<bool, std::string>> {
    auto state = core_js::vm::debug_step_state();
    if (!state) return std::nullopt;
    return std::pair(state->parked, std::move(state->pause_text));
  };
}

}  // namespace browser_lib::engine_bridge
