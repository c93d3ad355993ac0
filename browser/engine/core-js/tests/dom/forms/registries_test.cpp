// The thread-local state the form and member writes keep: viewport and element
// scroll offsets, cleared selects and text selections, keyed by document and
// emptied when the next page loads; and the opaque-text trace line.
#include <cstdlib>

#include "core_js/dom/writes.h"
#include "core_js/webio/net.h"
#include "core_js/dom/core.h"
#include "core_js/dom/navigation.h"
#include "core_js/dom/cookies.h"
#include "core_js/host/page_state.h"
#include "../cssom/cssom_test_util.h"
#include "forms_helpers.h"

namespace {

namespace vm = core_js::vm;
using dom_test::run;

// The tests run a script against a freshly parsed page, then read the thread-local registries from
// C++, which works because those keep their content until the next page loads. Scroll, select and
// selection tests check both what the script sees and which records its writes leave behind. Form
// tests let submit() store a pending navigation and take it out again, or hand entry lists
// straight to form_submission to compare the encoded bytes. Since the state outlives a run, the
// order of running a page, reading a registry and running the next page matters throughout.
const char* const PAGE =
    "<html><head></head><body><div id=box></div><select id=s><option>a</option></select>"
    "<input id=i value=hello></body></html>";

// The pair is (left, top). In the first run -5 becomes 0 while 1e9 stays as written. In the
// second, NaN becomes 0, and body and the root element write the same viewport pair as document,
// so 40.25 replaces 12.5. None of these nodes gets an entry in the per-element table.
TEST(ScrollWrites, ViewportTakesNonNegativeFiniteOffsetsWithoutUpperClamp) {
  run(PAGE, PRE "document.scrollTop = -5; document.scrollLeft = 1e9;");
  EXPECT_EQ(vm::page_registries().SCROLL, (std::pair<float, float>{1e9f, 0.0f}));
  run(PAGE, PRE "body.scrollLeft = NaN; body.scrollTop = 12.5; document.lastChild.scrollTop = 40.25;");
  EXPECT_EQ(vm::page_registries().SCROLL, (std::pair<float, float>{0.0f, 40.25f}));
  EXPECT_TRUE(vm::page_registries().ELEMENT_SCROLL.empty());
}

// The scroll and client sizes come from layout: a fake rectangle table gives the
// box 80x100 with a child 50x300 inside, so it scrolls 200 down and not across.
TEST(ScrollWrites, ElementOffsetsAreClampedByScrollAndClientSizes) {
  // The limit on each axis is the content extent minus the box: down 300 - 100 = 200, so 1e6 ends
  // at 200; across the child is narrower than the box (50 against 80), so the limit is 0 and 30
  // ends at 0.
  const std::string out = cssom_test::run(
      "<html><head></head><body><div id=box title='0 0 80 100'><p title='0 0 50 300'></p></div>"
      "<select id=s><option>a</option></select></body></html>",
      PRE "var b = $('box'); b.scrollTop = 1e6; b.scrollLeft = 30;"
          " var c = $('s'); c.scrollTop = 10; c.scrollTop = -3; console.log(b.scrollTop, b.scrollLeft, c.scrollTop);");
  EXPECT_EQ(out, "200 0 0");
  const auto& scroll = vm::page_registries().ELEMENT_SCROLL;
  // One entry per element holds both axes, so the box and the select make two. The select has an
  // entry although both of its writes ended at 0.
  ASSERT_EQ(scroll.size(), 2u);
  // Without a rectangle the limit is 0 (NaN taken as 0).
  for (const auto& [key, offset] : scroll) {
    // The loop relies on no iteration order: the box is recognised by its top offset of 200, and
    // whatever else is there must be the select with (0, 0).
    if (offset.second != 200.0f) {
      EXPECT_EQ(offset, (std::pair<float, float>{0.0f, 0.0f}));
    }
  }
  EXPECT_EQ(vm::page_registries().SCROLL, (std::pair<float, float>{0.0f, 0.0f}));
}

TEST(PageLoad, NextPageSeesNoSelectionsScrollOffsetsOrClearedSelects) {
  // Three kinds of state are set in one run so that a single page load can be checked against all
  // of them. The printed values prove the writes took effect, without which the empty tables after
  // the second run would mean nothing.
  const std::string first =
      run(PAGE, PRE "var b = $('box'); b.scrollHeight = 300; b.clientHeight = 100; b.scrollTop = 20;"
                    " $('s').selectedIndex = -1; $('i').setSelectionRange(1, 2, 'forward');"
                    " console.log($('s').selectedIndex, $('i').selectionStart, $('i').selectionDirection);");
  EXPECT_EQ(first, "-1 1 forward");
  EXPECT_EQ(vm::page_registries().ELEMENT_SCROLL.size(), 1u);
  EXPECT_EQ(vm::page_registries().SELECT_CLEARED.size(), 1u);
  EXPECT_EQ(vm::page_registries().TEXT_SELECTION.size(), 1u);
  // The same markup again: the same node ids, none of the old state.
  const std::string second =
      run(PAGE, PRE "console.log($('s').selectedIndex, $('s').value, $('i').selectionStart, $('i').selectionEnd,"
                    " $('i').selectionDirection);");
  // These are the defaults of an untouched page: the select falls back to its first option, and
  // the input's selection is collapsed at the end of "hello", offset 5, with no direction.
  EXPECT_EQ(second, "0 a 5 5 none");
  EXPECT_TRUE(vm::page_registries().ELEMENT_SCROLL.empty());
  EXPECT_TRUE(vm::page_registries().SELECT_CLEARED.empty());
  EXPECT_TRUE(vm::page_registries().TEXT_SELECTION.empty());
}

// Scans the node ids in ascending order and returns the first element with the tag; ids that are
// not elements give a null pointer and are passed over. A miss returns id 0, which looks like any
// other id, so ask only for tags the markup contains.
core_dom::NodeId first_tagged(const vm::DocHandle& doc, std::string_view tag) {
  auto d = doc.borrow();
  for (std::size_t i = 0; i < d->size(); ++i)
    if (const auto* el = d->element(core_dom::NodeId{i}); el && el->tag == tag) return core_dom::NodeId{i};
  return core_dom::NodeId{0};
}

// Both documents are alive at once here, so emptying on page load cannot hide a mix-up: only the
// document part of the key keeps their state apart.
TEST(PageLoad, StateOfAnotherDocumentDoesNotAnswerForTheSameNodeId) {
  const auto page = vm::DocHandle::make(core_html::parse(PAGE));
  const auto other = vm::DocHandle::make(core_html::parse(PAGE));
  const core_dom::NodeId select = first_tagged(page, "select");
  const core_dom::NodeId input = first_tagged(page, "input");
  // Equal ids are the precondition of the whole test. If they differed, the lookups below would
  // miss each other even with the document left out of the key.
  ASSERT_EQ(select, first_tagged(other, "select"));
  vm::dom_set_member(other, select, "selectedIndex", core_js::Value::number(-1));
  EXPECT_EQ(vm::dom_get_member(other, select, "selectedIndex").to_number(), -1);
  EXPECT_EQ(vm::dom_get_member(page, select, "selectedIndex").to_number(), 0);
  auto set_range = vm::dom_get_member(other, input, "setSelectionRange");
  ASSERT_EQ(set_range.kind(), core_js::value_access::ValueKind::Native);
  const core_js::Value args[] = {core_js::Value::number(0), core_js::Value::number(1)};
  // The native is called directly from C++, so the receiver is passed by hand as the first
  // argument. It names the document as well as the node, and this is what ties the selection to
  // the second document.
  ASSERT_TRUE(set_range.native_fn()(core_js::Value::dom(other, input), std::span<const core_js::Value>(args)));
  EXPECT_EQ(vm::dom_get_member(other, input, "selectionEnd").to_number(), 1);
  // The untouched document still reports the end of "hello", 5, while the other one has 1.
  EXPECT_EQ(vm::dom_get_member(page, input, "selectionEnd").to_number(), 5);
}

TEST(CookieWrites, ACookieWriteOnAnyNodeGoesIntoThePageJar) {
  // The box, document and body all write to the same jar. Attributes such as path are not read
  // back, and the spaces around both name and value are trimmed, so " b = two " comes back as
  // "b=two".
  run(PAGE, PRE "$('box').cookie = 'a=1; path=/'; document.cookie = ' b = two '; body.cookie = 'bare';");
  // A text without "=" before its first ";" is no cookie and changes nothing.
  EXPECT_EQ(vm::cookie_read(), "a=1; b=two");
}

// Sets the trace variable for one scope, or removes it when given null. The destructor leaves it
// unset whatever it held before, so a guard must stay alive until the script has run and guards
// should not be nested.
struct EnvGuard {
  explicit EnvGuard(const char* value) {
    if (value) setenv("TOLVAR_TRACE_OPAQUE", value, 1);
    else unsetenv("TOLVAR_TRACE_OPAQUE");
  }
  ~EnvGuard() { unsetenv("TOLVAR_TRACE_OPAQUE"); }
};

TEST(OpaqueTrace, OneLinePerObjectTextWriteWhenSwitchedOn) {
  // The first write is already a string when it reaches the node, so its shape is just the string
  // kind. The last passes the object itself, so its shape lists the keys; its toString throws, yet
  // the text is still "[object Object]" and the script goes on.
  const std::string script =
      PRE "var b = $('box'); b.textContent = '' + {}; b.innerText = 'plain';"
          " b.textContent = {a: 1, toString: function () { throw 1; }};";
  {
    EnvGuard on("1");
    testing::internal::CaptureStderr();
    run(PAGE, script);
    // Only one stderr capture can be open at a time, so each is closed here before the next block
    // starts another.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[opaque] textContent<div> = \"[object Object]\" shape=[kind=Str]\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("[opaque] textContent<div> = \"[object Object]\" shape=[a,toString]\n"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("plain"), std::string::npos);
  }
  {
    EnvGuard off(nullptr);
    testing::internal::CaptureStderr();
    run(PAGE, script);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("[opaque]"), std::string::npos);
  }
}

