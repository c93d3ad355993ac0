// ws-echo [--ca PEM] URL ARG...
// Connects a WebSocket client to URL and sends each ARG as a text message
// ("@FILE" sends the file's contents), waiting up to 5 s after each for one
// text message, printed as "LENGTH SHA256". A failure prints its error text
// and exits 1.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "../browser/engine/core-net/src/net_seams.h"
#include "core_net/websocket.h"
#include "core_security/sha2.h"
#include "net_tool_io.h"

namespace {

constexpr auto REPLY_WAIT = std::chrono::seconds(5);

using net_tool::fail;
using net_tool::read_whole;

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* USAGE = "usage: ws-echo [--ca PEM] URL ARG...";
  int i = 1;
  if (i + 1 < argc && std::string(argv[i]) == "--ca") {
    const auto pem = read_whole(argv[i + 1]);
    if (!pem || !core_net::pool::seams::add_trust_anchor_pem(*pem)) return fail("cannot read certificate " + std::string(argv[i + 1]));
    i += 2;
  }
  if (i >= argc) return fail(USAGE);
  const auto url = core_url::Url::parse(argv[i++]);
  if (!url) return fail("bad url");
  std::vector<std::string> messages;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("@")) {
      const auto contents = read_whole(arg.substr(1));
      if (!contents) return fail("cannot read " + arg.substr(1));
      messages.push_back(*contents);
    } else {
      messages.push_back(arg);
    }
  }
  auto conn = core_net::websocket::WsConn::connect(*url);
  if (!conn) return fail(conn.error());
  conn->set_poll_timeout(0, 100'000'000);
  for (const std::string& message : messages) {
    if (auto sent = conn->send_text(message); !sent) return fail(sent.error());
    const auto deadline = std::chrono::steady_clock::now() + REPLY_WAIT;
    while (true) {
      auto got = conn->poll_text();
      if (std::holds_alternative<core_net::websocket::Closed>(got)) return fail("ws: closed");
      if (auto* text = std::get_if<std::string>(&got)) {
        std::cout << net_tool::length_and_sha256(core_security::sha2::bytes_of(*text)) << "\n";
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) return fail("ws: no message within 5 s");
    }
  }
  std::cout.flush();
  return 0;
}
