// The Request, Response and FormData constructors.
#include <gtest/gtest.h>

#include "core_js/values/value_access.h"
#include "core_js/host/page_state.h"
#include "net_test_util.h"

namespace {

using namespace net_test;

// Parses the body, runs the script as the page's one inline script and returns the console lines.
// Synchronous lines come first; promise callbacks add theirs once jobs run, at the latest in the
// pump, so expected lists put them last.
std::vector<std::string> page_lines(const std::string& body_html, const std::string& script) {
  // The document URL is set apart from the session, so it has to be in place before load_scripts
  // runs the page.
  vm::set_document_url("about:blank");
  std::vector<vm::PageScript> scripts{{std::nullopt, script}};
  vm::Session s = vm::Session::load_scripts(vm::DocHandle::make(core_html::parse("<body>" + body_html + "</body>")),
                                            std::move(scripts));
  s.pump();
  return console_texts();
}

TEST(Request, FieldsMethodCaseAndUnresolvedUrl) {
  EXPECT_EQ(page_lines("", "var r = new Request('rel/x', {method: 'patch', headers: {A: '1'}, body: 5});"
                           "console.log(Object.keys(r).join() + ' ' + r.url + ' ' + r.method + ' ' + r.headers.get('a') +"
                           "  ' ' + r.body + ' ' + r.credentials + ' ' + r.mode);"
                           "var d = new Request(); console.log(d.url + ' ' + d.method + ' ' + d.body + ' ' +"
                           "  [...d.headers.keys()].length);"
                           "console.log(new Request('u', {method: 'stra\\u00dfe'}).method);"),
            (std::vector<std::string>{"url,method,headers,body,credentials,mode rel/x PATCH 1 5 same-origin cors",
                                      "undefined GET undefined 0", "STRASSE"}));
}

// The ok flag is worked out from the status as a number: '201' as a string is ok, 299.5 still is,
// 300 and NaN are not. __body__ answers to the in operator but is not among the enumerated keys. A
// body that does not parse makes json() fulfil with undefined here, unlike the fetched response in
// fetch_test.cpp, whose json() rejects.
TEST(Response, StatusOkBodyAndReaders) {
  EXPECT_EQ(page_lines("",
                       "var e = new Response(); console.log(Object.keys(e).join() + ' ' + ('__body__' in e) + ' ' + e.status + ' ' + e.ok +"
                       "  ' [' + e.statusText + '] [' + e.__body__ + ']');"
                       "function ok(s) { return new Response('', {status: s}).ok; }"
                       "console.log(ok(404) + ' ' + ok('201') + ' ' + new Response('', {status: '201'}).status + ' ' +"
                       "  ok(299.5) + ' ' + ok(300) + ' ' + ok(NaN) + ' ' + new Response('', {status: 'x'}).status);"
                       "var f = new Response(5); f.text().then(function (t) { console.log('text ' + t + ' ' + typeof t); });"
                       "f.json().then(function (j) { console.log('json ' + j + ' ' + typeof j); });"
                       "new Response('{').json().then(function (j) { console.log('bad ' + j); });"
                       "console.log(typeof f.body + ' ' + (f.body() !== f.body()));"
                       "f.body().getReader().read().then(function (c) { console.log('chunk ' + c.value + ' ' + c.done); });"),
            (std::vector<std::string>{"status,ok,statusText,headers,body,bodyUsed,text,json true 200 true [] []",
                                      "false true 201 true false false NaN", "function true", "text 5 string",
                                      "json 5 number", "bad undefined", "chunk 5 false"}));
}

// The form mixes controls that give a pair with controls that must not: unnamed or empty-named,
// unchecked, disabled, submit, file, image and button ones, and a select without options. CHECKBOX
// shows that the type is matched in any case. A checked radio without a value sends "on", an
// option without a value sends its text, and a select with nothing marked sends its first option.
TEST(FormData, ControlsReadFromAttributes) {
  const std::string form =
      "<form id=f>"
      "<input name=t value=tv><input value=unnamed><input name='' value=empty-name>"
      "<input type=checkbox name=c value=c1><input type=CHECKBOX name=c checked value=c2>"
      "<input type=radio name=r checked>"
      "<input type=submit name=s value=sv><input type=file name=fl><input type=image name=i>"
      "<input name=d value=dv disabled>"
      "<textarea name=ta>line one</textarea><textarea name=tb disabled>x</textarea>"
      "<select name=s1><option>first</option><option value=2>second</option></select>"
      "<select name=s2><optgroup><option>a</option><option selected>b</option></optgroup></select>"
      "<select name=s3></select>"
      "<button name=btn value=bv>b</button>"
      "</form>";
  // The path goes from html to its last child, the body, and then to the form, so the form must
  // stay the first node in the body. Turning the FormData into a string gives form encoding, with
  // "line one" written as line+one; a constructor argument that is no form gives an empty set.
  EXPECT_EQ(page_lines(form, "var fd = new FormData(document.firstChild.lastChild.firstChild);"
                             "console.log(JSON.stringify([...fd.entries()]));"
                             "console.log(String(fd) + ' ' + new FormData(5).toString().length);"),
            (std::vector<std::string>{"[[\"t\",\"tv\"],[\"c\",\"c2\"],[\"r\",\"on\"],[\"ta\",\"line one\"],[\"s1\",\"first\"],"
                                      "[\"s2\",\"b\"]]",
                                      "t=tv&c=c2&r=on&ta=line+one&s1=first&s2=b 0"}));
}

// A select with one unmarked option would normally send that option. An entry in SELECT_CLEARED
// must suppress this default, so the form gives no pair.
TEST(FormData, ClearedSelectGivesNoPair) {
  vm::set_document_url("about:blank");
  std::vector<vm::PageScript> none;
  vm::Session s = vm::Session::load_scripts(
      vm::DocHandle::make(core_html::parse("<body><form id=f><select name=s><option>o</option></select></form></body>")),
      std::move(none));
  run(s, "var sel = document.firstChild.lastChild.firstChild.firstChild;");
  const vm::Value sel = s.vm.globals.at("sel");
  // The calls to doc() and node_id() below need a Dom value, so any other kind ends the test here.
  ASSERT_EQ(sel.kind(), core_js::value_access::ValueKind::Dom);
  // The registry key is the document id together with the node index, so both must come from the
  // element the form is read from.
  vm::page_registries().SELECT_CLEARED.insert({sel.doc().handle().borrow()->doc_id(), sel.node_id().index});
  run(s, "console.log('[' + new FormData(document.firstChild.lastChild.firstChild) + ']');");
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"[]"}));
}

}  // namespace
