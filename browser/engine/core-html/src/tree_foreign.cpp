// Creating SVG and MathML elements: tag and attribute case fixes, and the
// rewrite of namespaced attributes into plain "prefix local" names.
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "core_html/tree.h"
#include "tree_internal.h"

namespace core_html::tree {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Lower-case SVG tag names and their stored mixed-case form (sorted by key).
constexpr std::array<Pair, 37> SVG_TAGS = {{
    {"altglyph", "altGlyph"},
    {"altglyphdef", "altGlyphDef"},
    {"altglyphitem", "altGlyphItem"},
    {"animatecolor", "animateColor"},
    {"animatemotion", "animateMotion"},
    {"animatetransform", "animateTransform"},
    {"clippath", "clipPath"},
    {"feblend", "feBlend"},
    {"fecolormatrix", "feColorMatrix"},
    {"fecomponenttransfer", "feComponentTransfer"},
    {"fecomposite", "feComposite"},
    {"feconvolvematrix", "feConvolveMatrix"},
    {"fediffuselighting", "feDiffuseLighting"},
    {"fedisplacementmap", "feDisplacementMap"},
    {"fedistantlight", "feDistantLight"},
    {"fedropshadow", "feDropShadow"},
    {"feflood", "feFlood"},
    {"fefunca", "feFuncA"},
    {"fefuncb", "feFuncB"},
    {"fefuncg", "feFuncG"},
    {"fefuncr", "feFuncR"},
    {"fegaussianblur", "feGaussianBlur"},
    {"feimage", "feImage"},
    {"femerge", "feMerge"},
    {"femergenode", "feMergeNode"},
    {"femorphology", "feMorphology"},
    {"feoffset", "feOffset"},
    {"fepointlight", "fePointLight"},
    {"fespecularlighting", "feSpecularLighting"},
    {"fespotlight", "feSpotLight"},
    {"fetile", "feTile"},
    {"feturbulence", "feTurbulence"},
    {"foreignobject", "foreignObject"},
    {"glyphref", "glyphRef"},
    {"lineargradient", "linearGradient"},
    {"radialgradient", "radialGradient"},
    {"textpath", "textPath"},
}};

// Lower-case SVG attribute names and their stored mixed-case form (sorted by key).
constexpr std::array<Pair, 58> SVG_ATTRS = {{
    {"attributename", "attributeName"},
    {"attributetype", "attributeType"},
    {"basefrequency", "baseFrequency"},
    {"baseprofile", "baseProfile"},
    {"calcmode", "calcMode"},
    {"clippathunits", "clipPathUnits"},
    {"diffuseconstant", "diffuseConstant"},
    {"edgemode", "edgeMode"},
    {"filterunits", "filterUnits"},
    {"glyphref", "glyphRef"},
    {"gradienttransform", "gradientTransform"},
    {"gradientunits", "gradientUnits"},
    {"kernelmatrix", "kernelMatrix"},
    {"kernelunitlength", "kernelUnitLength"},
    {"keypoints", "keyPoints"},
    {"keysplines", "keySplines"},
    {"keytimes", "keyTimes"},
    {"lengthadjust", "lengthAdjust"},
    {"limitingconeangle", "limitingConeAngle"},
    {"markerheight", "markerHeight"},
    {"markerunits", "markerUnits"},
    {"markerwidth", "markerWidth"},
    {"maskcontentunits", "maskContentUnits"},
    {"maskunits", "maskUnits"},
    {"numoctaves", "numOctaves"},
    {"pathlength", "pathLength"},
    {"patterncontentunits", "patternContentUnits"},
    {"patterntransform", "patternTransform"},
    {"patternunits", "patternUnits"},
    {"pointsatx", "pointsAtX"},
    {"pointsaty", "pointsAtY"},
    {"pointsatz", "pointsAtZ"},
    {"preservealpha", "preserveAlpha"},
    {"preserveaspectratio", "preserveAspectRatio"},
    {"primitiveunits", "primitiveUnits"},
    {"refx", "refX"},
    {"refy", "refY"},
    {"repeatcount", "repeatCount"},
    {"repeatdur", "repeatDur"},
    {"requiredextensions", "requiredExtensions"},
    {"requiredfeatures", "requiredFeatures"},
    {"specularconstant", "specularConstant"},
    {"specularexponent", "specularExponent"},
    {"spreadmethod", "spreadMethod"},
    {"startoffset", "startOffset"},
    {"stddeviation", "stdDeviation"},
    {"stitchtiles", "stitchTiles"},
    {"surfacescale", "surfaceScale"},
    {"systemlanguage", "systemLanguage"},
    {"tablevalues", "tableValues"},
    {"targetx", "targetX"},
    {"targety", "targetY"},
    {"textlength", "textLength"},
    {"viewbox", "viewBox"},
    {"viewtarget", "viewTarget"},
    {"xchannelselector", "xChannelSelector"},
    {"ychannelselector", "yChannelSelector"},
    {"zoomandpan", "zoomAndPan"},
}};

// Binary search, so the table must stay sorted by its first member in plain byte order; an entry
// added out of place can make itself or its neighbours unfindable. The match is case-sensitive and
// the keys are lower-case, so a name that still holds capitals is not found. The returned view
// points at a string literal and stays valid for the whole run.
template <std::size_t N>
std::string_view find_pair(const std::array<Pair, N>& table, std::string_view key) {
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const Pair& p, std::string_view k) { return p.first < k; });
  // The search yields the first key not less than the one asked for, which may be a different
  // name: "circle" lands on "clippath" in the tag table. A key beyond the last entry yields end(),
  // so that test has to come before the dereference.
  if (it != table.end() && it->first == key) return it->second;
  // An empty view means no entry. No table row has an empty second member, so callers can test the
  // result with empty().
  return {};
}

}  // namespace

