// The built-in preludes that the page session runs before a page's own scripts:
// script texts of the program's own, each a self-contained function that first
// checks its guard, so that a second run or an environment that already has
// the feature changes nothing.
#include <array>

#include "core_js/session/session.h"
#include "preludes_internal.h"

namespace core_js::vm {

namespace {

// The script-level WebAssembly API over the native `__wasm_*` hooks. A module
// already instantiates on the native side; every Instance of one module shares
// that instance, its memory and its state.
constexpr std::string_view WASM_SHIM = R"JS((function () {
  if (typeof WebAssembly === 'object' && WebAssembly !== null) return;
  function errorClass(name) {
    var E = function (message) {
      var e = new Error(message === undefined ? '' : String(message));
      Object.setPrototypeOf(e, E.prototype);
      e.name = name;
      return e;
    };
    E.prototype = Object.create(Error.prototype);
    E.prototype.constructor = E;
    E.prototype.name = name;
    Object.defineProperty(E, 'name', { value: name });
    return E;
  }
  var CompileError = errorClass('CompileError');
  var LinkError = errorClass('LinkError');
  var RuntimeError = errorClass('RuntimeError');
  function callExport(id, name, args) {
    try {
      return __wasm_call(id, name, args);
    } catch (e) {
      if (e instanceof Error && e.name === 'RuntimeError' && !(e instanceof RuntimeError)) throw new RuntimeError(e.message);
      throw e;
    }
  }
  /* One wrapper per (instance, function index), so that a function read from a
     table is the very object the exports hold; the map gives a wrapper's slot
     reference back for Table.set and Table.grow. */
  var funcWrappers = {};
  var funcRefs = new Map();
  function funcOf(id, index, arity) {
    var key = id + ':' + index;
    var f = funcWrappers[key];
    if (!f) {
      f = function () {
        var args = [];
        for (var j = 0; j < arguments.length; j++) args.push(arguments[j]);
        return callExport(id, index, args);
      };
      Object.defineProperty(f, 'name', { value: String(index) });
      Object.defineProperty(f, 'length', { value: arity });
      funcWrappers[key] = f;
      funcRefs.set(f, [id, index]);
    }
    return f;
  }
  function refOf(v, what) {
    if (v === undefined || v === null) return null;
    var r = funcRefs.get(v);
    if (!r) throw new TypeError('WebAssembly.Table.' + what + '(): Argument 1 is invalid for table: function-typed object expected');
    return r;
  }
  var boundMemories = [];
  var boundTables = [];
  var boundGlobals = [];
  function memoryOf(id) {
    if (!boundMemories[id]) {
      var m = Object.create(Memory.prototype);
      m.__wid = id;
      m.__max = undefined;
      boundMemories[id] = m;
    }
    return boundMemories[id];
  }
  function tableOf(id) {
    if (!boundTables[id]) {
      var t = Object.create(Table.prototype);
      t.__wid = id;
      boundTables[id] = t;
    }
    return boundTables[id];
  }
  function globalOf(id, index, mutable) {
    var key = id + ':' + index;
    if (!boundGlobals[key]) {
      var g = Object.create(Global.prototype);
      g.__mut = mutable;
      g.__v = undefined;
      g.__wid = id;
      g.__gi = index;
      boundGlobals[key] = g;
    }
    return boundGlobals[key];
  }
  function exportsOf(id) {
    var out = Object.create(null);
    var list = __wasm_exports(id);
    for (var i = 0; i < list.length; i++) {
      var e = list[i];
      if (e[1] === 0) out[e[0]] = funcOf(id, e[2], e[3]);
      else if (e[1] === 1) out[e[0]] = tableOf(id);
      else if (e[1] === 2) out[e[0]] = memoryOf(id);
      else if (e[1] === 3) out[e[0]] = globalOf(id, e[2], e[3] === 1);
    }
    return Object.freeze(out);
  }
  function importOf(imports, pair) {
    var entry = imports[pair[0]];
    if (entry === undefined || entry === null || (typeof entry !== 'object' && typeof entry !== 'function')) {
      throw new TypeError('WebAssembly.Instance(): Import "' + pair[0] + '": module is not an object or function');
    }
    return entry[pair[1]];
  }
  function bindImports(id, imports) {
    var fns = __wasm_import_names(id);
    var globals = __wasm_global_imports(id);
    var mem = __wasm_memory_import(id);
    var tab = __wasm_table('import', id);
    var any = fns.length > 0 || globals.length > 0 || mem.length === 2 || tab.length === 2;
    if (any && (imports === undefined || imports === null || typeof imports !== 'object')) {
      throw new TypeError('WebAssembly.Instance(): Imports argument must be present and must be an object');
    }
    var i;
    if (fns.length > 0) {
      var list = [];
      for (i = 0; i < fns.length; i++) {
        var f = importOf(imports, fns[i]);
        if (typeof f !== 'function') {
          throw new LinkError('WebAssembly.Instance(): Import "' + fns[i][0] + '" "' + fns[i][1] + '": function import requires a callable');
        }
        list.push(f);
      }
      __wasm_bind_imports(id, list);
    }
    if (globals.length > 0) {
      var values = [];
      var objects = [];
      for (i = 0; i < globals.length; i++) {
        var v = importOf(imports, globals[i]);
        if (v instanceof Global) {
          objects.push(v);
          values.push(v.value);
        } else if (typeof v === 'number' || typeof v === 'bigint') {
          objects.push(undefined);
          values.push(v);
        } else {
          throw new LinkError('WebAssembly.Instance(): Import "' + globals[i][0] + '" "' + globals[i][1] + '": global import must be a number, valid Wasm reference, or WebAssembly.Global object');
        }
      }
      __wasm_set_import_globals(id, values);
      for (i = 0; i < objects.length; i++) {
        var g = objects[i];
        if (g === undefined) continue;
        if (g.__wid === undefined) {
          g.__wid = id;
          g.__gi = i;
        } else {
          __wasm_link_global(id, i, g.__wid, g.__gi);
        }
      }
    }
    if (mem.length === 2) {
      var memory = importOf(imports, mem);
      if (!(memory instanceof Memory)) {
        throw new LinkError('WebAssembly.Instance(): Import "' + mem[0] + '" "' + mem[1] + '": memory import must be a WebAssembly.Memory object');
      }
      __wasm_link_memory(id, memory.__wid);
      boundMemories[id] = memory;
    }
    if (tab.length === 2) {
      var table = importOf(imports, tab);
      if (!(table instanceof Table)) {
        throw new LinkError('WebAssembly.Instance(): Import "' + tab[0] + '" "' + tab[1] + '": table import requires a WebAssembly.Table');
      }
      if (!__wasm_table('link', id, table.__wid)) {
        throw new LinkError('WebAssembly.Instance(): Import "' + tab[0] + '" "' + tab[1] + '": table import has an incompatible size');
      }
      boundTables[id] = table;
    }
  }
  function Instance(module, imports) {
    if (!(this instanceof Instance)) throw new TypeError("WebAssembly.Instance must be invoked with 'new'");
    bindImports(module.__wid, imports);
    this.exports = exportsOf(module.__wid);
  }
  function Memory(descriptor) {
    if (!(this instanceof Memory)) throw new TypeError("WebAssembly.Memory must be invoked with 'new'");
    var pages = descriptor && descriptor.initial !== undefined ? descriptor.initial >>> 0 : 0;
    this.__max = descriptor && descriptor.maximum !== undefined ? descriptor.maximum >>> 0 : undefined;
    if (this.__max !== undefined && pages > this.__max) throw new RangeError('WebAssembly.Memory(): Property "maximum": value ' + this.__max + ' is below the lower bound ' + pages);
    /* The memory lives on the native side from the start, so its buffer is
       the live memory before and after an instance imports it. */
    this.__wid = __wasm_memory_new(pages, this.__max);
    if (this.__wid < 0) throw new RangeError('WebAssembly.Memory(): could not allocate memory');
  }
  Object.defineProperty(Memory.prototype, 'buffer', {
    get: function () { return __wasm_memory(this.__wid); }
  });
  Memory.prototype.grow = function (delta) {
    var r = __wasm_grow(this.__wid, delta >>> 0);
    if (r < 0) throw new RangeError('WebAssembly.Memory.grow(): Maximum memory size exceeded');
    return r;
  };
  function Global(descriptor, v) {
    if (!(this instanceof Global)) throw new TypeError("WebAssembly.Global must be invoked with 'new'");
    this.__type = descriptor ? descriptor.value : undefined;
    this.__mut = !!(descriptor && descriptor.mutable);
    this.__v = v === undefined ? (this.__type === 'i64' ? BigInt(0) : 0) : v;
    this.__wid = undefined;
    this.__gi = undefined;
  }
  Object.defineProperty(Global.prototype, 'value', {
    get: function () { return this.__wid !== undefined ? __wasm_global_get(this.__wid, this.__gi) : this.__v; },
    set: function (x) {
      if (!this.__mut) throw new TypeError("WebAssembly.Global.value: Can't set the value of an immutable global.");
      if (this.__wid !== undefined) __wasm_global_set(this.__wid, this.__gi, x);
      else this.__v = x;
    }
  });
  Global.prototype.valueOf = function () { return this.value; };
  function Table(descriptor, value) {
    if (!(this instanceof Table)) throw new TypeError("WebAssembly.Table must be invoked with 'new'");
    var n = descriptor && descriptor.initial !== undefined ? descriptor.initial >>> 0 : 0;
    var max = descriptor && descriptor.maximum !== undefined ? descriptor.maximum >>> 0 : undefined;
    if (max !== undefined && n > max) throw new RangeError('WebAssembly.Table(): Property "maximum": value ' + max + ' is below the lower bound ' + n);
    var ref = refOf(value, 'constructor');
    /* The table lives on the native side, so instances that import it and
       script see and change the same slots. */
    this.__wid = __wasm_table('new', n, max);
    if (this.__wid < 0) throw new RangeError('WebAssembly.Table(): could not allocate table');
    if (ref) for (var i = 0; i < n; i++) __wasm_table('set', this.__wid, i, ref[0], ref[1]);
  }
  Object.defineProperty(Table.prototype, 'length', { get: function () { return __wasm_table('size', this.__wid); } });
  Table.prototype.get = function (i) {
    i = i >>> 0;
    var r = __wasm_table('get', this.__wid, i);
    if (r === undefined) throw new RangeError('WebAssembly.Table.get(): invalid address ' + i + ' in funcref table of size ' + this.length);
    return r === null ? null : funcOf(r[0], r[1], r[2]);
  };
  Table.prototype.set = function (i, v) {
    i = i >>> 0;
    if (i >= this.length) throw new RangeError('WebAssembly.Table.set(): invalid address ' + i + ' in funcref table of size ' + this.length);
    var ref = refOf(v, 'set');
    __wasm_table('set', this.__wid, i, ref ? ref[0] : null, ref ? ref[1] : 0);
  };
  Table.prototype.grow = function (delta, v) {
    delta = delta >>> 0;
    var ref = refOf(v, 'grow');
    var old = __wasm_table('grow', this.__wid, delta, ref ? ref[0] : null, ref ? ref[1] : 0);
    if (old < 0) throw new RangeError('WebAssembly.Table.grow(): failed to grow table by ' + delta);
    return old;
  };
  function Module(bytes) {
    if (!(this instanceof Module)) throw new TypeError("WebAssembly.Module must be invoked with 'new'");
    var id = __wasm_instantiate(bytes);
    if (id < 0) throw new CompileError('WebAssembly.Module(): invalid module');
    this.__wid = id;
  }
  function moduleOf(id) {
    var m = Object.create(Module.prototype);
    m.__wid = id;
    return m;
  }
  function instanceOf(id) {
    var inst = Object.create(Instance.prototype);
    inst.exports = exportsOf(id);
    return inst;
  }
  WebAssembly = {
    validate: function (bytes) { return __wasm_validate(bytes); },
    compile: function (bytes) {
      return new Promise(function (resolve, reject) {
        var id = __wasm_instantiate(bytes);
        if (id < 0) reject(new CompileError('invalid module'));
        else resolve(moduleOf(id));
      });
    },
    instantiate: function (source, imports) {
      return new Promise(function (resolve, reject) {
        try {
          if (source instanceof Module) {
            bindImports(source.__wid, imports);
            resolve(instanceOf(source.__wid));
            return;
          }
          var id = __wasm_instantiate(source);
          if (id < 0) { reject(new CompileError('invalid module')); return; }
          bindImports(id, imports);
          resolve({ module: moduleOf(id), instance: instanceOf(id) });
        } catch (e) {
          reject(e);
        }
      });
    },
    Module: Module,
    Instance: Instance,
    Memory: Memory,
    Table: Table,
    Global: Global,
    CompileError: CompileError,
    LinkError: LinkError,
    RuntimeError: RuntimeError
  };
})();
)JS";

