// The application context. Until the embedded interface's generated table
// is built in, the asset table holds one start page: the window's own bar and
// an empty content area.
#include <string_view>

#include "browser_lib/platform/data_dir.h"
#include "browser_lib/run.h"

namespace browser_lib::startup {
namespace {

constexpr std::string_view kStartPage = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Tolvar Browser</title>
<style>
  html, body { margin: 0; height: 100%; background: #f8f8fa; color: #1f2430;
               font: 14px system-ui, sans-serif; }
  body { display: flex; flex-direction: column; }
  header { height: 40px; display: flex; align-items: center; padding: 0 16px; gap: 10px;
           background: #181a20; color: #e8e8ee; font-weight: 600; user-select: none; }
  header .mark { width: 14px; height: 14px; border-radius: 4px; background: #6366f1; }
  main { flex: 1; display: flex; align-items: center; justify-content: center; color: #6b7080; }
</style>
</head>
<body>
<header><span class="mark"></span><span>Tolvar Browser</span></header>
<main><p>New Tab</p></main>
<script>
  if (window.__TOLVAR__) {
    window.__TOLVAR__.listen('open-url', (e) => {
      document.querySelector('main p').textContent = e.payload;
    });
  }
</script>
</body>
</html>
)HTML";

constexpr platform::Asset kAssets[] = {{"index.html", "text/html", kStartPage}};

}  // namespace

Context inner() {
  return {"Tolvar Browser", "0.1.0", std::string(platform::APP_IDENTIFIER), kAssets};
}

}  // namespace browser_lib::startup
