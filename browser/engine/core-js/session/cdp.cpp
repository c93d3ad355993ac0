// The in-page DevTools protocol dispatcher: the script text that defines
// `__cdp` (a table of protocol method handlers acting on the live page through
// the ordinary DOM and script APIs), and the session operation through which
// the DevTools server calls the dispatcher the prelude made.
#include "core_js/builtins/json.h"
#include "core_js/values/vm.h"
#include "core_js/session/event_loop.h"
#include "core_js/session/session.h"
#include "core_js/builtins/member_access.h"
#include "core_js/dom/listeners.h"
#include "preludes_internal.h"

namespace core_js::vm {

// Carries out DevTools protocol methods on the live page. The script defines __cdp, whose send()
// looks the method up in a handler table and returns a plain object. Its handlers share one
// closure: node and object ids, pending promises, chosen files and the field being edited.
// made_cdp_dispatcher() fetches send once the script has run; Session::cdp_send() calls it with
// parsed parameters, turns the answer into JSON and then drains the microtasks. A promise still
// pending is answered with an id, which a later takeAwait call exchanges for the result.
extern const std::string_view CDP_DISPATCHER = R"JS((function () {
  if (typeof __cdp === 'object' && __cdp !== null) return;
  // The debugger natives and eval as they were when the dispatcher was made.
  var dbg = {
    enable: __debug_enable, disable: __debug_disable, paused: __debug_paused, hits: __debug_hits,
    resume: __debug_resume, pauseExceptions: __debug_pause_exceptions, evalFrame: __debug_eval_frame,
    setBreakpoint: __debug_set_breakpoint, clearBreakpoint: __debug_clear_breakpoint, step: __debug_step,
    scriptSource: __debug_script_source, possibleLines: __debug_possible_lines
  };
  var globalEval = eval;
  var nodes = [null];
  var objects = {};
  var nextObject = 1;
  var awaits = {};
  var nextAwait = 1;
  var STYLE_PROPS = ['display', 'position', 'color', 'background-color', 'font-size', 'font-weight',
                     'width', 'height', 'margin', 'padding', 'border'];
  var ROLES = {
    h1: 'heading', h2: 'heading', h3: 'heading', h4: 'heading', h5: 'heading', h6: 'heading',
    nav: 'navigation', main: 'main', header: 'banner', footer: 'contentinfo', aside: 'complementary',
    button: 'button', ul: 'list', ol: 'list', li: 'listitem', p: 'paragraph', article: 'article',
    section: 'region', form: 'form', table: 'table', tr: 'row', td: 'cell', th: 'columnheader',
    select: 'combobox', textarea: 'textbox', img: 'img', a: 'link', dialog: 'dialog'
  };
  function has(map, key) { return key !== undefined && Object.prototype.hasOwnProperty.call(map, key); }
  function text(v) { try { return String(v); } catch (e) { return ''; } }
  function toInt(v) { var n = Math.trunc(Number(v)); return n === n ? n : 0; }
  function idOf(el) {
    if (el === null || el === undefined) return 0;
    for (var i = 1; i < nodes.length; i++) if (nodes[i] === el) return i;
    nodes.push(el);
    return nodes.length - 1;
  }
  function nodeAt(id) {
    var i = toInt(id);
    return i > 0 && i < nodes.length ? nodes[i] : null;
  }
  function isNode(v) {
    return v === document || v.tagName !== undefined || v.nodeType !== undefined;
  }
  function remote(v, byValue) {
    if (v === null) return { type: 'object', subtype: 'null', value: null, description: 'null' };
    var t = typeof v;
    if (t === 'undefined') return { type: 'undefined' };
    if (t === 'object' || t === 'function') {
      if (byValue) {
        try {
          var json = JSON.stringify(v);
          if (json !== undefined) return { type: t, value: JSON.parse(json), description: text(v) };
        } catch (e) {}
      }
      var id = 'ro' + nextObject++;
      objects[id] = v;
      var out = { type: t, objectId: id, description: t === 'function' ? 'function' : text(v) };
      if (isNode(v)) {
        out.subtype = 'node';
        out.className = v.tagName ? 'HTMLElement' : 'HTMLDocument';
      } else if (Array.isArray(v)) {
        out.subtype = 'array';
      }
      return out;
    }
    return { type: t, value: v, description: text(v) };
  }
  function argValue(d) {
    if (d === undefined || d === null) return undefined;
    if (d.objectId !== undefined) return objects[d.objectId];
    return d.value;
  }
  function awaited(v, byValue) {
    if (v !== null && typeof v === 'object' && v.__promise === true) {
      if (v._state === 1) return { result: remote(v._value, byValue) };
      if (v._state === 2) return { result: remote(v._value, false), exceptionDetails: { text: text(v._value) } };
      var id = nextAwait++;
      var record = { done: false, ok: false, value: undefined, byValue: byValue };
      awaits[id] = record;
      v.then(function (x) { record.done = true; record.ok = true; record.value = x; },
             function (e) { record.done = true; record.ok = false; record.value = e; });
      return { cdpAwaitId: id };
    }
    return { result: remote(v, byValue) };
  }
  function answer(v, p) {
    if (p.awaitPromise) return awaited(v, !!p.returnByValue);
    return { result: remote(v, !!p.returnByValue) };
  }
  function attrsOf(el) {
    var out = [];
    try {
      var list = el.attributes;
      if (list && list.length !== undefined) {
        for (var i = 0; i < list.length; i++) out.push(list[i].name, list[i].value);
        return out;
      }
      var names = el.getAttributeNames();
      for (var j = 0; j < names.length; j++) out.push(names[j], el.getAttribute(names[j]));
    } catch (e) {}
    return out;
  }
  function childElements(el) {
    var out = [];
    try {
      var list = el.children;
      for (var i = 0; i < list.length; i++) out.push(list[i]);
    } catch (e) {}
    return out;
  }
  function describeNode(el, depth) {
    if (el === null || el === undefined) return null;
    var kids = childElements(el);
    var tag = text(el.tagName);
    var out = { nodeId: idOf(el), nodeType: 1, nodeName: tag.toUpperCase(), localName: tag.toLowerCase(),
                nodeValue: '', attributes: attrsOf(el), childNodeCount: kids.length };
    if (depth > 0) out.children = kids.map(function (k) { return describeNode(k, depth - 1); });
    return out;
  }
  // Elements of the tree under `root`, a node before its children; `skip`
  // leaves out an element with its whole subtree. Iterative.
  function walk(root, skip, visit) {
    if (!root) return;
    var stack = [root];
    while (stack.length > 0) {
      var el = stack.pop();
      if (skip && skip(el)) continue;
      visit(el);
      var kids = childElements(el);
      for (var i = kids.length - 1; i >= 0; i--) stack.push(kids[i]);
    }
  }
  function attr(el, name) { try { return el.getAttribute(name); } catch (e) { return null; } }
  function roleOf(el) {
    var explicit = attr(el, 'role');
    if (explicit) return explicit;
    var tag = text(el.tagName).toLowerCase();
    if (tag === 'input') {
      var type = (attr(el, 'type') || 'text').toLowerCase();
      if (type === 'checkbox' || type === 'radio') return type;
      if (type === 'button' || type === 'submit' || type === 'reset') return 'button';
      if (type === 'range') return 'slider';
      return 'textbox';
    }
    if (tag === 'a' && attr(el, 'href') === null) return 'generic';
    return has(ROLES, tag) ? ROLES[tag] : 'generic';
  }
  function nameOf(el) {
    var names = ['aria-label', 'alt', 'title'];
    for (var i = 0; i < names.length; i++) {
      var v = attr(el, names[i]);
      if (v) return v;
    }
    return text(el.textContent || '').replace(/\s+/g, ' ').trim().slice(0, 200);
  }
  function axProperties(el) {
    var out = [];
    var disabled = attr(el, 'aria-disabled');
    if (disabled !== null) out.push({ name: 'disabled', value: { value: disabled === 'true' } });
    var checked = attr(el, 'aria-checked');
    if (checked !== null) out.push({ name: 'checked', value: { value: checked } });
    var expanded = attr(el, 'aria-expanded');
    if (expanded !== null) out.push({ name: 'expanded', value: { value: expanded === 'true' } });
    return out;
  }
  function rectOf(el) {
    try { return el.getBoundingClientRect(); } catch (e) { return null; }
  }
  function quadOf(r) {
    var left = r.left || 0, top = r.top || 0, right = r.right || 0, bottom = r.bottom || 0;
    return [left, top, right, top, right, bottom, left, bottom];
  }
  function targetOf(p) {
    var el = nodeAt(p.nodeId);
    if (el) return el;
    return has(objects, p.objectId) ? objects[p.objectId] : null;
  }
  function evaluate(p) {
    var v;
    try { v = globalEval(String(p.expression)); } catch (e) {
      return { result: { type: 'object', subtype: 'error', description: text(e) }, exceptionDetails: { text: text(e) } };
    }
    return answer(v, p);
  }
  function callFunctionOn(p) {
    var args = (p.arguments || []).map(argValue);
    var receiver = has(objects, p.objectId) ? objects[p.objectId] : null;
    var v;
    try {
      var f = globalEval('(' + p.functionDeclaration + ')');
      v = f.apply(receiver, args);
    } catch (e) {
      return { exceptionDetails: { text: text(e) } };
    }
    return answer(v, p);
  }
  function takeAwait(p) {
    if (!has(awaits, p.id)) return { exceptionDetails: { text: 'awaitPromise: unknown pending id' } };
    var record = awaits[p.id];
    if (!record.done) return { cdpAwaitId: p.id };
    delete awaits[p.id];
    if (record.ok) return { result: remote(record.value, record.byValue) };
    return { result: remote(record.value, false), exceptionDetails: { text: text(record.value) } };
  }
  function getProperties(p) {
    var out = [];
    if (!has(objects, p.objectId)) return { result: out };
    var o = objects[p.objectId];
    var keys = [];
    try { keys = Object.keys(o); } catch (e) {}
    keys.forEach(function (k) {
      try {
        var v = o[k];
        out.push({ name: k, value: remote(v, false), configurable: true, enumerable: true });
      } catch (e) {}
    });
    return { result: out };
  }
  function queryBase(p) {
    var el = nodeAt(p.nodeId);
    return el ? el : document;
  }
  function fire(el, ev) {
    try { return el.dispatchEvent(ev) !== false && !ev.defaultPrevented; } catch (e) { return true; }
  }
  function closest(el, sel) { try { return el && el.closest ? el.closest(sel) : null; } catch (e) { return null; } }
  function tagOf(el) { return el && el.tagName ? text(el.tagName).toLowerCase() : ''; }
  function typeOf(el) { return (attr(el, 'type') || '').toLowerCase(); }
  var TEXT_TYPES = ['', 'text', 'search', 'email', 'url', 'tel', 'password', 'number'];
  // The focused text field (an input of a text type or a textarea), or null.
  function textField() {
    var el = document.activeElement;
    if (tagOf(el) === 'textarea') return el;
    if (tagOf(el) === 'input' && TEXT_TYPES.indexOf(typeOf(el)) >= 0) return el;
    return null;
  }
  // The field a value change is pending on: `change` fires when it is committed.
  var edited = null, editedFrom = '';
  function commit() {
    if (edited && text(edited.value) !== editedFrom) fire(edited, new Event('change', { bubbles: true }));
    edited = null;
  }
  function noteEdit(el) {
    if (edited !== el) { commit(); edited = el; editedFrom = text(el.value); }
  }
  function selectionOf(el) {
    var v = text(el.value), a = el.selectionStart, b = el.selectionEnd;
    if (typeof a !== 'number' || typeof b !== 'number') a = b = v.length;
    return [Math.min(a, b, v.length), Math.min(Math.max(a, b), v.length)];
  }
  // Replaces the selection (or the range [a, b)) with `t` and fires `input`.
  function edit(el, t, kind, range) {
    noteEdit(el);
    var v = text(el.value), r = range || selectionOf(el);
    el.value = v.slice(0, r[0]) + t + v.slice(r[1]);
    var caret = r[0] + t.length;
    try { el.setSelectionRange(caret, caret); } catch (e) {}
    fire(el, new InputEvent('input', { bubbles: true, inputType: kind, data: kind === 'insertText' ? t : null }));
  }
  // A form's submission: the submit event, then the form's entries for the
  // embedder, which makes the navigation in the method and encoding the form
  // (or its submitter's formaction, formmethod and formenctype) names.
  // The files chosen for file inputs (DOM.setFileInputFiles), as [input,
  // list of { name, type, data (base64) }] pairs.
  var chosen = [];
  function chosenFiles(el) {
    for (var i = 0; i < chosen.length; i++) if (chosen[i][0] === el) return chosen[i][1];
    return [];
  }
  function submitForm(form, submitter) {
    if (!form) return {};
    if (!fire(form, new Event('submit', { bubbles: true, cancelable: true }))) return {};
    var own = function (name) { return submitter ? attr(submitter, name) : null; };
    var method = own('formmethod') || attr(form, 'method') || 'get';
    var enctype = own('formenctype') || attr(form, 'enctype') || '';
    try {
      var action = own('formaction') || attr(form, 'action');
      var url = new URL(action ? action : location.href, location.href);
      var entries = [];
      var list = form.elements;
      for (var i = 0; i < list.length; i++) {
        var el = list[i], name = attr(el, 'name'), type = typeOf(el), tag = tagOf(el);
        if (!name || attr(el, 'disabled') !== null) continue;
        var unsent = tag === 'input' && ['submit', 'image', 'reset', 'button'].indexOf(type) >= 0;
        if (tag === 'button' || unsent) continue;
        if (tag === 'input' && type === 'file') {
          // one entry per chosen file; an empty file named "" when none is chosen
          var files = chosenFiles(el);
          if (files.length === 0) entries.push([name, { file: '', type: 'application/octet-stream', data: '' }]);
          for (var f = 0; f < files.length; f++)
            entries.push([name, { file: files[f].name, type: files[f].type, data: files[f].data }]);
          continue;
        }
        if ((type === 'checkbox' || type === 'radio') && tag === 'input') {
          if (el.checked) entries.push([name, attr(el, 'value') === null ? 'on' : text(el.value)]);
          continue;
        }
        entries.push([name, text(el.value)]);
      }
      if (submitter && attr(submitter, 'name')) entries.push([attr(submitter, 'name'), text(submitter.value)]);
      return { tolvarSubmit: { action: text(url.href), method: text(method), enctype: text(enctype), entries: entries } };
    } catch (e) { return {}; }
  }
  function isSubmitter(el) {
    var tag = tagOf(el), type = typeOf(el);
    return (tag === 'button' && (type === '' || type === 'submit')) ||
           (tag === 'input' && (type === 'submit' || type === 'image'));
  }
  function ownerForm(el) { return (el && el.form) || closest(el, 'form'); }
  // A click's default action: toggles, links, submit buttons and labels.
  function activate(el) {
    var control = closest(el, 'input,button,a[href],label');
    if (tagOf(control) === 'label') {
      var target = null;
      try {
        var named = attr(control, 'for');
        target = control.control ||
                 (named ? document.getElementById(named) : control.querySelector('input,textarea,select,button'));
      } catch (e) {}
      if (target && target !== el) {
        try { target.focus(); } catch (e) {}
        var type = typeOf(target);
        if (tagOf(target) === 'input' && (type === 'checkbox' || type === 'radio')) {
          target.checked = type === 'checkbox' ? !target.checked : true;
          fire(target, new Event('input', { bubbles: true }));
          fire(target, new Event('change', { bubbles: true }));
        }
      }
      return {};
    }
    if (tagOf(control) === 'a') {
      var href = text(control.href);
      if (href === '' || href.indexOf('javascript:') === 0) return {};
      var here = text(location.href).split('#')[0];
      if (href.split('#')[0] === here && href.indexOf('#') >= 0) return {};
      return { tolvarNavigate: href };
    }
    if (control && isSubmitter(control)) return submitForm(ownerForm(control), control);
    return {};
  }
  function focusTarget(el) {
    var f = closest(el, 'input,textarea,select,button,a[href],[tabindex],[contenteditable]');
    return f;
  }
  function mouseInit(p, x, y) {
    var m = toInt(p.modifiers);
    return { bubbles: true, cancelable: true, clientX: x, clientY: y,
             button: p.button === 'right' ? 2 : p.button === 'middle' ? 1 : 0,
             detail: p.clickCount === undefined ? 1 : toInt(p.clickCount),
             altKey: (m & 1) !== 0, ctrlKey: (m & 2) !== 0, metaKey: (m & 4) !== 0, shiftKey: (m & 8) !== 0 };
  }
  // A wheel turn: the wheel event, then (unless a listener cancels it) the
  // nearest box under the pointer that can still scroll that way scrolls, or
  // else the page.
  function scrollsAlong(el, dx, dy) {
    var style;
    try { style = getComputedStyle(el); } catch (e) { return false; }
    var canY = /(auto|scroll)/.test(text(style.overflowY || style.overflow)) && el.scrollHeight > el.clientHeight;
    var canX = /(auto|scroll)/.test(text(style.overflowX || style.overflow)) && el.scrollWidth > el.clientWidth;
    if (dy > 0 && canY && el.scrollTop + el.clientHeight < el.scrollHeight) return true;
    if (dy < 0 && canY && el.scrollTop > 0) return true;
    if (dx > 0 && canX && el.scrollLeft + el.clientWidth < el.scrollWidth) return true;
    if (dx < 0 && canX && el.scrollLeft > 0) return true;
    return false;
  }
  function wheel(el, p, x, y) {
    var dx = p.deltaX === undefined ? 0 : Number(p.deltaX), dy = p.deltaY === undefined ? 0 : Number(p.deltaY);
    var init = mouseInit(p, x, y);
    init.deltaX = dx; init.deltaY = dy; init.deltaZ = 0; init.deltaMode = 0;
    if (!fire(el, new WheelEvent('wheel', init))) return {};
    for (var box = el; box && box !== document.body && box !== document.documentElement; box = box.parentElement) {
      if (scrollsAlong(box, dx, dy)) {
        box.scrollTop += dy;
        box.scrollLeft += dx;
        return {};
      }
    }
    window.scrollBy(dx, dy);
    return {};
  }
  var pressed = null;
  function dispatchMouse(p) {
    var x = p.x === undefined ? 0 : Number(p.x), y = p.y === undefined ? 0 : Number(p.y);
    try {
      var el = document.elementFromPoint(x, y);
      // The page tells its observers that every element intersects the
      // viewport, so a client may aim past it: the element there is found
      // with the page scrolled to it for the moment.
      if (!el && (x >= innerWidth || y >= innerHeight)) {
        var beforeX = scrollX, beforeY = scrollY;
        window.scrollTo(x >= innerWidth ? beforeX + x : beforeX, y >= innerHeight ? beforeY + y : beforeY);
        el = document.elementFromPoint(x - (scrollX - beforeX), y - (scrollY - beforeY));
        window.scrollTo(beforeX, beforeY);
      }
      if (!el) return {};
      if (p.type === 'mouseMoved') { fire(el, new MouseEvent('mousemove', mouseInit(p, x, y))); return {}; }
      if (p.type === 'mouseWheel') return wheel(el, p, x, y);
      if (p.type === 'mousePressed') {
        pressed = el;
        if (!fire(el, new MouseEvent('mousedown', mouseInit(p, x, y)))) return {};
        var f = focusTarget(el);
        if (f !== textField()) commit();
        if (f) { try { f.focus(); } catch (e) {} }
        else if (document.activeElement && document.activeElement.blur) {
          try { document.activeElement.blur(); } catch (e) {}
        }
        return {};
      }
      if (p.type === 'mouseReleased') {
        fire(el, new MouseEvent('mouseup', mouseInit(p, x, y)));
        var same = pressed === null || pressed === el || (pressed.contains && pressed.contains(el)) ||
                   (el.contains && el.contains(pressed));
        pressed = null;
        if (!same || (p.button !== undefined && p.button !== 'left')) return {};
      } else if (p.type !== undefined && p.type !== 'click') {
        fire(el, new MouseEvent(p.type, mouseInit(p, x, y)));
        return {};
      }
      // The click: a checkbox or radio button changes before the event, and
      // back when a listener cancels it.
      var box = closest(el, 'input');
      var toggles = box && (typeOf(box) === 'checkbox' || typeOf(box) === 'radio');
      var was = toggles ? !!box.checked : false;
      if (toggles) box.checked = typeOf(box) === 'checkbox' ? !was : true;
      if (!fire(el, new MouseEvent('click', mouseInit(p, x, y)))) {
        if (toggles) box.checked = was;
        return {};
      }
      if (toggles) {
        if (!!box.checked !== was) {
          fire(box, new Event('input', { bubbles: true }));
          fire(box, new Event('change', { bubbles: true }));
        }
        return {};
      }
      return activate(el);
    } catch (e) {}
    return {};
  }
  function keyInit(p) {
    var m = toInt(p.modifiers);
    return { bubbles: true, cancelable: true, key: p.key === undefined ? '' : text(p.key),
             code: p.code === undefined ? '' : text(p.code), keyCode: toInt(p.windowsVirtualKeyCode),
             which: toInt(p.windowsVirtualKeyCode), location: toInt(p.location),
             altKey: (m & 1) !== 0, ctrlKey: (m & 2) !== 0, metaKey: (m & 4) !== 0, shiftKey: (m & 8) !== 0,
             repeat: !!p.autoRepeat };
  }
  // The editing a key does on the focused field (after an uncancelled keydown).
  function keyAction(p, el) {
    var key = p.key === undefined ? '' : text(p.key), m = toInt(p.modifiers);
    var commands = Array.isArray(p.commands) ? p.commands : [];
    if (!el) {
      if (key === 'Enter' || key === ' ') {
        var active = document.activeElement;
        if (active && active !== document.body && tagOf(active) !== 'html') {
          if (key === 'Enter' && tagOf(active) === 'a') return activate(active);
          if (fire(active, new MouseEvent('click', { bubbles: true, cancelable: true }))) return activate(active);
        }
      }
      return {};
    }
    var v = text(el.value), r = selectionOf(el);
    if (commands.indexOf('selectAll') >= 0 || ((m & 6) !== 0 && key.toLowerCase() === 'a')) {
      try { el.setSelectionRange(0, v.length); } catch (e) {}
      return {};
    }
    if (key === 'Backspace') {
      if (r[0] !== r[1]) edit(el, '', 'deleteContentBackward', r);
      else if (r[0] > 0) edit(el, '', 'deleteContentBackward', [r[0] - 1, r[0]]);
      return {};
    }
    if (key === 'Delete') {
      if (r[0] !== r[1]) edit(el, '', 'deleteContentForward', r);
      else if (r[1] < v.length) edit(el, '', 'deleteContentForward', [r[1], r[1] + 1]);
      return {};
    }
    var to = key === 'ArrowLeft' ? (r[0] === r[1] ? Math.max(r[0] - 1, 0) : r[0])
           : key === 'ArrowRight' ? (r[0] === r[1] ? Math.min(r[1] + 1, v.length) : r[1])
           : key === 'Home' ? 0 : key === 'End' ? v.length : -1;
    if (to >= 0) { try { el.setSelectionRange(to, to); } catch (e) {} return {}; }
    if (key === 'Enter' && tagOf(el) === 'input') {
      commit();
      var form = ownerForm(el);
      if (!form) return {};
      var submitter = null;
      try {
        var list = form.querySelectorAll('button,input');
        for (var i = 0; i < list.length && !submitter; i++) if (isSubmitter(list[i])) submitter = list[i];
      } catch (e) {}
      if (submitter) {
        if (!fire(submitter, new MouseEvent('click', { bubbles: true, cancelable: true }))) return {};
        return submitForm(form, submitter);
      }
      return submitForm(form, null);
    }
    return null;
  }
  // The text a key types: `text` (Enter types a line break in a textarea only).
  function typed(p, el) {
    var t = p.text === undefined ? '' : text(p.text);
    if (t === '\r' || t === '\n') return tagOf(el) === 'textarea' ? '\n' : '';
    return (toInt(p.modifiers) & 6) !== 0 ? '' : t;
  }
  function dispatchKey(p) {
    try {
      var el = textField();
      var target = document.activeElement ? document.activeElement : document.body;
      if (p.type === 'keyUp') { fire(target, new KeyboardEvent('keyup', keyInit(p))); return {}; }
      if (p.type === 'char') {
        var c = typed(p, el);
        if (fire(target, new KeyboardEvent('keypress', keyInit(p))) && el && c) edit(el, c, 'insertText');
        return {};
      }
      if (p.type !== undefined && p.type !== 'keyDown' && p.type !== 'rawKeyDown') {
        fire(target, new KeyboardEvent(text(p.type), keyInit(p)));
        return {};
      }
      if (!fire(target, new KeyboardEvent('keydown', keyInit(p)))) return {};
      var done = keyAction(p, el);
      if (done) return done;
      var t = p.type === 'rawKeyDown' ? '' : typed(p, el);
      if (t && fire(target, new KeyboardEvent('keypress', keyInit(p))) && el) edit(el, t, 'insertText');
    } catch (e) {}
    return {};
  }
  function insertText(p) {
    var el = textField();
    if (el && p.text !== undefined) edit(el, text(p.text), 'insertText');
    return {};
  }
  // Console calls for the server's Runtime.consoleAPICalled: the console
  // records every call with its arguments from the page's first script on.
  // Once a client has enabled the Runtime domain (the DevTools server does it
  // for each page it loads) they are described and carried out with the next
  // answer; other callers of the dispatcher (the window's engine view) take
  // none of them.
  var takeConsoleCalls = typeof __consoleCallsNow === 'function' ? __consoleCallsNow : function () { return []; };
  var consoleWatched = false;
  function describedConsoleCalls() {
    var out = [];
    takeConsoleCalls().forEach(function (call) {
      try {
        out.push({ type: call.type, args: call.args.map(function (a) { return remote(a, false); }) });
      } catch (e) {}
    });
    return out;
  }
  // document.open, write and close: the written markup replaces the document
  // when it is closed.
  var rewritten = false;
  try {
    if (typeof document.open !== 'function') {
      var pending = null, plainWrite = document.write;
      document.open = function () { pending = ''; return document; };
      document.write = function () {
        var t = '';
        for (var i = 0; i < arguments.length; i++) t += text(arguments[i]);
        if (pending === null) return plainWrite.apply(document, arguments);
        pending += t;
      };
      document.close = function () {
        if (pending === null) return;
        var markup = pending;
        pending = null;
        document.documentElement.innerHTML = markup;
        edited = null;
        rewritten = true;
      };
    }
  } catch (e) {}
  function empty() { return {}; }
  var handlers = {
    'Runtime.enable': function () { consoleWatched = true; return {}; }, 'Page.enable': empty, 'DOM.enable': empty, 'CSS.enable': empty,
    'Log.enable': empty, 'Accessibility.enable': empty, 'Performance.enable': empty,
    'Network.enable': empty, 'Debugger.setBreakpointsActive': empty,
    'Debugger.setSkipAllPauses': empty, 'Runtime.releaseObjectGroup': empty,
    'Debugger.enable': function () { dbg.enable(); return { debuggerId: 'tolvar:debugger:1' }; },
    'Debugger.disable': function () { dbg.disable(); return {}; },
    'Debugger.resume': function () { dbg.step('resume'); dbg.resume(); return {}; },
    'Debugger.stepOver': function () { dbg.step('over'); return {}; },
    'Debugger.stepInto': function () { dbg.step('into'); return {}; },
    'Debugger.stepOut': function () { dbg.step('out'); return {}; },
    'Debugger.setPauseOnExceptions': function (p) {
      dbg.pauseExceptions(p.state === undefined ? 'none' : p.state);
      return {};
    },
    'Debugger.getPossibleBreakpoints': function () {
      return { locations: dbg.possibleLines().map(function (line) {
        return { scriptId: 'tolvar:script:1', lineNumber: line - 1, columnNumber: 0 };
      }) };
    },
    'Debugger.getScriptSource': function () { return { scriptSource: dbg.scriptSource() }; },
    'Debugger.setBreakpointByUrl': function (p) {
      var line = toInt(p.lineNumber) + 1;
      dbg.setBreakpoint(line);
      return { breakpointId: 'tolvar:' + line, locations: [{ lineNumber: line - 1 }] };
    },
    'Debugger.setBreakpoint': function (p) {
      var line = toInt(p.location ? p.location.lineNumber : undefined) + 1;
      dbg.setBreakpoint(line);
      return { breakpointId: 'tolvar:' + line };
    },
    'Debugger.removeBreakpoint': function (p) {
      var id = text(p.breakpointId);
      var colon = id.indexOf(':');
      if (colon >= 0) {
        var line = parseInt(id.slice(colon + 1), 10);
        if (line > 0) dbg.clearBreakpoint(line);
      }
      return {};
    },
    'Debugger.getPausedState': function () { return { paused: dbg.paused(), hitCount: dbg.hits() }; },
    'Debugger.evaluateOnCallFrame': function (p) {
      var r = dbg.evalFrame(p.expression === undefined ? '' : String(p.expression));
      return { result: { type: 'string', value: r, description: r } };
    },
    'Runtime.evaluate': evaluate,
    'Runtime.callFunctionOn': callFunctionOn,
    'Tolvar.takeAwait': takeAwait,
    'Runtime.getProperties': getProperties,
    'Runtime.releaseObject': function (p) { if (has(objects, p.objectId)) delete objects[p.objectId]; return {}; },
    'DOM.getDocument': function (p) {
      return { root: describeNode(document.documentElement, p.depth === undefined ? 2 : p.depth) };
    },
    'DOM.querySelector': function (p) {
      try { return { nodeId: idOf(queryBase(p).querySelector(p.selector)) }; } catch (e) { return { nodeId: 0 }; }
    },
    'DOM.querySelectorAll': function (p) {
      var ids = [];
      try {
        var list = queryBase(p).querySelectorAll(p.selector);
        for (var i = 0; i < list.length; i++) ids.push(idOf(list[i]));
      } catch (e) { ids = []; }
      return { nodeIds: ids };
    },
    'DOM.getBoxModel': function (p) {
      var el = targetOf(p) || nodeAt(p.backendNodeId);
      var r = el ? rectOf(el) : null;
      if (!r) return {};
      var q = quadOf(r);
      return { model: { content: q, padding: q, border: q, margin: q,
                        width: Math.round(r.width || 0), height: Math.round(r.height || 0) } };
    },
    'DOM.getContentQuads': function (p) {
      var el = targetOf(p) || nodeAt(p.backendNodeId);
      var r = el ? rectOf(el) : null;
      return { quads: r ? [quadOf(r)] : [] };
    },
    // The embedder has read the files named by `files` into `tolvarFiles`.
    'DOM.setFileInputFiles': function (p) {
      var el = targetOf(p) || nodeAt(p.backendNodeId);
      if (tagOf(el) !== 'input' || typeOf(el) !== 'file')
        return { error: { code: -32000, message: 'Node is not a file input element' } };
      var list = [], given = p.tolvarFiles || [];
      for (var i = 0; i < given.length; i++)
        list.push({ name: text(given[i].name), type: text(given[i].type), data: text(given[i].data) });
      for (var k = 0; k < chosen.length; k++) if (chosen[k][0] === el) { chosen.splice(k, 1); break; }
      chosen.push([el, list]);
      fire(el, new Event('input', { bubbles: true }));
      fire(el, new Event('change', { bubbles: true }));
      return {};
    },
    'DOM.focus': function (p) { try { targetOf(p).focus(); } catch (e) {} return {}; },
    'DOM.scrollIntoViewIfNeeded': function (p) {
      // An element wholly in the viewport stays; another is brought to its middle.
      try {
        var r = rectOf(targetOf(p) || nodeAt(p.backendNodeId));
        if (!r) return {};
        var w = innerWidth, h = innerHeight;
        if (r.top >= 0 && r.left >= 0 && r.bottom <= h && r.right <= w) return {};
        var x = r.left < 0 || r.right > w ? scrollX + r.left - Math.max((w - r.width) / 2, 0) : scrollX;
        var y = r.top < 0 || r.bottom > h ? scrollY + r.top - Math.max((h - r.height) / 2, 0) : scrollY;
        window.scrollTo(Math.max(x, 0), Math.max(y, 0));
      } catch (e) {}
      return {};
    },
    'CSS.getMatchedStylesForNode': function (p) {
      var el = nodeAt(p.nodeId);
      var props = [];
      var style = el ? attr(el, 'style') : null;
      if (style) {
        style.split(';').forEach(function (part) {
          var colon = part.indexOf(':');
          if (colon > 0) props.push({ name: part.slice(0, colon).trim(), value: part.slice(colon + 1).trim() });
        });
      }
      return { inlineStyle: { cssProperties: props, shorthandEntries: [] }, matchedCSSRules: [], inherited: [] };
    },
    'DOM.getOuterHTML': function (p) {
      var el = nodeAt(p.nodeId);
      return { outerHTML: el ? text(el.outerHTML) : '' };
    },
    'CSS.getComputedStyleForNode': function (p) {
      var el = nodeAt(p.nodeId);
      var out = [];
      if (el) {
        var cs = {};
        try { cs = getComputedStyle(el); } catch (e) {}
        STYLE_PROPS.forEach(function (name) {
          var v;
          try { v = typeof cs.getPropertyValue === 'function' ? cs.getPropertyValue(name) : cs[name]; } catch (e) {}
          out.push({ name: name, value: v === undefined || v === null ? '' : text(v) });
        });
      }
      return { computedStyle: out };
    },
    'DOM.getAttributes': function (p) {
      var el = nodeAt(p.nodeId);
      return { attributes: el ? attrsOf(el) : [] };
    },
    'Page.getFrameTree': function () {
      var url = typeof location !== 'undefined' && location ? text(location.href) : 'about:blank';
      return { frameTree: { frame: { id: '1', url: url } } };
    },
    'Accessibility.getFullAXTree': function () {
      var out = [];
      walk(document.documentElement, function (el) { return attr(el, 'aria-hidden') === 'true'; }, function (el) {
        out.push({ nodeId: idOf(el), ignored: false, role: { value: roleOf(el) }, name: { value: nameOf(el) },
                   properties: axProperties(el) });
      });
      return { nodes: out };
    },
    'DOM.setAttributeValue': function (p) { var el = nodeAt(p.nodeId); if (el) el.setAttribute(p.name, p.value); return {}; },
    'DOM.removeAttribute': function (p) { var el = nodeAt(p.nodeId); if (el) el.removeAttribute(p.name); return {}; },
    'DOM.removeNode': function (p) {
      var el = nodeAt(p.nodeId);
      if (el && el.parentNode) el.parentNode.removeChild(el);
      return {};
    },
    'Input.dispatchMouseEvent': dispatchMouse,
    'Input.dispatchKeyEvent': dispatchKey,
    'Input.insertText': insertText,
    'DOM.describeNode': function (p) {
      var o = has(objects, p.objectId) ? objects[p.objectId] : null;
      var id = o ? idOf(o) : 0;
      var isDoc = o === document;
      var tag = o && !isDoc && o.tagName ? text(o.tagName) : '';
      return { node: { nodeId: id, backendNodeId: id, nodeType: isDoc ? 9 : 1,
                       nodeName: isDoc ? '#document' : tag ? tag.toUpperCase() : 'NODE',
                       localName: tag.toLowerCase(), nodeValue: '',
                       attributes: o && !isDoc ? attrsOf(o) : [],
                       childNodeCount: o ? childElements(o).length : 0 } };
    },
    'DOM.resolveNode': function (p) {
      var el = nodeAt(p.nodeId) || nodeAt(p.backendNodeId);
      return { object: remote(el, false) };
    },
    'Performance.getMetrics': function () {
      var now = 0;
      try { now = performance.now(); } catch (e) {}
      var count = 0;
      walk(document.documentElement, null, function () { count++; });
      return { metrics: [{ name: 'Timestamp', value: now }, { name: 'Nodes', value: count }] };
    },
    'DOMSnapshot.captureSnapshot': function () {
      var root = document.documentElement;
      if (!root) return { documents: [] };
      function entry(el) {
        var r = rectOf(el) || {};
        return { nodeId: idOf(el), nodeName: text(el.tagName).toUpperCase(), role: roleOf(el),
                 bounds: [r.x || 0, r.y || 0, r.width || 0, r.height || 0], children: [] };
      }
      var top = entry(root);
      var stack = [[root, top]];
      while (stack.length > 0) {
        var pair = stack.pop();
        childElements(pair[0]).forEach(function (k) {
          var e = entry(k);
          pair[1].children.push(e);
          stack.push([k, e]);
        });
      }
      return { documents: [top] };
    }
  };
  __cdp = {
    send: function (method, params) {
      if (!has(handlers, method)) return { error: { code: -32601, message: 'Method not found: ' + method } };
      // The call that enables the Runtime domain carries no console calls out:
      // the server enables it for each page it loads and drops that answer.
      var watched = consoleWatched;
      var out = handlers[method](params === undefined || params === null ? {} : params);
      if (out !== null && typeof out === 'object' && out.error === undefined && out.cdpAwaitId === undefined) {
        if (watched) {
          var calls = describedConsoleCalls();
          if (calls.length > 0) out.tolvarConsole = calls;
        }
        if (rewritten) { out.tolvarRewritten = true; rewritten = false; }
      }
      return out;
    },
    domains: function () { return Object.keys(handlers); }
  };
})();
)JS";