// ReadableStream, only when no native one exists.
constexpr std::string_view READABLE_FALLBACK = R"JS((function () {
  if (typeof ReadableStream === 'function') return;
  ReadableStream = function ReadableStream(source) {
    source = source || {};
    var queue = [];
    var closed = false;
    var error;
    var failed = false;
    var started = false;
    var stream = { locked: false };
    var controller = {
      enqueue: function (chunk) { queue.push(chunk); },
      close: function () { closed = true; },
      error: function (e) { error = e; failed = true; }
    };
    Object.defineProperty(controller, 'desiredSize', { get: function () { return closed ? 0 : 1; } });
    function start() {
      if (started) return;
      started = true;
      if (typeof source.start === 'function') {
        try { source.start(controller); } catch (e) { error = e; failed = true; }
      }
    }
    function read() {
      start();
      if (failed) return Promise.reject(error);
      if (queue.length > 0) return Promise.resolve({ value: queue.shift(), done: false });
      if (!closed && typeof source.pull === 'function') {
        try {
          return Promise.resolve(source.pull(controller)).then(function () {
            if (failed) return Promise.reject(error);
            if (queue.length > 0) return { value: queue.shift(), done: false };
            return { value: undefined, done: true };
          });
        } catch (e) { return Promise.reject(e); }
      }
      return Promise.resolve({ value: undefined, done: true });
    }
    stream.getReader = function () {
      stream.locked = true;
      return {
        read: read,
        releaseLock: function () { stream.locked = false; },
        cancel: function () { closed = true; return Promise.resolve(); }
      };
    };
    stream.cancel = function (reason) {
      closed = true;
      if (typeof source.cancel === 'function') source.cancel(reason);
      return Promise.resolve();
    };
    return stream;
  };
})();
)JS";

