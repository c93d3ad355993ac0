#pragma once
// Runs html5lib tokenizer tests against core_html's tokenizer.
#include <vector>

#include "html5lib_tokenizer_format.h"
#include "suite.h"

namespace conformance {

// One result per initial state of the test.
std::vector<CaseResult> run_tokenizer_test(const TokenizerTest& test);

}  // namespace conformance
