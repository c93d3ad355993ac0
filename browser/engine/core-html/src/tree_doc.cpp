// The insertion modes that shape the document around the body (initial, before
// html, before head, in head, after head, text, after body, the frameset modes)
// and the doctype test that decides quirks mode.
#include <array>
#include <string_view>

#include "core_base/text.h"
#include "core_html/tree.h"
#include "tree_internal.h"

namespace core_html::tree {

using namespace detail;
using IM = InsertionMode;

// ---------------------------------------------------------------------------
// Quirks mode

namespace {

// Public identifier prefixes (lower case) that put a document in quirks mode.
constexpr std::array<std::string_view, 55> QUIRKS_PUBLIC_PREFIXES = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};

// Kept in lower case because it is compared with a lowered system identifier.
constexpr std::string_view QUIRKS_SYSTEM_ID = "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd";

}  // namespace

// Decides quirks mode from the doctype's parts, with the tests that settle the matter outright
// first. The result ends up in the builder's quirks flag, which for example lets a table start tag
// leave an open p element open.
bool determine_quirks(const std::optional<std::string>& name, const std::optional<std::string>& public_id,
                      const std::optional<std::string>& system_id, bool force_quirks) {
  if (force_quirks) return true;
  // This comparison is case-sensitive, unlike the identifier tests below, so it relies on the name
  // arriving in lower case.
  if (!name || *name != "html") return true;
  // A missing public identifier becomes an empty string, which matches none of the texts or
  // prefixes below.
  const std::string pub = public_id ? core_base::to_ascii_lower(*public_id) : std::string();
  if (pub == "-//w3o//dtd w3 html strict 3.0//en//" || pub == "-/w3c/dtd html 4.0 transitional/en" ||
      pub == "html")
    return true;
  if (system_id && core_base::to_ascii_lower(*system_id) == QUIRKS_SYSTEM_ID) return true;
  // Prefixes leave the language part open: "-//W3C//DTD HTML 3.2 Final//EN" is lowered and then
  // matches "-//w3c//dtd html 3.2 final//".
  for (std::string_view prefix : QUIRKS_PUBLIC_PREFIXES)
    if (pub.starts_with(prefix)) return true;
  // These two count only when the system identifier is absent. The same public identifier with an
  // ordinary system identifier falls through to false.
  if (!system_id && (pub.starts_with("-//w3c//dtd html 4.01 frameset//") ||
                     pub.starts_with("-//w3c//dtd html 4.01 transitional//")))
    return true;
  return false;
}

// ---------------------------------------------------------------------------
// Helpers

namespace {

// True for end tags that the modes before the head drop. The four exceptions go on to create the
// missing element, and tokens that are not end tags give false.
bool is_end_other_than_head_body_html_br(Tok& tok) {
  auto* et = end_tag(tok);
  return et && !one_of(atom_of(*et), A::head, A::body, A::html, A::br);
}

}  // namespace

// ---------------------------------------------------------------------------
// initial, before html, before head

bool TreeBuilder::mode_initial(Tok& tok) {
  // In the mode functions, false means the token is finished with and true means it must be run
  // again under the mode now set.
  if (is_ws_char(tok)) return false;
  if (auto* cm = std::get_if<Tok::Comment>(&tok.v)) {
    // No element is open yet, so the comment is attached straight to the document.
    NodeId c = doc.create_comment(cm->text);
    (void)doc.append_child(doc.root(), c);
    return false;
  }
  if (auto* d = std::get_if<Tok::Doctype>(&tok.v)) {
    // These views point into the token's own strings. They stay unset for a missing identifier, so
    // create_doctype_full can tell missing from empty.
    std::optional<std::string_view> pub, sys;
    if (d->public_id) pub = *d->public_id;
    if (d->system_id) sys = *d->system_id;
    NodeId n = doc.create_doctype_full(d->name ? std::string_view(*d->name) : std::string_view(), pub, sys);
    (void)doc.append_child(doc.root(), n);
    quirks = determine_quirks(d->name, d->public_id, d->system_id, d->force_quirks);
    mode = IM::BeforeHtml;
    return false;
  }
  // Anything else means there was no doctype: the document is in quirks mode and the same token is
  // tried again before html.
  quirks = true;
  mode = IM::BeforeHtml;
  return true;
}

