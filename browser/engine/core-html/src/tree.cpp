// Tree builder core: the driver, the dispatcher with the foreign-content rules,
// the mode switch, resetting the insertion mode, the appropriate place for
// inserting a node, insertion, scope tests, stack operations and the
// selected-content pass.
#include "core_html/tree.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "tree_internal.h"

namespace core_html::tree {

using namespace detail;
using core_dom::NodeKind;

namespace detail {

namespace {

// One bit mask per atom. An atom can belong to several groups, so the groups are OR-ed together
// and the order of the set calls below does not matter.
struct FlagTable {
  std::array<std::uint32_t, A::COUNT> f{};
  void set(std::uint32_t flag, std::initializer_list<std::uint16_t> atoms) {
    for (auto a : atoms) f[a] |= flag;
  }
};

// The table is built on the first call and is read-only afterwards. A function-local static gives
// one initialization even when several threads make that first call together.
const FlagTable& flag_table() {
  static const FlagTable t = [] {
    FlagTable t;
    t.set(F_SPECIAL,
          {A::address,  A::applet,    A::area,     A::article,    A::aside,    A::base,       A::basefont,
           A::bgsound,  A::blockquote, A::body,    A::br,         A::button,   A::caption,    A::center,
           A::col,      A::colgroup,  A::dd,       A::details,    A::dir,      A::div,        A::dl,
           A::dt,       A::embed,     A::fieldset, A::figcaption, A::figure,   A::footer,     A::form,
           A::frame,    A::frameset,  A::h1,       A::h2,         A::h3,       A::h4,         A::h5,
           A::h6,       A::head,      A::header,   A::hgroup,     A::hr,       A::html,       A::iframe,
           A::img,      A::input,     A::keygen,   A::li,         A::link,     A::listing,    A::main,
           A::marquee,  A::menu,      A::meta,     A::nav,        A::noembed,  A::noframes,   A::noscript,
           A::object,   A::ol,        A::p,        A::param,      A::plaintext, A::pre,       A::script,
           A::search,   A::section,   A::source,   A::style,      A::summary,  A::table,      A::tbody,
           A::td,       A::template_, A::textarea, A::tfoot,      A::th,       A::thead,      A::title,
           A::tr,       A::track,     A::ul,       A::wbr,        A::xmp});
    t.set(F_BLOCK, {A::address, A::article, A::aside, A::blockquote, A::center, A::details, A::dialog,
                    A::dir, A::div, A::dl, A::fieldset, A::figcaption, A::figure, A::footer, A::header,
                    A::hgroup, A::main, A::menu, A::nav, A::ol, A::p, A::search, A::section, A::summary,
                    A::ul});
    // Differs from F_BLOCK in four names: p is left out, and button, listing and pre are added.
    // Keep the two lists in step when a block name is added.
    t.set(F_BLOCK_END, {A::address, A::article, A::aside, A::blockquote, A::center, A::details, A::dialog,
                        A::dir, A::div, A::dl, A::fieldset, A::figcaption, A::figure, A::footer, A::header,
                        A::hgroup, A::main, A::menu, A::nav, A::ol, A::search, A::section, A::summary,
                        A::ul, A::button, A::listing, A::pre});
    t.set(F_HEADING, {A::h1, A::h2, A::h3, A::h4, A::h5, A::h6});
    t.set(F_FORMATTING,
          {A::b, A::big, A::code, A::em, A::font, A::i, A::s, A::small, A::strike, A::strong, A::tt, A::u});
    // F_FORMATTING plus a and nobr.
    t.set(F_ADOPTION_END, {A::a, A::b, A::big, A::code, A::em, A::font, A::i, A::nobr, A::s, A::small,
                           A::strike, A::strong, A::tt, A::u});
    t.set(F_HEAD_CONTENT, {A::base, A::basefont, A::bgsound, A::link, A::meta, A::noframes, A::script,
                           A::style, A::template_, A::title});
    t.set(F_VOID, {A::area, A::br, A::embed, A::img, A::keygen, A::wbr});
    t.set(F_PLAIN_VOID, {A::param, A::source, A::track});
    t.set(F_APPLET_LIKE, {A::applet, A::marquee, A::object});
    t.set(F_TABLE_PART, {A::caption, A::col, A::colgroup, A::frame, A::head, A::tbody, A::td, A::tfoot,
                         A::th, A::thead, A::tr});
    t.set(F_IMPLIED_END, {A::dd, A::dt, A::li, A::optgroup, A::option, A::p, A::rb, A::rp, A::rt, A::rtc});
    // A superset of F_IMPLIED_END that adds the table parts caption, colgroup, tbody, td, tfoot,
    // th, thead and tr. generate_all_implied_end_tags_thoroughly pops by this wider set.
    t.set(F_IMPLIED_ALL, {A::caption, A::colgroup, A::dd, A::dt, A::li, A::optgroup, A::option, A::p, A::rb,
                          A::rp, A::rt, A::rtc, A::tbody, A::td, A::tfoot, A::th, A::thead, A::tr});
    // Start tags that leave foreign content. font is absent because process_foreign decides it by
    // its attributes.
    t.set(F_BREAKOUT, {A::b,      A::big,   A::blockquote, A::body,   A::br,    A::center, A::code,
                       A::dd,     A::div,   A::dl,         A::dt,     A::em,    A::embed,  A::h1,
                       A::h2,     A::h3,    A::h4,         A::h5,     A::h6,    A::head,   A::hr,
                       A::i,      A::img,   A::li,         A::listing, A::menu, A::meta,   A::nobr,
                       A::ol,     A::p,     A::pre,        A::ruby,   A::s,     A::small,  A::span,
                       A::strong, A::strike, A::sub,       A::sup,    A::table, A::tt,     A::u,
                       A::ul,     A::var});
    // HTML elements that end a scope search. The MathML and SVG boundaries are not in this mask;
    // scope_walk and special_meta test those by namespace.
    t.set(F_SCOPE_BOUND, {A::applet, A::caption, A::html, A::table, A::td, A::th, A::marquee, A::object,
                          A::template_});
    // Current nodes for which insertion_place redirects an insertion out of the table while foster
    // is set.
    t.set(F_TABLE_CTX, {A::table, A::tbody, A::tfoot, A::thead, A::tr});
    return t;
  }();
  return t;
}

}  // namespace

// An atom at or above A::COUNT gives an empty mask instead of an index past the array, so an
// unresolved 0xFFFF belongs to no group.
std::uint32_t flags(std::uint16_t atom) { return atom < A::COUNT ? flag_table().f[atom] : 0; }

}  // namespace detail

// The namespace matters as much as the name: title is special in HTML and in SVG but not in
// MathML, and mi is special in MathML alone. Nodes that are not elements give false.
bool detail::special_meta(std::uint16_t atom, std::uint8_t ns) {
  if (ns == core_dom::NS_HTML) return has(atom, F_SPECIAL);
  if (ns == core_dom::NS_MATHML) return one_of(atom, A::mi, A::mo, A::mn, A::ms, A::mtext, A::annotation_xml);
  if (ns == core_dom::NS_SVG) return one_of(atom, A::foreignObject, A::desc, A::title);
  return false;
}

namespace {

// annotation-xml is left out on purpose: whether it takes HTML content depends on its encoding
// attribute, which html_integration_point reads.
bool mathml_text_ip(std::uint16_t atom, std::uint8_t ns) {
  return ns == core_dom::NS_MATHML && one_of(atom, A::mi, A::mo, A::mn, A::ms, A::mtext);
}

// Valid UTF-8; an all-ASCII text (the usual run) settles it in one plain
// scan, eight bytes a step.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    // memcpy reads the eight bytes without needing the text to be aligned.
    std::memcpy(&word, text.data() + i, 8);
    // The mask picks the top bit of each of the eight bytes, and a set bit means a byte outside
    // ASCII. The full validator then starts again from the beginning of the text, so nothing has
    // to be carried over from this loop.
    if (word & 0x8080808080808080ull) return core_base::is_valid_utf8(text);
  }
  // The tail of fewer than eight bytes: a text of 11 bytes takes one step above and three here.
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return core_base::is_valid_utf8(text);
  }
  return true;
}

}  // namespace