// WritableStream, TransformStream, TextEncoderStream and TextDecoderStream,
// each only when absent.
constexpr std::string_view STREAM_FALLBACKS = R"JS((function () {
  if (typeof WritableStream !== 'function') {
    WritableStream = function WritableStream(sink) {
      sink = sink || {};
      var stream = { locked: false, __err: undefined };
      var controller = { error: function (e) { stream.__err = e; } };
      if (typeof sink.start === 'function') {
        try { sink.start(controller); } catch (e) { stream.__err = e; }
      }
      var chain = Promise.resolve();
      stream.getWriter = function () {
        stream.locked = true;
        return {
          desiredSize: 1,
          ready: Promise.resolve(),
          closed: Promise.resolve(),
          write: function (chunk) {
            chain = chain.then(function () {
              if (typeof sink.write === 'function') return sink.write(chunk, controller);
            });
            return chain;
          },
          close: function () {
            chain = chain.then(function () {
              if (typeof sink.close === 'function') return sink.close();
            });
            return chain;
          },
          abort: function (reason) {
            if (typeof sink.abort === 'function') sink.abort(reason);
            return Promise.resolve();
          },
          releaseLock: function () { stream.locked = false; }
        };
      };
      stream.abort = function (reason) {
        if (typeof sink.abort === 'function') sink.abort(reason);
        return Promise.resolve();
      };
      stream.close = function () {
        if (typeof sink.close === 'function') sink.close();
        return Promise.resolve();
      };
      return stream;
    };
  }
  if (typeof TransformStream !== 'function') {
    TransformStream = function TransformStream(transformer) {
      transformer = transformer || {};
      var buffer = [];
      var done = false;
      var controller = {
        enqueue: function (chunk) { buffer.push(chunk); },
        terminate: function () { done = true; },
        error: function () { done = true; }
      };
      if (typeof transformer.start === 'function') {
        try { transformer.start(controller); } catch (e) {}
      }
      var readable = new ReadableStream({
        pull: function (c) {
          if (buffer.length > 0) c.enqueue(buffer.shift());
          else if (done) c.close();
        }
      });
      var writable = new WritableStream({
        write: function (chunk) {
          if (typeof transformer.transform === 'function')
            return Promise.resolve(transformer.transform(chunk, controller));
          controller.enqueue(chunk);
        },
        close: function () {
          if (typeof transformer.flush === 'function') transformer.flush(controller);
          done = true;
        }
      });
      return { readable: readable, writable: writable };
    };
  }
  if (typeof TextEncoderStream !== 'function' && typeof TextEncoder === 'function') {
    TextEncoderStream = function TextEncoderStream() {
      var encoder = new TextEncoder();
      var t = new TransformStream({
        transform: function (chunk, c) { c.enqueue(encoder.encode(String(chunk))); }
      });
      return { readable: t.readable, writable: t.writable, encoding: 'utf-8' };
    };
  }
  if (typeof TextDecoderStream !== 'function' && typeof TextDecoder === 'function') {
    TextDecoderStream = function TextDecoderStream(label) {
      var encoding = label === undefined ? 'utf-8' : label;
      var decoder = new TextDecoder(encoding);
      var t = new TransformStream({
        transform: function (chunk, c) { c.enqueue(decoder.decode(chunk, { stream: true })); }
      });
      return { readable: t.readable, writable: t.writable, encoding: encoding, fatal: false, ignoreBOM: false };
    };
  }
})();
)JS";