namespace {

// Builds the error answer as text, without going through the page's objects, so it works even when
// there is no dispatcher or its call has failed. It has the same shape as the errors the script
// returns: an error object with a code and a message. The code is -32000 for each failure found on
// this side, while an unknown method gets -32601 from send() and reaches the caller as an ordinary
// answer.
std::string protocol_error(std::string_view message) {
  // The message has to go through json_quote(), which also supplies the surrounding quotes. Text
  // from a page's exception can contain quotes or line breaks, and pasted in raw it would make the
  // whole answer unreadable as JSON.
  return "{\"error\":{\"code\":-32000,\"message\":" + json_quote(message) + "}}";
}

}  // namespace

// Finds the send function that the script left behind, so it has to be called after the script has
// run. An empty Value means that none was found; it is not an error here, and shows up later when
// cdp_send() refuses a value that is not callable.
Value made_cdp_dispatcher(Vm& vm, std::span<const Op> ops) {
  // Stays empty if neither lookup below finds the name, which the object test then turns into the
  // "none" result.
  Value dispatcher;
  // The script assigns __cdp without declaring it, so the name is looked for in two places: first
  // in the table of globals, then as a property of the global object. An entry in the table wins
  // even if it is not an object; the second place is then not tried.
  if (auto it = vm.globals.find("__cdp"); it != vm.globals.end()) {
    dispatcher = it->second;
  } else if (std::optional<ExecResult> found = vm.global_prop(ops, "__cdp"); found && *found) {
    // The first star opens the optional, which is empty when there is no such property, and the
    // second the result of reading it, which can be an error. Both were tested in the condition,
    // so a failed read is treated like a missing dispatcher.
    dispatcher = **found;
  }
  // Must come before the member read: the page could have given the name some other value, and
  // only an object can carry the send function.
  if (!dispatcher.is_object()) return Value();
  // Only the function is kept, not the object around it. It reaches the handlers, node ids and
  // pending promises through its closure and never uses this, so it works when called alone. It
  // also stays the same function if the page later assigns something else to __cdp. The ids live
  // as long as that closure: the node list starts with a null entry, so a nodeId of 0 means no
  // node, which is what DOM.querySelector answers when nothing matches.
  const Value send = get_member(dispatcher, "send");
  // Uses the same test as cdp_send(), so a value returned from here is either accepted there or
  // answered with the "no __cdp" error.
  return is_plain_callable(send) ? send : Value();
}

