#pragma once
// The news feed records the user interface receives.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace browser_lib::news {

struct FeedItem {
  std::string title;
  std::string url;
  std::string summary;
  std::string source;
  std::optional<std::int64_t> published;
  std::optional<std::string> image;
};

// One feed's answer: a failure is reported in `error` ("fetch failed: {e}",
// "read failed: {e}" or "parse failed: {e}"), never as a failed call.
struct FeedResult {
  std::string source;
  std::vector<FeedItem> items;
  std::optional<std::string> error;
};

void to_json(nlohmann::ordered_json& out, const FeedItem& item);
void to_json(nlohmann::ordered_json& out, const FeedResult& result);

}  // namespace browser_lib::news
