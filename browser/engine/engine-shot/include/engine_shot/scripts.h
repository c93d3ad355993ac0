#pragma once
// Script assembly: turns a parsed document into the ordered list of scripts a
// page's script session runs. Decides which script elements take part and in
// which order, fetches external scripts, applies the page's Content Security
// Policy, checks Subresource Integrity, and turns ES module scripts and their
// import graphs into plain scripts the engine can run. Whatever it refuses is
// dropped with one line on standard error; the page goes on without it.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core_dom/lib.h"
#include "core_js/vm_session.h"
#include "core_url/url.h"

namespace engine_shot {

// One collected script element.
struct ScriptUnit {
  std::optional<core_url::Url> url;           // resolved src; absent inline
  std::optional<std::string> inline_source;   // text children; absent external
  std::optional<std::string> nonce;           // as written
  std::optional<std::string> integrity;       // as written; never inline
  bool deferred = false;                      // runs in the second pass
  bool module = false;                        // type is "module"
};

// Content-Security-Policy values the page's response carried, enforced before
// the policies its meta elements declare.
struct HeaderPolicies {
  std::vector<std::string> enforce;      // Content-Security-Policy
  std::vector<std::string> report_only;  // Content-Security-Policy-Report-Only
};

// The page's scripts in run order, each labelled with its URL when it has one.
std::vector<core_js::vm::PageScript> assemble_page_scripts(
    const core_dom::Document& doc, const std::optional<core_url::Url>& base,
    const HeaderPolicies& headers = {});

}  // namespace engine_shot