// `new Image(width, height)` makes an image element of the document, so that
// setting its `src` starts a load that fires load or error and sets
// `complete` and the natural size, and canvas drawImage can draw it. The
// sizes set the width and height attributes. Without a document the earlier
// Image stays.
constexpr std::string_view IMAGE_CONSTRUCTOR = R"JS(var Image = (function (previous) {
  if (typeof document !== 'object' || document === null || typeof document.createElement !== 'function') return previous;
  var doc = document;
  return function Image(width, height) {
    var img = doc.createElement('img');
    if (width !== undefined) img.width = width;
    if (height !== undefined) img.height = height;
    return img;
  };
})(Image);
)JS";

// A controller's abort() fires the "abort" events of its signal and of the
// signals that follow it before it returns (DOM Standard, "signal abort"):
// onabort, then each listener, with an error in one reported and the others
// still called. The native abort marks the signals and queues their events;
// this takes them out of the queue and delivers them at once.
constexpr std::string_view ABORT_EVENTS = R"JS(var AbortController = (function (Native) {
  if (typeof __abortEventsNow !== 'function' || Native === undefined) return Native;
  var take = __abortEventsNow;
  function report(e) { try { reportError(e); } catch (ignored) {} }
  function deliver(signal) {
    var event = { type: 'abort', target: signal };
    var handlers = typeof signal.onabort === 'function' ? [signal.onabort] : [];
    var listeners = signal.__listeners_abort;
    if (Array.isArray(listeners)) handlers = handlers.concat(listeners);
    handlers.forEach(function (handler) {
      try { handler.call(signal, event); } catch (e) { report(e); }
    });
  }
  return function AbortController() {
    var controller = new Native();
    var abortNow = controller.abort;
    controller.abort = function abort(reason) {
      abortNow.call(controller, reason);
      take().forEach(deliver);
    };
    return controller;
  };
})(typeof AbortController === 'undefined' ? undefined : AbortController);
)JS";

