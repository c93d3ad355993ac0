// A fixed table of small fixtures whose markup and rendered text js-page and
// headless Chromium must print alike: the inner and outer markup of elements
// whose text children are written unescaped (script, style, xmp, iframe,
// noembed, noframes, plaintext, noscript) next to ones that escape (textarea,
// title, a script's attribute), and innerText over tables, preformatted text,
// white-space values, blocks and paragraphs, line breaks, hidden content,
// collapsed white space and text-transform.
//
// Each case puts its markup into a fresh div in the body (a <style> of the
// case applies while the div is there) and prints "cN" and the JSON text of
// its expression, with `r` the div. Prints one line per differing case, then
// "N passed, M failed"; a case listed in text_departures.txt is reported but
// not counted. Exits 1 when a case fails or fewer than --floor pass.
// Usage: node text_oracle.mjs --tool PATH/js-page [--floor F]
import path from "node:path";
import { fileURLToPath } from "node:url";
import { compareCases, oracleSetup, pageOut, runBoth } from "./oracle_compare.mjs";

const setup = oracleSetup("text_oracle.mjs", { cases: 0, seed: 1, usage: "[--floor F]" });
const { tool, floor } = setup;
const here = path.dirname(fileURLToPath(import.meta.url));

const TEMPLATE = '<div class="<%= cls %>">{{#if a}}&amp; a < b && c > d{{/if}}</div>';