bool TreeBuilder::mode_before_html(Tok& tok) {
  if (is_doctype(tok) || is_ws_char(tok)) return false;
  if (auto* cm = std::get_if<Tok::Comment>(&tok.v)) {
    NodeId c = doc.create_comment(cm->text);
    (void)doc.append_child(doc.root(), c);
    return false;
  }
  if (is_end_other_than_head_body_html_br(tok)) return false;
  NodeId html = doc.create_element("html");
  // Only an html start tag is used up here. A p start tag, for instance, creates a bare html
  // element and is then run again in the next mode.
  bool reprocess = true;
  if (auto* st = start_tag(tok); st && atom_of(*st) == A::html) {
    for (const auto& a : st->attrs) doc.set_attribute(html, a.name, a.value);
    reprocess = false;
  }
  (void)doc.append_child(doc.root(), html);
  // This puts html at the bottom of the stack, where later rules find it as open.front().
  push_open(html);
  mode = IM::BeforeHead;
  return reprocess;
}

bool TreeBuilder::mode_before_head(Tok& tok) {
  if (is_ws_char(tok) || is_doctype(tok)) return false;
  if (auto* cm = std::get_if<Tok::Comment>(&tok.v)) {
    insert_comment(cm->text);
    return false;
  }
  const std::uint16_t sa = start_atom(tok);
  if (sa == A::html) return using_rules(IM::InBody, tok);
  if (sa == A::head) {
    // The element is remembered in head because mode_after_head has to put it back on the stack
    // for late head content.
    head = insert_for(*start_tag(tok));
    mode = IM::InHead;
    return false;
  }
  if (is_end_other_than_head_body_html_br(tok)) return false;
  // Any other token, end of input included, implies a head element and is then run again inside
  // it.
  head = insert_html_element("head", {});
  mode = IM::InHead;
  return true;
}

// ---------------------------------------------------------------------------
// in head, in head noscript, after head

bool TreeBuilder::mode_in_head(Tok& tok) {
  if (insert_ws_or_comment(tok)) return false;
  if (is_doctype(tok)) return false;
  if (auto* st = start_tag(tok)) {
    switch (atom_of(*st)) {
      case A::html: return using_rules(IM::InBody, tok);
      case A::base:
      case A::basefont:
      case A::bgsound:
      case A::link:
      case A::meta:
        // These elements have no content, so they leave the stack at once and head is the current
        // node again.
        insert_for(*st);
        pop();
        return false;
      case A::title:
      case A::style:
      case A::noframes:
      // raw_text saves the current mode in original_mode and switches to Text. For a title in the
      // head, mode_text pops the title at its end tag and returns to InHead.
      case A::script: raw_text(*st); return false;
      case A::noscript:
        // With scripting on, the content is kept as plain text; with it off, the content is parsed
        // as elements under its own mode.
        if (scripting) {
          raw_text(*st);
        } else {
          insert_for(*st);
          mode = IM::InHeadNoscript;
        }
        return false;
      case A::template_: {
        NodeId t = insert_for(*st);
        template_content(t);
        // The marker bounds searches of the active formatting list, so an "a" start tag inside the
        // template does not find an "a" opened outside it.
        push_fmt_marker();
        frameset_ok = false;
        mode = IM::InTemplate;
        // One entry is pushed per open template. While the list is not empty, body() hands the end
        // of input to the in-template rules instead of stopping.
        template_modes.push_back(IM::InTemplate);
        return false;
      }
      case A::head: return false;
      default: break;
    }
  } else if (auto* et = end_tag(tok)) {
    switch (atom_of(*et)) {
      case A::head:
        pop();
        mode = IM::AfterHead;
        return false;
      // These three leave the switch and close the head below, while unknown end tags are dropped.
      case A::body:
      case A::html:
      case A::br: break;
      case A::template_: handle_template_end(); return false;
      default: return false;
    }
  }
  // The head ends implicitly here. The pop expects head to be the current node, and the token is
  // run again after head.
  pop();
  mode = IM::AfterHead;
  return true;
}

