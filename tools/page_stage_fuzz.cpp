// page_stage_fuzz [--seconds S] [--seed N] [--one N] [--print N]: the page
// resource stage (fetch_page_resources) and, for every fourth case, the live
// render (render_live_with_links) over generated pages. A small HTTP server of
// this process on 127.0.0.1 answers from a table that each case fills: the
// page, iframe documents that hold iframes of their own, style sheets with
// @import cycles, images and media files (valid, truncated and random bytes),
// redirects, error statuses and broken answers (short bodies, bad chunk sizes,
// bad gzip). The pages carry hostile iframe sizes (attributes and CSS), any
// number of <base> elements with hostile hrefs, and media elements. Every URL
// the generator writes stays on loopback (this server, a closed port, or no
// host). A crash or sanitizer report is a finding; the case number is written
// to standard error before each case so that `--one N` repeats it and
// `--print N` shows its table.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core_paint/png.h"
#include "engine_shot/render.h"
#include "engine_shot/resources.h"
#include "engine_shot/system_fonts.h"

namespace {

// The head must end without a line break: serve_connection appends one before its own Connection
// line, then adds the blank line and the body. An answer may put its own Content-Length or
// Transfer-Encoding in the head, and the body is then sent as it stands even if the two disagree.
struct Answer {
  std::string head;  // status line and headers, without the blank line
  std::string body;
};

// The answers of the current case by request path, shared with the server.
class Table {
 public:
  // Replaces the whole map, so no path of an earlier case survives into the next. A request that
  // arrives late from the earlier case is looked up in the new table.
  void set(std::map<std::string, Answer> answers) {
    std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
  }
  // Returns a copy made under the lock, so a connection thread can send it slowly while set()
  // swaps the map. A reference into answers_ would dangle after that swap.
  Answer get(const std::string& path) const {
    std::lock_guard lock(mutex_);
    if (auto it = answers_.find(path); it != answers_.end()) return it->second;
    // Paths the generator names but gives no answer end here, for instance frames at the deepest
    // level, so a missing document is a normal part of a case.
    return {"HTTP/1.1 404 Not Found\r\nContent-Type: text/plain", "missing"};
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
};

// One request per connection: reads the request head, writes the answer
// (with "Connection: close" and, unless the answer sets its own framing, the
// body's length), closes.
void serve_connection(int fd, const Table& table) {
  std::string request;
  char buffer[4096];
  // A request can arrive in several reads, so the loop goes on until the blank line that ends the
  // head. The size test stops a head that has no end, and a closed or failed connection leaves
  // with what has come so far.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  // With no space in the request the path stays "/", which has no answer in the table and
  // therefore gives the 404.
  std::string path = "/";
  if (const auto sp = request.find(' '); sp != std::string::npos) {
    // The path lies between the first space and the next space or question mark: "GET /css/a.css?x
    // HTTP/1.1" looks up "/css/a.css". The query is dropped because table keys have none.
    const auto end = request.find_first_of(" ?", sp + 1);
    path = request.substr(sp + 1, end == std::string::npos ? std::string::npos : end - sp - 1);
  }
  const Answer answer = table.get(path);
  std::string out = answer.head + "\r\nConnection: close\r\n";
  // Both searches are case-sensitive, so an answer that sets its own framing must spell these
  // header names exactly so. Otherwise a second, correct length would be added and the deliberate
  // mismatch lost. For the plain "missing" body the line added is "Content-Length: 7".
  if (answer.head.find("Content-Length") == std::string::npos && answer.head.find("Transfer-Encoding") == std::string::npos) {
    out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  }
  out += "\r\n" + answer.body;
  for (std::size_t sent = 0; sent < out.size();) {
    // send may take only part of the data, hence the offset. MSG_NOSIGNAL turns a write to a
    // connection the client has already closed into an error return; the default SIGPIPE would end
    // the whole process and look like a finding.
    const ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  // This function owns the descriptor that the accept loop handed over, and the loop does not
  // touch it again. For an answer that claims more bytes than it holds, this close is what ends
  // the body early.
  close(fd);
}

// The server: a listening socket on a free port of 127.0.0.1 and a thread
// per connection, for the life of the process.
std::uint16_t start_server(const Table& table) {
  // Returns the port in host byte order, or 0 on failure, which cannot be mistaken for a bound
  // port. The accept loop has no exit and keeps a reference to the table, so the caller must not
  // pass a short-lived object.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return 0;
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname below writes the chosen one back into
  // addr, where the return statement reads it.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 128) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(listener);
    return 0;
  }
  // The socket already listens at this point, so a connection made right after the return waits in
  // the backlog even if this thread has not reached accept yet.
  std::thread([listener, &table] {
    for (;;) {
      const int fd = accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      // std::thread copies its arguments, and a Table cannot be copied because of its mutex, so it
      // is passed as a reference wrapper. A thread per connection keeps one slow transfer from
      // holding up the others.
      std::thread(serve_connection, fd, std::cref(table)).detach();
    }
  }).detach();
  return ntohs(addr.sin_port);
}

// The generator of one case.
class Generator {
 public:
  Generator(std::uint64_t seed, std::uint16_t port)
      : rng_(seed), origin_("http://127.0.0.1:" + std::to_string(port)), port_(port) {}

