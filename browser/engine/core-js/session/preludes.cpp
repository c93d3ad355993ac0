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
  var PAGE = 65536;
  function exportsOf(id) {
    var out = {};
    var names = __wasm_export_names(id);
    for (var i = 0; i < names.length; i++) {
      (function (name) {
        out[name] = function () {
          var args = [];
          for (var j = 0; j < arguments.length; j++) args.push(arguments[j]);
          return __wasm_call(id, name, args);
        };
      })(names[i]);
    }
    if (__wasm_has_memory(id)) {
      out.memory = { get buffer() { return __wasm_memory(id); } };
    }
    return out;
  }
  function importOf(imports, pair, missing) {
    if (imports === undefined || imports === null) return missing;
    var entry = imports[pair[0]];
    if (entry === undefined || entry === null) return missing;
    return entry[pair[1]];
  }
  function bindImports(id, imports) {
    var fns = __wasm_import_names(id);
    if (fns.length > 0) {
      var list = [];
      for (var i = 0; i < fns.length; i++) list.push(importOf(imports, fns[i], undefined));
      __wasm_bind_imports(id, list);
    }
    var globals = __wasm_global_imports(id);
    if (globals.length > 0) {
      var values = [];
      for (var k = 0; k < globals.length; k++) {
        var v = importOf(imports, globals[k], 0);
        values.push(Number(v !== null && typeof v === 'object' ? v.value : v));
      }
      __wasm_set_import_globals(id, values);
    }
    var mem = __wasm_memory_import(id);
    if (mem.length === 2 && imports !== undefined && imports !== null) {
      var owner = imports[mem[0]];
      if (owner !== undefined && owner !== null) {
        var memory = owner[mem[1]];
        if (memory !== undefined && memory !== null && memory.buffer !== undefined) {
          __wasm_seed_memory(id, memory.buffer);
          memory.__wid = id;
        }
      }
    }
  }
  function instanceOf(id) { return { exports: exportsOf(id) }; }
  function Memory(descriptor) {
    var pages = descriptor && descriptor.initial !== undefined ? descriptor.initial >>> 0 : 0;
    var self = this instanceof Memory ? this : Object.create(Memory.prototype);
    self.__buf = new ArrayBuffer(pages * PAGE);
    self.__wid = undefined;
    Object.defineProperty(self, 'buffer', {
      get: function () { return self.__wid !== undefined ? __wasm_memory(self.__wid) : self.__buf; }
    });
    self.grow = function (delta) {
      delta = delta >>> 0;
      if (self.__wid !== undefined) return __wasm_grow(self.__wid, delta);
      var old = self.__buf;
      var oldPages = old.byteLength / PAGE;
      var next = new ArrayBuffer((oldPages + delta) * PAGE);
      new Uint8Array(next).set(new Uint8Array(old));
      self.__buf = next;
      return oldPages;
    };
    return self;
  }
  function Global(descriptor, v) { return { value: v === undefined ? 0 : v }; }
  function Module(bytes) {
    var id = __wasm_instantiate(bytes);
    if (id < 0) throw new Error('WebAssembly.Module(): invalid module');
    return { __wid: id };
  }
  function Instance(module, imports) {
    bindImports(module.__wid, imports);
    return instanceOf(module.__wid);
  }
  WebAssembly = {
    validate: function (bytes) { return __wasm_validate(bytes); },
    compile: function (bytes) {
      return new Promise(function (resolve, reject) {
        var id = __wasm_instantiate(bytes);
        if (id < 0) reject(new Error('invalid module'));
        else resolve({ __wid: id });
      });
    },
    instantiate: function (source, imports) {
      return new Promise(function (resolve, reject) {
        if (source !== null && source !== undefined && source.__wid !== undefined) {
          bindImports(source.__wid, imports);
          resolve(instanceOf(source.__wid));
          return;
        }
        var id = __wasm_instantiate(source);
        if (id < 0) { reject(new Error('invalid module')); return; }
        bindImports(id, imports);
        resolve({ module: { __wid: id }, instance: instanceOf(id) });
      });
    },
    Module: Module,
    Instance: Instance,
    Memory: Memory,
    Global: Global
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

}  // namespace

std::span<const std::string_view> builtin_preludes() {
  static const std::array<std::string_view, 5> PRELUDES = [] {
    // The two stream fallbacks are independent functions in one text, so that a
    // native ReadableStream does not keep the others from being defined. The
    // DevTools dispatcher comes last (the session takes it from the last one).
    static const std::string STREAMS = std::string(READABLE_FALLBACK) + std::string(STREAM_FALLBACKS);
    return std::array<std::string_view, 5>{WASM_SHIM, STREAMS, IMAGE_CONSTRUCTOR, ABORT_EVENTS, CDP_DISPATCHER};
  }();
  return PRELUDES;
}

}  // namespace core_js::vm