TEST(OpaqueTrace, LongTextIsCutAtACharacterBoundary) {
  EnvGuard on("");
  testing::internal::CaptureStderr();
  // 36 ASCII bytes, then two-byte characters: byte 40 falls inside one.
  run(PAGE, PRE "document.createTextNode('x').textContent = '[object X]' + 'abcdefghijklmnopqrstuvwxyz'"
                " + '\\u00e9\\u00e9\\u00e9\\u00e9';");
  const std::string err = testing::internal::GetCapturedStderr();
  // The expected text keeps 36 + 2 + 2 = 40 bytes, so two of the four accented characters remain
  // whole and the rest is dropped. A text node has no tag, which the trace shows as "?".
  EXPECT_NE(err.find("[opaque] textContent<?> = \"[object X]abcdefghijklmnopqrstuvwxyz\xc3\xa9\xc3\xa9\" shape=[kind=Str]"),
            std::string::npos)
      << err;
}

TEST(FormSubmit, AGetFormAsksForItsActionWithTheEntriesAsTheQuery) {
  const char* const FORMS =
      "<html><body><form id=f action='http://ex.test/find?old=1#x'><input name=q value='a b'>"
      "<textarea name=t>orig</textarea><input type=checkbox name=c checked><input type=submit name=go value=Go>"
      "</form><form id=p method=post action='http://ex.test/p'><input name=z value='1 2'></form>"
      "<form id=d method=dialog><input name=z></form></body></html>";
  auto& r = vm::page_registries();
  // The request is thread-local and an earlier test may have left one, so it is cleared before the
  // first submit.
  r.NAVIGATION_REQUEST.reset();
  run(FORMS, "document.querySelector('textarea').value = 'edited & more'; document.getElementById('f').submit();");
  // The entries replace the old query "old=1" and the fragment is dropped. The textarea sends its
  // edited value instead of its markup text, a checked box without a value sends "on", and the
  // submit button is left out because submit() was called by script.
  EXPECT_EQ(vm::take_navigation_request(),
            vm::NavigationRequest::get("http://ex.test/find?q=a+b&t=edited+%26+more&c=on"));
  // A POST form sends its entries as the body.
  run(FORMS, "document.getElementById('p').submit();");
  // The registry shows only the address; method, content type and body appear once the request is
  // taken, and taking it empties the registry.
  EXPECT_EQ(r.NAVIGATION_REQUEST, "http://ex.test/p");
  auto post = vm::take_navigation_request();
  ASSERT_TRUE(post);
  EXPECT_EQ(post->url, "http://ex.test/p");
  EXPECT_EQ(post->method, "POST");
  EXPECT_EQ(post->content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(post->body, "z=1+2");
  EXPECT_EQ(r.NAVIGATION_REQUEST, std::nullopt);
  // A location change after the post's submit() makes a GET; a dialog form no navigation.
  run(FORMS, "document.getElementById('p').submit(); location.href = 'http://ex.test/p';");
  // The address equals the one of the pending POST on purpose: matching by address alone would
  // send the old body, so the location change has to discard the POST parts.
  EXPECT_EQ(vm::take_navigation_request(), vm::NavigationRequest::get("http://ex.test/p"));
  run(FORMS, "document.getElementById('d').submit();");
  EXPECT_EQ(vm::take_navigation_request(), std::nullopt);
}

// The three encodings of a POST body, line breaks as CR LF; GET and unknown
// methods put the entries in the query.
TEST(FormSubmit, EncodesThePostBodyAsTheEnctypeSays) {
  // The second value has a lone LF in the middle and a lone CR at the end; both must come out as
  // CR LF. The quote in its name shows how each encoding escapes names.
  const std::vector<std::pair<std::string, std::string>> entries = {{"a b", "x&y=z"}, {"n\"q", "l1\nl2\r"}};
  auto plain = vm::form_submission("http://ex.test/p#f", "POST", " Text/Plain ", entries);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->url, "http://ex.test/p#f");
  EXPECT_EQ(plain->content_type, "text/plain");
  // Plain text escapes nothing, so "x&y=z" stays as it is. The double line break at the end is the
  // value's own converted CR followed by the one that closes each pair.
  EXPECT_EQ(plain->body, "a b=x&y=z\r\nn\"q=l1\r\nl2\r\n\r\n");
  auto url = vm::form_submission("http://ex.test/p", "post", "bogus", entries);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(url->body, "a+b=x%26y%3Dz&n%22q=l1%0D%0Al2%0D%0A");
  auto multi = vm::form_submission("http://ex.test/p", "post", "multipart/form-data", entries);
  ASSERT_TRUE(multi);
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_TRUE(multi->content_type.starts_with(prefix)) << multi->content_type;
  // The boundary is generated by the encoder, so it is read from the content type and the expected
  // body is built around it.
  const std::string b = multi->content_type.substr(prefix.size());
  EXPECT_GE(b.size(), 20u);
  EXPECT_EQ(multi->body, "--" + b + "\r\nContent-Disposition: form-data; name=\"a b\"\r\n\r\nx&y=z\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"n%22q\"\r\n\r\nl1\r\nl2\r\n\r\n--" + b +
                             "--\r\n");
  auto get = vm::form_submission("http://ex.test/p?old#f", "PUT", "multipart/form-data", entries);
  ASSERT_TRUE(get);
  // PUT is treated as GET, so the multipart enctype has no effect, and both the old query and the
  // fragment give way to the entries.
  EXPECT_EQ(*get, vm::NavigationRequest::get("http://ex.test/p?a+b=x%26y%3Dz&n%22q=l1%0D%0Al2%0D%0A"));
}