bool is_special(std::string_view tag, std::uint8_t ns) { return special_meta(A::lookup(tag), ns); }

// ---------------------------------------------------------------------------
// Tokens

Tok Tok::start(std::string name, std::vector<Attribute> attrs, bool self_closing) {
  // 0xFFFF marks an atom not looked up yet. The lookup on the next line has to read t.name,
  // because the parameter has been moved from by then.
  StartTag t{std::move(name), std::move(attrs), self_closing, 0xFFFF};
  t.atom = A::lookup(t.name);
  return Tok{std::move(t)};
}

Tok Tok::end(std::string name) {
  EndTag t{std::move(name), 0xFFFF};
  t.atom = A::lookup(t.name);
  return Tok{std::move(t)};
}

// ---------------------------------------------------------------------------
// Construction and the driver

TreeBuilder::TreeBuilder() : html_count_(A::COUNT, 0) {}

// Prepares a builder for parsing a fragment. The context element is created but neither attached
// to the document nor pushed; while html is the sole open element, the context stands in for it
// when namespaces and modes are chosen.
TreeBuilder TreeBuilder::new_fragment(std::string_view context_tag, std::uint8_t context_ns) {
  TreeBuilder b;
  b.context = b.doc.create_element_ns(context_tag, context_ns);
  b.context_meta_ = b.meta_of(*b.context);
  NodeId html = b.doc.create_element("html");
  (void)b.doc.append_child(b.doc.root(), html);
  b.push_open(html);
  // Must come before reset_mode, whose template case reads the top of template_modes. A tr context
  // gives InRow, while a td context falls through to InBody because it is at the bottom of the
  // stack.
  if (context_ns == core_dom::NS_HTML && context_tag == "template")
    b.template_modes.push_back(InsertionMode::InTemplate);
  b.reset_mode();
  return b;
}

core_dom::Document TreeBuilder::build(TreeBuilder b, std::vector<tokenizer::Token> tokens) {
  // A token makes at most one node but for the few the tree rules add
  // (implied elements, reconstructed formatting elements).
  b.doc.reserve(b.doc.size() + tokens.size() + 16);
  b.feed(tokens);
  return std::move(b).finish();
}

// Moves the strings out of the tokens, so the caller must not read the vector's contents
// afterwards. Once a rule sets stopped, the remaining tokens are ignored.
void TreeBuilder::feed(std::vector<tokenizer::Token>& tokens) {
  for (auto& token : tokens) {
    if (stopped) return;
    if (auto* run = std::get_if<tokenizer::Character>(&token)) {
      // Lets append_text_at_place take over the token's string instead of copying it. The pointer
      // refers to this token alone, so it is cleared before the next one.
      whole_run_ = &run->text;
      process_text_run(run->text);
      whole_run_ = nullptr;
      continue;
    }
    // A newline is skipped only directly after the tag that asked for it, so any token that is not
    // text cancels the request.
    skip_lf = false;
    Tok tok;
    // The case numbers are positions in the tokenizer::Token variant. Reordering its alternatives
    // would make the std::get calls throw.
    switch (token.index()) {
      case 0: tok.v = std::move(std::get<tokenizer::Doctype>(token)); break;
      case 1: {
        auto& st = std::get<tokenizer::StartTag>(token);
        // The atom stays unresolved here; run_mode and process_foreign resolve it through atom_of
        // before they depend on it.
        tok.v = Tok::StartTag{std::move(st.name), std::move(st.attrs), st.self_closing, 0xFFFF};
        break;
      }
      case 2: tok.v = Tok::EndTag{std::move(std::get<tokenizer::EndTag>(token).name), 0xFFFF}; break;
      case 3: tok.v = std::move(std::get<tokenizer::Comment>(token)); break;
      default: tok.v = Tok::Eof{}; break;
    }
    dispatch(tok);
  }
}

// Takes the whole remainder at once where a fast path applies and otherwise dispatches one
// character. The fast paths are tested again after each character because handling it can change
// the mode: a run may start slowly and finish in one step.
void TreeBuilder::process_text_run(std::string_view text) {
  std::size_t pos = 0;
  Tok tok{Tok::Char{0}};
  while (pos < text.size()) {
    // The fast path appends the bytes as they are, so malformed UTF-8 has to go through the
    // decoder below instead.
    if (!skip_lf && text_run_fast_path() && valid_utf8(text.substr(pos))) {
      insert_text_run(text.substr(pos));
      return;
    }
    if (!skip_lf && table_text_fast_path()) {
      // The in table text rules keep every character but U+0000 for later.
      while (pos < text.size()) {
        const char32_t c = core_base::decode_utf8_at(text, pos);
        if (c != 0) pending_chars.push_back(c);
      }
      return;
    }
    char32_t c = core_base::decode_utf8_at(text, pos);
    // The request covers one character, whatever it turns out to be. With skip_lf set, the text
    // "\n\nx" loses its first newline and the next round takes "\nx" through a fast path.
    if (skip_lf) {
      skip_lf = false;
      if (c == U'\n') continue;
    }
    tok.v.emplace<Tok::Char>(Tok::Char{c});
    dispatch(tok);
    if (stopped) return;
  }
}

