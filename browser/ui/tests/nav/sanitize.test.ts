// The reader's pre-pass that cuts handler attributes out of article markup
// before any parser of the UI page reads it, under node.
import assert from "node:assert/strict";
import { test } from "node:test";
import { withoutHandlers } from "../../src/ui/nav/sanitize";

test("handler attributes go wherever a start tag can begin; everything else stays as written", () => {
  const cases: [string, string][] = [
    ['<img src=x onerror="a()">', "<img src=x >"],
    ["<img onerror>", "<img >"], // no value is still a handler
    ["<img/onerror=a() src=x>", "<img/ src=x>"], // a slash before the name
    ['<a title="x"onclick="a()">t</a>', '<a title="x">t</a>'], // no space after a quoted value
    ["<b ONCLICK = 'a()' id=1>b</b>", "<b  id=1>b</b>"], // any case, spaces around "="
    ['<a onclick="x>y" href=z>a</a>', "<a  href=z>a</a>"], // ">" inside a quoted value
    ["<svg><style><img src=x onerror=a()></style></svg>", "<svg><style><img src=x ></style></svg>"], // raw text or not
    ['<a title="</style><img src=x onerror=a()>">t</a>', '<a title="</style><img src=x >">t</a>'], // a tag inside a value
    ["<!-- <img onerror=a()> -->", "<!-- <img > -->"], // inside a comment
    ["<img src=x onerror=a()", "<img src=x "], // cut off at the end
    ["<p>carry on = yes, online</p>", "<p>carry on = yes, online</p>"], // text is not a tag
    ["<a =onclick data-on=1 one>x</a>", "<a =onclick data-on=1 >x</a>"], // "=onclick" is no handler name; "one" begins with "on"
    ["1 < 2 onclick=x > 0", "1 < 2 onclick=x > 0"], // "<" then a space opens no tag
    ["</p onclick=x>", "</p onclick=x>"], // end tags make no element with attributes
  ];
  for (const [input, expected] of cases) assert.equal(withoutHandlers(input), expected, input);
});

test("markup too costly to read comes back with no tag at all, quickly", () => {
  const hostile = '<a"'.repeat(100000) + "<img onerror=a()>";
  const started = performance.now();
  const out = withoutHandlers(hostile);
  assert.ok(performance.now() - started < 5000);
  assert.equal(out.includes("<"), false);
  assert.equal(out.length, hostile.length + 3 * 100001);
});
