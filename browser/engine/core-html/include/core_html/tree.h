#pragma once
// HTML tree construction: turns the tokenizer's tokens (the whole list, or
// batches as the tokenizer makes them) into a
// core_dom::Document with the HTML Standard's insertion modes, the stack of open
// elements, the list of active formatting elements (with the adoption agency),
// foster parenting, foreign content and the doctype-based quirks decision.
//
// The tokenizer has already switched its own content states, so the builder never
// talks back to it: raw-text content arrives as ordinary characters, and the
// newline that directly follows a pre, listing or textarea start tag is dropped
// by the driver (`skip_lf`).
//
// Every walk the builder makes (scope tests, the stack, the selected-content
// pass, subtree copies) is a loop over explicit lists, so arbitrarily deep
// markup never deepens the call stack.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core_base/fx_hash.h"
#include "core_dom/lib.h"
#include "core_html/tokenizer.h"

namespace core_html::tree {

using core_dom::NodeId;
using tokenizer::Attribute;

// The token form the builder works on: the tokenizer's tokens with character
// runs split into single characters.
struct Tok {
  using Doctype = tokenizer::Doctype;
  struct StartTag {
    std::string name;  // ASCII-lowercased by the tokenizer
    std::vector<Attribute> attrs;
    bool self_closing = false;
    // Interned name, filled in by the builder on first use (0xFFFF: not yet).
    std::uint16_t atom = 0xFFFF;
  };
  struct EndTag {
    std::string name;
    std::uint16_t atom = 0xFFFF;
  };
  using Comment = tokenizer::Comment;
  struct Char {
    char32_t c = 0;
  };
  using Eof = tokenizer::Eof;

  std::variant<Doctype, StartTag, EndTag, Comment, Char, Eof> v;

  static Tok start(std::string name, std::vector<Attribute> attrs = {}, bool self_closing = false);
  static Tok end(std::string name);
  static Tok chr(char32_t c) { return Tok{Char{c}}; }
  static Tok comment(std::string text) { return Tok{Comment{std::move(text)}}; }
  static Tok eof() { return Tok{Eof{}}; }
  static Tok doctype(Doctype d) { return Tok{std::move(d)}; }
};

// One entry of the list of active formatting elements: a marker, or an HTML
// element with the tag name and attributes of the token that created it.
struct FmtEntry {
  bool marker = false;
  std::string tag;
  std::vector<Attribute> attrs;
  NodeId node{};

  static FmtEntry make_marker() { return FmtEntry{true, {}, {}, NodeId{}}; }
};

// The Standard's 23 insertion modes, in its order.
enum class InsertionMode : std::uint8_t {
  Initial,
  BeforeHtml,
  BeforeHead,
  InHead,
  InHeadNoscript,
  AfterHead,
  InBody,
  Text,
  InTable,
  InTableText,
  InCaption,
  InColumnGroup,
  InTableBody,
  InRow,
  InCell,
  InSelect,
  InSelectInTable,
  InTemplate,
  AfterBody,
  InFrameset,
  AfterFrameset,
  AfterAfterBody,
  AfterAfterFrameset,
};

// Whether the element (tag name as stored, namespace byte) is in the special
// category of the in-body rules.
bool is_special(std::string_view tag, std::uint8_t ns);
// Stored name of an attribute in the XLink, XML or XMLNS namespace ("xlink href").
std::string foreign_adjust_attr(std::string_view name);
// The doctype test: true means quirks mode.
bool determine_quirks(const std::optional<std::string>& name, const std::optional<std::string>& public_id,
                      const std::optional<std::string>& system_id, bool force_quirks);

class TreeBuilder {
 public:
  // A builder for a whole document: new document, initial insertion mode.
  TreeBuilder();
  // A builder set up for the fragment parsing algorithm with the given context.
  static TreeBuilder new_fragment(std::string_view context_tag, std::uint8_t context_ns);

  // Runs every token through the builder and returns the finished document.
  static core_dom::Document build(TreeBuilder builder, std::vector<tokenizer::Token> tokens);
  // Runs the next tokens through the builder, in order (their strings are
  // moved from); the document is complete once a batch that ends with Eof
  // has been fed. Tokens fed after the builder stopped are ignored.
  void feed(std::vector<tokenizer::Token>& tokens);
  // Room for `nodes` more nodes in the document, made before feeding.
  void reserve_nodes(std::size_t nodes) { doc.reserve(doc.size() + nodes); }
  core_dom::Document finish() &&;

  // The tree construction dispatcher (foreign content rules, then the modes).
  void process(Tok tok);
  // The rules of the current insertion mode.
  void process_html(Tok tok);
  // Process the token using the rules for mode `m`, restoring the mode afterwards.
  void process_using(InsertionMode m, Tok tok);

