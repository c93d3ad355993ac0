// Script storage across two js-page runs sharing one --storage file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs the page tool as a separate process for each page, so what one run leaves for the next can
// pass only through store.json. The directory name holds the process id, which keeps parallel test
// processes apart, and it is removed after each test so the next one starts without a store.
class JsPageStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tolvar-storage-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Returns what the tool writes to standard output. The URL and the paths enter the shell command
  // unquoted, so they must hold no spaces or shell characters. If the command cannot be started
  // the result is empty and the caller's comparison fails.
  std::string page(const std::string& url, const std::string& script) {
    const fs::path file = dir_ / "page.js";
    // The temporary stream closes at the end of this statement, so the script is fully on disk
    // before the tool opens it.
    std::ofstream(file) << script;
    const std::string command = std::string(JS_PAGE_TOOL) + " --storage " + (dir_ / "store.json").string() + " --url " +
                                url + " " + file.string();
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buf[512];
    while (pipe && fgets(buf, sizeof buf, pipe)) out += buf;
    // pclose waits for the tool to exit, so its store file is finished before the next run reads
    // it.
    if (pipe) pclose(pipe);
    return out;
  }
  fs::path dir_;
};

// Prints two items, the item count, all records and the record 'n' on one line. A page without
// stored data gives "null null 0 [] undefined".
const std::string READ =
    "var r = indexedDB.open('db'); r.onsuccess = function () {"
    "  var st = r.result.transaction('s').objectStore('s');"
    "  console.log(localStorage.getItem('k') + ' ' + localStorage.getItem('__x') + ' ' + localStorage.length + ' ' +"
    "    JSON.stringify(st.getAll().result) + ' ' + JSON.stringify(st.get('n').result)); };";

TEST_F(JsPageStorage, ItemsAndRecordsOfOneRunAreReadByTheNext) {
  EXPECT_EQ(page("http://127.0.0.1:8123/a",
                 "localStorage.setItem('k', 'v'); localStorage.setItem('__x', 'kept'); sessionStorage.setItem('s', 1);"
                 "var r = indexedDB.open('db'); r.onupgradeneeded = function () { this.createObjectStore('s'); };"
                 "r.onsuccess = function () { var st = r.result.transaction('s').objectStore('s');"
                 "  st.put({n: 1}, 'n'); st.put('two'); console.log('stored'); };"),
            "stored\n");
  // A different path on the same origin sees everything; the next two runs change only the port or
  // only the scheme and find nothing.
  EXPECT_EQ(page("http://127.0.0.1:8123/b", READ), "v kept 2 [{\"n\":1},\"two\"] {\"n\":1}\n");
  EXPECT_EQ(page("http://127.0.0.1:8124/b", READ), "null null 0 [] undefined\n");
  EXPECT_EQ(page("https://127.0.0.1:8123/b", READ), "null null 0 [] undefined\n");
  // The first run set a session item on this origin, and a length of 0 shows that session storage
  // is not carried over.
  EXPECT_EQ(page("http://127.0.0.1:8123/c", "console.log(sessionStorage.length);"), "0\n");
}

// Text that does not parse counts as an empty store. The second run proves that the first one
// replaced it with a readable file.
TEST_F(JsPageStorage, MalformedStoreFileStartsEmpty) {
  std::ofstream(dir_ / "store.json") << "{not json";
  EXPECT_EQ(page("http://127.0.0.1:8123/", "localStorage.setItem('a', '1'); console.log(localStorage.length);"), "1\n");
  EXPECT_EQ(page("http://127.0.0.1:8123/", "console.log(localStorage.getItem('a'));"), "1\n");
}

}  // namespace
