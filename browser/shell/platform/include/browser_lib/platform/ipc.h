#pragma once
// Calls from a UI webview's page to the shell. Each UI webview has its own
// script message handler with reply; the handler identifies the calling
// webview and so its window. Tab webviews have no handler at all.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace browser_lib::platform {

// Sends one answer back to the calling page; usable from any thread; only the
// first answer counts. An invocation dropped unanswered rejects with
// "no answer".
class Resolver {
 public:
  struct State;
  explicit Resolver(std::shared_ptr<State> state);
  // A JSON text: the call's result.
  void resolve(std::string json) const;
  // The call's error text (the page sees it as the rejection).
  void reject(std::string error) const;

 private:
  std::shared_ptr<State> state_;
};

struct Invocation {
  std::string command;
  std::string args_json;  // a JSON object
  std::string webview;    // the calling UI webview's label
  std::string window;     // its window's label
  Resolver resolver;
  std::string page_url;  // the address its main frame shows
};

// A resolver outside the webviews (tools, tests): `sink` gets the one answer,
// {"ok":JSON} or {"err":"text"}, on the answering thread; dropped unanswered
// it gets {"err":"no answer"}.
Resolver make_resolver(std::function<void(std::string answer)> sink);

// Tried in order until one returns true (the command dispatcher first, then
// the plugins); a command nobody takes is rejected with
// "unknown command " + name.
using InvokeHandler = std::function<bool(const Invocation&)>;
void add_invoke_handler(InvokeHandler handler);

// The per-run key that pages send with every call (set before any webview is
// made); a call with another key gets no answer and one line on stderr.
void set_invoke_key(std::string key);
// Asked before any handler with the caller's page URL: a refusal text rejects
// the call and no command runs.
using InvokeGate = std::function<std::optional<std::string>(const Invocation& call, std::string_view page_url)>;
void set_invoke_gate(InvokeGate gate);

}  // namespace browser_lib::platform
