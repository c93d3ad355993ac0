#pragma once
// Whether a document has any element of a few kinds, answered from the set of
// its tag names. The load steps walk the whole tree for elements of one or two
// kinds (scripts, style sheet links, images, frames, media, canvases, a base
// URL); a page of a million elements and none of those kinds was walked a
// dozen times for nothing.
#include <initializer_list>
#include <string_view>

#include "core_dom/lib.h"

namespace engine_shot {

// False only when no element of the document's arena (attached or not) has
// one of `tags` as its name, compared ASCII case-insensitively. The names are
// gathered in one pass over the arena and kept for the document's identity and
// generation, so a changed document is looked at again.
bool document_may_have_tag(const core_dom::Document& doc, std::initializer_list<std::string_view> tags);

}  // namespace engine_shot
