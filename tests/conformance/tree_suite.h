#pragma once
// Runs html5lib tree-construction tests against the HTML parser.
#include "html5lib_tree_format.h"
#include "suite.h"

namespace conformance {

CaseResult run_tree_test(const TreeTest& test);

}  // namespace conformance
