#pragma once
// Diagnostic switches of the page pipeline, read from the environment every
// time their hook runs: TOLVAR_COLOR_SCHEME picks the preferred colour scheme,
// TOLVAR_EVAL_AFTER evaluates a script expression in the loaded page and logs
// its value as "[eval] ...", TOLVAR_DUMP_DOM lists on standard error the
// elements that match a selector once the scripts have run.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core_dom/lib.h"
#include "core_js/session/session.h"

namespace engine_shot {

// The variable's value when it is set to valid UTF-8 text (the empty text
// included); nothing when it is unset or not valid UTF-8.
std::optional<std::string> env_text(const char* name);
// Whether a flag switch (TOLVAR_NO_JS, TOLVAR_TIMING, TOLVAR_FONT_DEBUG) is on:
// set to any valid text, the empty text included.
bool switch_set(const char* name);

// Whether a TOLVAR_COLOR_SCHEME value asks for the dark scheme: exactly "dark"
// in any ASCII case, no trimming.
bool is_dark_scheme(std::string_view value);
// Hands the scheme the environment asks for (light when unset) to the cascade,
// so a load without the variable resets a dark scheme left by an earlier one.
void apply_color_scheme_env();

// With TOLVAR_EVAL_AFTER set to E, runs "console.log('[eval]', E)" in the page
// and lets it settle with one pump. Nothing when the variable is unset.
void eval_after_if_requested(core_js::vm::Session& session);

namespace dump_dom_if_requested {
// Writes "[dom] ", `depth` spaces, then "<tag> id=\"..\" class=\"..\"
// style=\"..\" children=N" for every element of the subtree that matches the
// selector, counting the matches. Children sit one level below their parent.
void walk(const core_dom::Document& doc, core_dom::NodeId start, std::string_view selector, std::size_t depth,
          std::size_t& matched);
// With TOLVAR_DUMP_DOM set, walks the whole document with its value as the
// selector, then writes "[dom] N element(s) matched \"SEL\" after scripts".
void run(const core_dom::Document& doc);
}  // namespace dump_dom_if_requested

}  // namespace engine_shot
