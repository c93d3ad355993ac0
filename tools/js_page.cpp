// js-page [--url URL] [--levels] [--layout] [--storage STORE] [--media-dump DIR] [--debug-break LINE]... FILE: loads a page's scripts
// into a page session and prints its console lines in order, one text per line
// (with --levels each text is prefixed by its level name and ": ").
//
// With --storage the page's script storage (localStorage and IndexedDB) is kept
// in the file STORE as a JSON object {origin: {kind: text}}, read before the
// page loads and rewritten at every change, so a later run sees it.
//
// An .html or .htm file's script elements are the page scripts, in document
// order; a `src` names a file beside the page, read as the script text. Any
// other file is the only script of an empty document, named by its file name.
// The viewport is 800x600 and the document URL is URL (default about:blank).
// After the page settles, its WebSockets still open are waited for (their
// events delivered) up to the network settle limit before the lines print.
// --debug-break LINE (repeatable) attaches and enables the script debugger with
// a breakpoint on each LINE and, after the console lines, prints
// "debug hits: {n}" and "debug pause: {text}" (the last pause record).
// With --layout the page gets a layout hook: the document is cascaded and laid
// out at the viewport width and every element's border box is installed as its
// layout rectangle in page coordinates, so scripts see real geometry.
// With --media-dump DIR, after the page settles, the streams of each
// MediaSource with an object URL (media_tracks_for_url) are written to
// DIR/ID.video and DIR/ID.audio, ID being the MediaSource's id.
// Exits 0, or 2 when FILE cannot be read.
// `js-page --batch [--timeout SECONDS] [OPTION...]` runs once per file named on
// standard input, each run in a process of its own (batch_mode.h).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "batch_mode.h"
#include "core_html/parser.h"
#include "core_js/dom/core.h"
#include "core_js/media/media_source.h"
#include "core_layout/driver.h"
#include "core_js/host/storage_host.h"
#include "core_js/host/console.h"
#include "core_js/session/debugger.h"
#include "core_js/session/session.h"
#include "core_js/host/page_state.h"
#include "core_js/interp/debugger.h"
#include "core_js/dom/cssom.h"

namespace {

namespace fs = std::filesystem;
namespace vm = core_js::vm;

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

bool is_html(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".html" || ext == ".htm";
}

// Classic scripts only: no type, or a JavaScript MIME type.
bool is_classic_script(const core_dom::Document& doc, core_dom::NodeId node) {
  auto type = doc.get_attribute(node, "type");
  if (!type || type->empty()) return true;
  for (std::string_view js : {"text/javascript", "application/javascript", "text/ecmascript"})
    if (*type == js) return true;
  return false;
}

std::string text_of(const core_dom::Document& doc, core_dom::NodeId node) {
  std::string text;
  for (core_dom::NodeId child : doc.node(node).children)
    if (const auto* t = doc.node(child).kind.text()) text += t->text;
  return text;
}

// The page's script elements in document order (iterative walk).
std::vector<vm::PageScript> page_scripts(const core_dom::Document& doc, const fs::path& dir) {
  std::vector<vm::PageScript> scripts;
  std::vector<core_dom::NodeId> stack{doc.root()};
  while (!stack.empty()) {
    const core_dom::NodeId node = stack.back();
    stack.pop_back();
    const auto& children = doc.node(node).children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    const auto* element = doc.element(node);
    if (!element || element->tag != "script" || !is_classic_script(doc, node)) continue;
    // A script without defer (nor async, when external) runs where the parser
    // reaches it; the others run in document order against the whole document.
    const bool deferred = doc.get_attribute(node, "defer").has_value();
    if (auto src = doc.get_attribute(node, "src")) {
      auto text = read_file(dir / std::string(*src));
      if (!text) {
        std::fprintf(stderr, "js-page: cannot read script %.*s\n", static_cast<int>(src->size()), src->data());
        continue;
      }
      const bool blocking = !deferred && !doc.get_attribute(node, "async").has_value();
      scripts.push_back({std::string(*src), std::move(*text), blocking ? std::optional(node) : std::nullopt});
    } else {
      scripts.push_back({std::nullopt, text_of(doc, node), deferred ? std::nullopt : std::optional(node)});
    }
  }
  return scripts;
}

// The border box of every element box of the laid-out tree (the first box of
// a node wins), walked with an explicit stack.
vm::LayoutRects border_boxes(const core_dom::Document& doc, const core_layout::LayoutBox& root) {
  vm::LayoutRects rects;
  std::vector<const core_layout::LayoutBox*> stack{&root};
  while (!stack.empty()) {
    const core_layout::LayoutBox* box = stack.back();
    stack.pop_back();
    if (box->node && *box->node < doc.size() && doc.element(core_dom::NodeId{*box->node})) {
      const core_layout::Rect r = box->border_box();
      rects.try_emplace(core_dom::NodeId{*box->node}, vm::LayoutRect{r.x, r.y, r.width, r.height});
    }
    if (const auto* extra = box->extra_children.get())
      for (auto it = extra->rbegin(); it != extra->rend(); ++it) stack.push_back(&*it);
    for (auto it = box->children.rbegin(); it != box->children.rend(); ++it) stack.push_back(&*it);
  }
  return rects;
}

void install_layout_hook(const vm::DocHandle& doc, float width) {
  vm::set_layout_hook([doc, width] {
    vm::LayoutRects rects;
    {
      auto d = doc.borrow();
      const core_layout::ApproxMeasurer measurer;
      const core_layout::LayoutBox root =
          core_layout::layout_document_with(*d, vm::collect_doc_styles(*d), measurer, width);
      rects = border_boxes(*d, root);
    }
    vm::set_layout_rects(std::move(rects));
  });
}
// Script storage in a JSON file: {origin: {kind: text}}; an unreadable or
// malformed file starts empty.
class FileBackend : public core_js::storage_host::StorageBackend {
 public:
  explicit FileBackend(fs::path path) : path_(std::move(path)) {
    auto text = read_file(path_);
    if (!text) return;
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (!parsed.is_object()) return;
    for (const auto& [origin, kinds] : parsed.items()) {
      if (!kinds.is_object()) continue;
      for (const auto& [kind, stored] : kinds.items())
        if (stored.is_string()) texts_[{origin, kind}] = stored.get<std::string>();
    }
  }
  std::optional<std::string> load(std::string_view origin, std::string_view kind) override {
    auto it = texts_.find({std::string(origin), std::string(kind)});
    if (it == texts_.end()) return std::nullopt;
    return it->second;
  }
  void store(std::string_view origin, std::string_view kind, std::string_view json) override {
    texts_[{std::string(origin), std::string(kind)}] = std::string(json);
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, text] : texts_) out[key.first][key.second] = text;
    std::ofstream file(path_, std::ios::binary | std::ios::trunc);
    file << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!file) std::fprintf(stderr, "js-page: cannot write %s\n", path_.c_str());
  }

 private:
  fs::path path_;
  std::map<std::pair<std::string, std::string>, std::string> texts_;
};

