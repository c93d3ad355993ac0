// setting_get round trips from a UI webview's page through the real IPC
// transport (script message with reply, invocation key, permission gate) and
// the command dispatcher, beside a no-op script message handler on the same
// WebKitGTK webview that answers at once on the main thread. Needs a display
// (run it under xvfb-run and dbus-run-session); without one it says so and
// exits. Each iteration is one batch of round trips awaited one after another.
#include <benchmark/benchmark.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "browser_lib/ipc/dispatcher.h"
#include "browser_lib/platform/application.h"
#include "browser_lib/platform/main_thread.h"
#include "browser_lib/platform/webviews.h"
#include "browser_lib/app/run.h"

namespace {

namespace platform = browser_lib::platform;

constexpr int BATCH = 200;
constexpr std::string_view PAGE = "<!doctype html><title>ipc bench</title>";
constexpr platform::Asset ASSETS[] = {{"index.html", "text/html", PAGE}};

gboolean on_noop(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":null}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

WebKitWebView* ui_view() { return WEBKIT_WEB_VIEW(platform::native_webview("chrome")); }

void on_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto* done = static_cast<std::promise<std::string>*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    done->set_value(std::string("error: ") + (error ? error->message : "?"));
    if (error) g_error_free(error);
    return;
  }
  gchar* text = jsc_value_to_string(value);
  done->set_value(text ? text : "");
  g_free(text);
  g_object_unref(value);
}

// Runs the async function body in the page and waits for its result (as text).
std::string run_in_page(const std::string& body) {
  std::promise<std::string> done;
  auto result = done.get_future();
  platform::post_to_main([&] {
    webkit_web_view_call_async_javascript_function(ui_view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_done, &done);
  });
  return result.get();
}

void run_batches(benchmark::State& state, const std::string& body) {
  for (auto _ : state) {
    const std::string got = run_in_page(body);
    if (got != std::to_string(BATCH)) {
      state.SkipWithError(("the page answered " + got).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * BATCH);
}

void BM_SettingGetThroughDispatcher(benchmark::State& state) {
  run_batches(state, "for (let i = 0; i < " + std::to_string(BATCH) +
                         "; i++) await window.__TOLVAR__.invoke('setting_get', {key: 'bench'}); return " +
                         std::to_string(BATCH) + ";");
}

void BM_NoopScriptMessageHandler(benchmark::State& state) {
  // The same message text as an invoke carries.
  run_batches(state, "const m = JSON.stringify({cmd: 'setting_get', args: {key: 'bench'}, key: 'x'.repeat(64)});"
                     "for (let i = 0; i < " + std::to_string(BATCH) +
                         "; i++) JSON.parse(await window.webkit.messageHandlers.noop.postMessage(m)); return " +
                         std::to_string(BATCH) + ";");
}

BENCHMARK(BM_SettingGetThroughDispatcher)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NoopScriptMessageHandler)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::printf("ipc_roundtrip_bench: no display (run under xvfb-run and dbus-run-session); skipped\n");
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  char dir[] = "/tmp/ipc-bench-XXXXXX";
  if (!::mkdtemp(dir)) return 1;
  browser_lib::startup::Options options;
  options.context = [] { return browser_lib::startup::Context{"Tolvar Browser", "0.1.0", "com.tolvar.browser", ASSETS, {}}; };
  options.dispatcher = [](const platform::Invocation& call) { return browser_lib::lib::dispatch(call); };
  options.storage.data_dir = std::filesystem::path(dir);
  options.storage.key_wait = std::chrono::milliseconds(200);
  options.warm_up = false;
  options.start_engine = [](const browser_lib::startup::EngineStart&) {
    std::thread([] {
      // Once the main window stands: the no-op handler, and the page loaded again to see it.
      while (!platform::call_on_main([] { return platform::native_webview("chrome") != nullptr; }))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      platform::call_on_main([] {
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(ui_view());
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "noop", nullptr);
        g_signal_connect(content, "script-message-with-reply-received::noop", G_CALLBACK(on_noop), nullptr);
        webkit_web_view_reload(ui_view());
      });
      for (int i = 0; i < 200 && run_in_page("return typeof window.__TOLVAR__ + typeof "
                                             "window.webkit.messageHandlers.noop;") != "objectobject";
           ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
      platform::post_to_main([] { platform::quit_application(0); });
    }).detach();
  };
  browser_lib::run(0, nullptr, std::move(options));
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
