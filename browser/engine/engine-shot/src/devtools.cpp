// Developer-tools state and the inspection snapshot of a page session: the
// console lines and network log of the page's thread, and the laid-out
// document tree, each as one compact JSON text.
#include <cstdio>
#include <string>
#include <string_view>

#include "core_js/host/console.h"
#include "core_layout/driver.h"
#include "core_net/netlog.h"
#include "engine_shot/devtools.h"
#include "engine_shot/inspect.h"
#include "engine_shot/page_session.h"
#include "engine_shot/styles.h"
#include "json_text_internal.h"

namespace engine_shot {

namespace devtools {

namespace {

// Works on single bytes. The unsigned cast keeps bytes from 0x80 up, such as the parts of a UTF-8
// sequence, out of the control branch where char is signed; they pass through unchanged.
void append_escaped(std::string& out, char c) {
  switch (c) {
    case '\\': out += "\\\\"; break;
    case '"': out += "\\\""; break;
    case '\n': out += "\\n"; break;
    // Carriage returns vanish and tabs become spaces, so the output does not always give back the
    // original text: a CR LF pair comes out as an escaped line feed alone.
    case '\r': break;
    case '\t': out += ' '; break;
    default:
      if (static_cast<unsigned char>(c) < 0x20) {
        json_text::append_u00(out, static_cast<unsigned char>(c));
      } else {
        out += c;
      }
  }
}

void append_string(std::string& out, std::string_view text) {
  out += '"';
  append_text(out, text);
  out += '"';
}

// Level 1 and anything above 4 fall to "log".
std::string_view level_name(std::uint8_t level) {
  switch (level) {
    case 0: return "debug";
    case 2: return "info";
    case 3: return "warn";
    case 4: return "error";
    default: return "log";
  }
}

}  // namespace

void append_text(std::string& out, std::string_view text) { json_text::append_each(out, text, append_escaped); }

void append_ms(std::string& out, double ms) {
  // Room for any finite double: the largest has 309 digits before the point, and sign, point, one
  // decimal and the terminator bring it to 313.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.1f", ms);
  out += buf;
}

void append_console_line(std::string& out, const core_js::vm::ConsoleLine& line) {
  out += "{\"level\":\"";
  out += level_name(line.level);
  out += "\",\"text\":";
  append_string(out, line.text);
  out += '}';
}

void append_entry(std::string& out, const core_net::netlog::Entry& e) {
  out += "{\"method\":";
  append_string(out, e.method);
  out += ",\"url\":";
  append_string(out, e.url);
  out += ",\"status\":" + std::to_string(e.status) + ",\"bytes\":" + std::to_string(e.bytes) + ",\"type\":";
  const std::string_view type = e.content_type;
  // Cuts the parameters: "text/html; charset=utf-8" gives "text/html". Without a semicolon find
  // returns npos and substr keeps the whole string.
  append_string(out, type.substr(0, type.find(';')));
  out += ",\"ms\":";
  append_ms(out, e.ms);
  out += e.cached ? ",\"cached\":true" : ",\"cached\":false";
  out += ",\"error\":";
  if (e.error) {
    append_string(out, *e.error);
  } else {
    out += "null";
  }
  out += '}';
}

}  // namespace devtools

namespace {

// Adds a bare "summary" member; the caller writes the comma before it and the braces around it.
void append_summary(std::string& out) {
  const core_net::netlog::Summary s = core_net::netlog::summary();
  out += "\"summary\":{\"requests\":" + std::to_string(s.count) + ",\"bytes\":" + std::to_string(s.bytes) + ",\"ms\":";
  devtools::append_ms(out, s.ms);
  out += ",\"cached\":" + std::to_string(s.cached) + ",\"dropped\":" + std::to_string(core_net::netlog::dropped()) +
         "}";
}

}  // namespace

std::string PageSession::devtools_state() const {
  check_owner();
  std::string out = "{\"console\":";
  json_text::append_array(out, core_js::vm::console_snapshot(), devtools::append_console_line);
  out += ",\"network\":";
  json_text::append_array(out, core_net::netlog::entries(), devtools::append_entry);
  out += ',';
  append_summary(out);
  out += '}';
  return out;
}

// Runs a new cascade and layout at the session's width rather than reusing an earlier one, with
// the session's web faces set first so that they are in place when layout runs.
std::string PageSession::inspect_snapshot() {
  check_owner();
  core_layout::set_web_fonts(web_faces);
  const std::string page_css = live_full_css(session.doc, css, sheet_spans);
  const FontMeasurer measurer(fonts);  // a fresh measurer over a copy of the font list
  // Held to the end of the function, since layout and the snapshot both read the document through
  // it.
  const auto doc = session.doc.borrow();
  const core_layout::StyledLayout laid = core_layout::cascade_and_layout(*doc, page_css, measurer,
                                                                         static_cast<float>(width));
  const inspect::Snapshot snap = inspect::snapshot(laid.root, *doc);
  // The styles come from the same layout pass as the tree, so the two agree.
  return snap.to_json_with(&laid.styles);
}

}  // namespace engine_shot