  // Filled by build() and then moved out by run_case, so a generator serves for one case.
  std::map<std::string, Answer> answers;

  // The case's page path; fills `answers` with everything it can reach.
  std::string build() {
    // The shared answers are drawn first, so a new random part in add_fixed also shifts the page
    // that follows.
    add_fixed();
    answers["/page.html"] = html(page(0));
    return "/page.html";
  }

  // Drawn after build() in run_case. The list includes 0, which run_case keeps away from the live
  // render.
  std::uint32_t width() {
    constexpr std::uint32_t widths[] = {0, 1, 15, 16, 320, 800, 1000, 4096, 5000, 8192};
    return widths[pick(std::size(widths))];
  }

  // True about once in one_in calls; one_in must be at least 1, as pick divides by it.
  bool chance(int one_in) { return pick(static_cast<std::size_t>(one_in)) == 0; }

 private:
  // A plain remainder of the engine's output: mt19937_64 is fixed by the C++ standard, while the
  // standard distributions may give other values in another library. n must not be 0.
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  template <typename T, std::size_t N>
  const T& one_of(const T (&items)[N]) {
    return items[pick(N)];
  }

  static Answer html(std::string body) { return {"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8", std::move(body)}; }

  // A URL that stays on loopback: a table path in one of several spellings,
  // or a URL that cannot be fetched.
  std::string url(std::string_view path) {
    const std::string p(path);
    switch (pick(12)) {
      case 0: return origin_ + p;
      case 1: return "http://localhost:" + std::to_string(port_) + p;
      case 2: return "//127.0.0.1:" + std::to_string(port_) + p;
      case 3: return "http://127.0.0.1:1" + p;  // closed port
      // The listener is an IPv4 socket, so this spelling does not reach it although the port
      // number is the same.
      case 4: return "http://[::1]:" + std::to_string(port_) + p;
      case 5: return p.substr(1);  // relative to the base
      // From a page at the root, "../img/png" still resolves to "/img/png", since a URL path
      // cannot climb above its root. Under a base such as "/deep/er/" it becomes "/deep/img/png",
      // which the table lacks.
      case 6: return "../" + p.substr(1);
      case 7: return "  " + p + "\t";
      case 8: return "http://[::1";  // does not parse
      case 9: return "data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'/>";
      case 10: return "";
      default: return p;
    }
  }

  std::string base_href() {
    const std::string hrefs[] = {
        "/", "/deep/er/", origin_ + "/base/", "//127.0.0.1:" + std::to_string(port_) + "/x/", "javascript:void(0)",
        "data:text/html,x", "http://[::1", "  ", "", "about:blank", "file:///nonexistent-tolvar/", "?q=1", "#frag",
        std::string("\x01\x7f", 2), std::string(3000, 'a') + "/", "http://127.0.0.1:1/closed/", "HTTP://LOCALHOST:" +
        std::to_string(port_) + "/UP/", "mailto:x@127.0.0.1", "\xe2\x80\x8f/rtl/", "%zz/"};
    // one_of gives a reference into the local array; the return type makes a copy before the array
    // is gone.
    return one_of(hrefs);
  }

  std::string size_text() {
    const char* sizes[] = {"", "0", "10", "15", "16", "15.5", "16.5", "-1", "-0", "NaN", "Infinity", "-Infinity",
                           "1e30", "4294967295", "4294967296", "99999999999px", "120pxpxpx", " 300 ", "3e3", "0x20",
                           "20000", "20001", "4096", "5000", "px", "1,5", "50%", "120px", "  200px  ", "1e-30"};
    // A large value is drawn at 1 in 30 and then survives the test below at 1 in 8, so "20000"
    // comes out about once in 240 calls. The second draw happens only for the listed values,
    // because && stops early.
    std::string s = one_of(sizes);
    // Sizes that would make the largest pictures are rare, to keep cases quick.
    if ((s == "20000" || s == "20001" || s == "1e30" || s == "4294967295" || s == "4294967296" ||
         s == "99999999999px" || s == "Infinity" || s == "5000") && !chance(8)) {
      s = "40";
    }
    return s;
  }

