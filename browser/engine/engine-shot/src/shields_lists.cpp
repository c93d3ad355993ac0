// The two built-in filter lists, always installed before the files of the
// filter directory.
#include "engine_shot/shields.h"

namespace engine_shot::shields {

namespace {

// Everything between the raw string delimiters is list data, so notes in it need the list's own
// "!" and not C++ comment signs. In the filter syntax, "||" anchors a rule at a host name or one
// of its subdomains, "^" stands for a separator or the end of the address, and "$third-party"
// limits a rule to requests made from other sites. A rule without an anchor, such as /show_ads.js,
// matches anywhere in the address, so a short one would block far more than intended.
constexpr std::string_view NETWORK_LIST = R"LIST(! Tolvar built-in network filter list: hosts and paths that only ever serve ads, trackers or overlays.
! It loads before any subscribed list and blocks only: it holds no exception rules, so nothing here unblocks.

! The advertising and measurement stack of one large advertising company: ad serving, tags, analytics
||doubleclick.net^
||googlesyndication.com^
||googleadservices.com^
||google-analytics.com^
||googletagmanager.com^
||googletagservices.com^
||adservice.google.com^
||2mdn.net^
||imasdk.googleapis.com^
||admob.com^
||app-measurement.com^
||www.google.com/pagead/
||www.google.com/adsense/
||youtube.com/pagead/
||youtube.com/api/stats/ads

! Ad exchanges and supply-side platforms (header bidding and retargeting)
||adnxs.com^
||rubiconproject.com^
||pubmatic.com^
||openx.net^
||casalemedia.com^
||criteo.com^
||criteo.net^
||taboola.com^
||outbrain.com^
||adsrvr.org^
||advertising.com^
||smartadserver.com^
||lijit.com^
||sharethrough.com^
||indexww.com^
||33across.com^
||yieldmo.com^
||3lift.com^
||teads.tv^
||bidswitch.net^
||amazon-adsystem.com^
||contextweb.com^
||adform.net^
||media.net^
||yieldlab.net^
||adcolony.com^

! Analytics, audience metrics and session recording
||hotjar.com^
||mouseflow.com^
||fullstory.com^
||crazyegg.com^
||luckyorange.com^
||clarity.ms^
||scorecardresearch.com^
||quantserve.com^
||chartbeat.com^
||mixpanel.com^$third-party
||nr-data.net^
||moatads.com^
||krxd.net^
||bluekai.com^
||demdex.net^
||omtrdc.net^
||heapanalytics.com^
||inspectlet.com^
||smartlook.com^$third-party

! Social buttons, share widgets and conversion pixels of social networks
||connect.facebook.net^$third-party
||facebook.com/tr/
||platform.twitter.com^$third-party
||ads-twitter.com^
||analytics.twitter.com^
||snap.licdn.com^$third-party
||px.ads.linkedin.com^
||ct.pinterest.com^
||analytics.tiktok.com^
||bat.bing.com^
||platform.linkedin.com^$third-party
||assets.pinterest.com^$third-party
||addthis.com^$third-party
||sharethis.com^$third-party
||tr.snapchat.com^
||sc-static.net^$third-party

! Push, popup and consent-wall vendors that are pure overlay
||onesignal.com^$third-party
||pushcrew.com^
||pushengage.com^
||popads.net^
||popcash.net^
||propellerads.com^
||pushwoosh.com^
||optinmonster.com^$third-party
||sumo.com^$third-party

! Generic paths that only ever serve ads
||ads.*/banners/
/adsbygoogle.js
/show_ads.js
)LIST";

// No rule names a host before "##", so each applies on every site. What follows "##" is a CSS
// selector: "##.ad-slot" hides a class, while "###adsense" is "##" plus the id selector
// "#adsense", so its third sign must stay.
constexpr std::string_view HIDING_LIST = R"LIST(! Tolvar built-in element-hiding list: conservative on purpose, since a wrong hide removes content,
! and this list runs before any subscribed lists can correct it, so it hides only what is surely an ad.
##.ad-banner
##.ad-slot
##.ad-container
##.ad-leaderboard
##.ad-unit
##.ad-sidebar
##.ad-placeholder
##.advertisement
##.banner-ad
##.adsbox
##.dfp-ad
##.gpt-ad
##.sponsored-ad
###ad-banner
###ad-container
###google_ads_frame
###adsense
###ad-leaderboard
###carbonads
##[id^="div-gpt-ad"]
##[id^="google_ads_iframe"]
##[class^="adsbygoogle-"]
##[data-ad-slot]
##[data-google-query-id]
##ins.adsbygoogle
##iframe[src*="doubleclick.net"]
##iframe[src*="googlesyndication.com"]
##iframe[src*="adnxs.com"]
)LIST";

}  // namespace

// The view points into static storage and stays valid for the whole process. ensure_installed
// copies this text in first and the hiding list second, then gives the full set of lists to both
// the network blocker and the element-hiding store.
std::string_view builtin_network_list() { return NETWORK_LIST; }
std::string_view builtin_hiding_list() { return HIDING_LIST; }

}  // namespace engine_shot::shields
