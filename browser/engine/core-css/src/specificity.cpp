// Specificity from selector text alone. Words are cut at white space with no
// regard to brackets, each word is cut into tokens, and every token is weighed
// by its first character. Functional pseudo-classes count as one pseudo-class
// whatever their argument holds; a combinator written without white space
// stays inside its word.
#include "core_css/selectors.h"
#include "selectors_internal.h"

namespace core_css::cascade {

namespace {

void weigh_word(std::string_view word, Specificity& s) {
  if (word == ">" || word == "+" || word == "~") return;
  for (const std::string& tok : split_compound(word)) {
    switch (tok.front()) {
      case '#':
        ++s.a;
        break;
      case '.':
      case '[':
        ++s.b;
        break;
      case '*':
        break;
      case ':': {
        if (tok.size() > 1 && tok[1] == ':') {
          ++s.c;
          break;
        }
        const std::size_t name_at = tok.find_first_not_of(':');
        const std::string_view rest =
            name_at == std::string::npos ? std::string_view{} : std::string_view(tok).substr(name_at);
        if (rest == "after" || rest == "before" || rest == "first-line" || rest == "first-letter") {
          ++s.c;
        } else {
          ++s.b;
        }
        break;
      }
      default:
        ++s.c;
        break;
    }
  }
}

}  // namespace

Specificity specificity(std::string_view selector) {
  Specificity s;
  detail::for_each_ws_word(selector, [&](std::string_view word) {
    weigh_word(word, s);
    return false;
  });
  return s;
}

}  // namespace core_css::cascade