// [markup, expression]: the markup goes into `r` by innerHTML.
const CASES = [
  // Markup of the raw-text parents: their text children are written as they are.
  [`<script type="text/template">${TEMPLATE}</script>`, "r.firstChild.innerHTML"],
  [`<script type="text/x-handlebars-template">${TEMPLATE}</script>`, "r.innerHTML"],
  ["<style>a > b { content: '&amp;<' }</style>", "r.innerHTML"],
  ["<xmp>a<b>&amp;</b></xmp>", "r.innerHTML"],
  ["<iframe>a<b>&amp;</iframe>", "r.innerHTML"],
  ["<noembed>a<b>&amp;</noembed>", "r.innerHTML"],
  ["<noframes>a<b>&amp;</noframes>", "r.innerHTML"],
  ["<plaintext>a<b>&amp;</b>", "r.innerHTML"],
  ["<noscript>a<b>&amp;</b></noscript>", "r.innerHTML"],
  ["<p>x</p>", "(function () { var s = document.createElement('script'); s.type = 'text/template';"
    + " s.appendChild(document.createTextNode('<b>&amp;</b> & \"q\"')); s.append('<i>'); r.appendChild(s); return r.innerHTML; })()"],
  ["<style></style>", "(r.firstChild.textContent = 'p > q { x: \"&\" }', r.firstChild.outerHTML)"],
  // Parents that escape: textarea, title, a div inside a script's neighbour, attribute values.
  ["<textarea>a<b>&amp;</b></textarea>", "r.innerHTML"],
  ["<title>a<b>&amp;</title>", "(function () { var t = document.createElement('title'); t.textContent = 'a<b>&'; return t.outerHTML; })()"],
  ["<script type='text/template' data-x='a&amp;&quot;b'>1 < 2</script><div>1 &lt; 2</div>", "r.innerHTML"],
  // A raw-text parent serialises only its text children raw; element children as markup.
  ["<p>x</p>", "(function () { var s = document.createElement('style'); s.append('a<b'); var b = document.createElement('b');"
    + " b.append('c<d'); s.append(b); r.append(s); return r.innerHTML; })()"],
  // A template's text read back out of the script element.
  [`<script type="text/template" id="tpl"><li class="<%- c %>"><%= a && b %></li></script>`,
    "document.getElementById('tpl').innerHTML.trim()"],

  // innerText: tables.
  ["<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>", "r.innerText"],
  ["<table><caption>cap</caption><thead><tr><th>h1</th><th>h2</th></tr></thead><tbody><tr><td>1</td><td> 2 </td></tr></tbody></table>", "r.innerText"],
  ["<table><tr><td>a</td><td></td><td>c</td></tr></table>after", "r.innerText"],
  ["<table><tr><td>a</td><td>b</td></tr></table>", "r.querySelector('tr').innerText + '|' + r.querySelector('td').innerText"],
  ["<table><tr><td>a</td></tr></table><table><tr><td>b</td></tr></table>", "r.innerText"],
  ["<table><tbody><tr><td>a</td></tr></tbody><tfoot><tr><td>f</td></tr></tfoot></table>", "r.innerText"],
  ["<table><tr><td>a</td></tr><tbody><tr><td>b</td></tr></tbody></table>", "r.innerText"],
  ["<ul>\n  <li>a</li>\n  <li>b</li>\n</ul>\n<table>\n <tr>\n  <td>1</td>\n  <td>2</td>\n </tr>\n</table>", "r.innerText"],
  ["<table><tr><td><p>x</p></td><td>y</td></tr></table>", "r.innerText"],
  ["<table><tr><td>outer<table><tr><td>i1</td><td>i2</td></tr></table></td><td>o2</td></tr></table>", "r.innerText"],
  ["before<table><tr><td>a</td></tr></table>after", "r.innerText"],
  ["<div style='display:table'><div style='display:table-row'><span style='display:table-cell'>p</span><span style='display:table-cell'>q</span></div></div>", "r.innerText"],
  // Preformatted text and white-space values.
  ["<pre>a\n  b\n\n\tc  </pre>", "r.innerText"],
  ["x<pre>line1\nline2</pre>y", "r.innerText"],
  ["<div style='white-space:pre'>a  b\n c</div>", "r.innerText"],
  ["<div style='white-space:pre-wrap'>a  b\n c</div>", "r.innerText"],
  ["<div style='white-space:pre-line'>a  b \n   c</div>", "r.innerText"],
  ["<div style='white-space:nowrap'>a  b\n c</div>", "r.innerText"],
  ["<div style='white-space:pre-line'>  a\n  b  </div>", "r.innerText"],
  ["x<span style='white-space:pre'> </span> y", "r.innerText"],
  ["<pre>\n\nx</pre>", "r.innerText"],
  ["<span style='white-space:pre'>  a </span>b", "r.innerText"],
  // Blocks, paragraphs and line breaks.
  ["<div>a</div><div>b</div>", "r.innerText"],
  ["<p>a</p><p>b</p>", "r.innerText"],
  ["x<p>a</p>y", "r.innerText"],
  ["<div>a<div>b</div>c</div>", "r.innerText"],
  ["<div><p>a</p></div><div>b</div>", "r.innerText"],
  ["<p>a</p><div>b</div><p>c</p>", "r.innerText"],
  ["<p></p><p>a</p><p></p>", "r.innerText"],
  ["<h1>Title</h1>text<h2>Sub</h2>", "r.innerText"],
  ["<ul><li>a</li><li>b</li></ul><ol><li>c</li></ol>", "r.innerText"],
  ["<dl><dt>t</dt><dd>d</dd></dl>", "r.innerText"],
  ["<blockquote>q</blockquote><hr>z", "r.innerText"],
  ["a<br>b<br><br>c", "r.innerText"],
  ["a <br> b", "r.innerText"],
  ["<p>a<br></p><p>b</p>", "r.innerText"],
  ["<div> </div><div></div><p>a</p><br><br><p> b </p><div></div>", "r.innerText"],
  ["<span>a</span><br><span> b</span>", "r.innerText"],
  ["<div>a<br></div>b", "r.innerText"],
  ["<span style='display:block'>s</span><div style='display:inline'>d</div><div style='display:inline'>e</div>", "r.innerText"],
  ["<span style='display:inline-block'> a </span> <span style='display:inline-block'>b</span>", "r.innerText"],
  // Collapsed white space.
  ["  a   b  ", "r.innerText"],
  ["<span> a </span> <span> b </span>", "r.innerText"],
  ["a<b> b </b> c", "r.innerText"],
  ["<div>\n  a\n  <span>b</span>\n  c\n</div>", "r.innerText"],
  ["a\tb\nc", "r.innerText"],
  ["a\u00ad b \r c", "r.innerText"],
  ["<span>a </span>\n<span>b</span>", "r.innerText"],
  ["<div>a </div> <div> b</div>", "r.innerText"],
  ["a&nbsp;&nbsp;b\u3000c", "JSON.stringify(r.innerText)"],
  ["<i>a</i><i>b</i> <i> c</i>", "r.innerText"],
  // Hidden content.
  ["a<span hidden>h</span>b<span style='display:none'>n</span>c", "r.innerText"],
  ["<style>.g{display:none}</style>a<div class=g>g</div>b", "r.innerText"],
  ["a<span style='visibility:hidden'>v<b style='visibility:visible'>w</b></span>b", "r.innerText"],
  ["<script>var x = 1;</script><style>.z{}</style>a<template>t</template><noscript>ns</noscript>", "r.innerText"],
  ["<div style='display:none'><p>a</p><p>b</p></div>", "r.firstChild.innerText"],
  ["<div hidden>h<p>x</p></div>", "r.firstChild.innerText"],
  ["a <span style='visibility:hidden'>x</span> b", "r.innerText"],
  ["<table><tr><td>a</td><td style='display:none'>b</td></tr><tr style='display:none'><td>c</td></tr></table>", "r.innerText"],
  ["<details><summary>s</summary>d</details><details open><summary>s2</summary>d2</details>", "r.innerText"],
  ["<select><optgroup label=g><option>o</option></optgroup></select>", "r.innerText"],
  ["<ruby>漢<rp>(</rp><rt>kan</rt><rp>)</rp></ruby>", "r.innerText"],
  ["<iframe><p>a</p></iframe>", "r.firstChild.innerText"],
  ["<p>a</p>", "new DOMParser().parseFromString('<p>a</p><p>b</p>', 'text/html').body.innerText"],
  ["<script>var x = 1;</script>", "r.firstChild.innerText"],
  ["<p>a</p><p>b</p>", "(function () { var d = document.createElement('div'); d.innerHTML = r.innerHTML; return d.innerText; })()"],
  ["<div style='display:contents'><p>a</p>b</div>", "r.innerText"],
  ["<div style='display:contents'><p>a</p><p>b</p></div>", "r.firstChild.innerText"],
  ["<div style='display:flex'><span>a</span><span>b</span></div>", "r.innerText"],
  ["<textarea>ta</textarea><input value=iv><select><option>o1</option><option>o2</option></select>", "r.innerText"],
  ["<button>go</button> <img alt=pic> <iframe>f</iframe><canvas>c</canvas>", "r.innerText"],
  // text-transform.
  ["<span style='text-transform:uppercase'>abc straße</span>", "r.innerText"],
  ["<div style='text-transform:lowercase'>ABC <b>DEF</b></div>", "r.innerText"],
  ["<p style='text-transform:capitalize'>hello wor-ld don't 3d x.y</p>", "r.innerText"],
  ["<p style='text-transform:capitalize'>a_b é-é (abc) a:b a’b a,b ab1cd 1st x/y a+b a@b ǆa ßa</p>", "r.innerText"],
  ["<span style='text-transform:capitalize'>ab</span><span style='text-transform:capitalize'>cd</span> <i>ef</i><b style='text-transform:capitalize'>gh</b>", "r.innerText"],
  ["<div style='text-transform:uppercase'>a<span style='text-transform:none'>b</span>c</div>", "r.innerText"],
  // The text of a whole element with its own block.
  ["<p>a <b>b</b></p>", "r.firstChild.innerText + '|' + r.firstChild.outerText"],
  ["<div><p>a</p></div>", "r.firstChild.innerText"],
  ["x<span> a </span>y", "r.firstElementChild.innerText"],
  ["x <span> a</span> <b>c</b>", "r.firstElementChild.innerText + '|' + r.lastChild.innerText"],
  ["<span> a </span>", "r.firstElementChild.innerText"],
  ["a<br>b", "r.querySelector('br').innerText + '|' + document.createElement('div').innerText"],
];

// Script text that may stand inside the page's script element.
const inScript = (text) => text.replace(/<\//g, "<\\/").replace(/<!--/g, "<\\!--");

const lines = CASES.map(([markup, expression], k) => inScript(
  `try { (function () { var r = document.createElement('div'); document.body.appendChild(r); r.innerHTML = ${JSON.stringify(markup)};
    console.log('c${k} ' + JSON.stringify(${expression})); r.remove(); })(); } catch (e) { console.log('c${k} uncaught ' + e.name + ' ' + e.message); }`));
const page = `<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
${lines.join("\n")}
</script></body></html>`;

pageOut(setup, page);
const { ours, theirs } = await runBoth({ tool, page, name: "text" });
process.exit(compareCases({ ours, theirs, caseCount: CASES.length, floor,
  departuresFile: path.join(here, "text_departures.txt") }));