  std::string css_length() {
    const char* lengths[] = {"1e39px", "-5px", "0px", "16px", "15.9px", "calc(100% - 10px)", "50vw", "2147483647px",
                             "auto", "300px", "10em", "NaNpx", "   17px  ", "1e5px", "4097px", "20000.5px"};
    std::string s = one_of(lengths);
    // The same thinning as in size_text: "1e39px" is drawn at 1 in 16 and kept at 1 in 8, about
    // once in 128 calls. A new value that leads to a very large picture belongs in this test too.
    if ((s == "1e39px" || s == "2147483647px" || s == "1e5px" || s == "20000.5px") && !chance(8)) s = "30px";
    return s;
  }

  // Escapes what matters inside a double-quoted attribute, so a hostile value cannot end its
  // attribute. A srcdoc within a srcdoc is escaped once per level: a quote becomes &quot; and then
  // &amp;quot;, and each parse takes off one layer.
  std::string attr(std::string_view text) {
    std::string out;
    for (char c : text) out += c == '"' ? std::string("&quot;") : c == '&' ? std::string("&amp;") : std::string(1, c);
    return out;
  }

  // Recursion with page(): half of the frames get a document of their own, a quarter a srcdoc, and
  // the rest an error status or the redirect loop. Pages are made for depths 0 to 3 and no deeper,
  // which is what ends the recursion.
  std::string iframe(int depth) {
    std::string tag = "<iframe";
    if (chance(3)) tag += " width=\"" + attr(size_text()) + "\"";
    if (chance(3)) tag += " height=\"" + attr(size_text()) + "\"";
    if (chance(3)) tag += " style=\"width:" + css_length() + ";height:" + css_length() + "\"";
    if (chance(2)) {
      // The counter runs over the whole case, so two frames at the same depth cannot overwrite
      // each other's answer. The name is used up even at depth 3, where no page is stored and the
      // request gets the 404.
      const std::string path = "/frame" + std::to_string(depth) + "_" + std::to_string(frames_++) + ".html";
      if (depth < 3) answers[path] = html(page(depth + 1));
      tag += " src=\"" + attr(url(chance(6) ? "/redirect.html" : path)) + "\"";
    } else if (chance(2)) {
      tag += " srcdoc=\"" + attr(depth < 3 ? page(depth + 1) : "<p>x") + "\"";
    } else {
      tag += " src=\"" + attr(url(chance(2) ? "/status404.html" : "/loop.html")) + "\"";
    }
    return tag + "></iframe>";
  }

  std::string media() {
    const char* paths[] = {"/media/garbage", "/media/ebml", "/media/empty", "/media/wav", "/media/short",
                           "/media/huge-length", "/media/chunked-bad", "/redirect-media", "/img/png"};
    const std::string src = attr(url(one_of(paths)));
    switch (pick(4)) {
      case 0: return "<video src=\"" + src + "\"></video>";
      case 1: return "<video><source src=\"" + src + "\"><source src=\"" + attr(url(one_of(paths))) + "\"></video>";
      case 2: return "<audio src=\"" + src + "\"></audio>";
      default: return "<video width=\"" + attr(size_text()) + "\" src=\"" + src + "\" poster=\"" + attr(url("/img/png")) + "\"></video>";
    }
  }

  std::string image() {
    const char* paths[] = {"/img/png", "/img/truncated", "/img/garbage", "/img/svg", "/img/svg-huge", "/img/gzip-bad",
                           "/img/empty", "/img/png"};
    std::string tag = "<img src=\"" + attr(url(one_of(paths))) + "\"";
    if (chance(3)) tag += " width=\"" + attr(size_text()) + "\" height=\"" + attr(size_text()) + "\"";
    if (chance(5)) tag += " srcset=\"" + attr(url("/img/svg")) + " 2x, junk 0x, , ,\"";
    return tag + ">";
  }

