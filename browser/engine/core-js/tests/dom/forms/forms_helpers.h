#pragma once
// The script helpers of the form tests.
#include "../core/dom_test_util.h"

// `$` finds an element by id, `at` reads an attribute (null when absent) and
// `has` tests one, all through the node members alone.
#define PRE                                                                                                  \
  "function $(id) { var st = [document]; while (st.length) { var n = st.pop();"                              \
  " if (n.nodeType === 1 && n.id === id) return n; var c = n.childNodes;"                                   \
  " for (var j = c.length - 1; j >= 0; j--) st.push(c[j]); } return null; }"                               \
  "function at(n, name) { var a = n.attributes; for (var i = 0; i < a.length; i++)"                         \
  " if (a[i].name === name) return a[i].value; return null; }"                                              \
  "function has(n, name) { return at(n, name) !== null; }"                                                  \
  "var body = document.lastChild.lastChild;"
