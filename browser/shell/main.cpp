// tolvar-browser: the desktop browser.
#include "browser_lib/ipc/dispatcher.h"
#include "browser_lib/app/run.h"

int main(int argc, char** argv) {
  // Both hooks must be set before run, because the options are moved into it and not touched here
  // afterwards.
  browser_lib::startup::Options options;
  options.dispatcher = [](const browser_lib::platform::Invocation& call) { return browser_lib::lib::dispatch(call); };
  options.start_engine = browser_lib::lib::start_engine;
  browser_lib::run(argc, argv, std::move(options));
}
