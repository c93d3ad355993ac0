// The built-in user-agent style sheets: the main sheet (78 rules, 157
// selectors), the one-rule quirks-mode part and the four-rule dark part. Rule
// order matters where two rules of equal specificity set one property. Lists
// nested in lists, definition lists included, have no vertical margins (as in
// the HTML standard's rendering rules).
#include "core_css/cascade.h"

namespace core_css::cascade {

namespace {

// Holds the browser's default CSS as three constant texts and hands each out as a view. Nothing is
// parsed or chosen here. Within the main text, order decides between equal specificity: li is
// first block, then list-item, and a button's padding of 2px 7px ends as 1px above and 3px below.
// Higher specificity wins wherever it stands, so [hidden] still hides a button although the
// button's own display rule comes later. Everything between the raw string's delimiters is CSS, so
// a C++ line comment there would become part of the sheet.
constexpr std::string_view UA_MAIN = R"css(
html, body, div, p, section, article, header, footer, main, nav, aside,
h1, h2, h3, h4, h5, h6, ul, ol, li, blockquote, pre, figure, figcaption,
form, hr, address, center,
dl, dt, dd, fieldset, legend, details, summary { display: block }
table { display: table }
thead { display: table-header-group }
tbody { display: table-row-group }
tfoot { display: table-footer-group }
tr { display: table-row }
td, th { display: table-cell }
caption { display: table-caption }
dialog { display: none; position: absolute; background-color: #ffffff; color: #000000; margin: auto; border: solid; padding: 1em; width: fit-content; height: fit-content }
dialog[open] { display: block }
[hidden] { display: none }
iframe { border: 2px inset #c0c0c0 }

html { font-family: serif }
body { margin: 8px; font-size: medium; color: #000000 }
h1 { font-size: 2em; font-weight: bold; margin-top: 0.67em; margin-bottom: 0.67em }
h2 { font-size: 1.5em; font-weight: bold; margin-top: 0.83em; margin-bottom: 0.83em }
h3 { font-size: 1.17em; font-weight: bold; margin-top: 1em; margin-bottom: 1em }
h4 { font-size: 1em; font-weight: bold; margin-top: 1.33em; margin-bottom: 1.33em }
h5 { font-size: 0.83em; font-weight: bold; margin-top: 1.67em; margin-bottom: 1.67em }
h6 { font-size: 0.67em; font-weight: bold; margin-top: 2.33em; margin-bottom: 2.33em }
p { margin-top: 1em; margin-bottom: 1em }
ul, ol { margin-top: 1em; margin-bottom: 1em; padding-left: 40px }
ul { list-style-type: disc }
ul ul { list-style-type: circle }
ul ul ul { list-style-type: square }
ul ul, ul ol, ol ul, ol ol, dl dl, dl ul, dl ol, ul dl, ol dl { margin-top: 0; margin-bottom: 0 }
li { display: list-item }
summary { padding-left: 16px }
blockquote { margin-top: 1em; margin-bottom: 1em; margin-left: 40px; margin-right: 40px }
dl { margin-top: 1em; margin-bottom: 1em }
dd { margin-left: 40px }

abbr[title] { text-decoration: underline; text-decoration-style: dotted }
b, strong, th { font-weight: bold }
optgroup { font-weight: bold }
table { box-sizing: border-box }
table:not([cellspacing]) { border-spacing: 2px }
thead, tbody, tfoot { vertical-align: middle }
th { text-align: -tolvar-th-center }
caption { text-align: center }
input:disabled, textarea:disabled, select:disabled { background-color: #f8f8f8; color: #545454; border-color: #d0d0d0 }
button:disabled { background-color: #eeeeee; color: #ababab; border-color: #cfcfcf }
i, em { font-style: italic }
a:any-link { color: #0000EE; text-decoration: underline }
s, del, strike { text-decoration: line-through }
ins, u { text-decoration: underline }
pre { font-family: monospace; white-space: pre; margin-top: 1em; margin-bottom: 1em }
code, kbd, samp, tt { font-family: monospace }
small { font-size: 0.8333em }
big { font-size: 1.2em }
sup { vertical-align: super; font-size: smaller }
sub { vertical-align: sub; font-size: smaller }
hr { margin-top: 8px; margin-bottom: 8px; border: 1px inset #808080; color: #808080; height: 0 }
mark { background-color: #ffff00; color: #000000 }

input, textarea, select, button { font-family: Arial, sans-serif; font-size: 13.3333px; line-height: normal }
input, textarea, select { display: inline-block; border: 1px solid #767676; border-radius: 2px; padding: 3px 6px; background: #ffffff; color: #000000; white-space: nowrap }
button { display: inline-block; border: 1px solid #adadad; border-radius: 3px; padding: 2px 7px; background: #efefef; color: #000000; text-align: center; white-space: nowrap }
textarea { font-family: monospace; padding: 2px; overflow: auto }
button, select, input[type=checkbox], input[type=radio], input[type=submit], input[type=reset], input[type=button], input[type=color], input[type=search] { box-sizing: border-box }
input:not([type=checkbox]):not([type=radio]) { padding-top: 2px; padding-bottom: 2px }
input:not([type=checkbox]):not([type=radio]) { padding-left: 3px; padding-right: 3px }
input[type=submit], input[type=reset], input[type=button] { border: 1px solid #adadad; border-radius: 3px; padding: 2px 7px; background: #efefef; color: #111111; text-align: center; white-space: nowrap }
input[type=checkbox], input[type=radio] { margin: 3px 3px 3px 4px }
select:not([multiple]):not([size]) { padding-top: 1px; padding-bottom: 1px }
input[type=time]:not([readonly]) { padding-top: 3px; padding-bottom: 4px }
input[type=date], input[type=time], input[type=datetime-local], input[type=month], input[type=week] { letter-spacing: 1px }
input[type=range]:not([readonly]) { border: 0; padding: 0; background: none; border-radius: 0; min-height: 0 }
button { padding-top: 1px; padding-bottom: 3px }
select { background: #ffffff; border-color: #767676; border-radius: 0; padding-left: 4px; padding-right: 16px }
select[multiple], select[size]:not([size="1"]) { background: #ffffff; border-radius: 0; padding-right: 3px }
input { min-height: 1.1em }
input[type=date] { width: 117px }
input[type=time] { width: 70px }
input[type=datetime-local] { width: 177px }
input[type=month] { width: 147px }
input[type=week] { width: 139px }
input[type=checkbox], input[type=radio] { padding: 0; border: 0; border-radius: 0; background: transparent }
legend { padding: 0 2px }
fieldset { margin: 0 2px; padding: 0.35em 0.75em 0.625em; border: 2px groove #efefef; border-radius: 0 }
)css";

// Stops a table from inheriting its ancestors' font size, weight, style, variant, line height and
// alignment, as pages in quirks mode expect. A value set on the table itself wins over an
// inherited one, so under a body with bold 20px text the table's text goes back to medium and
// normal. Font family and colour are not listed and go on being inherited. The th rule of the main
// sheet targets the cells themselves, so header cells stay bold.
constexpr std::string_view UA_QUIRK = R"css(
table { font-size: medium; font-weight: normal; font-style: normal; font-variant: normal; line-height: normal; text-align: start }
)css";

// Changes colours and backgrounds only, so display, margins and sizes still have to come from the
// main sheet. Select is named in two rules of equal specificity: the first gives it #2a2a2a, the
// later one #3a3a3a, so it ends with the button's background but keeps the text and border colours
// of the first. Swapping the two rules would change that. The cascade tests recognise a dark page
// by the html background #121212, so that value and the tests must change together.
constexpr std::string_view UA_DARK = R"css(
html, body { background: #121212; color: #e0e0e0 }
a { color: #8ab4f8 }
input, textarea, select { background: #2a2a2a; color: #e0e0e0; border-color: #565656 }
button, select { background: #3a3a3a }
)css";

}  // namespace

// The view points into a string literal, which lives as long as the program, so callers may keep
// it without copying. The text starts with a line break, because the raw string opens just before
// one.
std::string_view ua_main_css() { return UA_MAIN; }
std::string_view ua_quirk_css() { return UA_QUIRK; }
std::string_view ua_dark_css() { return UA_DARK; }

}  // namespace core_css::cascade