// Lets a few kinds of head content through to the in-head rules. Whatever does not belong here
// closes the noscript element and is run again.
bool TreeBuilder::mode_in_head_noscript(Tok& tok) {
  // Only reachable with the scripting flag off, which no entry point sets.
  if (is_doctype(tok)) return false;
  const std::uint16_t sa = start_atom(tok);
  const std::uint16_t ea = end_atom(tok);
  if (sa == A::html) return using_rules(IM::InBody, tok);
  if (ea == A::noscript) {
    pop();
    mode = IM::InHead;
    return false;
  }
  if (is_ws_char(tok) || is_comment(tok) ||
      one_of(sa, A::basefont, A::bgsound, A::link, A::meta, A::noframes, A::style))
    return using_rules(IM::InHead, tok);
  if (sa == A::head || sa == A::noscript) return false;
  if (end_tag(tok) && ea != A::br) return false;
  // Closing can cascade: a p start tag pops noscript here, pops head in mode_in_head, gets an
  // implied body in mode_after_head and is finally inserted by the in-body rules.
  pop();
  mode = IM::InHead;
  return true;
}

bool TreeBuilder::mode_after_head(Tok& tok) {
  if (insert_ws_or_comment(tok)) return false;
  if (is_doctype(tok)) return false;
  if (auto* st = start_tag(tok)) {
    const std::uint16_t a = atom_of(*st);
    if (a == A::html) return using_rules(IM::InBody, tok);
    if (a == A::body) {
      insert_for(*st);
      // An explicit body rules out a later frameset. The implied body at the end of this function
      // leaves the flag alone, so a frameset can still replace that one.
      frameset_ok = false;
      mode = IM::InBody;
      return false;
    }
    if (a == A::frameset) {
      insert_for(*st);
      mode = IM::InFrameset;
      return false;
    }
    if (has(a, F_HEAD_CONTENT)) {
      if (!head) return false;
      NodeId h = *head;
      // Late head content, such as a title after the head's end tag, still belongs in the head, so
      // the head goes back on the stack while the in-head rules run.
      push_open(h);
      using_rules(IM::InHead, tok);
      // Removed by position rather than popped, because the rules may have left a new element,
      // such as an open title, above the head.
      if (auto i = open_index_of(h)) remove_open_at(*i);
      // If raw_text ran, it saved whichever mode was current during the borrowed rules. Setting
      // AfterHead here makes the text element return to the right place.
      if (mode == IM::Text) original_mode = IM::AfterHead;
      return false;
    }
    if (a == A::head) return false;
  } else if (auto* et = end_tag(tok)) {
    switch (atom_of(*et)) {
      case A::template_: handle_template_end(); return false;
      case A::body:
      case A::html:
      case A::br: break;
      default: return false;
    }
  }
  // Other tokens, end of input included, imply a body without attributes and are run again inside
  // it.
  insert_html_element("body", {});
  mode = IM::InBody;
  return true;
}

// ---------------------------------------------------------------------------
// text

bool TreeBuilder::mode_text(Tok& tok) {
  // Characters go in as they are, without the formatting reconstruction that body() performs.
  if (const auto* c = chr(tok)) {
    insert_char(c->c);
    return false;
  }
  // Input ended inside the text element. It is closed, and the saved mode gets the end of input so
  // that it can finish the document.
  if (is_eof(tok)) {
    pop();
    mode = original_mode;
    return true;
  }
  // The tag's name is not checked: an end tag here closes the current node, which is taken to be
  // the text element.
  if (end_tag(tok)) {
    pop();
    mode = original_mode;
  }
  return false;
}

// ---------------------------------------------------------------------------
// after body, frameset modes, after after modes

namespace {

// Whitespace in the after-body modes runs the in-body character rules with the
// mode set to in body, and the outer mode comes back unconditionally.
template <typename Body>
void ws_as_in_body(InsertionMode& mode, Body&& body) {
  // The callback's result is not needed, since body() returns false for character tokens.
  InsertionMode outer = mode;
  mode = InsertionMode::InBody;
  body();
  mode = outer;
}

}  // namespace

