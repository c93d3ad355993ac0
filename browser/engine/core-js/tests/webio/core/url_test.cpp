// URL objects through js-page: the snapshot members, how values become URL
// text, bases, failures; and resolution against the document URL.
#include <gtest/gtest.h>

#include "core_js/session/session.h"
#include "core_js/webio/url.h"
#include "core_js/host/page_state.h"
#include "webio_test_util.h"

namespace {

using webio_test::Case;

TEST(UrlObjects, Table) {
  static constexpr Case CASES[] = {
      {"var u = new URL('HTTPS://User:pw@EXAMPLE.com:443/a/../b/./c?x=1#f');\n"
       "console.log(u.href); console.log([u.protocol, u.host, u.hostname, u.port, u.pathname, u.search, u.hash, "
       "u.origin].join('|'));",
       "https://User:pw@example.com/b/c?x=1#f\nhttps:|example.com|example.com||/b/c|?x=1|#f|https://example.com"},
      {"console.log(Object.keys(new URL('http://a/')).join(','));",
       "href,protocol,host,hostname,port,pathname,search,hash,origin,searchParams,toString"},
      // A relative input against a base; the same with a base that does not parse.
      {"console.log(new URL('../x?q', 'http://h.test/a/b/c').href); new URL('../x', 'not a base');",
       "http://h.test/a/x?q\nthrew TypeError: Invalid URL: ../x"},
      // A base that does not parse is ignored when the input parses alone.
      {"console.log(new URL('ws://h:81/p', 'nope').href);", "ws://h:81/p"},
      // URL objects and objects with an href are used through href; null href and
      // numbers through their own text.
      {"var b = new URL('http://b.test/dir/');\n"
       "console.log(new URL('f', b).href); console.log(new URL({href: 'http://o.test/'}).href);\n"
       "console.log(new URL('x', {href: 'http://h.test/a/'}).href);\n"
       "try { new URL({href: null}); } catch (e) { console.log(e.message); }\n"
       "try { new URL(12); } catch (e) { console.log(e.message); }",
       "http://b.test/dir/f\nhttp://o.test/\nhttp://h.test/a/x\nInvalid URL: [object Object]\nInvalid URL: 12"},
      // The message names the input alone; no arguments read as "undefined".
      {"try { new URL('a b', 'also bad'); } catch (e) { console.log(e.name + '|' + e.message); }\n"
       "try { new URL(); } catch (e) { console.log(e.message); }",
       "TypeError|Invalid URL: a b\nInvalid URL: undefined"},
      // Called without new it behaves the same; an undefined base is no base.
      {"console.log(URL('http://c.test/p').pathname); console.log(URL('http://c.test', undefined).href);",
       "/p\nhttp://c.test/"},
      // A snapshot: assigning members changes nothing else; href drives toString.
      {"var u = new URL('http://s.test/p?a=1');\n"
       "u.search = '?b=2'; console.log(u.href + ' ' + u.searchParams.get('a') + ' ' + String(u));\n"
       "u.href = 'http://other/'; console.log(String(u) + ' ' + u.host);\n"
       "u.searchParams.append('z', '9'); console.log(u.search + ' ' + u.searchParams.toString());",
       "http://s.test/p?a=1 1 http://s.test/p?a=1\nhttp://other/ s.test\n?b=2 a=1&z=9"},
      // IPv4 and IPv6 literals, default ports dropped, escapes kept.
      {"console.log(new URL('http://0x7f.1:80/%7e a').href); console.log(new URL('https://[::FFFF:1.2.3.4]:8443/').host);",
       "http://127.0.0.1/%7e%20a\n[::ffff:102:304]:8443"},
      {"console.log(new URL('blob:https://a.test/id').origin + ' ' + new URL('data:text/plain,x').origin);",
       "https://a.test null"},
      // An empty query or fragment reads as the empty text; searchParams drops the "?".
      {"var u = new URL('http://e.test/?#'); console.log('[' + u.search + '][' + u.hash + ']' + u.href);\n"
       "console.log(new URL('http://e.test/?a=b+c').searchParams.get('a'));",
       "[][]http://e.test/?#\nb c"},
  };
  webio_test::check_page_cases(CASES);
}

TEST(UrlObjects, ResolveAgainstDocument) {
  namespace vm = core_js::vm;
  vm::set_document_url("https://doc.test/a/b.html?q");
  EXPECT_EQ(vm::resolve_against_document(""), "https://doc.test/a/b.html?q");
  EXPECT_EQ(vm::resolve_against_document("c?d#e"), "https://doc.test/a/c?d#e");
  EXPECT_EQ(vm::resolve_against_document("//other.test"), "https://other.test/");
  EXPECT_EQ(vm::resolve_against_document("http://[bad"), "http://[bad");
  // A document URL that does not parse: the text comes back; "" gives it as stored.
  vm::set_document_url("not a url");
  EXPECT_EQ(vm::resolve_against_document(""), "not a url");
  EXPECT_EQ(vm::resolve_against_document("x/y"), "x/y");
  vm::set_document_url("");
}

}  // namespace