  std::string page(int depth) {
    std::string head = "<!doctype html><html><head>";
    std::string body = "<body>";
    // Gives 0 to 3 base elements, about a quarter of them in the body, so relative URLs can meet
    // none, one or several candidates.
    for (int i = 0, n = static_cast<int>(pick(4)); i < n; ++i) {
      std::string base = "<base href=\"" + attr(base_href()) + "\">";
      (chance(4) ? body : head) += chance(5) ? "<BASE HREF=\"" + attr(base_href()) + "\">" : base;
    }
    if (chance(2)) head += "<link rel=stylesheet href=\"" + attr(url(chance(2) ? "/css/a.css" : "/css/frames.css")) + "\">";
    // The @import stands after a style rule, a place where CSS treats it as invalid. Its URL is
    // written directly and not through url(), so it is the same in each page that has this block.
    if (chance(3)) head += "<style>iframe{width:" + css_length() + ";height:" + css_length() + "} @import url(/css/b.css);</style>";
    // The top page has 0 to 6 frames and a nested one 0 to 2. With the depth limit this keeps the
    // tree of documents small; a larger count multiplies at each level.
    for (int i = 0, n = static_cast<int>(pick(depth == 0 ? 7 : 3)); i < n; ++i) body += iframe(depth);
    for (int i = 0, n = static_cast<int>(pick(5)); i < n; ++i) body += image();
    for (int i = 0, n = static_cast<int>(pick(4)); i < n; ++i) body += media();
    if (chance(3)) body += "<a href=\"" + attr(url("/page.html")) + "\">link</a><a href=\"http://[::1\">bad</a>";
    if (chance(4)) {
      // The texts land inside single-quoted script strings. Neither list holds a quote or a
      // backslash, so the script stays well formed; a new entry with one of these would break it.
      body += "<script>var f=document.createElement('iframe');f.width='" + attr(size_text()) +
              "';document.body.appendChild(f);document.body.style.width='" + css_length() + "';</script>";
    }
    if (chance(5)) body += "<script src=\"" + attr(url("/js/a.js")) + "\"></script><script type=module src=\"" + attr(url("/js/m.mjs")) + "\"></script>";
    body += "<div style=\"width:" + css_length() + ";height:20px;background:#c00\"></div>";
    return head + "</head>" + body + "</body></html>";
  }