bool TreeBuilder::mode_after_body(Tok& tok) {
  if (is_ws_char(tok)) {
    // The body's end tag changes only the mode and pops nothing, so this whitespace still lands in
    // the open elements.
    ws_as_in_body(mode, [&] { body(tok); });
    return false;
  }
  if (auto* cm = std::get_if<Tok::Comment>(&tok.v)) {
    // The comment becomes a child of html, after body, rather than going into the element that is
    // still open.
    NodeId c = doc.create_comment(cm->text);
    (void)doc.append_child(open.empty() ? doc.root() : open.front(), c);
    return false;
  }
  if (is_doctype(tok)) return false;
  if (start_atom(tok) == A::html) return using_rules(IM::InBody, tok);
  // An html end tag met in the body gets here in two steps: body_end_tag sets AfterBody and asks
  // for another run, and this branch then moves on to AfterAfterBody.
  if (end_atom(tok) == A::html) {
    mode = IM::AfterAfterBody;
    return false;
  }
  if (is_eof(tok)) {
    stopped = true;
    return false;
  }
  // Other content resumes the body. In a document with a p after the body's end tag, the p goes
  // into the body that is still on the stack.
  mode = IM::InBody;
  return true;
}

bool TreeBuilder::mode_in_frameset(Tok& tok) {
  if (insert_ws_or_comment(tok)) return false;
  if (chr(tok) || is_doctype(tok)) return false;  // other characters are ignored
  if (auto* st = start_tag(tok)) {
    switch (atom_of(*st)) {
      case A::html: return using_rules(IM::InBody, tok);
      case A::frameset: insert_for(*st); return false;
      case A::frame:
        insert_for(*st);
        pop();
        return false;
      case A::noframes: raw_text(*st); return false;
      default: return false;
    }
  }
  if (auto* et = end_tag(tok)) {
    if (atom_of(*et) == A::frameset) {
      // With only the root left there is no frameset to close, and popping would remove html
      // itself.
      if (open.empty() || current_is(A::html)) return false;
      pop();
      // Framesets nest. With html, frameset, frameset open, the first end tag leaves a frameset
      // current and the mode stays; the second leaves html and the mode moves on.
      if (!current_is(A::frameset)) mode = IM::AfterFrameset;
    }
    return false;
  }
  // Characters, comments, doctypes and tags have all returned by now.
  stopped = true;  // end of file
  return false;
}

bool TreeBuilder::mode_after_frameset(Tok& tok) {
  if (insert_ws_or_comment(tok)) return false;
  if (chr(tok) || is_doctype(tok)) return false;  // other characters are ignored
  const std::uint16_t sa = start_atom(tok);
  if (sa == A::html) return using_rules(IM::InBody, tok);
  if (sa == A::noframes) {
    // raw_text saves AfterFrameset as the mode to return to once the noframes text ends.
    raw_text(*start_tag(tok));
    return false;
  }
  if (end_atom(tok) == A::html) {
    mode = IM::AfterAfterFrameset;
    return false;
  }
  // Leftover tokens are dropped. Unlike mode_after_body, this mode has no way back to body
  // content.
  if (is_eof(tok)) stopped = true;
  return false;
}

bool TreeBuilder::mode_after_after_body(Tok& tok) {
  if (auto* cm = std::get_if<Tok::Comment>(&tok.v)) {
    // Once html has ended, comments become children of the document instead of the html element.
    NodeId c = doc.create_comment(cm->text);
    (void)doc.append_child(doc.root(), c);
    return false;
  }
  if (is_doctype(tok)) return false;
  if (is_ws_char(tok)) {
    ws_as_in_body(mode, [&] { body(tok); });
    return false;
  }
  if (start_atom(tok) == A::html) return using_rules(IM::InBody, tok);
  if (is_eof(tok)) {
    stopped = true;
    return false;
  }
  // Stray content after the html end tag is still treated as body content and run again there.
  mode = IM::InBody;
  return true;
}

bool TreeBuilder::mode_after_after_frameset(Tok& tok) {
  if (auto* cm = std::get_if<Tok::Comment>(&tok.v)) {
    NodeId c = doc.create_comment(cm->text);
    (void)doc.append_child(doc.root(), c);
    return false;
  }
  // Whitespace is the only character data kept here; other characters reach the final return and
  // are dropped.
  if (is_ws_char(tok)) {
    ws_as_in_body(mode, [&] { body(tok); });
    return false;
  }
  const std::uint16_t sa = start_atom(tok);
  if (sa == A::html) return using_rules(IM::InBody, tok);
  if (sa == A::noframes) {
    // These are the same steps as raw_text, with the mode to return to named outright.
    insert_for(*start_tag(tok));
    original_mode = IM::AfterAfterFrameset;
    mode = IM::Text;
    return false;
  }
  if (is_eof(tok)) stopped = true;
  return false;
}

}  // namespace core_html::tree
