// The in body insertion mode: ordinary page content, borrowed by most other modes.
#include "core_base/text.h"
#include "core_html/tree.h"
#include "tree_internal.h"

namespace core_html::tree {

using namespace detail;

void TreeBuilder::in_body(Tok tok) {
  if (body(tok)) run_mode(tok);
}

void TreeBuilder::close_p() {
  generate_implied_end_tags_atom(A::p);
  pop_until_atom(A::p);
}

void TreeBuilder::close_p_if_in_button_scope() {
  if (scope_walk(A::p, Scope::Button)) close_p();
}

void TreeBuilder::raw_text(Tok::StartTag& t) {
  insert_for(t);
  original_mode = mode;
  mode = InsertionMode::Text;
}

bool TreeBuilder::body(Tok& tok) {
  if (const auto* c = chr(tok)) {
    if (c->c == 0) return false;
    reconstruct_fmt();
    insert_char(c->c);
    if (!is_ws(c->c)) frameset_ok = false;
    return false;
  }
  if (auto* cm = std::get_if<Tok::Comment>(&tok.v)) {
    insert_comment(cm->text);
    return false;
  }
  if (is_doctype(tok)) return false;
  if (is_eof(tok)) {
    if (!template_modes.empty()) {
      // Processed with the in-template rules. The end of input always ends in
      // `stopped`, so handing the token over (rather than nesting a call, which
      // would recurse once per open template) leaves nothing to restore.
      mode = InsertionMode::InTemplate;
      return true;
    }
    stopped = true;
    return false;
  }
  if (start_tag(tok)) return body_start_tag(tok);
  return body_end_tag(tok);
}

// The start-tag rules of the "in body" insertion mode (HTML Standard 13.2.6.4.7),
// one step per group of tag names the standard lists; the groups are disjoint, so
// the order of the steps only matters for "any other start tag" at the end.
bool TreeBuilder::body_start_tag(Tok& tok) {
  Tok::StartTag& t = *start_tag(tok);
  const std::uint16_t a = atom_of(t);
  const std::uint32_t f = flags(a);
  if (f & F_HEAD_CONTENT) return using_rules(InsertionMode::InHead, tok);
  if (a == A::noscript && scripting) return using_rules(InsertionMode::InHead, tok);
  if (body_start_document_element(t, a)) return false;
  if (body_start_block(t, a, f)) return false;
  if (body_start_formatting(t, a, f)) return false;
  if (body_start_void(t, a, f)) return false;
  if (body_start_text_element(t, a)) return false;
  if (body_start_table_or_select(t, a)) return false;
  if (body_start_ruby_or_foreign(t, a)) return false;
  if (f & F_TABLE_PART) return false;
  // Any other start tag (noscript too, when scripting is off).
  reconstruct_fmt();
  insert_for(t);
  return false;
}

// "html", "body" and "frameset": attributes merged into the open html or body
// element, or the body replaced by a frameset while that is still allowed.
bool TreeBuilder::body_start_document_element(Tok::StartTag& t, std::uint16_t a) {
  const bool template_open = html_count_[A::template_] > 0;
  if (a == A::html) {
    if (template_open || open.empty()) return true;
    for (const auto& at : t.attrs)
      if (!doc.get_attribute(open.front(), at.name)) doc.set_attribute(open.front(), at.name, at.value);
    return true;
  }
  if (a == A::body) {
    if (open.size() > 1 && html_at(1, A::body) && !template_open) {
      frameset_ok = false;
      for (const auto& at : t.attrs)
        if (!doc.get_attribute(open[1], at.name)) doc.set_attribute(open[1], at.name, at.value);
    }
    return true;
  }
  if (a == A::frameset) {
    if (open.size() > 1 && html_at(1, A::body) && frameset_ok) {
      doc.detach(open[1]);
      while (open.size() > 1) pop();
      insert_for(t);
      mode = InsertionMode::InFrameset;
    }
    return true;
  }
  return false;
}

// Block containers: "address" ... "ul", headings, "pre" and "listing",
// "form", "li", "dd" and "dt", "plaintext" and "button".
bool TreeBuilder::body_start_block(Tok::StartTag& t, std::uint16_t a, std::uint32_t f) {
  if (f & F_BLOCK) {
    close_p_if_in_button_scope();
    insert_for(t);
    return true;
  }
  if (f & F_HEADING) {
    close_p_if_in_button_scope();
    if (!open.empty() && open_meta_.back().ns != NOT_ELEMENT && has(open_meta_.back().atom, F_HEADING)) pop();
    insert_for(t);
    return true;
  }
  switch (a) {
    case A::pre:
    case A::listing:
      close_p_if_in_button_scope();
      insert_for(t);
      skip_lf = true;
      frameset_ok = false;
      return true;
    case A::form: {
      const bool template_open = html_count_[A::template_] > 0;
      if (form && !template_open) return true;
      close_p_if_in_button_scope();
      NodeId id = insert_for(t);
      if (!template_open) form = id;
      return true;
    }
    case A::li:
    case A::dd:
    case A::dt: {
      frameset_ok = false;
      for (std::size_t i = open.size(); i > 0; --i) {
        const OpenMeta m = open_meta_[i - 1];
        if (a == A::li ? (m.ns == core_dom::NS_HTML && m.atom == A::li)
                       : (m.ns != NOT_ELEMENT && (m.atom == A::dd || m.atom == A::dt))) {
          generate_implied_end_tags_atom(m.atom);
          pop_until_atom(m.atom);
          break;
        }
        if (special_meta(m.atom, m.ns) && !one_of(m.atom, A::address, A::div, A::p)) break;
      }
      close_p_if_in_button_scope();
      insert_for(t);
      return true;
    }
    case A::plaintext:
      close_p_if_in_button_scope();
      insert_for(t);
      return true;
    case A::button:
      if (scope_walk(A::button, Scope::Default)) {
        generate_implied_end_tags_atom(0xFFFF);
        pop_until_atom(A::button);
      }
      reconstruct_fmt();
      insert_for(t);
      frameset_ok = false;
      return true;
    default: return false;
  }
}

// Formatting elements ("a", "nobr", "b" ... "u") and the markers that
// "applet", "marquee" and "object" put on the list of active formatting elements.
bool TreeBuilder::body_start_formatting(Tok::StartTag& t, std::uint16_t a, std::uint32_t f) {
  if (a == A::a) {
    std::optional<NodeId> existing;
    for (std::size_t i = fmt.size(); i > 0; --i) {
      if (fmt[i - 1].marker) break;
      if (fmt[i - 1].tag == "a") {
        existing = fmt[i - 1].node;
        break;
      }
    }
    if (existing) {
      adoption_agency("a");
      if (auto fi = fmt_index_of(*existing)) fmt_erase(*fi);
      if (auto si = open_index_of(*existing)) remove_open_at(*si);
    }
    reconstruct_fmt();
    NodeId id = insert_for(t);
    push_fmt(id, t.name, t.attrs);
    return true;
  }
  if (a == A::nobr) {
    reconstruct_fmt();
    if (scope_walk(A::nobr, Scope::Default)) {
      adoption_agency("nobr");
      reconstruct_fmt();
    }
    NodeId id = insert_for(t);
    push_fmt(id, t.name, t.attrs);
    return true;
  }
  if (f & F_FORMATTING) {
    reconstruct_fmt();
    NodeId id = insert_for(t);
    push_fmt(id, t.name, t.attrs);
    return true;
  }
  if (f & F_APPLET_LIKE) {
    reconstruct_fmt();
    insert_for(t);
    push_fmt_marker();
    frameset_ok = false;
    return true;
  }
  return false;
}

// Void elements, inserted and popped at once: "area" ... "wbr", "input",
// "param", "source" and "track", "hr", and "image" (inserted as "img").
bool TreeBuilder::body_start_void(Tok::StartTag& t, std::uint16_t a, std::uint32_t f) {
  if (f & F_VOID) {
    reconstruct_fmt();
    insert_for(t);
    pop();
    frameset_ok = false;
    return true;
  }
  if (f & F_PLAIN_VOID) {
    insert_for(t);
    pop();
    return true;
  }
  switch (a) {
    case A::input: {
      reconstruct_fmt();
      insert_for(t);
      pop();
      bool hidden = false;
      for (const auto& at : t.attrs)
        if (at.name == "type" && core_base::eq_ignore_ascii_case(at.value, "hidden")) hidden = true;
      if (!hidden) frameset_ok = false;
      return true;
    }
    case A::hr:
      close_p_if_in_button_scope();
      insert_for(t);
      pop();
      frameset_ok = false;
      return true;
    case A::image:
      reconstruct_fmt();
      insert_html_element("img", t.attrs);
      pop();
      frameset_ok = false;
      return true;
    default: return false;
  }
}

// Elements whose content the tokenizer reads as text: "textarea" (RCDATA),
// "xmp", "iframe" and "noembed" (raw text).
bool TreeBuilder::body_start_text_element(Tok::StartTag& t, std::uint16_t a) {
  switch (a) {
    case A::textarea:
      insert_for(t);
      skip_lf = true;
      frameset_ok = false;
      original_mode = mode;
      mode = InsertionMode::Text;
      return true;
    case A::xmp:
      close_p_if_in_button_scope();
      reconstruct_fmt();
      frameset_ok = false;
      raw_text(t);
      return true;
    case A::iframe:
      frameset_ok = false;
      raw_text(t);
      return true;
    case A::noembed: raw_text(t); return true;
    default: return false;
  }
}

// "table" and "select", which switch the insertion mode, and "optgroup" and "option".
bool TreeBuilder::body_start_table_or_select(Tok::StartTag& t, std::uint16_t a) {
  switch (a) {
    case A::table:
      if (!quirks) close_p_if_in_button_scope();
      insert_for(t);
      frameset_ok = false;
      mode = InsertionMode::InTable;
      return true;
    case A::select: {
      reconstruct_fmt();
      insert_for(t);
      frameset_ok = false;
      bool table_mode = mode == InsertionMode::InTable || mode == InsertionMode::InCaption ||
                        mode == InsertionMode::InTableBody || mode == InsertionMode::InRow ||
                        mode == InsertionMode::InCell;
      mode = table_mode ? InsertionMode::InSelectInTable : InsertionMode::InSelect;
      return true;
    }
    case A::optgroup:
    case A::option:
      if (current_is(A::option)) pop();
      reconstruct_fmt();
      insert_for(t);
      return true;
    default: return false;
  }
}

// Ruby parts ("rb", "rtc", "rp", "rt") and the foreign roots "math" and "svg".
bool TreeBuilder::body_start_ruby_or_foreign(Tok::StartTag& t, std::uint16_t a) {
  switch (a) {
    case A::rb:
    case A::rtc:
      if (scope_walk(A::ruby, Scope::Default)) generate_implied_end_tags_atom(0xFFFF);
      insert_for(t);
      return true;
    case A::rp:
    case A::rt:
      if (scope_walk(A::ruby, Scope::Default)) generate_implied_end_tags_atom(A::rtc);
      insert_for(t);
      return true;
    case A::math:
    case A::svg:
      reconstruct_fmt();
      insert_foreign_element(t.name, t.attrs, a == A::math ? core_dom::NS_MATHML : core_dom::NS_SVG);
      if (t.self_closing) pop();
      return true;
    default: return false;
  }
}

bool TreeBuilder::body_end_tag(Tok& tok) {
  Tok::EndTag& t = *end_tag(tok);
  const std::uint16_t a = atom_of(t);
  const std::uint32_t f = flags(a);
  switch (a) {
    case A::template_: handle_template_end(); return false;
    case A::body:
      if (scope_walk(A::body, Scope::Default)) mode = InsertionMode::AfterBody;
      return false;
    case A::html:
      if (scope_walk(A::body, Scope::Default)) {
        mode = InsertionMode::AfterBody;
        return true;
      }
      return false;
    case A::form: {
      if (html_count_[A::template_] > 0) {
        if (scope_walk(A::form, Scope::Default)) {
          generate_implied_end_tags_atom(0xFFFF);
          pop_until_atom(A::form);
        }
        return false;
      }
      std::optional<NodeId> node = form;
      form.reset();
      if (!node || !open_index_of(*node)) return false;
      if (scope_walk(A::form, Scope::Default)) {
        generate_implied_end_tags_atom(0xFFFF);
        if (auto i = open_index_of(*node)) remove_open_at(*i);
      }
      return false;
    }
    case A::p:
      if (!scope_walk(A::p, Scope::Button)) insert_html_element("p", {});
      close_p();
      return false;
    case A::li:
      if (scope_walk(A::li, Scope::ListItem)) {
        generate_implied_end_tags_atom(A::li);
        pop_until_atom(A::li);
      }
      return false;
    case A::dd:
    case A::dt:
      if (scope_walk(a, Scope::Default)) {
        generate_implied_end_tags_atom(a);
        pop_until_atom(a);
      }
      return false;
    case A::br:
      reconstruct_fmt();
      insert_html_element("br", {});
      pop();
      frameset_ok = false;
      return false;
    default: break;
  }
  if (f & F_BLOCK_END) {
    if (scope_walk(a, Scope::Default)) {
      generate_implied_end_tags_atom(0xFFFF);
      pop_until_atom(a);
    }
    return false;
  }
  if (f & F_HEADING) {
    if (any_heading_in_scope()) {
      generate_implied_end_tags_atom(0xFFFF);
      pop_until_one_of();
    }
    return false;
  }
  if (f & F_ADOPTION_END) {
    adoption_agency(t.name);
    return false;
  }
  if (f & F_APPLET_LIKE) {
    if (scope_walk(a, Scope::Default)) {
      generate_implied_end_tags_atom(0xFFFF);
      pop_until_atom(a);
      clear_fmt_to_marker();
    }
    return false;
  }
  any_other_end_tag(t.name);
  return false;
}

void TreeBuilder::any_other_end_tag(std::string_view tag) {
  const std::uint16_t a = atom::lookup(tag);
  // The walk only ever acts on an HTML element with the token's name; without
  // one on the stack the token is ignored whatever the walk would meet.
  if (!html_named_on_stack(a, tag)) return;
  for (std::size_t i = open.size(); i > 0; --i) {
    if (html_named_at(i - 1, a, tag)) {
      generate_implied_end_tags_atom(a == A::OTHER ? std::uint16_t(0xFFFF) : a);
      while (open.size() >= i) pop();
      return;
    }
    const OpenMeta& m = open_meta_[i - 1];
    if (special_meta(m.atom, m.ns)) return;
  }
}

}  // namespace core_html::tree