  void reset_mode();
  struct Place {
    NodeId parent;
    std::optional<NodeId> before;
  };
  Place insertion_place();
  void insert_char(char32_t c);
  NodeId insert_html_element(std::string_view tag, const std::vector<Attribute>& attrs);
  void insert_foreign_element(std::string_view tag, const std::vector<Attribute>& attrs, std::uint8_t ns);
  void insert_comment(std::string_view text);
  void insert_node_at(Place place, NodeId node);

  bool in_scope_with(std::string_view tag, std::initializer_list<std::string_view> extra = {}) const;
  bool in_scope(std::string_view tag) const { return in_scope_with(tag); }
  bool in_button_scope(std::string_view tag) const;
  bool in_list_item_scope(std::string_view tag) const;
  bool in_table_scope(std::string_view tag) const;
  bool in_select_scope() const;

  void pop();
  void pop_until(std::string_view tag);
  void pop_until_one_of();
  void generate_implied_end_tags(std::optional<std::string_view> except = std::nullopt);
  void generate_all_implied_end_tags_thoroughly();
  bool is_html(NodeId node, std::string_view tag) const;
  void collect_descendants(NodeId node, std::vector<NodeId>& out) const;

  // in body
  void in_body(Tok tok);
  void close_p();
  void any_other_end_tag(std::string_view tag);
  bool any_heading_in_scope() const;

  // active formatting elements
  void push_fmt(NodeId node, std::string_view tag, const std::vector<Attribute>& attrs);
  void push_fmt_marker();
  void clear_fmt_to_marker();
  void reconstruct_fmt();
  void adoption_agency(std::string_view subject);
  NodeId deep_clone(NodeId node);

  // tables, select, template
  void clear_stack_to_table_context();
  void clear_stack_to_table_body_context();
  void clear_stack_to_table_row_context();
  void handle_template_end();
  NodeId template_content(NodeId template_element);

  // ---- state, in the documented order ----
  core_dom::Document doc;
  std::optional<NodeId> head;
  std::optional<NodeId> form;
  std::optional<NodeId> context;
  std::vector<NodeId> open;
  std::vector<FmtEntry> fmt;
  std::vector<char32_t> pending_chars;
  std::vector<InsertionMode> template_modes;
  bool frameset_ok = true;
  bool quirks = false;
  bool foster = false;
  bool skip_lf = false;
  bool stopped = false;
  bool saw_selectedcontent = false;
  bool scripting = true;
  InsertionMode mode = InsertionMode::Initial;
  InsertionMode original_mode = InsertionMode::Initial;

  // Stack views, kept in step with `open` by the stack operations below.
  NodeId current_node() const;
  // The context element when it stands for the only stack entry, else the current node.
  NodeId adjusted_current_node() const;
  void push_open(NodeId node);
  void remove_open_at(std::size_t index);
  void insert_open_at(std::size_t index, NodeId node);
  void replace_open_at(std::size_t index, NodeId node);
  // Index of the topmost stack entry holding the node, if any.
  std::optional<std::size_t> open_index_of(NodeId node) const;
  bool has_html_on_stack(std::string_view tag) const;

 private:
  // Per stack entry: interned tag name and namespace, so the rules never go back
  // to the document to compare names.
  struct OpenMeta {
    std::uint16_t atom;
    std::uint8_t ns;
  };
  std::vector<OpenMeta> open_meta_;
  // The character token being processed, while a text node made of all of
  // it may take its storage instead of a copy (see append_text_at_place).
  std::string* whole_run_ = nullptr;
  // Number of HTML elements per interned name on the stack; lets the scope tests
  // answer "not there" without walking a deep stack.
  std::vector<std::uint32_t> html_count_;
  // The same for names that are not interned, by tag.
  core_base::FxStringMap<std::uint32_t> other_count_;
  // Per node index: how many times the node stands on the stack, so that being on
  // the stack is answered without walking it.
  std::vector<std::uint32_t> open_node_count_;
  OpenMeta context_meta_{0, 0xFF};

  // The most formatting elements one reconstruction reopens.
  static constexpr std::size_t MAX_REOPENED_FORMATTING = 256;
  // Whether this parse has said on standard error that it cut a reconstruction.
  bool said_fmt_cut_ = false;
  // The least node budget of the selectedcontent copies of one parse.
  static constexpr std::size_t SELECTED_CONTENT_MIN_BUDGET = 4096;

  // Index over `fmt` for the Noah's Ark clause, kept in step with the list by the
  // fmt_* operations below. Entries with the same tag and the same attribute set
  // share a class; `fmt_class_` holds each entry's class (NO_FMT_CLASS for markers
  // and for entries whose attributes repeat a name, which are never indexed),
  // `fmt_class_pos_` the ascending list positions of each class's entries, and
  // `fmt_markers_` the ascending positions of the markers.
  static constexpr std::uint32_t NO_FMT_CLASS = 0xFFFFFFFF;
  std::vector<std::uint32_t> fmt_class_;
  std::vector<std::vector<std::size_t>> fmt_class_pos_;
  core_base::FxStringMap<std::uint32_t> fmt_class_ids_;
  std::vector<std::size_t> fmt_markers_;