// Matches whole names against a fixed list instead of splitting at any colon, so an unlisted name
// such as "xlink:foo" or "xmlns:foo" comes back unchanged, colon included.
std::string foreign_adjust_attr(std::string_view name) {
  static constexpr std::array<std::string_view, 7> XLINK = {"xlink:actuate", "xlink:arcrole", "xlink:href",
                                                            "xlink:role",    "xlink:show",    "xlink:title",
                                                            "xlink:type"};
  // "xlink:" is six characters, so "xlink:href" leaves "href" and becomes "xlink href".
  for (auto x : XLINK)
    if (name == x) return "xlink " + std::string(name.substr(6));
  if (name == "xml:lang" || name == "xml:space") return "xml " + std::string(name.substr(4));
  if (name == "xmlns") return "xmlns";
  if (name == "xmlns:xlink") return "xmlns xlink";
  return std::string(name);
}

// Puts the new element on the open stack in every case. No self-closing flag is passed in, so a
// caller handling such a tag has to take the element off again.
void TreeBuilder::insert_foreign_element(std::string_view tag, const std::vector<Attribute>& attrs,
                                         std::uint8_t ns) {
  // Only a view, of either the caller's tag or a table literal, so the caller's text must outlive
  // the create call below.
  std::string_view stored = tag;
  if (ns == core_dom::NS_SVG) {
    // Most SVG tags, such as "path", need no case fix and keep the name they came with.
    if (auto fixed = find_pair(SVG_TAGS, tag); !fixed.empty()) stored = fixed;
  }
  NodeId id = doc.create_element_ns(stored, ns);
  for (const auto& a : attrs) {
    std::string name;
    if (ns == core_dom::NS_SVG) {
      auto fixed = find_pair(SVG_ATTRS, a.name);
      // The case fix runs first and its result goes through the prefix rewrite. No key in the
      // attribute table contains a colon, so at most one of the two steps changes a name:
      // "viewbox" becomes "viewBox", "xlink:href" becomes "xlink href".
      name = foreign_adjust_attr(fixed.empty() ? std::string_view(a.name) : fixed);
    } else if (ns == core_dom::NS_MATHML && a.name == "definitionurl") {
      name = "definitionURL";
    } else {
      // SVG case fixes are not applied here, so "viewbox" on a MathML element stays lower-case.
      name = foreign_adjust_attr(a.name);
    }
    doc.set_attribute_exact(id, name, a.value);
  }
  // The insertion place is worked out before the push, while the stack still ends at the element
  // that was current when the tag arrived.
  insert_node_at(insertion_place(), id);
  push_open(id);
}

}  // namespace core_html::tree
