#include "tree_suite.h"

namespace conformance {

// The HTML parser is not wired in yet, so every case is reported as skipped
// (not as a failure). To wire it: link core_html's parser into the runner,
// parse test.data with core_html::parse, or with core_html::parse_fragment in
// the context parse_fragment_context(*test.fragment_context) gives, serialise
// the document in the "| " indented form of test.document, and compare. Tests
// marked Scripting::Off expect the scripting flag off, which the parser never
// uses: report those as skipped.
CaseResult run_tree_test(const TreeTest& test) {
  CaseResult r;
  // Tree tests have no description: the input (line breaks shown as \n) names
  // them, and the fragment context tells apart the same input parsed twice.
  for (char c : test.data) {
    if (c == '\n') {
      r.description += "\\n";
    } else {
      r.description += c;
    }
  }
  if (test.fragment_context) r.variant = "in " + *test.fragment_context;
  r.status = CaseResult::Status::Skipped;
  r.detail = "tree construction is not wired to the parser";
  return r;
}

}  // namespace conformance
