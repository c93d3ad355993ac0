// The privacy script that every tab page receives at document start.
#include <nlohmann/json.hpp>

#include <array>
#include <string>

#include "browser_lib/tabs/privacy.h"

namespace browser_lib::privacy {
namespace {

// The page's script, split where the list and the configuration go.
constexpr std::string_view SCRIPT_HEAD = R"JS((function () {
  if (window.__tolvarPrivacyInstalled) return;
  window.__tolvarPrivacyInstalled = true;
  var TRACKERS = )JS";
// The leading semicolon ends the TRACKERS statement after the inserted list. The configuration
// goes on window and not into a local variable because update_script later assigns the same
// property from outside this function.
constexpr std::string_view SCRIPT_MIDDLE = R"JS(;
  window.__tolvarCfg = )JS";
// cfg() reads window.__tolvarCfg afresh at each call, so tracker and permission checks follow a
// replaced configuration at once, while fingerprintResistance, seed and testHooks are looked at
// once, when the script runs. isTracker lower-cases the address, so list entries must be lower
// case. An entry with a slash matches as a substring after "://"; one without matches the host or
// its subdomains: "ads.example" covers "x.ads.example" but not "myads.example". For
// XMLHttpRequest, open stores the verdict on the object because send gets no address. The noise
// sequence depends on the seed alone.
constexpr std::string_view SCRIPT_TAIL = R"JS(;
  var cfg = function () { return window.__tolvarCfg || {}; };
  var isTracker = function (url) {
    if (!cfg().blockTrackers || !url) return false;
    var text;
    try { text = String(url).toLowerCase(); } catch (e) { return false; }
    var segment = text.split('://')[1];
    var rest = segment ? segment : text;
    var host = rest.split(/[\/?#]/)[0];
    for (var i = 0; i < TRACKERS.length; i++) {
      var entry = TRACKERS[i];
      if (entry.indexOf('/') >= 0) {
        if (rest.indexOf(entry) >= 0) return true;
      } else if (host === entry || host.endsWith('.' + entry)) {
        return true;
      }
    }
    return false;
  };
  if (cfg().testHooks) window.__tolvarIsTracker = isTracker;

  var origFetch = window.fetch;
  if (origFetch) {
    window.fetch = function (input) {
      var url = input && input.url ? input.url : input;
      if (isTracker(url)) return Promise.resolve(new Response(null, { status: 204, statusText: 'Blocked by Tolvar' }));
      return origFetch.apply(this, arguments);
    };
  }
  if (window.XMLHttpRequest) {
    var proto = XMLHttpRequest.prototype, origOpen = proto.open, origSend = proto.send;
    proto.open = function (method, url) {
      this.__tolvarBlocked = isTracker(url);
      return origOpen.apply(this, arguments);
    };
    proto.send = function () {
      if (this.__tolvarBlocked) { this.abort(); return; }
      return origSend.apply(this, arguments);
    };
  }
  if (navigator.sendBeacon) {
    var origBeacon = navigator.sendBeacon;
    navigator.sendBeacon = function (url) {
      if (isTracker(url)) return true;
      return origBeacon.apply(navigator, arguments);
    };
  }

  try {
    var observer = new MutationObserver(function (records) {
      try {
        records.forEach(function (record) {
          record.addedNodes.forEach(function (node) {
            if (node.nodeType !== 1) return;
            var tag = node.tagName;
            if (tag !== 'SCRIPT' && tag !== 'IMG' && tag !== 'IFRAME') return;
            if (isTracker(node.src || node.getAttribute('src'))) {
              node.type = 'javascript/blocked';
              node.removeAttribute('src');
            }
          });
        });
      } catch (e) {}
    });
    // At document start the document element may not exist yet.
    observer.observe(document.documentElement || document, { childList: true, subtree: true });
  } catch (e) {}

  var policy = function (key) {
    try {
      var all = cfg().permissions;
      var site = all && all[location.origin];
      var value = site && site[key];
      return value === undefined || value === null ? 'ask' : value;
    } catch (e) { return 'ask'; }
  };
  var media = navigator.mediaDevices;
  if (media && media.getUserMedia) {
    var origUserMedia = media.getUserMedia;
    media.getUserMedia = function (c) {
      if ((c && c.video && policy('camera') === 'block') || (c && c.audio && policy('mic') === 'block'))
        return Promise.reject(new DOMException('Blocked by Tolvar', 'NotAllowedError'));
      return origUserMedia.apply(media, arguments);
    };
  }
  var geo = navigator.geolocation;
  if (geo) {
    ['getCurrentPosition', 'watchPosition'].forEach(function (name) {
      var orig = geo[name];
      if (!orig) return;
      geo[name] = function (success, error) {
        if (policy('geo') === 'block') {
          if (typeof error === 'function') error({ code: 1, message: 'Blocked by Tolvar' });
          return;
        }
        return orig.apply(geo, arguments);
      };
    });
  }
  if (window.Notification && Notification.requestPermission) {
    var origRequest = Notification.requestPermission;
    Notification.requestPermission = function (callback) {
      if (policy('notif') === 'block') {
        if (typeof callback === 'function') callback('denied');
        return Promise.resolve('denied');
      }
      return origRequest.apply(Notification, arguments);
    };
  }

  if (cfg().fingerprintResistance) {
    var seed = cfg().seed || 0.5;
    var s = (seed * 2147483647) | 0;
    var draw = function () { s = (s * 16807) % 2147483647; return (s & 255) / 255 - 0.5; };
    var perturb = function (data) {
      for (var i = 0; i < data.length; i += 4) data[i] = (data[i] + Math.trunc(2 * draw()) + 256) % 256;
    };
    var origGetImageData = CanvasRenderingContext2D.prototype.getImageData;
    var origToDataURL = HTMLCanvasElement.prototype.toDataURL;
    HTMLCanvasElement.prototype.toDataURL = function () {
      try {
        if (this.width > 0 && this.height > 0) {
          var ctx = this.getContext('2d');
          if (ctx) {
            var block = origGetImageData.call(ctx, 0, 0, Math.min(16, this.width), Math.min(16, this.height));
            perturb(block.data);
            ctx.putImageData(block, 0, 0);
          }
        }
      } catch (e) {}
      return origToDataURL.apply(this, arguments);
    };
    CanvasRenderingContext2D.prototype.getImageData = function () {
      var image = origGetImageData.apply(this, arguments);
      perturb(image.data);
      return image;
    };
    if (window.AudioBuffer) {
      var origChannel = AudioBuffer.prototype.getChannelData;
      AudioBuffer.prototype.getChannelData = function () {
        var samples = origChannel.apply(this, arguments);
        for (var i = 0; i < samples.length; i++) samples[i] += draw() * 0.0000001;
        return samples;
      };
    }
    [window.WebGLRenderingContext, window.WebGL2RenderingContext].forEach(function (Context) {
      if (!Context) return;
      var origParameter = Context.prototype.getParameter;
      Context.prototype.getParameter = function (p) {
        if (p === 37445) return 'Tolvar';
        if (p === 37446) return 'Tolvar Renderer';
        return origParameter.apply(this, arguments);
      };
    });
  }
})();
)JS";

}  // namespace