// Runs one protocol method and returns its answer as JSON text. A missing dispatcher, an uncaught
// exception and an answer without a JSON form each become an error object in that text, so the
// caller has one format to read. The steps are ordered: the answer is turned into text first and
// the microtasks run afterwards, so their effects show only in later calls.
std::string Session::cdp_send(std::string_view method, std::string_view params_json) {
  // Tested before any script runs. This is the one early return, and it leaves the microtask queue
  // as it was.
  if (!is_plain_callable(cdp)) return protocol_error("no __cdp on this page");
  // Empty parameters count as an empty object. Text that does not parse is not reported: the
  // method then runs as if it had been given no parameters, so DOM.getDocument, for instance,
  // falls back to a depth of 2. The text null parses, and send() itself replaces that value with
  // an empty object.
  auto parsed = json_parse(params_json.empty() ? std::string_view("{}") : params_json);
  const Value args[] = {Value::string(method), parsed ? *parsed : make_object(OwnedPairs{})};
  // The receiver is empty because send() works from its closure. The method name is looked up as
  // an own property of the handler table, so a name such as toString counts as unknown and does
  // not reach an inherited function. The handler runs to its end inside this call, including any
  // page code it sets off: an evaluated expression, or the listeners of a dispatched mouse or key
  // event. State it leaves behind, such as the pressed element or an edited field whose change
  // event is still due, is picked up by the next call.
  ExecResult answer = vm.call(chunk.ops, cdp, Value(), args);
  std::string text;
  // Reached only by exceptions that the handler let through. An expression that throws in
  // Runtime.evaluate does not end here, since the script catches it and answers with
  // exceptionDetails. Handlers without a catch do, for example DOM.setAttributeValue when
  // setAttribute throws for the given name.
  if (!answer) {
    text = protocol_error("Uncaught " + answer.error().display_string());
  } else if (auto json = json_stringify_indent(*answer, ""); json && *json) {
    // Both layers were tested in the condition: the first star opens the result, the second the
    // text in it. The text is moved, as a whole document's markup can be large. It can carry
    // fields outside the protocol that the caller has to act on: a click on a link only returns
    // tolvarNavigate, and a form submission tolvarSubmit with its entries, since the script itself
    // does not navigate. Console calls come along as tolvarConsole once the Runtime domain is
    // enabled, but not with an error or a pending promise; they then wait for a later answer.
    text = std::move(**json);
  } else {
    // The call succeeded but its result could not be written as JSON. Objects are normally
    // replaced by an objectId, or parsed back from their own JSON, before they get this far.
    // Primitive values are passed on unchanged, so one that JSON has no form for, such as a
    // BigInt, can still reach the serializer.
    text = protocol_error("answer is not JSON");
  }
  // Lets promise reactions run, after failed calls too. This is what completes pending answers: if
  // an awaited promise is still pending, the first such call answers with cdpAwaitId 1 and
  // attaches reactions to it. If the promise is fulfilled with 5 in this drain, the record is
  // marked done, and takeAwait with id 1 then returns type number and value 5 and deletes the
  // record. If it still waits for something else, takeAwait answers with the same id again, and
  // the caller has to ask once more.
  vm.drain_microtasks(chunk.ops);
  return text;
}

}  // namespace core_js::vm