  // The answers every case shares (the generated parts change per case).
  void add_fixed() {
    const auto ok = [](std::string type, std::string body) { return Answer{"HTTP/1.1 200 OK\r\nContent-Type: " + std::move(type), std::move(body)}; };
    // A 7 by 5 picture at four bytes per pixel, 140 bytes in all.
    std::vector<std::uint8_t> rgba(7 * 5 * 4, 0x80);
    const auto png = core_paint::png::encode_rgba(7, 5, rgba);
    // If encoding fails, the string is empty, and both the full and the truncated picture are then
    // served as empty bodies.
    const std::string png_bytes = png ? std::string(png->begin(), png->end()) : std::string();
    answers["/img/png"] = ok("image/png", png_bytes);
    answers["/img/truncated"] = ok("image/png", png_bytes.substr(0, png_bytes.size() / 2));
    answers["/img/garbage"] = ok("image/jpeg", random_bytes(64 + pick(512)));
    answers["/img/svg"] = ok("image/svg+xml", "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='20'><rect width='30' height='20' fill='red'/></svg>");
    answers["/img/svg-huge"] = ok("image/svg+xml", "<svg xmlns='http://www.w3.org/2000/svg' width='" + size_text() +
                                                   "' height='" + size_text() + "' viewBox='0 0 1e30 -1'><rect width='1e30' height='1e30'/></svg>");
    // The head sets no length, so the server adds the true one of 100. The framing is right and
    // the error can only show up in the decoding.
    answers["/img/gzip-bad"] = {"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Encoding: gzip", random_bytes(100)};
    answers["/img/empty"] = ok("image/png", "");
    answers["/media/garbage"] = ok("video/webm", random_bytes(16 + pick(4096)));
    // The string is built from a C literal, which ends at its first zero byte; this one contains
    // none. A zero byte put into it would cut off the rest without notice.
    std::string ebml = "\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\xf7\x81\x01\x42\x82\x84webm\x18\x53\x80\x67\x01\xff\xff\xff\xff\xff\xff\xff";
    answers["/media/ebml"] = ok("video/webm", ebml + random_bytes(pick(2048)));
    answers["/media/empty"] = ok("video/webm", "");
    answers["/media/wav"] = ok("audio/wav", wav());
    // The stated length is far above what is sent, so the client sees the connection close in the
    // middle of the body.
    answers["/media/short"] = {"HTTP/1.1 200 OK\r\nContent-Type: video/webm\r\nContent-Length: 100000", ebml};
    // Twenty nines exceed the largest 64-bit value, about 1.8e19, so a reader of this length has
    // to cope with overflow.
    answers["/media/huge-length"] = {"HTTP/1.1 200 OK\r\nContent-Type: video/webm\r\nContent-Length: 99999999999999999999", ebml};
    // The chunk size line claims far more than the two bytes that follow, and no closing zero-size
    // chunk comes.
    answers["/media/chunked-bad"] = {"HTTP/1.1 200 OK\r\nContent-Type: video/webm\r\nTransfer-Encoding: chunked", "fffffffffffffffff\r\nab\r\n"};
    answers["/redirect-media"] = {"HTTP/1.1 302 Found\r\nLocation: /media/ebml", ""};
    // The target exists only if the first numbered frame of the case belongs to the top page. If a
    // nested srcdoc page took number 0, the file is called "/frame1_0.html" or deeper and the
    // redirect ends in a 404.
    answers["/redirect.html"] = {"HTTP/1.1 301 Moved\r\nLocation: " + origin_ + "/frame0_0.html", ""};
    answers["/loop.html"] = {"HTTP/1.1 302 Found\r\nLocation: /loop.html", ""};
    answers["/status404.html"] = {"HTTP/1.1 404 Not Found\r\nContent-Type: text/html", chance(2) ? "" : "  \n "};
    // The sheet imports itself and b.css, and b.css imports this one back, which gives cycles of
    // one and of two steps.
    answers["/css/a.css"] = ok("text/css", "@import url(b.css);@import 'a.css';iframe{width:" + css_length() + "}body{background:url(/img/png)}");
    answers["/css/b.css"] = ok("text/css", "@import url(a.css) screen;@import url('http://[::1');iframe{height:" + css_length() + "}");
    answers["/css/frames.css"] = ok("text/css", "iframe{width:" + css_length() + ";height:" + css_length() + ";border:0}video{width:" + css_length() + "}");
    answers["/js/a.js"] = ok("application/javascript", "document.body.appendChild(document.createElement('div')).style.height='" + css_length() + "';");
    // The module imports itself, a cycle that module loading has to resolve without fetching
    // forever.
    answers["/js/m.mjs"] = ok("application/javascript", "import './m.mjs'; export const x = 1;");
  }

  // Takes one draw per byte and keeps its low eight bits, so the length asked for decides how far
  // the stream moves on.
  std::string random_bytes(std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng_());
    return s;
  }

