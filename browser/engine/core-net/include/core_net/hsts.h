#pragma once
// The process-wide HSTS store of the HTTP client (in memory, never written to
// disk) behind a read-write lock.
#include <optional>
#include <string_view>

#include "core_net/response.h"
#include "core_url/url.h"

namespace core_net::hsts {

// The HSTS-upgraded URL, or nothing when no upgrade applies.
std::optional<core_url::Url> upgrade(const core_url::Url& url);
// Records a Strict-Transport-Security header of a response received over TLS.
void note_response(std::string_view host, const Response& response, bool secure);

}  // namespace core_net::hsts
