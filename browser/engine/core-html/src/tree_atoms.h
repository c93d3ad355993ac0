/*
 * Holds one master list of tag names that is expanded wherever a table over them is needed. Here
 * it becomes the enum of atoms, and in tree_atoms.cpp it becomes the array of texts, so both
 * follow the same order and an atom is also the index of its text. lookup goes from text to atom
 * through a hash table built from that array, and name_of goes back by indexing it. Callers run
 * lookup once per name and then compare or switch on the number.
 */
#pragma once
// Interned tag names for the tree builder: every name that a tree construction
// rule tests gets a small number, so the rules compare integers. Names that no
// rule tests intern as OTHER.
#include <cstdint>
#include <string_view>

namespace core_html::tree::atom {

// The id must be a valid C++ identifier, which is why annotation_xml and template_ differ from
// their texts. A text must be 1 to 15 bytes long, because lookup rejects other lengths before
// hashing; "selectedcontent" is exactly 15. Matching is exact, so "foreignObject" keeps its
// capital letter.
#define CORE_HTML_TREE_ATOMS(X)                                                      \
  X(a, "a") X(address, "address") X(annotation_xml, "annotation-xml")               \
  X(applet, "applet") X(area, "area") X(article, "article") X(aside, "aside")       \
  X(b, "b") X(base, "base") X(basefont, "basefont") X(bgsound, "bgsound")           \
  X(big, "big") X(blockquote, "blockquote") X(body, "body") X(br, "br")             \
  X(button, "button") X(caption, "caption") X(center, "center") X(code, "code")     \
  X(col, "col") X(colgroup, "colgroup") X(dd, "dd") X(desc, "desc")                 \
  X(details, "details") X(dialog, "dialog") X(dir, "dir") X(div, "div")             \
  X(dl, "dl") X(dt, "dt") X(em, "em") X(embed, "embed") X(fieldset, "fieldset")     \
  X(figcaption, "figcaption") X(figure, "figure") X(font, "font")                   \
  X(footer, "footer") X(foreignObject, "foreignObject") X(form, "form")             \
  X(frame, "frame") X(frameset, "frameset") X(h1, "h1") X(h2, "h2") X(h3, "h3")     \
  X(h4, "h4") X(h5, "h5") X(h6, "h6") X(head, "head") X(header, "header")           \
  X(hgroup, "hgroup") X(hr, "hr") X(html, "html") X(i, "i") X(iframe, "iframe")     \
  X(image, "image") X(img, "img") X(input, "input") X(keygen, "keygen")             \
  X(li, "li") X(link, "link") X(listing, "listing") X(main, "main")                 \
  X(malignmark, "malignmark") X(marquee, "marquee") X(math, "math")                 \
  X(menu, "menu") X(meta, "meta") X(mglyph, "mglyph") X(mi, "mi") X(mn, "mn")       \
  X(mo, "mo") X(ms, "ms") X(mtext, "mtext") X(nav, "nav") X(nobr, "nobr")           \
  X(noembed, "noembed") X(noframes, "noframes") X(noscript, "noscript")             \
  X(object, "object") X(ol, "ol") X(optgroup, "optgroup") X(option, "option")       \
  X(p, "p") X(param, "param") X(plaintext, "plaintext") X(pre, "pre")               \
  X(rb, "rb") X(rp, "rp") X(rt, "rt") X(rtc, "rtc") X(ruby, "ruby") X(s, "s")       \
  X(script, "script") X(search, "search") X(section, "section")                     \
  X(select, "select") X(selectedcontent, "selectedcontent") X(small, "small")       \
  X(source, "source") X(span, "span") X(strike, "strike") X(strong, "strong")       \
  X(style, "style") X(sub, "sub") X(summary, "summary") X(sup, "sup")               \
  X(svg, "svg") X(table, "table") X(tbody, "tbody") X(td, "td")                     \
  X(template_, "template") X(textarea, "textarea") X(tfoot, "tfoot") X(th, "th")    \
  X(thead, "thead") X(title, "title") X(tr, "tr") X(track, "track") X(tt, "tt")     \
  X(u, "u") X(ul, "ul") X(var, "var") X(wbr, "wbr") X(xmp, "xmp")

// Unscoped, so atoms convert to integers without a cast and can serve as array indexes and case
// labels.
enum : std::uint16_t {
  OTHER = 0,
// Numbering follows the list from 1: a is 1, address is 2, annotation_xml is 3. COUNT ends up one
// past the last atom and sizes the name array.
#define CORE_HTML_TREE_ATOM_ENUM(id, text) id,
  CORE_HTML_TREE_ATOMS(CORE_HTML_TREE_ATOM_ENUM)
#undef CORE_HTML_TREE_ATOM_ENUM
  COUNT
};

// The atom of a tag name (exact, case-sensitive); OTHER for names no rule tests.
std::uint16_t lookup(std::string_view name);
// The text of an atom ("" for OTHER).
std::string_view name_of(std::uint16_t atom);

}  // namespace core_html::tree::atom
