#pragma once
// The connection pool's HTTP/2 side: one shared multiplexed connection per
// (host, port, TLS) key, the requests sent on it, and new connections whose
// TLS handshake selected "h2".
#include <optional>

#include "core_net/pool.h"

namespace core_net::pool {

// A request on the key's pooled HTTP/2 connection, when there is one. Nothing
// means: go on to another connection (none pooled, or it failed and the
// request may be sent again). After a failure the connection leaves the pool;
// the request is sent again only when its method is idempotent or the server
// provably never processed it, otherwise the error is the result.
// The whole response must have arrived by `deadline` (a streamed one: its
// header block); a held one comes back as its header block with the body
// beside it. With a consumer, the response goes to it as it arrives (the
// result is then empty), and a request is not sent again once any of it was
// handed over.
std::optional<std::expected<Exchanged, std::string>> send_on_pooled_h2(const Key& key,
                                                                   std::span<const std::uint8_t> request,
                                                                   const Deadline& deadline,
                                                                   const BodyConsumer* consumer = nullptr);

// A request on a freshly dialled connection that negotiated "h2"; on success
// the new multiplexer joins the pool unless the key already has one.
std::expected<Exchanged, std::string> send_on_new_h2(const Key& key, Conn conn, std::span<const std::uint8_t> request,
                                                 const Deadline& deadline, const BodyConsumer* consumer = nullptr);

}  // namespace core_net::pool