  // A short PCM WAVE file, its header fields sometimes hostile.
  std::string wav() {
    // Little-endian bytes whatever the host's order. The braces build the string from a list of
    // characters, so zero bytes are kept.
    const auto le32 = [](std::uint32_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)}; };
    const auto le16 = [](std::uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
    const std::uint16_t channels = chance(4) ? static_cast<std::uint16_t>(rng_()) : 2;
    const std::uint32_t rate = chance(4) ? static_cast<std::uint32_t>(rng_()) : 8000;
    const std::string data = random_bytes(800);
    const std::uint32_t data_len = chance(4) ? 0xffffffffu : static_cast<std::uint32_t>(data.size());
    // With 800 data bytes the RIFF size is 836. The normal fields agree: 2 channels of 16 bits
    // make blocks of 4 bytes, and 8000 frames a second make 32000 bytes. A random channel count
    // leaves the block size at 4, a random rate wraps in the multiplication, and the data length
    // 0xffffffff claims far more than is there.
    return "RIFF" + le32(36 + static_cast<std::uint32_t>(data.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(channels) +
           le32(rate) + le32(rate * 4) + le16(4) + le16(16) + "data" + le32(data_len) + data;
  }

  std::mt19937_64 rng_;
  std::string origin_;
  std::uint16_t port_;
  int frames_ = 0;
};

struct Options {
  double seconds = 60;
  // The number of the first case, not a seed for the whole run: with --seed 5 the third case is
  // number 7, and --one 7 repeats it.
  std::uint64_t seed = 1;
  // -1 stands for "not given" here and in print, which is why main tests for >= 0.
  long one = -1;
  long print = -1;
};

// An unknown flag, or a known one that comes last without its value, clears ok; main then prints
// the usage text and exits with 2.
Options parse(int argc, char** argv, bool& ok) {
  Options o;
  ok = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool has = i + 1 < argc;
    if (a == "--seconds" && has) o.seconds = std::strtod(argv[++i], nullptr);
    else if (a == "--seed" && has) o.seed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--one" && has) o.one = std::strtol(argv[++i], nullptr, 10);
    else if (a == "--print" && has) o.print = std::strtol(argv[++i], nullptr, 10);
    else ok = false;
  }
  return o;
}

// What the cases gave, for the summary line.
struct Tally {
  std::uint64_t pages = 0;
  std::uint64_t errors = 0;
  std::uint64_t pictures = 0;  // image-map entries of the stage (images, first video frames, iframe pictures)
  std::uint64_t renders = 0;
  std::uint32_t widest = 0;   // the widest and the tallest picture seen
  std::uint32_t tallest = 0;
};

// Builds the case, publishes its answers, then fetches the page. A page that cannot be fetched or
// rendered is counted as an error and is no finding, since many cases are broken on purpose.
void run_case(Table& table, std::uint16_t port, std::uint64_t number, Tally& tally) {
  Generator gen(number, port);
  const std::string path = gen.build();
  const std::uint32_t width = gen.width();
  // Cases 3, 7, 11 and so on go to the live render. If such a case drew width 0, it goes through
  // the resource stage instead.
  const bool live = number % 4 == 3 && width > 0;
  // This must come before the fetch, or the server would answer from the previous case's table.
  table.set(std::move(gen.answers));
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
  ++tally.pages;
  if (live) {
    const auto frame = engine_shot::render_live_with_links(url, width, {engine_shot::test_font(), engine_shot::mono_font()});
    if (frame) ++tally.renders;
    else ++tally.errors;
  } else {
    const auto page = engine_shot::fetch_page_resources(url, width);
    if (!page) {
      ++tally.errors;
      return;
    }
    tally.pictures += page->images.size();
    for (const auto& [node, image] : page->images) {
      // The two maxima are kept apart, so the summary's width and height may come from different
      // pictures.
      tally.widest = std::max(tally.widest, image.width);
      tally.tallest = std::max(tally.tallest, image.height);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool ok = false;
  const Options options = parse(argc, argv, ok);
  if (!ok) {
    std::fprintf(stderr, "usage: page_stage_fuzz [--seconds S] [--seed N] [--one N] [--print N]\n");
    return 2;
  }
  static Table table;
  // The server starts before the options are looked at, because the generator writes the port into
  // its URLs. A printed table therefore shows this run's port.
  const std::uint16_t port = start_server(table);
  if (port == 0) {
    std::fprintf(stderr, "page_stage_fuzz: cannot listen on 127.0.0.1\n");
    return 1;
  }
  // Tested before --one, so with both given the table is printed and nothing is fetched.
  if (options.print >= 0) {
    Generator gen(static_cast<std::uint64_t>(options.print), port);
    gen.build();
    for (const auto& [path, answer] : gen.answers) std::printf("== %s\n%s\n\n%s\n", path.c_str(), answer.head.c_str(), answer.body.c_str());
    return 0;
  }
  if (options.one >= 0) {
    std::fprintf(stderr, "case %ld\n", options.one);
    Tally tally;
    run_case(table, port, static_cast<std::uint64_t>(options.one), tally);
    // Reached only if the process survived the case: a crash ends it earlier, and the absence of
    // this line is the sign of it.
    std::printf("page_stage_fuzz: case %ld, no failure\n", options.one);
    return 0;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::duration<double>(options.seconds);
  Tally tally;
  // The clock is read only between cases, so a slow case runs to its end past the deadline. The
  // summary therefore prints the measured time and not the requested one.
  for (std::uint64_t number = options.seed; std::chrono::steady_clock::now() < deadline; ++number) {
    // Standard error is unbuffered, so the number is out before the case can bring the process
    // down.
    std::fprintf(stderr, "case %llu\n", static_cast<unsigned long long>(number));
    run_case(table, port, number, tally);
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("page_stage_fuzz: %llu pages in %.0f s (%llu live renders, %llu stage pictures up to %u wide and %u tall, %llu errors), no failure\n",
              static_cast<unsigned long long>(tally.pages), took, static_cast<unsigned long long>(tally.renders),
              static_cast<unsigned long long>(tally.pictures), tally.widest, tally.tallest,
              static_cast<unsigned long long>(tally.errors));
  return 0;
}