// The list and the configuration are spliced in unquoted, so both must be valid JavaScript
// expressions, which JSON text is. The guard in SCRIPT_HEAD returns before either assignment when
// the script has already run in the same document; otherwise the wrappers would wrap themselves.
// Running it again therefore does not bring in new settings; that is the work of update_script.
std::string build_init_script(const PrivacyConfig& config) {
  // These defaults stand when the matching block below throws, and they keep the script parsable.
  // With an empty configuration isTracker returns false at its first test, policy() answers 'ask'
  // and the fingerprint section is skipped.
  std::string list = "[]";
  std::string cfg = "{}";
  try {
    // The two parts have separate try blocks so that a failure in one does not discard the other:
    // a bad list still leaves the user's permissions in force.
    const auto entries = tracker_list();
    // The entries are copied into strings so that the library writes an array of strings. dump()
    // throws on text that is not valid UTF-8; the assignment happens after it returns, so "[]"
    // survives a failure.
    list = nlohmann::json(std::vector<std::string>(entries.begin(), entries.end())).dump();
  } catch (const std::exception&) {
  }
  try {
    // The conversion goes through to_json for PrivacyConfig, whose key names must match those the
    // script reads, such as cfg().blockTrackers. A renamed key would raise no error here; the
    // script would see undefined and treat the setting as off.
    cfg = ipc_json::dump(ipc_json::Json(config));
  } catch (const std::exception&) {
  }
  std::string script;
  // The exact final size is reserved, so the five appends need no further allocation.
  script.reserve(SCRIPT_HEAD.size() + list.size() + SCRIPT_MIDDLE.size() + cfg.size() + SCRIPT_TAIL.size());
  // The order is fixed by where the pieces were cut. With one entry and a seed the joins read: var
  // TRACKERS = ["ads.example"]; window.__tolvarCfg = {"seed":0.5}; and then the functions that use
  // both.
  script.append(SCRIPT_HEAD).append(list).append(SCRIPT_MIDDLE).append(cfg).append(SCRIPT_TAIL);
  return script;
}

}  // namespace browser_lib::privacy