  friend struct BuilderAccess;
  void count_in(NodeId node, OpenMeta m);
  void count_out(NodeId node, OpenMeta m);
  bool html_named_on_stack(std::uint16_t atom, std::string_view name) const;
  OpenMeta meta_of(NodeId node) const;
  void push_open_meta(NodeId node, OpenMeta m);
  NodeId insert_html_element_atom(std::string_view tag, const std::vector<Attribute>& attrs, std::uint16_t atom);
  void insert_text_run(std::string_view text);
  void append_text_at_place(std::string_view text);
  bool text_run_fast_path() const;
  bool table_text_fast_path() const;
  void process_text_run(std::string_view text);
  bool html_at(std::size_t index, std::uint16_t atom) const;
  enum class Scope : std::uint8_t { Default, Button, ListItem, Table, Select };
  bool scope_walk(std::uint16_t atom, Scope kind) const;
  bool html_named_at(std::size_t index, std::uint16_t atom, std::string_view name) const;
  bool current_is(std::uint16_t atom) const;
  bool run_mode(Tok& tok);
  void dispatch(Tok& tok);
  bool using_rules(InsertionMode m, Tok& tok);
  bool body(Tok& tok);
  bool foster_body(Tok& tok);
  NodeId insert_for(Tok::StartTag& t);
  void raw_text(Tok::StartTag& t);
  // Inserts a whitespace character or a comment, as several modes do first;
  // false for any other token.
  bool insert_ws_or_comment(Tok& tok);
  void close_p_if_in_button_scope();
  void generate_implied_end_tags_atom(std::uint16_t except);
  void pop_until_atom(std::uint16_t atom);
  void pop_until_any(std::initializer_list<std::uint16_t> atoms);
  void run_selectedcontent_pass();
  void collect_select_parts(NodeId select, std::vector<NodeId>& contents, std::vector<NodeId>& options) const;
  void process_foreign(Tok& tok);
  bool html_integration_point(NodeId node, OpenMeta m) const;
  // The mode rules, one per insertion mode. Each returns true when the token
  // must be reprocessed in the (new) current mode.
  bool mode_initial(Tok& tok);
  bool mode_before_html(Tok& tok);
  bool mode_before_head(Tok& tok);
  bool mode_in_head(Tok& tok);
  bool mode_in_head_noscript(Tok& tok);
  bool mode_after_head(Tok& tok);
  bool mode_text(Tok& tok);
  bool mode_in_table(Tok& tok);
  bool mode_in_table_text(Tok& tok);
  bool mode_in_caption(Tok& tok);
  bool mode_in_column_group(Tok& tok);
  bool mode_in_table_body(Tok& tok);
  bool mode_in_row(Tok& tok);
  bool mode_in_cell(Tok& tok);
  bool mode_in_select(Tok& tok);
  bool mode_in_select_in_table(Tok& tok);
  bool mode_in_template(Tok& tok);
  bool mode_after_body(Tok& tok);
  bool mode_in_frameset(Tok& tok);
  bool mode_after_frameset(Tok& tok);
  bool mode_after_after_body(Tok& tok);
  bool mode_after_after_frameset(Tok& tok);
  bool body_start_tag(Tok& tok);
  // The steps of body_start_tag, one per group of tag names; each returns
  // true when the tag belongs to its group (and has been processed).
  bool body_start_document_element(Tok::StartTag& t, std::uint16_t a);
  bool body_start_block(Tok::StartTag& t, std::uint16_t a, std::uint32_t f);
  bool body_start_formatting(Tok::StartTag& t, std::uint16_t a, std::uint32_t f);
  bool body_start_void(Tok::StartTag& t, std::uint16_t a, std::uint32_t f);
  bool body_start_text_element(Tok::StartTag& t, std::uint16_t a);
  bool body_start_table_or_select(Tok::StartTag& t, std::uint16_t a);
  bool body_start_ruby_or_foreign(Tok::StartTag& t, std::uint16_t a);
  bool body_end_tag(Tok& tok);
  bool table_start_table();
  void close_cell();
  void replace_template_mode(InsertionMode m);
  void adoption_place_last(NodeId common, NodeId last);
  std::optional<std::size_t> fmt_index_of(NodeId node) const;
  std::size_t last_marker_end() const;
  bool on_open_stack(NodeId node) const;
  std::uint32_t fmt_class_of(std::string_view tag, const std::vector<Attribute>& attrs);
  void fmt_sync_index();
  void fmt_append(FmtEntry entry, std::uint32_t cls);
  void fmt_erase(std::size_t index);
  void fmt_insert(std::size_t index, FmtEntry entry, std::uint32_t cls);
};

}  // namespace core_html::tree