// File entries: multipart parts with the file's name, type and bytes as they
// are (no line-break rewriting), an empty file named "" for an input with no
// file chosen; the other encodings send the file's name.
TEST(FormSubmit, FileEntriesCarryNameTypeAndBytes) {
  // The explicit length of 7 is needed because the data contains a zero byte, at which a plain C
  // string would end. The lone LF checks that file bytes escape the line-break conversion applied
  // to text values.
  const std::string bytes("a\r\nb\n\0\xff", 7);
  const std::vector<vm::FormEntry> entries = {
      {"t", "v", std::nullopt},
      {"f", "", vm::FormFile{"r\"1.txt", "text/plain", bytes}},
      {"g", "", vm::FormFile{"", "application/octet-stream", ""}},
      {"h", "", vm::FormFile{"x.bin", "bad\r\nX-Injected: 1", "z"}},
  };
  auto multi = vm::form_submission("http://ex.test/p", "POST", "multipart/form-data", entries);
  ASSERT_TRUE(multi);
  const std::string b = multi->content_type.substr(std::string("multipart/form-data; boundary=").size());
  // The text entry has neither filename nor Content-Type. The quote in a file name becomes %22,
  // and line breaks are removed from the last file's type so that it stays a single header line.
  EXPECT_EQ(multi->body, "--" + b + "\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\nv\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"r%221.txt\"\r\n"
                             "Content-Type: text/plain\r\n\r\n" + bytes + "\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"g\"; filename=\"\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"h\"; filename=\"x.bin\"\r\n"
                             "Content-Type: badX-Injected: 1\r\n\r\nz\r\n--" + b + "--\r\n");
  auto url = vm::form_submission("http://ex.test/p", "post", "", entries);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->body, "t=v&f=r%221.txt&g=&h=x.bin");
  auto get = vm::form_submission("http://ex.test/p", "get", "", entries);
  ASSERT_TRUE(get);
  EXPECT_EQ(get->url, "http://ex.test/p?t=v&f=r%221.txt&g=&h=x.bin");
}

}  // namespace
