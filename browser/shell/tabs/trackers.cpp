// The built-in tracker list and the tracker test (also built into the web
// process extension, so it needs nothing but the standard library).
#include <array>
#include <string>

#include "browser_lib/tabs/privacy.h"

namespace browser_lib::privacy {
namespace {

// Well-known advertising, analytics and tracking hosts, then host-plus-path
// prefixes (served from hosts that are not trackers as a whole).
constexpr std::array<std::string_view, 104> TRACKER_LIST = {
    "doubleclick.net", "googlesyndication.com", "google-analytics.com", "googletagmanager.com",
    "googletagservices.com", "googleadservices.com", "adnxs.com", "adsrvr.org", "criteo.com", "criteo.net",
    "taboola.com", "outbrain.com", "scorecardresearch.com", "quantserve.com", "hotjar.com", "mixpanel.com",
    "segment.io", "segment.com", "amplitude.com", "chartbeat.com", "chartbeat.net", "nr-data.net", "optimizely.com",
    "crazyegg.com", "mouseflow.com", "fullstory.com", "clarity.ms", "adform.net", "pubmatic.com",
    "rubiconproject.com", "openx.net", "casalemedia.com", "moatads.com", "adsafeprotected.com", "doubleverify.com",
    "serving-sys.com", "yieldmo.com", "smartadserver.com", "teads.tv", "sharethrough.com", "33across.com",
    "bluekai.com", "krxd.net", "demdex.net", "omtrdc.net", "everesttech.net", "agkn.com", "rlcdn.com", "mathtag.com",
    "bidswitch.net", "adroll.com", "media.net", "zedo.com", "advertising.com", "adtechus.com", "contextweb.com",
    "lijit.com", "sovrn.com", "gumgum.com", "tapad.com", "liadm.com", "exelator.com", "addthis.com", "sharethis.com",
    "hs-analytics.net", "hs-scripts.com", "kissmetrics.com", "statcounter.com", "getclicky.com", "heapanalytics.com",
    "mxpnl.com", "branch.io", "adjust.com", "appsflyer.com", "kochava.com", "inmobi.com", "applovin.com",
    "vungle.com", "chartboost.com", "flurry.com", "amazon-adsystem.com", "bat.bing.com", "mc.yandex.ru",
    "pixel.facebook.com", "connect.facebook.net", "analytics.tiktok.com", "ads.linkedin.com", "px.ads.linkedin.com",
    "static.ads-twitter.com", "analytics.twitter.com", "ads.yahoo.com", "analytics.yahoo.com",
    "pagead2.googlesyndication.com", "stats.g.doubleclick.net", "facebook.com/tr", "google.com/pagead",
    "google.com/ads/ga-audiences", "linkedin.com/px", "twitter.com/i/adsct", "t.co/i/adsct",
    "youtube.com/api/stats/ads", "ct.pinterest.com/v3", "reddit.com/rp.gif", "snapchat.com/p"
};

// Changes only the bytes A to Z, whatever the locale, so the bytes of a UTF-8 character pass
// through unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// The span stays valid for the whole run, because the array and the literals its entries view have
// static storage.
std::span<const std::string_view> tracker_list() { return TRACKER_LIST; }

// Tests a lowercased copy of the URL against the list until one entry matches, so the order of
// entries does not affect the answer. An empty URL gives false, since no entry is empty.
bool is_tracker(std::string_view url) {
  std::string text(url);
  // The comparisons below are exact and the list is in lower case, so a new entry must be lower
  // case too or it can never match.
  for (char& c : text) c = ascii_lower(c);
  // This and the host below are views into the local copy, which must not change from here on.
  std::string_view rest = text;
  if (auto at = rest.find("://"); at != std::string_view::npos) rest.remove_prefix(at + 3);
  // With no delimiter the search gives npos, and the whole rest is the host.
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  for (std::string_view entry : TRACKER_LIST) {
    if (entry.find('/') != std::string_view::npos) {
      if (rest.find(entry) != std::string_view::npos) return true;
    } else if (host == entry ||
               (host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.')) {
      // The dot keeps matches on label boundaries: in "stats.doubleclick.net" (21 characters,
      // entry 15) index 5 is a dot, while "notdoubleclick.net" has a "t" at index 2 and fails. The
      // size test keeps that unsigned index from wrapping.
      return true;
    }
  }
  return false;
}

}  // namespace browser_lib::privacy
