#pragma once
// Element-hiding ("##") and element-hiding exception ("#@#") rules of filter
// lists, and the choice of the selectors that may concern one document, given
// its host and the class names, ids and tag names it contains.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace core_adblock::cosmetic {

// Selector texts in the order chosen.
struct CosmeticSet {
  std::vector<std::string> selectors;

  // One rule per selector, one per line: "sel{display:none!important}". A
  // selector the style engine rejects then drops only its own rule. The empty
  // set gives the empty text.
  std::string to_css() const;
};

// A generic rule whose selector begins with an attribute test on class or id.
struct AttrRule {
  std::string value;     // the attribute-value fragment, letter case kept
  std::string selector;  // the whole selector
  bool on_class = false; // class attribute (true) or id attribute (false)
  bool prefix = false;   // "^=" (true) or "*=" (false)
};

// How a generic hiding selector is reached from a document.
struct Key {
  struct Name {  // a class or id name
    std::string name;
  };
  struct Tag {  // a lower-cased tag name
    std::string tag;
  };
  struct Attr {
    std::string value;
    bool on_class = false;
    bool prefix = false;
  };
  struct Unkeyed {};
  std::variant<Name, Tag, Attr, Unkeyed> value;
};

// The key of a selector text.
Key key_of(std::string_view selector);

struct CosmeticRules {
  using SelectorMap = std::unordered_map<std::string, std::vector<std::string>>;
  SelectorMap by_name;              // class or id name (case kept) -> selectors
  SelectorMap by_tag;               // lower-cased tag -> selectors
  std::vector<AttrRule> attr_rules;
  CosmeticSet generic;              // unkeyed generic selectors, every document
  SelectorMap by_domain;            // domain -> selectors hidden there and below
  SelectorMap exceptions;           // domain -> selectors never applied there and below
  std::size_t rule_count = 0;       // element-hiding lines accepted

  static CosmeticRules from_lists(std::span<const std::string> lists);
  static CosmeticRules from_lists(std::span<const std::string_view> lists);

  // Selector texts excepted for a host and its parents.
  std::unordered_set<std::string> excepted_for(std::string_view host) const;

  CosmeticSet for_document(std::string_view host, std::span<const std::string> classes,
                           std::span<const std::string> ids, std::span<const std::string> tags) const;
};

}  // namespace core_adblock::cosmetic