// Whether every character of a run would be handled alike: the in body or text
// rules reached through the HTML branch of the dispatcher, so the characters
// only ever land in one text node at one place.
// In cell and in caption hand characters to the in body rules unchanged.
bool TreeBuilder::text_run_fast_path() const {
  // With foster set the insertion place can lie outside the current node, and with an empty stack
  // there is no namespace to test, so both cases take the slow path.
  if (stopped || foster || open.empty()) return false;
  if (mode != InsertionMode::InBody && mode != InsertionMode::Text && mode != InsertionMode::InCell &&
      mode != InsertionMode::InCaption)
    return false;
  // The same choice as in dispatch: with html alone on a fragment's stack, the context element's
  // namespace decides.
  const OpenMeta& m = context && open.size() == 1 ? context_meta_ : open_meta_.back();
  // In an SVG or MathML node the dispatcher may pick the foreign rules, which turn U+0000 into
  // U+FFFD instead of dropping it, so such runs cannot be taken whole.
  return m.ns == core_dom::NS_HTML;
}

// Whether every character of a run would be collected by the in table text
// rules: reached through the HTML branch of the dispatcher.
bool TreeBuilder::table_text_fast_path() const {
  if (stopped || open.empty() || mode != InsertionMode::InTableText) return false;
  const OpenMeta& m = context && open.size() == 1 ? context_meta_ : open_meta_.back();
  return m.ns == core_dom::NS_HTML;
}

// The rest of a character run in the in body or text mode at once: the same
// result as one character at a time (in body: U+0000 dropped, reconstruction
// before the first kept character, frameset-ok cleared by non-whitespace).
void TreeBuilder::insert_text_run(std::string_view text) {
  // Text mode keeps U+0000 and touches neither frameset_ok nor the formatting elements.
  if (mode == InsertionMode::Text) {
    if (!text.empty()) append_text_at_place(text);
    return;
  }
  // Must outlive chunk, which views it when characters were removed. A filtered copy also no
  // longer matches whole_run_, so append_text_at_place will not adopt the unfiltered token by
  // mistake.
  std::string kept;
  std::string_view chunk = text;
  if (text.find('\0') != std::string_view::npos) {
    kept.reserve(text.size());
    for (char ch : text)
      if (ch != '\0') kept += ch;
    chunk = kept;
  }
  // A run made up of U+0000 alone ends here, before formatting elements would be reopened with no
  // text to hold.
  if (chunk.empty()) return;
  for (char ch : chunk) {
    if (!is_ws(static_cast<unsigned char>(ch))) {
      frameset_ok = false;
      break;
    }
  }
  // Has to run before the append, since reopening formatting elements changes the current node and
  // with it the place where the text goes.
  reconstruct_fmt();
  append_text_at_place(chunk);
}

// Callable on an rvalue only, because the document is moved out and the builder is spent. The
// selected-content pass waits until now because it needs each select's complete set of options.
core_dom::Document TreeBuilder::finish() && {
  if (saw_selectedcontent) run_selectedcontent_pass();
  doc.set_quirks(quirks);
  return std::move(doc);
}

// ---------------------------------------------------------------------------
// Stack bookkeeping

TreeBuilder::OpenMeta TreeBuilder::meta_of(NodeId node) const {
  // A node that is not an element, such as a fragment, gets NOT_ELEMENT, which keeps it from
  // matching any namespace test.
  const auto* e = doc.element(node);
  if (!e) return {A::OTHER, NOT_ELEMENT};
  return {A::lookup(e->tag), e->ns};
}

// Records one stack entry in up to three counters: per node, per atom for HTML elements, and per
// tag name for HTML elements without an atom of their own. They let "is it on the stack" be
// answered without walking the stack.
void TreeBuilder::count_in(NodeId node, OpenMeta m) {
  // Growing to the document's size at once saves a resize for each newly created node.
  if (node.index >= open_node_count_.size()) open_node_count_.resize(std::max(node.index + 1, doc.size()), 0);
  ++open_node_count_[node.index];
  if (m.ns != core_dom::NS_HTML) return;
  ++html_count_[m.atom];
  if (m.atom == A::OTHER) {
    if (const auto* e = doc.element(node)) ++other_count_[e->tag];
  }
}

// Must be given the same meta that count_in received for this entry; the mutators below take it
// from open_meta_ for that reason. A different value would leave the counters out of step with the
// stack.
void TreeBuilder::count_out(NodeId node, OpenMeta m) {
  --open_node_count_[node.index];
  if (m.ns != core_dom::NS_HTML) return;
  --html_count_[m.atom];
  if (m.atom == A::OTHER) {
    if (const auto* e = doc.element(node)) {
      auto it = other_count_.find(e->tag);
      // Names are erased at zero because html_named_on_stack tests for the presence of the key,
      // not for its count.
      if (it != other_count_.end() && --it->second == 0) other_count_.erase(it);
    }
  }
}

// A::OTHER is shared by all names without an atom, so for those the name itself has to be looked
// up.
bool TreeBuilder::html_named_on_stack(std::uint16_t atom, std::string_view name) const {
  if (atom != A::OTHER) return atom < A::COUNT && html_count_[atom] > 0;
  return other_count_.find(name) != other_count_.end();
}

void TreeBuilder::push_open(NodeId node) { push_open_meta(node, meta_of(node)); }

// open and open_meta_ run in parallel, and the counters mirror them. Change the stack through this
// function and the helpers below; a direct push or erase on open would break on_open_stack and the
// scope tests.
void TreeBuilder::push_open_meta(NodeId node, OpenMeta m) {
  open.push_back(node);
  open_meta_.push_back(m);
  count_in(node, m);
}

// Does nothing on an empty stack. The entry is counted out while it is still there to be read.
void TreeBuilder::pop() {
  if (open.empty()) return;
  count_out(open.back(), open_meta_.back());
  open.pop_back();
  open_meta_.pop_back();
}

