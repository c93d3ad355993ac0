// Path and transform recording, DOMMatrix and Path2D.
#include "canvas_test_util.h"

namespace {

using namespace canvas_test;

struct RecordCase {
  const char* script;
  Texts ops;
};

// A missing coordinate is recorded as 0, but an explicit undefined becomes NaN, as the strokeRect
// case shows. null gives 0, true gives 1, and 1e40 is beyond the float range and becomes inf. arc
// turns anticlockwise for the boolean true alone, not for 1, 'yes' or a Boolean object, whereas
// ellipse accepts 1.
TEST(CanvasPaths, ArgumentsBecomeThePayload) {
  // Round rectangles record eight numbers, an x and y radius for each of the four corners in
  // clockwise order from the top left. [1, 2, 3] fills the fourth corner from the second, giving 1
  // 1 2 2 3 3 2 2. A NaN radius records nothing, a count of none or five throws TypeError and a
  // negative radius RangeError. putImageData without a dirty rectangle records the whole image, 0
  // 0 1 2, and a given one is recorded as it stands, with its -1.
  const RecordCase CASES[] = {
      {"ctx.beginPath(); ctx.moveTo(1.5, -2); ctx.lineTo(); ctx.closePath(); ctx.fill('evenodd'); ctx.stroke(new Path2D());",
       {"BeginPath", "MoveTo 1.5 -2", "LineTo 0 0", "ClosePath", "Fill evenodd", "PathStroke []"}},
      {"ctx.rect(10); ctx.rect(1, 2, 3, 4, 5);", {"Rect 10 0 0 0", "Rect 1 2 3 4"}},
      {"ctx.arc(1, 2, 3, 0, 6); ctx.arc(1, 2, 3, 0, 6, 1); ctx.arc(1, 2, 3, 0, 6, 'yes'); ctx.arc(1, 2, 3, 0, 6, true);"
       "ctx.arc(1, 2, 3, 0, 6, new Boolean(true));",
       {"Arc 1 2 3 0 6 cw", "Arc 1 2 3 0 6 cw", "Arc 1 2 3 0 6 cw", "Arc 1 2 3 0 6 acw", "Arc 1 2 3 0 6 cw"}},
      {"ctx.quadraticCurveTo(1, 2, 3); ctx.bezierCurveTo(1, 2, 3, 4, 5, 6, 7);",
       {"Quad 1 2 3 0", "Bezier 1 2 3 4 5 6"}},
      {"ctx.translate(5); ctx.scale(2); ctx.rotate(); ctx.transform(1, 2, 3, 4, 5, 6);",
       {"Translate 5 0", "Scale 2 0", "Rotate 0", "Transform 1 2 3 4 5 6"}},
      {"ctx.setTransform(new DOMMatrix([2, 0, 0, 2, 0, 0])); ctx.setTransform(1, 0, 0, 1, 9, 9); ctx.resetTransform();",
       {"SetTransform NaN 0 0 0 0 0", "SetTransform 1 0 0 1 9 9", "SetTransform 1 0 0 1 0 0"}},
      // Numbers round to 32-bit floats; strings and objects convert without running script.
      {"ctx.fillRect('3', null, {}, 1e40); ctx.strokeRect(0.1, -1e40, true, undefined); ctx.clearRect();",
       {"FillRect 3 0 NaN inf", "StrokeRect 0.1 -inf 1 NaN", "ClearRect 0 0 0 0"}},
      {"ctx.arcTo(1, 2, 3, 4, 5); ctx.ellipse(1, 2, 3, 4, 5, 6, 7, 1); ctx.roundRect(1, 2, 3, 4, [1, {x: 2, y: 3}]);"
       "ctx.clip('evenodd'); ctx.clip(); ctx.setLineDash([1]); ctx.putImageData(ctx.createImageData(1, 2), 3, 4);"
       "ctx.putImageData(ctx.createImageData(1, 2), 3, 4, 0, 1, -1, 5);",
       {"ArcTo 1 2 3 4 5", "Ellipse 1 2 3 4 5 6 7 acw", "RoundRect 1 2 3 4 / 1 1 2 3 1 1 2 3", "Clip evenodd", "Clip",
        "SetState 3 1", "PutImageData 1x2 at 3 4 dirty 0 0 1 2", "PutImageData 1x2 at 3 4 dirty 0 1 -1 5"}},
      // Radii one to four, as the four corners; bad values draw nothing or throw.
      {"ctx.roundRect(0, 0, 9, 9, [1, 2, 3]); ctx.roundRect(0, 0, 9, 9, 4); ctx.roundRect(0, 0, 9, 9, [NaN]);"
       "for (const r of [[], [1, 2, 3, 4, 5], [-1]]) try { ctx.roundRect(0, 0, 9, 9, r); } catch (e) {"
       "  ctx.fillText(e.name, 0, 0); }"
       "try { ctx.arc(0, 0, -1, 0, 1); ctx.arcTo(0, 0, 1, 1, -1); } catch (e) { ctx.fillText(e.name, 0, 0); }"
       "try { ctx.ellipse(0, 0, 1, -1, 0, 0, 1); } catch (e) { ctx.fillText(e.name, 0, 0); }",
       {"RoundRect 0 0 9 9 / 1 1 2 2 3 3 2 2", "RoundRect 0 0 9 9 / 4 4 4 4 4 4 4 4", "FillText 'TypeError' 0 0",
        "FillText 'TypeError' 0 0", "FillText 'RangeError' 0 0", "Arc 0 0 -1 0 1 cw", "FillText 'IndexSizeError' 0 0",
        "FillText 'IndexSizeError' 0 0"}},
      // reset() drops what was drawn before it.
      {"ctx.fillRect(1, 1, 1, 1); ctx.reset();", {"Reset"}},
  };
  for (const RecordCase& c : CASES) {
    // A new page for each case gives it an empty record and a context with its initial path and
    // transform.
    CanvasPage page;
    page.run(c.script);
    EXPECT_EQ(page.ops(), c.ops) << c.script;
  }
}

// Translating by 5 and then scaling by 3 leaves the offset at 5, because the scale applies inside
// the moved system. rotate(NaN) must leave the matrix as it was; otherwise the third line would be
// full of NaN. restore brings back the saved matrix, and reset returns to the identity.
TEST(CanvasPaths, GetTransformAnswersTheCurrentMatrix) {
  CanvasPage page;
  EXPECT_EQ(page.lines("console.log(String(ctx.getTransform()));"
                       "ctx.translate(5, 5); ctx.scale(3, 3); const m = ctx.getTransform();"
                       "console.log(String(m), m.is2D);"
                       "ctx.save(); ctx.setTransform(1, 2, 3, 4, 5, 6); ctx.rotate(NaN);"
                       "console.log(String(ctx.getTransform())); ctx.restore();"
                       "console.log(String(ctx.getTransform())); ctx.reset(); console.log(String(ctx.getTransform()));"),
            (Texts{"matrix(1, 0, 0, 1, 0, 0)", "matrix(3, 0, 0, 3, 5, 5) true", "matrix(1, 2, 3, 4, 5, 6)",
                   "matrix(3, 0, 0, 3, 5, 5)", "matrix(1, 0, 0, 1, 0, 0)"}));
}

// translate answers with a new matrix: e = 2 * 1 + 10 = 12 and f = 2 * 1 + 20 = 22, while m prints
// unchanged. A three-number list keeps the identity's values for the rest. scale with one
// argument, or with undefined as the second, uses the first for both axes.
TEST(DomMatrix, ConstructionMethodsAndTexts) {
  CanvasPage page;
  // In a.multiply(b) the argument applies first: the new a is 1 * 7 + 3 * 8 = 31 and the new e is
  // 1 * 11 + 3 * 12 + 5 = 52. A missing number enters the sums as NaN, and since 0 * NaN is NaN it
  // spreads: translate(5) loses both e and f, and so does the last case, whose argument has no f.
  // That case also shows that multiply works on a plain object with the six fields.
  EXPECT_EQ(page.lines("console.log(new DOMMatrix().toString(), new DOMMatrix().is2D);"
                       "const m = new DOMMatrix([2, 0, 0, 2, 10, 20]);"
                       "console.log(m.translate(1, 1).e, m.translate(1, 1).f, String(m));"
                       "console.log(String(new DOMMatrix([1, 2, 3])));"
                       "console.log(String(new DOMMatrix([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16])));"
                       "console.log(String(new DOMMatrix('matrix(2, 0, 0, 2, 0, 0)')), String(new DOMMatrix({a: 3})));"
                       "const i = new DOMMatrix();"
                       "console.log(String(i.scale(2)), String(i.scale(2, 3)), String(i.scale(2, undefined)));"
                       "console.log(String(i.translate(5)), String(i.scale()));"
                       "console.log(String(new DOMMatrix([1, 0, 0, 1, 0.5, NaN])));"
                       "const a = new DOMMatrix([1, 2, 3, 4, 5, 6]), b = new DOMMatrix([7, 8, 9, 10, 11, 12]);"
                       "console.log(String(a.multiply(b)), String(a.multiply()));"
                       "a.a = 10; console.log(String(a.multiply(new DOMMatrix())));"
                       "console.log(String(new DOMMatrix().multiply.call({a: 1, b: 0, c: 0, d: 1, e: 0, f: 0},"
                       "  {a: 2, b: 0, c: 0, d: 2, e: 0})));"),
            (Texts{"matrix(1, 0, 0, 1, 0, 0) true",
                   "12 22 matrix(2, 0, 0, 2, 10, 20)",
                   "matrix(1, 2, 3, 1, 0, 0)",
                   "matrix(1, 2, 3, 4, 5, 6)",
                   "matrix(1, 0, 0, 1, 0, 0) matrix(1, 0, 0, 1, 0, 0)",
                   "matrix(2, 0, 0, 2, 0, 0) matrix(2, 0, 0, 3, 0, 0) matrix(2, 0, 0, 2, 0, 0)",
                   "matrix(1, 0, 0, 1, NaN, NaN) matrix(NaN, NaN, NaN, NaN, 0, 0)",
                   "matrix(1, 0, 0, 1, 0.5, NaN)",
                   "matrix(31, 46, 39, 58, 52, 76) matrix(NaN, NaN, NaN, NaN, NaN, NaN)",
                   "matrix(10, 2, 3, 4, 5, 6)",
                   "matrix(2, 0, 0, 2, NaN, NaN)"}));
}

// A Path2D records its own calls; drawing with it records a copy of the path
// as it is then, and leaves the context's current path alone.
TEST(Path2D, DrawingRecordsACopyOfThePath) {
  // In the first case the rect added after fill must be missing from the PathFill record and
  // present in the later two. stroke ignores the 'evenodd' argument, and the closing plain Fill
  // shows that the context's own path is still what fill() uses. In the path data, h3 and v4 go
  // from 1 2 to 4 2 and 4 6; z returns to 1 2, so m1 1 lands on 2 3. addPath takes missing matrix
  // fields from the identity and wraps the added operations in Save, Transform and Restore.
  // q.addPath(q) must append the operations q had before the call, which doubles them once.
  const RecordCase CASES[] = {
      {"const p = new Path2D(); p.moveTo(1, 2); p.lineTo(3); p.closePath(); ctx.fill(p, 'evenodd');"
       "p.rect(1, 2, 3, 4); ctx.stroke(p, 'evenodd'); ctx.clip(p); ctx.fill();",
       {"PathFill evenodd [MoveTo 1 2, LineTo 3 0, ClosePath]",
        "PathStroke [MoveTo 1 2, LineTo 3 0, ClosePath, Rect 1 2 3 4]",
        "PathClip [MoveTo 1 2, LineTo 3 0, ClosePath, Rect 1 2 3 4]", "Fill"}},
      {"const p = new Path2D(); p.arc(1, 2, 3, 0, 6, true); p.arcTo(1, 2, 3, 4, 5); p.ellipse(1, 2, 3, 4, 5, 6, 7);"
       "p.quadraticCurveTo(1, 2, 3, 4); p.bezierCurveTo(1, 2, 3, 4, 5, 6); p.roundRect(0, 0, 9, 9, 2); ctx.fill(p);",
       {"PathFill [Arc 1 2 3 0 6 acw, ArcTo 1 2 3 4 5, Ellipse 1 2 3 4 5 6 7 cw, Quad 1 2 3 4, Bezier 1 2 3 4 5 6, "
        "RoundRect 0 0 9 9 / 2 2 2 2 2 2 2 2]"}},
      // SVG path data, a copy of another path, and paths added with and without a matrix.
      {"const s = new Path2D('M1 2 h3 v4 z m1 1 L 5,6'); ctx.fill(s); ctx.fill(new Path2D(s));"
       "const q = new Path2D(); q.addPath(s, {a: 2, d: 3, f: 1}); q.addPath(q); ctx.fill(q);",
       {"PathFill [MoveTo 1 2, LineTo 4 2, LineTo 4 6, ClosePath, MoveTo 2 3, LineTo 5 6]",
        "PathFill [MoveTo 1 2, LineTo 4 2, LineTo 4 6, ClosePath, MoveTo 2 3, LineTo 5 6]",
        "PathFill [Save, Transform 2 0 0 3 0 1, MoveTo 1 2, LineTo 4 2, LineTo 4 6, ClosePath, MoveTo 2 3, LineTo 5 6, "
        "Restore, Save, Transform 2 0 0 3 0 1, MoveTo 1 2, LineTo 4 2, LineTo 4 6, ClosePath, MoveTo 2 3, LineTo 5 6, "
        "Restore]"}},
      // Bad input: data that does not parse gives an empty path; a bad matrix adds
      // nothing; objects that are not paths and bad radii throw.
      {"const p = new Path2D('Q x 1'); ctx.fill(p); p.addPath(new Path2D('M0 0 L1 1'), {a: NaN}); ctx.fill(p);"
       "for (const f of [() => ctx.fill({}), () => ctx.stroke(5), () => p.addPath({}), () => p.arcTo(0, 0, 1, 1, -1),"
       "  () => ctx.isPointInPath({}, 1, 1), () => ctx.isPointInStroke(1)])"
       "  try { f(); } catch (e) { ctx.fillText(e.name, 0, 0); }",
       {"PathFill []", "PathFill []", "FillText 'TypeError' 0 0", "FillText 'TypeError' 0 0",
        "FillText 'TypeError' 0 0", "FillText 'IndexSizeError' 0 0", "FillText 'TypeError' 0 0",
        "FillText 'TypeError' 0 0"}},
  };
  // The scripts report a caught error by drawing its name, so errors and drawing calls are checked
  // in one ordered list. A call that failed to throw would leave its name out.
  for (const RecordCase& c : CASES) {
    CanvasPage page;
    page.run(c.script);
    EXPECT_EQ(page.ops(), c.ops) << c.script;
  }
}

// isPointInPath and isPointInStroke answer from the geometry: the point in
// canvas pixels, the path under the transform in force, the stroke with the
// line width then (answers as Chromium gives them).
TEST(Path2D, PointTestsAnswerFromTheGeometry) {
  struct Case {
    const char* script;  // statements, then the expression whose value is printed
    const char* answer;
  };
  // A line of width 4 at y = 10 covers 8 to 12, so 11.5 hits and 12.5 misses; as a fill it has no
  // area. The scaled square spans x from 1 to 21. The arc's angle of 7 exceeds a full turn, giving
  // a whole circle of radius 5, and with the default width of 1 its stroke reaches 5.5, so the
  // point at y = 15.5 on the edge counts as inside. In the last case beginPath drops the first
  // rectangle, and the second, drawn at scale 2, covers 0 to 10.
  const Case CASES[] = {
      {"const ring = new Path2D('M2 2 H18 V18 H2 Z M6 6 H14 V14 H6 Z');"
       "[ctx.isPointInPath(ring, 10, 10), ctx.isPointInPath(ring, 10, 10, 'evenodd'),"
       " ctx.isPointInPath(ring, 4, 4, 'evenodd'), ctx.isPointInPath(ring, 1, 1)]",
       "true,false,true,false"},
      {"const sq = new Path2D(); sq.rect(0, 0, 10, 10); ctx.translate(50, 50);"
       "[ctx.isPointInPath(sq, 55, 55), ctx.isPointInPath(sq, 5, 5)]",
       "true,false"},
      {"const line = new Path2D(); line.moveTo(0, 10); line.lineTo(20, 10); ctx.lineWidth = 4;"
       "[ctx.isPointInStroke(line, 10, 11.5), ctx.isPointInStroke(line, 10, 12.5), ctx.isPointInPath(line, 10, 10)]",
       "true,false,false"},
      {"const sq = new Path2D(); sq.rect(0, 0, 10, 10); const big = new Path2D();"
       "big.addPath(sq, {a: 2, d: 2, e: 1});"
       "[ctx.isPointInPath(big, 19, 19), ctx.isPointInPath(big, 0.5, 5), ctx.isPointInPath(big, 21.5, 5)]",
       "true,false,false"},
      // The context's own path, and a Path2D test that leaves it alone.
      {"const sq = new Path2D(); sq.rect(0, 0, 10, 10); ctx.beginPath(); ctx.arc(10, 10, 5, 0, 7);"
       "[ctx.isPointInPath(10, 10), ctx.isPointInPath(10, 16), ctx.isPointInStroke(10, 15.5),"
       " ctx.isPointInPath(sq, 5, 5), ctx.isPointInPath(NaN, 5), ctx.isPointInPath(10, 10)]",
       "true,false,true,true,false,true"},
      {"ctx.rect(0, 0, 5, 5); ctx.save(); ctx.scale(2, 2); ctx.restore(); ctx.fill(); ctx.beginPath();"
       "ctx.scale(2, 2); ctx.rect(0, 0, 5, 5); [ctx.isPointInPath(8, 8), ctx.isPointInPath(11, 1)]",
       "true,false"},
  };
  for (const Case& c : CASES) {
    CanvasPage page("<canvas id=c width=20 height=20></canvas>");
    const std::string script = c.script;
    // Splits after the last semicolon, so the final expression must not contain one. In a script
    // without semicolons rfind gives npos, and adding 1 wraps to 0, which makes the whole script
    // the expression.
    const std::size_t last = script.rfind(';') + 1;
    // String() on an array joins its elements with commas, which gives answers such as
    // "true,false" on a single console line.
    EXPECT_EQ(page.lines(script.substr(0, last) + "console.log(String(" + script.substr(last) + "));"),
              Texts{c.answer})
        << c.script;
  }
}

}  // namespace
