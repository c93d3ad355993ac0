#pragma once
// The chain of CNAME aliases behind a host name, asked of the machine's
// configured DNS servers directly over plain UDP (RFC 1035), with a
// process-wide cache. Used to look behind a request's host when filtering.
// Addresses for connections never come from here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core_net::dns {

// The names the host's aliases lead to, lower-cased, in chain order, without
// the host itself: at most 8, empty when there is no alias and on every
// failure. Every outcome is cached for the life of the process.
std::vector<std::string> cname_chain(std::string_view host);

// The domain name at `pos` of a DNS message (labels joined with "."), with the
// position just after the name in the record; compression pointers are
// followed both ways, and a walk of 64 labels and pointers ends the name.
std::optional<std::pair<std::string, std::size_t>> read_name(std::span<const std::uint8_t> message,
                                                             std::size_t pos);

// (number of lookups not answered from the cache, their total time in ns).
std::pair<std::uint64_t, std::uint64_t> lookup_cost();

}  // namespace core_net::dns