// An index past the end is ignored. Later entries move down by one, so indexes held by a caller
// above this one become stale.
void TreeBuilder::remove_open_at(std::size_t index) {
  if (index >= open.size()) return;
  count_out(open[index], open_meta_[index]);
  open.erase(open.begin() + static_cast<std::ptrdiff_t>(index));
  open_meta_.erase(open_meta_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TreeBuilder::insert_open_at(std::size_t index, NodeId node) {
  // An index past the end means "on top": with three open elements, index 7 becomes 3.
  index = std::min(index, open.size());
  OpenMeta m = meta_of(node);
  open.insert(open.begin() + static_cast<std::ptrdiff_t>(index), node);
  open_meta_.insert(open_meta_.begin() + static_cast<std::ptrdiff_t>(index), m);
  count_in(node, m);
}

void TreeBuilder::replace_open_at(std::size_t index, NodeId node) {
  if (index >= open.size()) return;
  // The old entry is counted out before it is overwritten, and the new one is counted in
  // afterwards, so replacing a node by itself leaves the counters unchanged.
  count_out(open[index], open_meta_[index]);
  OpenMeta m = meta_of(node);
  open[index] = node;
  open_meta_[index] = m;
  count_in(node, m);
}

// Searches from the top, where the wanted node usually is, but returns an index counted from the
// bottom. The index holds until the stack changes below or at it.
std::optional<std::size_t> TreeBuilder::open_index_of(NodeId node) const {
  for (std::size_t i = open.size(); i > 0; --i)
    if (open[i - 1] == node) return i - 1;
  return std::nullopt;
}

// Answers from the counter. The bounds test covers nodes newer than the last resize, which have
// not been pushed.
bool TreeBuilder::on_open_stack(NodeId node) const {
  return node.index < open_node_count_.size() && open_node_count_[node.index] > 0;
}

bool TreeBuilder::has_html_on_stack(std::string_view tag) const {
  return html_named_on_stack(A::lookup(tag), tag);
}

NodeId TreeBuilder::current_node() const { return open.empty() ? doc.root() : open.back(); }

// In a fragment parse the context element takes the place of the lone html element; with more
// elements open this is the plain current node.
NodeId TreeBuilder::adjusted_current_node() const {
  if (context && open.size() == 1) return *context;
  return current_node();
}

// An index outside the stack gives false, so callers need no check of their own.
bool TreeBuilder::html_at(std::size_t index, std::uint16_t atom) const {
  return index < open.size() && open_meta_[index].ns == core_dom::NS_HTML && open_meta_[index].atom == atom;
}

bool TreeBuilder::html_named_at(std::size_t index, std::uint16_t atom, std::string_view name) const {
  if (index >= open.size()) return false;
  const OpenMeta& m = open_meta_[index];
  if (m.ns != core_dom::NS_HTML || m.atom != atom) return false;
  // Any real atom settles the name. For A::OTHER the tag has to be compared, or two unrelated
  // unknown elements would count as the same.
  if (atom != A::OTHER) return true;
  const auto* e = doc.element(open[index]);
  return e && e->tag == name;
}

bool TreeBuilder::current_is(std::uint16_t atom) const {
  // "The current node is an element named X": by name, whatever the namespace.
  return !open.empty() && open_meta_.back().ns != NOT_ELEMENT && open_meta_.back().atom == atom;
}

bool TreeBuilder::is_html(NodeId node, std::string_view tag) const {
  const auto* e = doc.element(node);
  return e && e->ns == core_dom::NS_HTML && e->tag == tag;
}

// ---------------------------------------------------------------------------
// Scope tests

bool TreeBuilder::scope_walk(std::uint16_t atom, Scope kind) const {
  // The counter settles the common negative case without a walk. Names without an atom are not
  // supported here and give false; in_scope_with handles those.
  if (atom == A::OTHER || atom >= A::COUNT || html_count_[atom] == 0) return false;
  for (std::size_t i = open.size(); i > 0; --i) {
    const OpenMeta& m = open_meta_[i - 1];
    // The match is tested before the boundaries, so a boundary element can itself be found. With
    // html, body, p, table, td open, a default search for p stops at td and fails, while one for
    // td succeeds.
    if (m.ns == core_dom::NS_HTML && m.atom == atom) return true;
    switch (kind) {
      case Scope::Default:
      case Scope::Button:
      case Scope::ListItem:
        if (m.ns == core_dom::NS_HTML) {
          if (has(m.atom, F_SCOPE_BOUND)) return false;
          if (kind == Scope::Button && m.atom == A::button) return false;
          if (kind == Scope::ListItem && (m.atom == A::ol || m.atom == A::ul)) return false;
        } else if (m.ns == core_dom::NS_MATHML) {
          if (one_of(m.atom, A::mi, A::mo, A::mn, A::ms, A::mtext, A::annotation_xml)) return false;
        } else if (m.ns == core_dom::NS_SVG) {
          if (one_of(m.atom, A::foreignObject, A::desc, A::title)) return false;
        }
        break;
      case Scope::Table:
        // Table scope has just these three boundaries. Cells, captions and foreign elements are
        // walked through.
        if (m.ns == core_dom::NS_HTML && one_of(m.atom, A::html, A::table, A::template_)) return false;
        break;
      case Scope::Select:
        // Select scope works the other way round: option, optgroup and SVG or MathML elements may
        // be passed, and anything else ends the search.
        if (m.ns == core_dom::NS_SVG || m.ns == core_dom::NS_MATHML) break;
        if (m.ns == core_dom::NS_HTML && (m.atom == A::option || m.atom == A::optgroup)) break;
        return false;
    }
  }
  return false;
}

// The same walk as the default, button and list item kinds of scope_walk, but by name, so it also
// finds elements without an atom. extra holds additional HTML boundaries. A change to the
// boundaries in one of the two walks belongs in the other as well.
bool TreeBuilder::in_scope_with(std::string_view tag, std::initializer_list<std::string_view> extra) const {
  std::uint16_t a = A::lookup(tag);
  for (std::size_t i = open.size(); i > 0; --i) {
    const OpenMeta& m = open_meta_[i - 1];
    if (html_named_at(i - 1, a, tag)) return true;
    if (m.ns == core_dom::NS_HTML) {
      if (has(m.atom, F_SCOPE_BOUND)) return false;
      for (auto x : extra) {
        std::uint16_t xa = A::lookup(x);
        if (html_named_at(i - 1, xa, x)) return false;
      }
    } else if (special_meta(m.atom, m.ns) && m.ns != core_dom::NS_HTML) {
      return false;  // MathML text integration points, annotation-xml, SVG foreignObject/desc/title
    }
  }
  return false;
}

// With html, body, p, button open, p is not in button scope because the button ends the search,
// yet it is in list item scope, where only ol and ul are added.
bool TreeBuilder::in_button_scope(std::string_view tag) const { return in_scope_with(tag, {"button"}); }
bool TreeBuilder::in_list_item_scope(std::string_view tag) const { return in_scope_with(tag, {"ol", "ul"}); }
bool TreeBuilder::in_table_scope(std::string_view tag) const { return scope_walk(A::lookup(tag), Scope::Table); }
bool TreeBuilder::in_select_scope() const { return scope_walk(A::select, Scope::Select); }

bool TreeBuilder::any_heading_in_scope() const {
  for (auto h : {A::h1, A::h2, A::h3, A::h4, A::h5, A::h6})
    if (scope_walk(h, Scope::Default)) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Stack operations

void TreeBuilder::pop_until_atom(std::uint16_t atom) {
  // Callers have found the element in scope; when it is somehow absent nothing
  // is popped rather than emptying the stack.
  if (atom >= A::COUNT || html_count_[atom] == 0) return;
  // Pops the target too: from html, body, table, tbody, tr, popping to table leaves html and body.
  // A foreign element that shares the atom is popped without ending the loop.
  while (!open.empty()) {
    // Copied, not referenced, because pop removes the entry it came from.
    OpenMeta m = open_meta_.back();
    pop();
    if (m.ns == core_dom::NS_HTML && m.atom == atom) return;
  }
}

void TreeBuilder::pop_until_any(std::initializer_list<std::uint16_t> atoms) {
  // If none of the atoms is on the stack, nothing is popped; without this test the loop would
  // empty the stack.
  bool present = false;
  for (auto a : atoms) present = present || html_count_[a] > 0;
  if (!present) return;
  while (!open.empty()) {
    OpenMeta m = open_meta_.back();
    pop();
    if (m.ns != core_dom::NS_HTML) continue;
    for (auto a : atoms)
      if (m.atom == a) return;
  }
}

void TreeBuilder::pop_until(std::string_view tag) {
  std::uint16_t a = A::lookup(tag);
  if (a != A::OTHER) return pop_until_atom(a);
  if (!has_html_on_stack(tag)) return;
  while (!open.empty()) {
    // Has to be worked out before the pop, since it reads the top entry.
    bool hit = html_named_at(open.size() - 1, a, tag);
    pop();
    if (hit) return;
  }
}

// Pops through the nearest heading of whatever level, so an end tag h2 can close an open h1.
void TreeBuilder::pop_until_one_of() { pop_until_any({A::h1, A::h2, A::h3, A::h4, A::h5, A::h6}); }

// Stops at the first element that is not implied or that matches the exception. With li and p on
// top and li as the exception, p is popped and li stays.
void TreeBuilder::generate_implied_end_tags_atom(std::uint16_t except) {
  while (!open.empty()) {
    const OpenMeta& m = open_meta_.back();
    if (m.ns != core_dom::NS_HTML || !has(m.atom, F_IMPLIED_END) || m.atom == except) return;
    pop();
  }
}

void TreeBuilder::generate_implied_end_tags(std::optional<std::string_view> except) {
  // 0xFFFF equals no element's atom, so without an exception each implied element on top is
  // popped.
  generate_implied_end_tags_atom(except ? A::lookup(*except) : std::uint16_t(0xFFFF));
}

void TreeBuilder::generate_all_implied_end_tags_thoroughly() {
  while (!open.empty()) {
    const OpenMeta& m = open_meta_.back();
    if (m.ns != core_dom::NS_HTML || !has(m.atom, F_IMPLIED_ALL)) return;
    pop();
  }
}

// ---------------------------------------------------------------------------
// Resetting the insertion mode

void TreeBuilder::reset_mode() {
  // Walks from the top of the stack down; the first element that determines a mode wins.
  for (std::size_t i = open.size(); i > 0; --i) {
    std::size_t idx = i - 1;
    bool last = idx == 0;
    OpenMeta m = open_meta_[idx];
    // A fragment's bottom entry is html, but the context element is what has to choose the mode.
    if (last && context) m = context_meta_;
    if (m.ns == NOT_ELEMENT) m.atom = A::OTHER;
    switch (m.atom) {
      case A::select: {
        if (!last) {
          // Looks below the select for a table, stopping at a template, which shields its content
          // from outer tables. With html, body, table, tbody, tr, td, select open, the walk from
          // td reaches table and gives InSelectInTable.
          for (std::size_t j = idx; j > 0; --j) {
            const OpenMeta& anc = open_meta_[j - 1];
            if (anc.ns == NOT_ELEMENT) continue;
            if (anc.atom == A::template_) break;
            if (anc.atom == A::table) {
              mode = InsertionMode::InSelectInTable;
              return;
            }
          }
        }
        mode = InsertionMode::InSelect;
        return;
      }
      case A::td:
      case A::th:
        if (!last) {
          mode = InsertionMode::InCell;
          return;
        }
        break;
      case A::tr: mode = InsertionMode::InRow; return;
      case A::tbody:
      case A::thead:
      case A::tfoot: mode = InsertionMode::InTableBody; return;
      case A::caption: mode = InsertionMode::InCaption; return;
      case A::colgroup: mode = InsertionMode::InColumnGroup; return;
      case A::table: mode = InsertionMode::InTable; return;
      case A::template_:
        // With no template mode recorded, the template is passed over and the walk goes on to the
        // entry below it; if there is none, the assignment after the loop gives InBody.
        if (!template_modes.empty()) {
          mode = template_modes.back();
          return;
        }
        continue;
      case A::head:
        if (!last) {
          mode = InsertionMode::InHead;
          return;
        }
        break;
      case A::body: mode = InsertionMode::InBody; return;
      case A::frameset: mode = InsertionMode::InFrameset; return;
      // head tells whether a head element has been seen, which decides the side of it on which
      // parsing resumes.
      case A::html: mode = head ? InsertionMode::AfterHead : InsertionMode::BeforeHead; return;
      default: break;
    }
    // The bottom was reached without an element that determines a mode.
    if (last) {
      mode = InsertionMode::InBody;
      return;
    }
  }
  mode = InsertionMode::InBody;
}

// ---------------------------------------------------------------------------
// Appropriate place for inserting a node, insertion

NodeId TreeBuilder::template_content(NodeId t) {
  const auto& kids = doc.node(t).children;
  // A template's content lives in a fragment that is its first child. The fragment is made on
  // first use, so an unused template has no children.
  if (!kids.empty() && doc.node(kids.front()).kind.is_fragment()) return kids.front();
  NodeId frag = doc.create_fragment();
  (void)doc.append_child(t, frag);
  return frag;
}

// Returns a parent and, where the node must go in front of a sibling, that sibling. With foster
// set and html, body, table, tr open, the place is body, before the table, so stray content lands
// ahead of the table instead of inside it.
TreeBuilder::Place TreeBuilder::insertion_place() {
  if (open.empty()) return {doc.root(), std::nullopt};
  const OpenMeta& top = open_meta_.back();
  if (foster && top.ns == core_dom::NS_HTML && has(top.atom, F_TABLE_CTX)) {
    std::optional<std::size_t> last_template, last_table;
    // Finds the topmost template and the topmost table. With no template on the stack the search
    // can end at the first table.
    for (std::size_t i = open.size(); i > 0 && !(last_template && last_table); --i) {
      if (!last_template && html_at(i - 1, A::template_)) last_template = i - 1;
      if (!last_table && html_at(i - 1, A::table)) last_table = i - 1;
      if (html_count_[A::template_] == 0 && last_table) break;
    }
    // A template opened inside the table, or without any table, keeps the content to itself.
    if (last_template && (!last_table || *last_template > *last_table))
      return {template_content(open[*last_template]), std::nullopt};
    // No table is open, as can happen in a fragment parse, so the bottom element receives the
    // node.
    if (!last_table) return {open.front(), std::nullopt};
    NodeId table = open[*last_table];
    // The table's actual parent is used, not the stack entry below it, because the two can differ
    // once nodes have been moved.
    if (auto parent = doc.node(table).parent) return {*parent, table};
    if (*last_table == 0) return {open.front(), std::nullopt};
    // A table without a parent offers no place in front of it, so the node is appended to the
    // element opened just before the table. The check above keeps this index from going below
    // zero.
    return {open[*last_table - 1], std::nullopt};
  }
  if (top.ns == core_dom::NS_HTML && top.atom == A::template_) return {template_content(open.back()), std::nullopt};
  return {open.back(), std::nullopt};
}

void TreeBuilder::insert_node_at(Place place, NodeId node) {
  if (place.before)
    (void)doc.insert_before(place.parent, node, *place.before);
  else
    (void)doc.append_child(place.parent, node);
}

void TreeBuilder::insert_char(char32_t c) {
  // UTF-8 needs at most four bytes for a character.
  char buf[4];
  std::size_t n;
  if (c < 0x80) {
    buf[0] = static_cast<char>(c);
    n = 1;
  } else {
    std::string tmp;
    core_base::append_utf8(tmp, c);
    n = tmp.size();
    std::copy(tmp.begin(), tmp.end(), buf);
  }
  append_text_at_place(std::string_view(buf, n));
}

// Extends the text node just before the insertion place where there is one, so text arriving in
// pieces forms a single node. For a foster place that neighbour is the sibling in front of the
// table, not the parent's last child.
void TreeBuilder::append_text_at_place(std::string_view s) {
  Place pl = insertion_place();
  std::optional<NodeId> prev;
  const auto& kids = doc.node(pl.parent).children;
  if (pl.before) {
    auto it = std::find(kids.begin(), kids.end(), *pl.before);
    // A table that is the parent's first child has nothing in front of it, so a new text node is
    // made.
    if (it != kids.end() && it != kids.begin()) prev = *(it - 1);
  } else if (!kids.empty()) {
    prev = kids.back();
  }
  if (prev && doc.node(*prev).kind.is_text()) {
    doc.append_text(*prev, s);
    return;
  }
  // A new text node of the whole character token takes the token's storage:
  // every caller passing all of it returns without reading it again.
  NodeId t;
  // Both address and length must match: a remainder after a skipped newline or a filtered copy
  // covers something other than the full token and has to be copied.
  if (whole_run_ && s.data() == whole_run_->data() && s.size() == whole_run_->size()) {
    // s views this string, so it must not be read after the move. Clearing the pointer prevents a
    // second adoption.
    t = doc.adopt_text(std::move(*whole_run_));
    whole_run_ = nullptr;
  } else {
    t = doc.create_text(s);
  }
  insert_node_at(pl, t);
}

NodeId TreeBuilder::insert_html_element(std::string_view tag, const std::vector<Attribute>& attrs) {
  return insert_html_element_atom(tag, attrs, A::lookup(tag));
}

NodeId TreeBuilder::insert_html_element_atom(std::string_view tag, const std::vector<Attribute>& attrs,
                                             std::uint16_t atom) {
  // Noted here so that finish can skip the selected-content pass for documents without such an
  // element.
  if (atom == A::selectedcontent) saw_selectedcontent = true;
  NodeId id = doc.create_element(tag);
  for (const auto& a : attrs) doc.set_attribute(id, a.name, a.value);
  // The place has to be found before the push; afterwards the new element would be the current
  // node and so its own parent.
  insert_node_at(insertion_place(), id);
  // An interned name is all lower case, so it is the stored tag too; any other
  // name is looked up again from the stored (lowercased) tag.
  if (atom != A::OTHER) {
    push_open_meta(id, OpenMeta{atom, core_dom::NS_HTML});
  } else {
    if (tag == "selectedcontent" || doc.element(id)->tag == "selectedcontent") saw_selectedcontent = true;
    push_open(id);
  }
  return id;
}

NodeId TreeBuilder::insert_for(Tok::StartTag& t) { return insert_html_element_atom(t.name, t.attrs, atom_of(t)); }

// Returns true when the token was consumed. Other characters and tokens are left untouched for the
// calling mode to handle.
bool TreeBuilder::insert_ws_or_comment(Tok& tok) {
  if (const auto* c = chr(tok); c && is_ws(c->c)) {
    insert_char(c->c);
    return true;
  }
  if (auto* cm = std::get_if<Tok::Comment>(&tok.v)) {
    insert_comment(cm->text);
    return true;
  }
  return false;
}

void TreeBuilder::insert_comment(std::string_view text) {
  NodeId c = doc.create_comment(text);
  insert_node_at(insertion_place(), c);
}

// ---------------------------------------------------------------------------
// Dispatcher

void TreeBuilder::process(Tok tok) { dispatch(tok); }

// Chooses between the HTML rules and the foreign rules from the adjusted current node. Inside svg
// a rect start tag goes to process_foreign; inside foreignObject a start tag or character goes to
// the mode, but an end tag still goes to process_foreign, which closes foreignObject by name.
void TreeBuilder::dispatch(Tok& tok) {
  if (open.empty()) {
    run_mode(tok);
    return;
  }
  bool ctx = context && open.size() == 1;
  NodeId acn = ctx ? *context : open.back();
  OpenMeta m = ctx ? context_meta_ : open_meta_.back();
  if (m.ns == NOT_ELEMENT || m.ns == core_dom::NS_HTML) {
    run_mode(tok);
    return;
  }
  auto* st = start_tag(tok);
  bool is_char = chr(tok) != nullptr;
  if (mathml_text_ip(m.atom, m.ns)) {
    // mglyph and malignmark stay MathML elements even inside a text integration point.
    if (is_char || (st && !one_of(atom_of(*st), A::mglyph, A::malignmark))) {
      run_mode(tok);
      return;
    }
  }
  // The foreign rules would give the svg element its parent's MathML namespace, so the HTML rules
  // have to insert it.
  if (m.ns == core_dom::NS_MATHML && m.atom == A::annotation_xml && st && atom_of(*st) == A::svg) {
    run_mode(tok);
    return;
  }
  if ((st || is_char) && html_integration_point(acn, m)) {
    run_mode(tok);
    return;
  }
  if (is_eof(tok)) {
    run_mode(tok);
    return;
  }
  process_foreign(tok);
}

// SVG integration points are known by name alone. annotation-xml also needs its encoding, compared
// without regard to case, so "Text/HTML" qualifies; this is why the node is passed beside its
// meta.
bool TreeBuilder::html_integration_point(NodeId node, OpenMeta m) const {
  if (m.ns == core_dom::NS_SVG) return one_of(m.atom, A::foreignObject, A::desc, A::title);
  if (m.ns == core_dom::NS_MATHML && m.atom == A::annotation_xml) {
    auto enc = doc.get_attribute(node, "encoding");
    return enc && (core_base::eq_ignore_ascii_case(*enc, "text/html") ||
                   core_base::eq_ignore_ascii_case(*enc, "application/xhtml+xml"));
  }
  return false;
}

void TreeBuilder::process_foreign(Tok& tok) {
  if (const auto* c = chr(tok)) {
    if (c->c == 0) {
      // The replacement character leaves frameset_ok as it was, unlike other characters that are
      // not white space.
      insert_char(0xFFFD);
    } else {
      insert_char(c->c);
      if (!is_ws(c->c)) frameset_ok = false;
    }
    return;
  }
  if (auto* cm = std::get_if<Tok::Comment>(&tok.v)) {
    insert_comment(cm->text);
    return;
  }
  if (is_doctype(tok)) return;
  // Leaves foreign content: pops to an HTML element or an integration point, then hands the same
  // token to the current mode. With html, body, svg, g open, a div start tag pops g and svg and is
  // then handled with body as the current node.
  auto breakout = [&] {
    while (!open.empty()) {
      const OpenMeta& m = open_meta_.back();
      if (m.ns == NOT_ELEMENT || m.ns == core_dom::NS_HTML || mathml_text_ip(m.atom, m.ns) ||
          html_integration_point(open.back(), m))
        break;
      pop();
    }
    run_mode(tok);
  };
  if (auto* st = start_tag(tok)) {
    std::uint16_t a = atom_of(*st);
    bool out = has(a, F_BREAKOUT);
    // font leaves foreign content only with one of these three attributes; a plain font becomes a
    // foreign element.
    if (!out && a == A::font) {
      for (const auto& at : st->attrs)
        if (at.name == "color" || at.name == "face" || at.name == "size") out = true;
    }
    if (out) {
      breakout();
      return;
    }
    bool ctx = context && open.size() == 1;
    // The new element inherits the namespace of the adjusted current node, so in a fragment parsed
    // inside svg the first element is an SVG one too.
    std::uint8_t ns = ctx ? context_meta_.ns : open_meta_.back().ns;
    insert_foreign_element(st->name, st->attrs, ns);
    // In foreign content the self-closing mark takes effect; without the pop, what follows would
    // become the element's children.
    if (st->self_closing) pop();
    return;
  }
  if (auto* et = end_tag(tok)) {
    std::uint16_t a = atom_of(*et);
    if (a == A::br || a == A::p) {
      breakout();
      return;
    }
    // Searches down for a name match, but hands the tag to the HTML rules on reaching an HTML
    // element, so a stray end tag cannot close HTML elements from here.
    for (std::size_t i = open.size(); i > 0; --i) {
      const OpenMeta& m = open_meta_[i - 1];
      if (m.ns == NOT_ELEMENT || m.ns == core_dom::NS_HTML) {
        run_mode(tok);
        return;
      }
      const auto* e = doc.element(open[i - 1]);
      // Case is ignored because SVG names can hold capitals: a token foreignobject has to match
      // the stored foreignObject. On a match at i, entries are popped until i - 1 remain, so for g
      // in html, body, svg, g, path the path and g go and three stay.
      if (e && e->tag.size() == et->name.size() && core_base::eq_ignore_ascii_case(e->tag, et->name)) {
        while (open.size() >= i) pop();
        return;
      }
    }
    return;
  }
  // Eof never reaches here (the dispatcher sends it to the modes).
}

// ---------------------------------------------------------------------------
// Mode switch

void TreeBuilder::process_html(Tok tok) { run_mode(tok); }

bool TreeBuilder::run_mode(Tok& tok) {
  // Called for their effect on the tag, which is why the results are dropped: the mode handlers
  // can then read the resolved atom.
  if (auto* st = start_tag(tok)) atom_of(*st);
  if (auto* et = end_tag(tok)) atom_of(*et);
  // Every reprocessing step switches the mode or shortens the stack; the budget
  // only guards against a rule cycle ever slipping in.
  std::size_t budget = 64 + 4 * open.size();
  // A handler returns true to have the same token processed again under the mode now in force.
  for (;;) {
    bool again = false;
    switch (mode) {
      case InsertionMode::Initial: again = mode_initial(tok); break;
      case InsertionMode::BeforeHtml: again = mode_before_html(tok); break;
      case InsertionMode::BeforeHead: again = mode_before_head(tok); break;
      case InsertionMode::InHead: again = mode_in_head(tok); break;
      case InsertionMode::InHeadNoscript: again = mode_in_head_noscript(tok); break;
      case InsertionMode::AfterHead: again = mode_after_head(tok); break;
      case InsertionMode::InBody: again = body(tok); break;
      case InsertionMode::Text: again = mode_text(tok); break;
      case InsertionMode::InTable: again = mode_in_table(tok); break;
      case InsertionMode::InTableText: again = mode_in_table_text(tok); break;
      case InsertionMode::InCaption: again = mode_in_caption(tok); break;
      case InsertionMode::InColumnGroup: again = mode_in_column_group(tok); break;
      case InsertionMode::InTableBody: again = mode_in_table_body(tok); break;
      case InsertionMode::InRow: again = mode_in_row(tok); break;
      case InsertionMode::InCell: again = mode_in_cell(tok); break;
      case InsertionMode::InSelect: again = mode_in_select(tok); break;
      case InsertionMode::InSelectInTable: again = mode_in_select_in_table(tok); break;
      case InsertionMode::InTemplate: again = mode_in_template(tok); break;
      case InsertionMode::AfterBody: again = mode_after_body(tok); break;
      case InsertionMode::InFrameset: again = mode_in_frameset(tok); break;
      case InsertionMode::AfterFrameset: again = mode_after_frameset(tok); break;
      case InsertionMode::AfterAfterBody: again = mode_after_after_body(tok); break;
      case InsertionMode::AfterAfterFrameset: again = mode_after_after_frameset(tok); break;
    }
    if (!again || stopped) return false;
    // The budget is fixed before the loop: with ten open elements it is 104, which allows 104
    // repeats before the token is dropped.
    if (budget-- == 0) return false;
  }
}

void TreeBuilder::process_using(InsertionMode m, Tok tok) { using_rules(m, tok); }

// Runs one token under the rules of m without lasting effect on the mode, unless those rules
// switch it themselves. True asks the caller's loop to process the token again; false means it has
// been dealt with.
bool TreeBuilder::using_rules(InsertionMode m, Tok& tok) {
  if (is_eof(tok)) {
    // The end of input always ends with `stopped`, so there is nothing to restore
    // afterwards: switch to M and let the caller's loop reprocess. Nesting a call
    // here would recurse once per open template (each reprocessing round can
    // nest again), which deep inputs turn into a stack overflow.
    mode = m;
    return true;
  }
  InsertionMode outer = mode;
  mode = m;
  run_mode(tok);
  // If the borrowed rules moved to another mode, that change stands and the outer mode is not
  // restored.
  if (mode == m) mode = outer;
  // A raw-text element opened by the borrowed rules returns to the mode that
  // borrowed them, as it would had the rules been run without switching modes.
  // Besides the in head case this covers the in table rules borrowed by in table
  // body and in row (a script or style between table rows, a fostered textarea):
  // returning to in table there would close the table body at the next row.
  if (mode == InsertionMode::Text) original_mode = outer;
  // The in table rules recorded themselves as the mode to return to. When a row or table body
  // borrowed them, the collected text has to lead back to that outer mode instead.
  if (m == InsertionMode::InTable && mode == InsertionMode::InTableText && original_mode == InsertionMode::InTable)
    original_mode = outer;
  return false;
}

// ---------------------------------------------------------------------------
// Selected-content pass and tree walks

namespace {

// Calls `visit` for every node below `node` in tree order: a pre-order walk with
// an explicit stack of (parent, next child index), so depth costs no call stack.
template <typename Visit>
void for_each_descendant(const core_dom::Document& doc, NodeId node, Visit visit) {
  std::vector<std::pair<NodeId, std::size_t>> stack;
  stack.emplace_back(node, 0);
  while (!stack.empty()) {
    auto& [parent, next] = stack.back();
    const auto& kids = doc.node(parent).children;
    if (next >= kids.size()) {
      stack.pop_back();
      continue;
    }
    // The child is copied and the index advanced before the stack grows, because emplace_back may
    // move the storage that parent and next refer to. visit must not alter child lists, or the
    // saved indexes would skip or repeat nodes.
    NodeId child = kids[next++];
    visit(child);
    stack.emplace_back(child, 0);
  }
}

}  // namespace

void TreeBuilder::collect_descendants(NodeId node, std::vector<NodeId>& out) const {
  // Appends the HTML select elements below node in tree order, leaving out node itself and foreign
  // elements of the same name.
  for_each_descendant(doc, node, [&](NodeId child) {
    if (is_html(child, "select")) out.push_back(child);
  });
}

namespace {

// The nodes in the subtree of `node`, itself included.
std::size_t subtree_size(const core_dom::Document& doc, NodeId node) {
  std::size_t n = 1;
  for_each_descendant(doc, node, [&](NodeId) { ++n; });
  return n;
}

}  // namespace

// A select's parts for the pass: its selectedcontent elements that are
// enabled (HTML 4.10.12 "selectedcontent": no option, selectedcontent or
// second select between the element and this select) and every option of its
// subtree, a nested select's options included.
void TreeBuilder::collect_select_parts(NodeId select, std::vector<NodeId>& contents,
                                       std::vector<NodeId>& options) const {
  // (parent, next child index, inside an option, selectedcontent or nested select)
  struct Frame {
    NodeId parent;
    std::size_t next;
    // Applies to the children of parent and is inherited by everything below them.
    bool shadowed;
  };
  std::vector<Frame> stack{{select, 0, false}};
  while (!stack.empty()) {
    // A reference into the stack that push_back below may invalidate, so shadowed is copied out
    // first.
    Frame& top = stack.back();
    const auto& kids = doc.node(top.parent).children;
    if (top.next >= kids.size()) {
      stack.pop_back();
      continue;
    }
    const NodeId child = kids[top.next++];
    const bool shadowed = top.shadowed;
    const bool is_content = is_html(child, "selectedcontent");
    const bool is_option = is_html(child, "option");
    // Uses the parent's flag, so an element does not shadow itself. A selectedcontent in a button
    // of the select is collected; one inside an option is not.
    if (is_content && !shadowed) contents.push_back(child);
    if (is_option) options.push_back(child);
    stack.push_back({child, 0, shadowed || is_content || is_option || is_html(child, "select")});
  }
}

// HTML 4.10.12 "update a select's selectedcontent": each enabled selectedcontent
// of a select has its children replaced by one copy of the chosen option's
// children. A selectedcontent that holds the chosen option itself is left as
// it is (replacing its children would remove the option being copied). The
// copies of the whole pass together make at most as many nodes as the
// document had before it (at least SELECTED_CONTENT_MIN_BUDGET); a copy past
// that is not made and its selectedcontent keeps its own children.
void TreeBuilder::run_selectedcontent_pass() {
  // The selects are gathered before anything is changed, so copies made by the pass do not add to
  // the list being worked through.
  std::vector<NodeId> selects;
  collect_descendants(doc.root(), selects);
  std::size_t budget = std::max(doc.size(), SELECTED_CONTENT_MIN_BUDGET);
  for (NodeId select : selects) {
    std::vector<NodeId> contents, options;
    collect_select_parts(select, contents, options);
    if (contents.empty() || options.empty()) continue;
    // The last option with a selected attribute wins, and without one the first option does: for
    // A, B selected, C selected, the choice is C.
    NodeId chosen = options.front();
    for (auto it = options.rbegin(); it != options.rend(); ++it) {
      if (doc.get_attribute(*it, "selected")) {
        chosen = *it;
        break;
      }
    }
    // The chosen option and its ancestors below the select.
    std::unordered_set<NodeId, core_dom::NodeIdHash> holds_chosen;
    for (std::optional<NodeId> at = chosen; at && *at != select; at = doc.node(*at).parent) holds_chosen.insert(*at);
    // A copy of the child list, because the cloning below adds nodes to the document while the
    // list is in use.
    const std::vector<NodeId> kids = doc.children_of(chosen);
    std::size_t copy_size = 0;
    // Counts whole subtrees: for an option holding a b element with text, followed by more text,
    // the size is 2 + 1 = 3.
    for (NodeId k : kids) copy_size += subtree_size(doc, k);
    for (NodeId sc : contents) {
      if (holds_chosen.contains(sc)) continue;
      if (copy_size > budget) {
        std::fputs("core_html: selectedcontent copies past the document's size were left out\n", stderr);
        // Ends the pass for the remaining selects too, even where their copies would be small
        // enough. A copy exactly as large as the remaining budget is still made.
        return;
      }
      budget -= copy_size;
      // An option without children leaves the selectedcontent empty, since the old children go in
      // any case.
      doc.remove_children(sc);
      for (NodeId k : kids) (void)doc.append_child(sc, deep_clone(k));
    }
  }
}

}  // namespace core_html::tree