const char* level_name(std::uint8_t level) {
  static constexpr const char* NAMES[] = {"debug", "log", "info", "warn", "error"};
  return level < 5 ? NAMES[level] : "log";
}

}  // namespace

namespace {

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// DIR/ID.video and DIR/ID.audio of every MediaSource the page gave an object URL.
void dump_media_sources(const fs::path& dir) {
  std::filesystem::create_directories(dir);
  const auto& records = core_js::mse::registry();
  for (std::size_t id = 0; id < records.size(); ++id) {
    if (records[id].object_url.empty()) continue;
    const auto tracks = core_js::mse::media_tracks_for_url(records[id].object_url);
    if (!tracks) continue;
    if (tracks->video) write_bytes(dir / (std::to_string(id) + ".video"), *tracks->video);
    if (tracks->audio) write_bytes(dir / (std::to_string(id) + ".audio"), *tracks->audio);
  }
}

int tool_main(int argc, char** argv) {
  std::string url = "about:blank";
  bool levels = false;
  std::vector<std::uint32_t> breaks;
  bool layout = false;
  const char* media_dump = nullptr;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--url") == 0 && i + 1 < argc) {
      url = argv[++i];
    } else if (std::strcmp(argv[i], "--debug-break") == 0 && i + 1 < argc) {
      breaks.push_back(static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10)));
    } else if (std::strcmp(argv[i], "--storage") == 0 && i + 1 < argc) {
      core_js::storage_host::set_storage_backend(std::make_unique<FileBackend>(argv[++i]));
    } else if (std::strcmp(argv[i], "--levels") == 0) {
      levels = true;
    } else if (std::strcmp(argv[i], "--layout") == 0) {
      layout = true;
    } else if (std::strcmp(argv[i], "--media-dump") == 0 && i + 1 < argc) {
      media_dump = argv[++i];
    } else if (!file) {
      file = argv[i];
    } else {
      file = nullptr;
      break;
    }
  }
  if (!file) {
    std::fprintf(stderr, "usage: js-page [--url URL] [--levels] [--layout] [--storage STORE] [--media-dump DIR] [--debug-break LINE]... FILE\n");
    return 2;
  }
  const fs::path path(file);
  auto source = read_file(path);
  if (!source) {
    std::fprintf(stderr, "js-page: cannot read %s\n", file);
    return 2;
  }
  vm::DocHandle doc;
  std::vector<vm::PageScript> scripts;
  if (is_html(path)) {
    doc = vm::DocHandle::make(core_html::parse(*source));
    scripts = page_scripts(*doc.borrow(), path.parent_path());
  } else {
    doc = vm::DocHandle::make(core_html::parse(""));
    scripts.push_back({path.filename().string(), std::move(*source)});
  }
  vm::set_viewport(800, 600);
  vm::set_document_url(url);
  if (!breaks.empty()) {
    vm::debug_attach(true);
    vm::debug_set_enabled(true);
    for (std::uint32_t line : breaks) vm::debug_set_breakpoint(line);
  }
  if (layout) install_layout_hook(doc, 800);
  vm::Session session = vm::Session::load_scripts(doc, std::move(scripts));
  session.settle_sockets();
  for (const vm::ConsoleLine& line : vm::console_snapshot()) {
    if (levels) std::printf("%s: ", level_name(line.level));
    std::printf("%s\n", line.text.c_str());
  }
  if (media_dump) dump_media_sources(media_dump);
  if (!breaks.empty()) {
    std::printf("debug hits: %u\n", vm::debug_hits());
    std::printf("debug pause: %s\n", vm::debug_snapshot_json().value_or("").c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (tool_batch::requested(argc, argv)) return tool_batch::serve(argc, argv, &tool_main);
  return tool_main(argc, argv);
}
