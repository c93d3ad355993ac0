// The table, select and template insertion modes, clearing the stack back to a
// table context, and the template end rule.
#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_html/tree.h"
#include "tree_internal.h"

namespace core_html::tree {

using namespace detail;
using IM = InsertionMode;

// Pops until a table, template or html element is current. The template and html stops keep a
// template's contents and the root on the stack even when no table lies above them. The empty
// check must come first, since the other tests look at the top entry.
void TreeBuilder::clear_stack_to_table_context() {
  while (!open.empty() && !current_is(A::table) && !current_is(A::template_) && !current_is(A::html)) pop();
}

// Leaves the open section current, so that a following pop() removes exactly that section or a new
// row becomes its child.
void TreeBuilder::clear_stack_to_table_body_context() {
  while (!open.empty() && !current_is(A::tbody) && !current_is(A::tfoot) && !current_is(A::thead) &&
         !current_is(A::template_) && !current_is(A::html))
    pop();
}

// Leaves the open tr current. With td and b open above it, both are popped and the tr stays.
void TreeBuilder::clear_stack_to_table_row_context() {
  while (!open.empty() && !current_is(A::tr) && !current_is(A::template_) && !current_is(A::html)) pop();
}

void TreeBuilder::handle_template_end() {
  // html_count_ answers in one read whether a template is open, so a stray end tag changes
  // nothing.
  if (html_count_[A::template_] == 0) return;
  // The order matters: elements inside the template are closed first, then the template itself,
  // then its formatting entries. Its mode is dropped before reset_mode(), which must choose from a
  // stack and a mode list that no longer hold this template.
  generate_all_implied_end_tags_thoroughly();
  pop_until_atom(A::template_);
  clear_fmt_to_marker();
  if (!template_modes.empty()) template_modes.pop_back();
  reset_mode();
}

bool TreeBuilder::foster_body(Tok& tok) {
  // The flag is up only while body() runs, so content misplaced in a table is put elsewhere but
  // later insertions are not. The answer of body() is passed on, because the caller must still
  // know whether to run the token again.
  foster = true;
  bool again = body(tok);
  foster = false;
  return again;
}

// A table start tag inside an open table closes that table first. Returning true sends the same
// tag round again under the mode chosen by reset_mode(), where it opens a table of its own. With
// no table in scope the tag is dropped. The table, table body and row modes share this.
bool TreeBuilder::table_start_table() {
  if (!scope_walk(A::table, Scope::Table)) return false;
  pop_until_atom(A::table);
  reset_mode();
  return true;
}

// ---------------------------------------------------------------------------
// in table

bool TreeBuilder::mode_in_table(Tok& tok) {
  if (chr(tok)) {
    // Text is collected only while the current element carries the table context flag. Inside
    // other elements it is fostered at once. The ns test keeps entries that are not elements from
    // being judged by their atom.
    if (!open.empty() && open_meta_.back().ns != NOT_ELEMENT && has(open_meta_.back().atom, F_TABLE_CTX)) {
      // The buffer starts empty and the character is not stored here: returning true hands the
      // same token to the in table text mode, which stores it.
      pending_chars.clear();
      original_mode = IM::InTable;
      mode = IM::InTableText;
      return true;
    }
    return foster_body(tok);
  }
  if (auto* cm = std::get_if<Tok::Comment>(&tok.v)) {
    insert_comment(cm->text);
    return false;
  }
  if (is_doctype(tok)) return false;
  if (auto* st = start_tag(tok)) {
    switch (atom_of(*st)) {
      case A::caption:
        clear_stack_to_table_context();
        push_fmt_marker();
        insert_for(*st);
        mode = IM::InCaption;
        return false;
      case A::colgroup:
        clear_stack_to_table_context();
        insert_for(*st);
        mode = IM::InColumnGroup;
        return false;
      case A::col:
        // A col needs a colgroup around it, so one without attributes is inserted and the col is
        // run again in the column group mode. Thus <table><col> gives table(colgroup(col)).
        clear_stack_to_table_context();
        insert_html_element("colgroup", {});
        mode = IM::InColumnGroup;
        return true;
      case A::tbody:
      case A::tfoot:
      case A::thead:
        clear_stack_to_table_context();
        insert_for(*st);
        mode = IM::InTableBody;
        return false;
      case A::td:
      case A::th:
      case A::tr:
        // Missing levels are added one per pass. For <table><td>, this adds tbody and repeats the
        // tag, the table body mode adds tr and repeats it, and the row mode finally inserts the
        // td.
        clear_stack_to_table_context();
        insert_html_element("tbody", {});
        mode = IM::InTableBody;
        return true;
      case A::table: return table_start_table();
      case A::style:
      case A::script:
      case A::template_: return using_rules(IM::InHead, tok);
      case A::input: {
        // Only type=hidden, in any letter case, may stay inside the table. An input with another
        // type, or with none, is fostered. The kept one is popped at once because it can have no
        // children.
        bool hidden = false;
        for (const auto& at : st->attrs)
          if (at.name == "type" && core_base::eq_ignore_ascii_case(at.value, "hidden")) hidden = true;
        if (!hidden) return foster_body(tok);
        insert_for(*st);
        pop();
        return false;
      }
      case A::form:
        // A form that is already recorded makes this tag a no-op. Otherwise the element is
        // recorded but popped straight away, so later table content does not become its child
        // while the form pointer stays set.
        if (form) return false;
        form = insert_for(*st);
        pop();
        return false;
      default: return foster_body(tok);
    }
  }
  if (auto* et = end_tag(tok)) {
    switch (atom_of(*et)) {
      case A::table:
        if (scope_walk(A::table, Scope::Table)) {
          pop_until_atom(A::table);
          reset_mode();
        }
        return false;
      // These end tags have nothing to close at table level and are dropped. Falling to the
      // default would foster them through the body rules.
      case A::body:
      case A::caption:
      case A::col:
      case A::colgroup:
      case A::html:
      case A::tbody:
      case A::td:
      case A::tfoot:
      case A::th:
      case A::thead:
      case A::tr: return false;
      case A::template_: handle_template_end(); return false;
      default: return foster_body(tok);
    }
  }
  // End of file: the in body rules.
  return body(tok);
}

// ---------------------------------------------------------------------------
// in table text

bool TreeBuilder::mode_in_table_text(Tok& tok) {
  if (const auto* c = chr(tok)) {
    // NUL is dropped here, so it neither reaches the tree nor makes a run of white space count as
    // text.
    if (c->c != 0) pending_chars.push_back(c->c);
    return false;
  }
  // The swap empties the member before tokens go through the body rules, and leaves it ready for
  // the next run.
  std::vector<char32_t> pending;
  pending.swap(pending_chars);
  bool all_ws = true;
  for (char32_t c : pending)
    if (!is_ws(c)) all_ws = false;
  // One character that is not white space sends the whole run out of the table, its spaces
  // included: for " a " all three characters are fostered. A run of white space alone stays where
  // it is.
  if (!all_ws) {
    Tok ch{Tok::Char{0}};
    for (char32_t c : pending) {
      ch.v.emplace<Tok::Char>(Tok::Char{c});
      foster_body(ch);
    }
  } else if (!pending.empty()) {
    // One insertion of the whole run: each character would land in the same
    // text node anyway.
    std::string text;
    text.reserve(pending.size());
    for (char32_t c : pending) core_base::append_utf8(text, c);
    append_text_at_place(text);
  }
  // The token that ended the run has not been handled yet, so it is run again under the mode that
  // was saved when the run began.
  mode = original_mode;
  return true;
}

// ---------------------------------------------------------------------------
// in caption

bool TreeBuilder::mode_in_caption(Tok& tok) {
  const std::uint16_t sa = start_atom(tok);
  const std::uint16_t ea = end_atom(tok);
  // These tokens end the caption and must then be handled by the table mode. The caption's own end
  // tag also ends it but is used up, which is why the method returns closes: true for <tr>, false
  // for </caption>.
  bool closes = one_of(sa, A::caption, A::col, A::colgroup, A::tbody, A::td, A::tfoot, A::th, A::thead, A::tr) ||
                ea == A::table;
  if (closes || ea == A::caption) {
    if (!scope_walk(A::caption, Scope::Table)) return false;
    generate_implied_end_tags_atom(0xFFFF);
    pop_until_atom(A::caption);
    // Removes formatting entries back to the marker pushed when the caption was opened, so an
    // unclosed b inside it does not carry on into the rows.
    clear_fmt_to_marker();
    mode = IM::InTable;
    return closes;
  }
  if (one_of(ea, A::body, A::col, A::colgroup, A::html, A::tbody, A::td, A::tfoot, A::th, A::thead, A::tr))
    return false;
  return body(tok);
}

// ---------------------------------------------------------------------------
// in column group

bool TreeBuilder::mode_in_column_group(Tok& tok) {
  if (insert_ws_or_comment(tok)) return false;
  if (is_doctype(tok)) return false;
  const std::uint16_t sa = start_atom(tok);
  const std::uint16_t ea = end_atom(tok);
  if (sa == A::html) return using_rules(IM::InBody, tok);
  if (sa == A::col) {
    // A col takes no children, so it leaves the stack at once and the colgroup is current again
    // for the next col.
    insert_for(*start_tag(tok));
    pop();
    return false;
  }
  if (sa == A::template_) return using_rules(IM::InHead, tok);
  if (ea == A::colgroup) {
    if (current_is(A::colgroup)) {
      pop();
      mode = IM::InTable;
    }
    return false;
  }
  if (ea == A::col) return false;
  if (ea == A::template_) {
    handle_template_end();
    return false;
  }
  // This must come before the colgroup is closed below, or end of file would be turned into a
  // table mode token.
  if (is_eof(tok)) return body(tok);
  // The current element need not be a colgroup, since a template that starts with a col also
  // enters this mode. Then the token is dropped. Otherwise the colgroup is closed and the token
  // repeated: in <colgroup><tr>, the tr goes on to the table mode.
  if (!current_is(A::colgroup)) return false;
  pop();
  mode = IM::InTable;
  return true;
}

// ---------------------------------------------------------------------------
// in table body

bool TreeBuilder::mode_in_table_body(Tok& tok) {
  const std::uint16_t sa = start_atom(tok);
  const std::uint16_t ea = end_atom(tok);
  if (sa == A::tr) {
    clear_stack_to_table_body_context();
    insert_for(*start_tag(tok));
    mode = IM::InRow;
    return false;
  }
  if (sa == A::th || sa == A::td) {
    clear_stack_to_table_body_context();
    // A cell directly in a section gets a tr first. The tag is repeated so that the row mode
    // inserts the cell and pushes its marker.
    insert_html_element("tr", {});
    mode = IM::InRow;
    return true;
  }
  if (one_of(sa, A::caption, A::col, A::colgroup, A::tbody, A::tfoot, A::thead) || ea == A::table) {
    // Any of the three sections will do. With none in scope, as in a template whose content begins
    // with a row, there is nothing to close and the token is dropped.
    if (!scope_walk(A::tbody, Scope::Table) && !scope_walk(A::thead, Scope::Table) &&
        !scope_walk(A::tfoot, Scope::Table))
      return false;
    clear_stack_to_table_body_context();
    // After the clearing, the section is the current element, so this one pop closes it. The token
    // is then repeated in the table mode.
    pop();
    mode = IM::InTable;
    return true;
  }
  if (sa == A::table) return table_start_table();
  if (one_of(ea, A::tbody, A::tfoot, A::thead)) {
    // The end tag must match an open section: </tfoot> inside a tbody is ignored. A match is used
    // up, unlike the case above, which repeats its token.
    if (!scope_walk(ea, Scope::Table)) return false;
    clear_stack_to_table_body_context();
    pop();
    mode = IM::InTable;
    return false;
  }
  if (one_of(ea, A::body, A::caption, A::col, A::colgroup, A::html, A::td, A::th, A::tr)) return false;
  if (ea == A::template_) {
    handle_template_end();
    return false;
  }
  return using_rules(IM::InTable, tok);
}

// ---------------------------------------------------------------------------
// in row

bool TreeBuilder::mode_in_row(Tok& tok) {
  const std::uint16_t sa = start_atom(tok);
  const std::uint16_t ea = end_atom(tok);
  if (sa == A::th || sa == A::td) {
    clear_stack_to_table_row_context();
    insert_for(*start_tag(tok));
    mode = IM::InCell;
    // The marker fences off formatting opened inside the cell. Both ways of closing a cell clear
    // back to it, so each cell that is opened needs exactly one.
    push_fmt_marker();
    return false;
  }
  if (one_of(sa, A::caption, A::col, A::colgroup, A::tbody, A::tfoot, A::thead, A::tr) || ea == A::table) {
    // Closes the row and repeats the token one level up. For <tr> inside a row, the table body
    // mode then opens the next row beside this one.
    if (!scope_walk(A::tr, Scope::Table)) return false;
    clear_stack_to_table_row_context();
    pop();
    mode = IM::InTableBody;
    return true;
  }
  if (sa == A::table) return table_start_table();
  if (ea == A::tr) {
    if (!scope_walk(A::tr, Scope::Table)) return false;
    clear_stack_to_table_row_context();
    pop();
    mode = IM::InTableBody;
    return false;
  }
  if (one_of(ea, A::tbody, A::tfoot, A::thead)) {
    // Both the named section and a row must be open. Only the row is closed here; the repeated end
    // tag closes the section in the table body mode.
    if (!scope_walk(ea, Scope::Table) || !scope_walk(A::tr, Scope::Table)) return false;
    clear_stack_to_table_row_context();
    pop();
    mode = IM::InTableBody;
    return true;
  }
  if (one_of(ea, A::body, A::caption, A::col, A::colgroup, A::html, A::td, A::th)) return false;
  if (ea == A::template_) {
    handle_template_end();
    return false;
  }
  return using_rules(IM::InTable, tok);
}

// ---------------------------------------------------------------------------
// in cell

void TreeBuilder::close_cell() {
  // Closes whichever of td and th is open, for tokens that end a cell without naming it. Callers
  // check the scope first, because the pop runs until it meets one of the two.
  generate_implied_end_tags_atom(0xFFFF);
  pop_until_any({A::td, A::th});
  clear_fmt_to_marker();
  mode = IM::InRow;
}

bool TreeBuilder::mode_in_cell(Tok& tok) {
  const std::uint16_t sa = start_atom(tok);
  const std::uint16_t ea = end_atom(tok);
  if (one_of(sa, A::caption, A::col, A::colgroup, A::tbody, A::td, A::tfoot, A::th, A::thead, A::tr)) {
    // In <td>a<td>b the second tag closes the first cell, and the row mode then opens the new one.
    // With no cell in scope the tag is dropped.
    if (!scope_walk(A::td, Scope::Table) && !scope_walk(A::th, Scope::Table)) return false;
    close_cell();
    return true;
  }
  if (ea == A::td || ea == A::th) {
    if (!scope_walk(ea, Scope::Table)) return false;
    generate_implied_end_tags_atom(0xFFFF);
    pop_until_atom(ea);
    clear_fmt_to_marker();
    mode = IM::InRow;
    return false;
  }
  if (one_of(ea, A::body, A::caption, A::col, A::colgroup, A::html)) return false;
  if (one_of(ea, A::table, A::tbody, A::tfoot, A::thead, A::tr)) {
    // The named element must be open, or the tag is ignored. Otherwise the end tag unwinds one
    // level a pass: </table> closes the cell here, then the row, then the section, and last the
    // table itself in the table mode.
    if (!scope_walk(ea, Scope::Table)) return false;
    close_cell();
    return true;
  }
  return body(tok);
}

// ---------------------------------------------------------------------------
// in select

bool TreeBuilder::mode_in_select(Tok& tok) {
  if (const auto* c = chr(tok)) {
    if (c->c == 0) return false;
    reconstruct_fmt();
    insert_char(c->c);
    return false;
  }
  if (auto* cm = std::get_if<Tok::Comment>(&tok.v)) {
    insert_comment(cm->text);
    return false;
  }
  if (is_doctype(tok)) return false;
  if (is_eof(tok)) return body(tok);
  if (auto* st = start_tag(tok)) {
    switch (atom_of(*st)) {
      case A::html: return using_rules(IM::InBody, tok);
      case A::option:
        // An open option is closed implicitly, so options become siblings and do not nest.
        if (current_is(A::option)) pop();
        reconstruct_fmt();
        insert_for(*st);
        return false;
      case A::optgroup:
      case A::hr:
        // The option goes first because it may sit inside the optgroup; in the reverse order the
        // optgroup would not be current and would stay open. An hr thus lands beside the group,
        // and is popped below since it has no children.
        if (current_is(A::option)) pop();
        if (current_is(A::optgroup)) pop();
        reconstruct_fmt();
        insert_for(*st);
        if (st->atom == A::hr) pop();
        return false;
      case A::select:
        // A second select start tag acts as an end tag. It closes the open select and is used up,
        // so no new select opens.
        if (scope_walk(A::select, Scope::Default)) {
          pop_until_atom(A::select);
          reset_mode();
        }
        return false;
      case A::input:
      case A::textarea:
        // These controls cannot stay in a select. It is closed and the tag is repeated, so the
        // control is inserted after it.
        if (!scope_walk(A::select, Scope::Default)) return false;
        pop_until_atom(A::select);
        reset_mode();
        return true;
      case A::script:
      case A::template_: return using_rules(IM::InHead, tok);
      default: return body(tok);
    }
  }
  // Characters, comments, doctypes, end of file and start tags have all returned above, so the
  // token is an end tag here and the pointer can be used unchecked. A new token kind would have to
  // be handled before this line.
  auto* et = end_tag(tok);
  switch (atom_of(*et)) {
    case A::optgroup:
      // </optgroup> may also close one open option, but only when the optgroup lies directly below
      // it. With html, select, optgroup and option open, index 4 - 2 = 2 is the optgroup; the
      // option is popped here and the optgroup by the next test. The size check keeps the index
      // from wrapping.
      if (current_is(A::option) && open.size() >= 2) {
        const OpenMeta& below = open_meta_[open.size() - 2];
        if (below.ns != NOT_ELEMENT && below.atom == A::optgroup) pop();
      }
      if (current_is(A::optgroup)) pop();
      return false;
    case A::option:
      if (current_is(A::option)) pop();
      return false;
    case A::select:
      if (in_select_scope()) {
        pop_until_atom(A::select);
        reset_mode();
      }
      return false;
    case A::template_: handle_template_end(); return false;
    default: return body(tok);
  }
}

bool TreeBuilder::mode_in_select_in_table(Tok& tok) {
  const std::uint16_t sa = start_atom(tok);
  const std::uint16_t ea = end_atom(tok);
  auto table_name = [](std::uint16_t a) {
    return one_of(a, A::caption, A::table, A::tbody, A::tfoot, A::thead, A::tr, A::td, A::th);
  };
  // A table start tag closes the select and is repeated in the mode that fits the table around it.
  if (table_name(sa)) {
    pop_until_atom(A::select);
    reset_mode();
    return true;
  }
  if (table_name(ea)) {
    // Checked before anything is popped, so an end tag for a table part that is not open leaves
    // the select untouched.
    if (!scope_walk(ea, Scope::Table)) return false;
    pop_until_atom(A::select);
    reset_mode();
    return true;
  }
  return using_rules(IM::InSelect, tok);
}

// ---------------------------------------------------------------------------
// in template

void TreeBuilder::replace_template_mode(InsertionMode m) {
  // Swaps the top entry for m and sets the live mode to match. The list keeps one entry per open
  // template, which is what the single pop on closing relies on.
  if (!template_modes.empty()) template_modes.pop_back();
  template_modes.push_back(m);
  mode = m;
}

bool TreeBuilder::mode_in_template(Tok& tok) {
  if (chr(tok) || is_comment(tok) || is_doctype(tok)) return body(tok);
  if (auto* st = start_tag(tok)) {
    const std::uint16_t a = atom_of(*st);
    // Head content such as a nested template goes through the head rules without fixing a mode, so
    // a later tag can still decide it.
    if (has(a, F_HEAD_CONTENT)) return using_rules(IM::InHead, tok);
    switch (a) {
      case A::caption:
      case A::colgroup:
      case A::tbody:
      case A::tfoot:
      // The first deciding start tag selects the mode that accepts it directly, and is then
      // repeated there. A tr selects the table body mode and a td the row mode, so neither gets an
      // invented parent inside the template.
      case A::thead: replace_template_mode(IM::InTable); return true;
      case A::col: replace_template_mode(IM::InColumnGroup); return true;
      case A::tr: replace_template_mode(IM::InTableBody); return true;
      case A::td:
      case A::th: replace_template_mode(IM::InRow); return true;
      default: replace_template_mode(IM::InBody); return true;
    }
  }
  if (auto* et = end_tag(tok)) {
    if (atom_of(*et) == A::template_) handle_template_end();
    return false;
  }
  // End of file.
  if (html_count_[A::template_] == 0) {
    // With no template left on the stack, end of file ends parsing.
    stopped = true;
    return false;
  }
  // Closes one template and repeats end of file. Each pass removes a template, so two nested ones
  // take two passes before the outer mode sees the end.
  pop_until_atom(A::template_);
  clear_fmt_to_marker();
  if (!template_modes.empty()) template_modes.pop_back();
  reset_mode();
  return true;
}

}  // namespace core_html::tree