// The CSS Font Loading API (CSS Font Loading Module Level 3): FontFace and
// document.fonts. A face made from bytes is parsed at once ("loaded", or
// "error" when the bytes are no font); a face made from a src text loads when
// asked: its url() sources are fetched in turn and the first that holds a
// font is kept (a 404, a network failure or bytes that are no font give
// "error" and a NetworkError). The faces scripts add go to the embedder as
// @font-face rules (__setScriptFonts), which it loads and uses for the page's
// layout and drawing. The page's own @font-face rules are members too, first
// and in sheet order (__pageFontFaces): "loaded" once the page's text has
// needed their font or a load was asked for, "error" when that load found
// no font. Each loading period of the set fires "loading" once the script
// that began it is done, then "loadingdone" with the faces that loaded and, when some failed,
// "loadingerror" with those, once its last load ended; "ready" resolves then.
// At the page's load event the faces its text needs join a period: those
// that have a font load, the others fail.
constexpr std::string_view FONT_LOADING = R"JS(var FontFaceSet, FontFaceSetLoadEvent;
var FontFace = (function () {
  if (typeof document !== 'object' || document === null || typeof __setScriptFonts !== 'function') return undefined;
  var handOver = __setScriptFonts, dataUrl = __fontDataUrl, domError = __domException;
  var localFound = __localFontFound, pageFaces = __pageFontFaces;
  var fetchBytes = typeof fetch === 'function' ? fetch : null;
  var timer = typeof setTimeout === 'function' ? setTimeout : null;
  var GENERIC = ['serif', 'sans-serif', 'cursive', 'fantasy', 'monospace', 'system-ui', 'math', 'emoji', 'fangsong',
                 'ui-serif', 'ui-sans-serif', 'ui-monospace', 'ui-rounded', 'initial', 'inherit', 'unset', 'default',
                 'revert', 'revert-layer'];
  function serialiseFamily(name) {
    if (/^(?:--|-?[_a-zA-Z\u0080-\uffff])[-_a-zA-Z0-9\u0080-\uffff]*$/.test(name) &&
        GENERIC.indexOf(name.toLowerCase()) < 0) return name;
    return '"' + name.replace(/\\/g, '\\\\').replace(/"/g, '\\"') + '"';
  }
  function unquote(name) {
    name = name.trim();
    var q = name.charAt(0);
    if ((q === '"' || q === "'") && name.charAt(name.length - 1) === q) return name.slice(1, -1);
    return name.replace(/\s+/g, ' ');
  }
  function validWeight(text) {
    return /^(normal|bold|\d+(\.\d+)?(\s+\d+(\.\d+)?)?)$/i.test(text) &&
      text.split(/\s+/).every(function (w) { return !/^\d/.test(w) || (+w >= 1 && +w <= 1000); });
  }
  function validStyle(text) { return /^(normal|italic|oblique(\s+-?\d+(\.\d+)?deg){0,2})$/i.test(text); }
  var faces = [], pending = 0, readyResolve = null, listeners = {};
  var loadedNow = [], failedNow = [], held = false, pageLoaded = false;
  var cssFaces = [], cssKeys = [];
  var set;
  function members() { syncCss(); return cssFaces.concat(faces); }
  function networkError() { return domError('NetworkError', 'A network error occurred.'); }
  // The faces of the page's @font-face rules, kept as the same objects while
  // their rules stay; each takes the state the page pipeline reports.
  function syncCss() {
    var list = pageFaces(), seen = {}, next = [], keys = [];
    for (var i = 0; i < list.length; i++) {
      var r = list[i];
      var key = [r.family, r.style, r.weight, r.unicodeRange].join('\n');
      seen[key] = (seen[key] || 0) + 1;
      key += '\n' + seen[key];
      var at = cssKeys.indexOf(key);
      var face = at >= 0 ? cssFaces[at] : cssFace(r);
      var st = face.__state;
      st.available = r.available;
      if (st.status === 'unloaded' && r.used) { st.done(); loadStarted(); loadEnded(face); }
      next.push(face);
      keys.push(key);
    }
    cssFaces = next;
    cssKeys = keys;
  }
  function cssFace(r) {
    var face = Object.create(FontFace.prototype);
    var st = newState(face, r.family);
    st.css = true;
    st.weight = r.weight;
    st.style = r.style;
    st.unicodeRange = r.unicodeRange;
    return face;
  }
  function newState(face, family) {
    var st = { name: String(family), status: 'unloaded', src: null, error: null, weight: 'normal', style: 'normal',
               stretch: 'normal', unicodeRange: 'U+0-10FFFF', variant: 'normal', featureSettings: 'normal',
               display: 'auto', css: false, available: false };
    Object.defineProperty(face, '__state', { value: st });
    Object.defineProperty(face, '__class__', { value: 'FontFace' });
    var settle;
    st.loaded = new Promise(function (resolve, reject) { settle = { resolve: resolve, reject: reject }; });
    st.loaded.catch(function () {});
    st.fail = function (error) { st.status = 'error'; settle.reject(error); };
    st.done = function () { st.status = 'loaded'; settle.resolve(face); };
    return st;
  }
  // The src text's sources in order: { local: name } or { url: text }.
  function sourcesOf(text) {
    var out = [], re = /(url|local)\(\s*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'|([^)]*?))\s*\)/gi, m;
    while ((m = re.exec(text)) !== null) {
      var value = m[2] !== undefined ? m[2] : m[3] !== undefined ? m[3] : m[4];
      value = value.replace(/\\(.)/g, '$1');
      out.push(m[1].toLowerCase() === 'local' ? { local: value } : { url: value });
    }
    return out;
  }
  // Tries the sources in turn; calls back with the src text of the first
  // that holds a font, or null.
  function fetchFace(list, i, callback) {
    if (i >= list.length) { callback(null); return; }
    var source = list[i];
    if (source.local !== undefined) {
      var found = 'local("' + source.local.replace(/\\/g, '\\\\').replace(/"/g, '\\"') + '")';
      if (localFound(source.local)) later(function () { callback(found); });
      else fetchFace(list, i + 1, callback);
      return;
    }
    // file: fonts are read by the page pipeline under its own local-file
    // rules; scripts cannot fetch them.
    var local = false;
    try { local = new URL(source.url, document.URL).protocol === 'file:'; } catch (e) {}
    if (fetchBytes === null || local) { later(function () { callback('url("' + source.url + '")'); }); return; }
    var next = function () { fetchFace(list, i + 1, callback); };
    var request;
    try { request = fetchBytes(source.url); } catch (e) { next(); return; }
    request.then(function (response) {
      if (!response.ok) return null;
      return response.arrayBuffer();
    }).then(function (bytes) {
      var url = bytes ? dataUrl(bytes) : null;
      if (url === null) next(); else callback('url("' + url + '")');
    }, next);
  }
  function fire(type, fontfaces) {
    var event = new FontFaceSetLoadEvent(type, { fontfaces: fontfaces });
    try { Object.defineProperty(event, 'target', { value: set }); Object.defineProperty(event, 'currentTarget', { value: set }); } catch (e) {}
    var handler = set['on' + type];
    var list = (listeners[type] || []).slice();
    if (typeof handler === 'function') list.unshift(handler);
    list.forEach(function (fn) { try { fn.call(set, event); } catch (e) { try { reportError(e); } catch (ignored) {} } });
  }
  function handOverFaces() {
    handOver(faces.filter(function (f) { return f.__state.status !== 'error'; }).map(function (f) {
      var st = f.__state;
      var w = f.weight.toLowerCase();
      w = w === 'normal' ? '400' : w === 'bold' ? '700' : w.split(/\s+/)[0];
      return '@font-face{font-family:' + serialiseFamily(st.name) + ';src:' + st.src + ';font-weight:' + w +
        ';font-style:' + f.style + (f.unicodeRange !== 'U+0-10FFFF' ? ';unicode-range:' + f.unicodeRange : '') + '}';
    }).join('\n'));
  }
  // A load begins a period unless one is under way (its end waits for a
  // task, so loads that end and begin in one script make one period).
  function loadStarted() {
    pending++;
    if (readyResolve !== null) return;
    set.__ready = new Promise(function (resolve) { readyResolve = resolve; });
    // Fired as soon as the running script is done: before the page's
    // DOMContentLoaded and load events, as a browser's font loads start.
    Promise.resolve().then(function () { fire('loading', []); });
  }
  // The set is ready in a task after its last pending load ended, unless
  // another load began meanwhile; the period's faces go with its events.
  function loadEnded(face) {
    if (face) (face.__state.status === 'loaded' ? loadedNow : failedNow).push(face);
    if (--pending > 0) return;
    later(function () {
      if (pending > 0 || readyResolve === null) return;
      var resolve = readyResolve, loaded = loadedNow, failed = failedNow;
      readyResolve = null;
      loadedNow = [];
      failedNow = [];
      resolve(set);
      fire('loadingdone', loaded);
      if (failed.length > 0) fire('loadingerror', failed);
    });
  }
  // Whether the page's text names the family in a font-family list.
  function familyNeeded(name) {
    name = name.toLowerCase();
    var all = document.getElementsByTagName('*');
    for (var i = 0; i < all.length && i < 20000; i++) {
      var e = all[i], text = false;
      for (var c = e.firstChild; c && !text; c = c.nextSibling) text = c.nodeType === 3 && /\S/.test(c.data);
      if (!text) continue;
      var list;
      try { list = getComputedStyle(e).fontFamily; } catch (err) { continue; }
      if (String(list).split(',').some(function (f) { return unquote(f).toLowerCase() === name; })) return true;
    }
    return false;
  }
  function watched() {
    if (held || set.onloading || set.onloadingdone || set.onloadingerror) return true;
    for (var type in listeners) if (listeners[type].length > 0) return true;
    return false;
  }
  // At the load event the page's text is laid out (when anyone watches the
  // set) and the faces it needs settle: a face with a font loads, one whose
  // sources held none fails.
  function settlePageFaces() {
    pageLoaded = true;
    if (watched() && pageFaces().length > 0) {
      try { if (document.documentElement) document.documentElement.getBoundingClientRect(); } catch (e) {}
      syncCss();
      cssFaces.forEach(function (face) {
        var st = face.__state;
        if (st.status !== 'unloaded' || st.available || !familyNeeded(st.name)) return;
        loadStarted();
        st.fail(networkError());
        loadEnded(face);
      });
    }
    if (held) { held = false; loadEnded(null); }
  }
  function later(fn) {
    if (timer) timer(fn, 0);
    else Promise.resolve().then(fn);
  }
  function FontFace(family, source) {
    if (!(this instanceof FontFace)) throw new TypeError("Failed to construct 'FontFace': Please use the 'new' operator");
    if (arguments.length < 2) throw new TypeError("Failed to construct 'FontFace': 2 arguments required, but only " + arguments.length + ' present.');
    var d = arguments[2] || {};
    var st = newState(this, family);
    function text(key, fallback) { return d[key] === undefined ? fallback : String(d[key]); }
    var weight = text('weight', 'normal'), style = text('style', 'normal');
    var bad = !validWeight(weight) || !validStyle(style);
    st.weight = validWeight(weight) ? weight : 'normal';
    st.style = validStyle(style) ? style : 'normal';
    st.stretch = text('stretch', 'normal');
    st.unicodeRange = text('unicodeRange', 'U+0-10FFFF');
    st.variant = text('variant', 'normal');
    st.featureSettings = text('featureSettings', 'normal');
    st.display = text('display', 'auto');
    if (bad) { st.fail(domError('SyntaxError', 'Failed to set a descriptor of the FontFace.')); return; }
    if (typeof source === 'string' || !(source instanceof ArrayBuffer || ArrayBuffer.isView(source))) {
      source = String(source);
      if (!/^\s*(url|local)\(/i.test(source)) { st.fail(domError('SyntaxError', "The source provided ('" + source + "') could not be parsed as a value list.")); return; }
      st.src = source;
      return;
    }
    var url = dataUrl(source);
    if (url === null) { st.fail(domError('SyntaxError', 'Failed to load the font data.')); return; }
    st.src = 'url("' + url + '")';
    st.done();
  }
  ['weight', 'style', 'stretch', 'unicodeRange', 'variant', 'featureSettings', 'display'].forEach(function (key) {
    Object.defineProperty(FontFace.prototype, key, {
      get: function () { return this.__state[key]; }, set: function (v) { this.__state[key] = String(v); },
      configurable: true, enumerable: true });
  });
  Object.defineProperty(FontFace.prototype, 'family', {
    get: function () { return serialiseFamily(this.__state.name); },
    set: function (v) { this.__state.name = unquote(String(v)); }, configurable: true, enumerable: true });
  Object.defineProperty(FontFace.prototype, 'status', {
    get: function () { if (this.__state.css) syncCss(); return this.__state.status; },
    configurable: true, enumerable: true });
  Object.defineProperty(FontFace.prototype, 'loaded', {
    get: function () { return this.__state.loaded; }, configurable: true, enumerable: true });
  FontFace.prototype.load = function load() {
    var st = this.__state;
    if (st.css) syncCss();
    if (st.status !== 'unloaded') return st.loaded;
    st.status = 'loading';
    var tracked = st.css || faces.indexOf(this) >= 0, self = this;
    if (tracked) loadStarted();
    var finish = function (src) {
      if (st.css) {
        if (st.available) st.done(); else st.fail(networkError());
      } else if (src === null) {
        st.fail(networkError());
      } else {
        st.src = src;
        st.done();
        handOverFaces();
      }
      if (tracked) loadEnded(self);
    };
    // The page pipeline loaded the page's own faces already; the answer still
    // comes in a later task, as a fetch's would.
    if (st.css) later(function () { finish(null); });
    else fetchFace(sourcesOf(st.src), 0, finish);
    return st.loaded;
  };
  if (typeof Symbol === 'function' && Symbol.toStringTag)
    Object.defineProperty(FontFace.prototype, Symbol.toStringTag, { value: 'FontFace', configurable: true });

  function FontFaceSetType() { throw new TypeError('Illegal constructor'); }
  Object.defineProperty(FontFaceSetType, 'name', { value: 'FontFaceSet' });
  set = Object.create(FontFaceSetType.prototype);
  Object.defineProperty(set, '__ready', { value: Promise.resolve(set), writable: true });
  Object.defineProperty(set, '__class__', { value: 'FontFaceSet' });
  function familiesOf(font) {
    var m = /(?:^|\s)(?:[+-]?[\d.]+(?:px|pt|pc|em|rem|ex|ch|vw|vh|vmin|vmax|cm|mm|in|q|%)|xx-small|x-small|small|medium|large|x-large|xx-large|xxx-large|smaller|larger)(?:\s*\/\s*\S+)?\s+(.+)$/i.exec(String(font).trim());
    if (!m) throw domError('SyntaxError', "Could not resolve '" + font + "' as a font.");
    return m[1].split(',').map(function (f) { return unquote(f).toLowerCase(); });
  }
  function matching(font) {
    var families = familiesOf(font);
    return members().filter(function (f) { return families.indexOf(f.__state.name.toLowerCase()) >= 0; });
  }
  var proto = FontFaceSetType.prototype;
  proto.add = function add(face) {
    if (!(face instanceof FontFace)) throw new TypeError("Failed to execute 'add' on 'FontFaceSet': parameter 1 is not of type 'FontFace'.");
    if (face.__state.css) return this;
    if (faces.indexOf(face) < 0) {
      faces.push(face);
      if (face.__state.status === 'loading') {
        loadStarted();
        var ended = function () { loadEnded(face); };
        face.__state.loaded.then(ended, ended);
      }
      handOverFaces();
    }
    return this;
  };
  proto['delete'] = function (face) {
    var i = faces.indexOf(face);
    if (i < 0) return false;
    faces.splice(i, 1);
    handOverFaces();
    return true;
  };
  proto.has = function has(face) { return members().indexOf(face) >= 0; };
  proto.clear = function clear() { faces = []; handOverFaces(); };
  proto.forEach = function forEach(callback, thisArg) {
    members().forEach(function (f) { callback.call(thisArg, f, f, set); });
  };
  proto.values = function values() { return members()[Symbol.iterator](); };
  proto.keys = proto.values;
  proto.entries = function entries() { return members().map(function (f) { return [f, f]; })[Symbol.iterator](); };
  proto[Symbol.iterator] = proto.values;
  proto.check = function check(font) {
    return matching(font).every(function (f) { return f.__state.status === 'loaded'; });
  };
  proto.load = function load(font) {
    var found;
    try { found = matching(font); } catch (e) { return Promise.reject(e); }
    return Promise.all(found.map(function (f) { return f.load(); }));
  };
  proto.addEventListener = function addEventListener(type, fn) {
    if (typeof fn !== 'function') return;
    var list = listeners[type] || (listeners[type] = []);
    if (list.indexOf(fn) < 0) list.push(fn);
  };
  proto.removeEventListener = function removeEventListener(type, fn) {
    var list = listeners[type] || [], i = list.indexOf(fn);
    if (i >= 0) list.splice(i, 1);
  };
  Object.defineProperty(proto, 'size', { get: function () { return members().length; }, configurable: true, enumerable: true });
  Object.defineProperty(proto, 'status', {
    get: function () { return readyResolve !== null ? 'loading' : 'loaded'; }, configurable: true, enumerable: true });
  // Before the page's load event, a page with @font-face rules is ready only
  // once the faces its text needs have settled.
  Object.defineProperty(proto, 'ready', { get: function () {
    if (!pageLoaded && !held && readyResolve === null && pageFaces().length > 0) { held = true; loadStarted(); }
    return this.__ready;
  }, configurable: true, enumerable: true });
  if (typeof Symbol === 'function' && Symbol.toStringTag)
    Object.defineProperty(proto, Symbol.toStringTag, { value: 'FontFaceSet', configurable: true });
  FontFaceSetLoadEvent = function FontFaceSetLoadEvent(type, init) {
    if (!(this instanceof FontFaceSetLoadEvent)) throw new TypeError("Failed to construct 'FontFaceSetLoadEvent': Please use the 'new' operator");
    var list = init && init.fontfaces ? Array.prototype.slice.call(init.fontfaces) : [];
    Object.defineProperty(this, 'type', { value: String(type), enumerable: true });
    Object.defineProperty(this, 'fontfaces', { value: Object.freeze(list), enumerable: true });
    Object.defineProperty(this, '__class__', { value: 'FontFaceSetLoadEvent' });
  };
  if (typeof addEventListener === 'function') addEventListener('load', settlePageFaces);
  set.onloading = null;
  set.onloadingdone = null;
  set.onloadingerror = null;
  document.fonts = set;
  FontFaceSet = FontFaceSetType;
  return FontFace;
})();
)JS";

}  // namespace

// Gives the prelude texts in the order in which they are to run, each a complete classic script.
// The order is part of the contract, because the last position has a meaning to the session. The
// array size is written out twice below and has to change with the list: one text too many does
// not compile, but one too few compiles and leaves an empty view at the end, in the place that
// belongs to the dispatcher.
std::span<const std::string_view> builtin_preludes() {
  // Built by the lambda on the first call and kept for the rest of the run; the language
  // guarantees one initialisation even when threads race for it. The array holds views and no text
  // of its own, so whatever they point at has to live as long. The literals do by nature. The
  // joined stream text does because it is a static too: as an ordinary local string it would be
  // destroyed when the lambda returns and leave its view dangling.
  static const std::array<std::string_view, 6> PRELUDES = [] {
    // The two stream fallbacks are independent functions in one text, so that a
    // native ReadableStream does not keep the others from being defined. The
    // DevTools dispatcher comes last (the session takes it from the last one).
    static const std::string STREAMS = std::string(READABLE_FALLBACK) + std::string(STREAM_FALLBACKS);
    // The joined text parses as two statements because READABLE_FALLBACK ends in a semicolon;
    // without it, the opening bracket of the second function would be read as a call on the result
    // of the first. A text sees only the globals that exist when it runs: FONT_LOADING keeps the
    // `fetch` and `setTimeout` it finds then, IMAGE_CONSTRUCTOR reads the earlier `Image`, and
    // ABORT_EVENTS wraps the `AbortController` already present. Whatever provides these has to
    // come before. TransformStream, by contrast, looks up ReadableStream and WritableStream only
    // when one is constructed.
    return std::array<std::string_view, 6>{WASM_SHIM,    STREAMS,       IMAGE_CONSTRUCTOR,
                                           ABORT_EVENTS, FONT_LOADING, CDP_DISPATCHER};
  }();
  // The span points into the static array, so a caller may keep it, and each call gives the same
  // elements. They are const, so a caller cannot replace a text for later sessions.
  return PRELUDES;
}

}  // namespace core_js::vm
