// The preview's two demonstrations on a real window: under an Xvfb of the
// test's own, with the Vulkan validation layer on, init opens the preview
// window, a published frame is replaced by the demo, and the window's pixels
// (read back from the X server) equal the CPU rasteriser's rendering of the
// same display list within 1 per channel, 2 at anti-aliased edges.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "browser_lib/engine/gpu_view.h"
#include "browser_lib/platform/application.h"
#include "browser_lib/platform/native_window.h"
#include "core_gpu/lib.h"
#include "core_paint/raster.h"
#include "engine_shot/measurer.h"
#include "engine_shot/system_fonts.h"
#include "stderr_file.h"

namespace gv = browser_lib::gpu_view;
namespace platform = browser_lib::platform;
using gpu_view_test::StderrFile;

namespace {

constexpr std::uint32_t W = 1024;
constexpr std::uint32_t H = 768;

// RGB of every pixel, rows top-down.
using Rgb = std::vector<std::uint8_t>;

// The window's top-left W x H pixels as the X server holds them (a 24-bit
// visual: 32 bits per pixel, blue first), read in bands of rows.
Rgb window_pixels(xcb_connection_t* conn, xcb_window_t window) {
  Rgb out(std::size_t{W} * H * 3);
  constexpr std::uint32_t BAND = 64;
  for (std::uint32_t y0 = 0; y0 < H; y0 += BAND) {
    const std::uint32_t rows = std::min(BAND, H - y0);
    auto cookie = xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, static_cast<std::int16_t>(y0), W,
                                static_cast<std::uint16_t>(rows), ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(conn, cookie, nullptr);
    if (!reply) return {};
    const std::uint8_t* d = xcb_get_image_data(reply);
    const std::size_t length = static_cast<std::size_t>(xcb_get_image_data_length(reply));
    if (length < std::size_t{W} * rows * 4) {
      std::free(reply);
      return {};
    }
    for (std::size_t i = 0; i < std::size_t{W} * rows; ++i) {
      std::uint8_t* o = &out[(std::size_t{y0} * W + i) * 3];
      o[0] = d[i * 4 + 2];
      o[1] = d[i * 4 + 1];
      o[2] = d[i * 4];
    }
    std::free(reply);
  }
  return out;
}

Rgb rgb_of(const core_paint::raster::Framebuffer& frame) {
  Rgb out;
  out.reserve(frame.pixels.size() / 4 * 3);
  for (std::size_t i = 0; i < frame.pixels.size(); i += 4) out.insert(out.end(), &frame.pixels[i], &frame.pixels[i + 3]);
  return out;
}

// A pixel of the reference on an anti-aliased edge: one of its eight
// neighbours differs from it by more than 8 in some channel (smooth fills
// such as the gradient and the shadow change far less from pixel to pixel).
bool on_edge(const Rgb& ref, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &ref[(std::size_t{y} * W + x) * 3];
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int nx = static_cast<int>(x) + dx;
      const int ny = static_cast<int>(y) + dy;
      if (nx < 0 || ny < 0 || nx >= static_cast<int>(W) || ny >= static_cast<int>(H)) continue;
      const std::uint8_t* q = &ref[(std::size_t(ny) * W + std::size_t(nx)) * 3];
      for (int c = 0; c < 3; ++c)
        if (std::abs(int(p[c]) - int(q[c])) > 8) return true;
    }
  }
  return false;
}

struct Comparison {
  int worst_flat = 0;  // largest channel difference away from edges
  int worst_edge = 0;  // and on them
  std::uint32_t x = 0, y = 0;  // where the worst flat difference lies
};

Comparison compare(const Rgb& got, const Rgb& ref) {
  Comparison c;
  if (got.size() != ref.size()) return {1000, 1000};
  for (std::uint32_t y = 0; y < H; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      const std::size_t i = (std::size_t{y} * W + x) * 3;
      int d = 0;
      for (int ch = 0; ch < 3; ++ch) d = std::max(d, std::abs(int(got[i + ch]) - int(ref[i + ch])));
      if (d <= 1) continue;
      if (on_edge(ref, x, y)) {
        c.worst_edge = std::max(c.worst_edge, d);
      } else if (d > c.worst_flat) {
        c.worst_flat = d;
        c.x = x;
        c.y = y;
      }
    }
  }
  return c;
}

// The system fonts as the list demo reads them: every file of the chain
// parsed alone, files that do not parse left out.
std::vector<core_paint::raster::FontRef> system_fonts() {
  std::vector<core_paint::raster::FontRef> fonts;
  for (const auto& file : engine_shot::system_font_chain()) {
    auto parsed = engine_shot::parse_fonts(std::span(&file, 1));
    if (!parsed) continue;
    for (auto& font : engine_shot::paint_fonts(*parsed)) fonts.push_back(std::move(font));
  }
  return fonts;
}

class DemoPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    // Xvfb picks a free display number and writes it to the pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb_ = fork();
    if (xvfb_ == 0) {
      close(fds[0]);
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      const std::string fd = std::to_string(fds[1]);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char ch = 0;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    ASSERT_TRUE(platform::init_toolkit());
    conn_ = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(conn_));
    core_gpu::enable_validation(true);
    before_ = core_gpu::validation_message_count();
  }
  void TearDown() override {
    if (conn_) xcb_disconnect(conn_);
    EXPECT_EQ(core_gpu::validation_message_count(), before_) << "validation messages";
    // The toolkit's connection goes with the server; the process ends next.
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
  }

  // The preview window, found by its title among the root's children.
  xcb_window_t preview_window() {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, screen->root), nullptr);
    if (!tree) return 0;
    xcb_window_t found = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
      auto cookie = xcb_get_property(conn_, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 64);
      xcb_get_property_reply_t* name = xcb_get_property_reply(conn_, cookie, nullptr);
      if (!name) continue;
      const std::string text(static_cast<const char*>(xcb_get_property_value(name)),
                             static_cast<std::size_t>(xcb_get_property_value_length(name)));
      if (text == "Tolvar GPU view") found = children[i];
      std::free(name);
    }
    std::free(tree);
    return found;
  }

  // Opens the preview, publishes one engine frame and waits (the main loop
  // running) until the window shows `reference`, within 15 s; the last
  // comparison.
  Comparison show_and_compare(const core_paint::raster::Framebuffer& reference, const std::string& line,
                              StderrFile& err) {
    gv::init();
    std::vector<std::uint8_t> frame(std::size_t{W} * H * 4, 90);  // replaced by the demo
    gv::publish_frame(frame, W, H);
    const Rgb ref = rgb_of(reference);
    Comparison last{1000, 1000};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
      while (platform::iterate_main_loop(false)) {
      }
      if (err.text().find(line) != std::string::npos) {
        const xcb_window_t window = preview_window();
        if (window != 0) {
          last = compare(window_pixels(conn_, window), ref);
          if (last.worst_flat <= 1 && last.worst_edge <= 2) break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return last;
  }

  pid_t xvfb_ = -1;
  xcb_connection_t* conn_ = nullptr;
  std::uint64_t before_ = 0;
};

TEST_F(DemoPixels, TheListDemoEqualsTheCpuRendering) {
  setenv("TOLVAR_GPU_VIEW", "", 1);
  setenv("TOLVAR_GPU_LIST_DEMO", "", 1);
  unsetenv("TOLVAR_GPU_RASTER_DEMO");
  StderrFile err;
  const auto items = gv::demo_page(W, H);
  const auto fonts = system_fonts();
  ASSERT_FALSE(fonts.empty());
  const auto reference = core_paint::raster::rasterize_with_fonts(items, W, H, fonts);
  const Comparison c = show_and_compare(reference, "gpu-view: UNIFIED GPU page presented 1024x768\n", err);
  EXPECT_LE(c.worst_flat, 1) << "at " << c.x << "," << c.y;
  EXPECT_LE(c.worst_edge, 2);
  const std::string text = err.text();
  EXPECT_NE(text.find("gpu-view: enabled (window open, waiting for engine frames)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("gpu-view: swapchain up (1024x768)\n"), std::string::npos) << text;
}

TEST_F(DemoPixels, TheBoxDemoEqualsTheCpuRendering) {
  setenv("TOLVAR_GPU_VIEW", "", 1);
  unsetenv("TOLVAR_GPU_LIST_DEMO");
  setenv("TOLVAR_GPU_RASTER_DEMO", "", 1);
  StderrFile err;
  const auto items = gv::demo_boxes(W, H);
  const auto reference = core_paint::raster::rasterize_with_fonts(items, W, H, {});
  const Comparison c = show_and_compare(reference, "gpu-view: GPU-RASTERISED boxes presented 1024x768\n", err);
  EXPECT_LE(c.worst_flat, 1) << "at " << c.x << "," << c.y;
  EXPECT_LE(c.worst_edge, 2);
  const std::string text = err.text();
  EXPECT_NE(text.find("gpu-view: swapchain up (1024x768)\n"), std::string::npos) << text;
}

// Whole pages reach 20,000 rows, beyond the largest surface a device may
// allow and far beyond the window's: such a frame is presented, shown cut to
// its top.
TEST_F(DemoPixels, AFrameTallerThanTheDeviceAllowsIsShownCutToItsTop) {
  setenv("TOLVAR_GPU_VIEW", "", 1);
  unsetenv("TOLVAR_GPU_LIST_DEMO");
  unsetenv("TOLVAR_GPU_RASTER_DEMO");
  StderrFile err;
  constexpr std::uint32_t TALL = 20000;
  core_paint::raster::Framebuffer page;
  page.width = W;
  page.height = TALL;
  page.pixels.resize(std::size_t{W} * TALL * 4);
  for (std::uint32_t y = 0; y < TALL; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      std::uint8_t* p = &page.pixels[(std::size_t{y} * W + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 7 + y);
      p[1] = static_cast<std::uint8_t>(y * 3);
      p[2] = static_cast<std::uint8_t>(x ^ y);
      p[3] = 255;
    }
  }
  gv::init();
  gv::publish_frame(page.pixels, W, TALL);
  core_paint::raster::Framebuffer top = page;
  top.height = H;
  top.pixels.resize(std::size_t{W} * H * 4);
  const Rgb ref = rgb_of(top);
  Rgb got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    while (platform::iterate_main_loop(false)) {
    }
    if (err.text().find("gpu-view: presented 1024x20000 (after 0 retries)\n") != std::string::npos) {
      got = window_pixels(conn_, preview_window());
      if (got == ref) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(got == ref) << err.text();
  EXPECT_NE(err.text().find("gpu-view: swapchain up (1024x20000)\n"), std::string::npos) << err.text();
}

// An opaque page of W x height whose every pixel changes with `seed`.
core_paint::raster::Framebuffer pattern_page(std::uint32_t height, unsigned seed) {
  core_paint::raster::Framebuffer page;
  page.width = W;
  page.height = height;
  page.pixels.resize(std::size_t{W} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      std::uint8_t* p = &page.pixels[(std::size_t{y} * W + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 7 + y + seed * 31);
      p[1] = static_cast<std::uint8_t>(y * 3 + seed * 17);
      p[2] = static_cast<std::uint8_t>((x ^ y) + seed * 5);
      p[3] = 255;
    }
  }
  return page;
}

// Frames follow each other through the same window surface, whole pages and
// window-sized frames in turn: each one is shown whole (a page cut to its
// top), with nothing left of the frame before.
TEST_F(DemoPixels, SuccessiveFramesAreEachShownWhole) {
  setenv("TOLVAR_GPU_VIEW", "", 1);
  unsetenv("TOLVAR_GPU_LIST_DEMO");
  unsetenv("TOLVAR_GPU_RASTER_DEMO");
  StderrFile err;
  struct Step {
    std::uint32_t height;
    unsigned seed;
  };
  const Step steps[] = {{H, 1}, {20000, 2}, {H, 3}, {H, 4}, {20000, 5}};
  gv::init();
  for (std::size_t n = 0; n < std::size(steps); ++n) {
    const auto page = pattern_page(steps[n].height, steps[n].seed);
    gv::publish_frame(page.pixels, W, steps[n].height);
    const Rgb ref = rgb_of(pattern_page(H, steps[n].seed));
    Rgb got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      while (platform::iterate_main_loop(false)) {
      }
      const std::string text = err.text();
      std::size_t presented = 0;
      for (std::size_t at = text.find("gpu-view: presented "); at != std::string::npos;
           at = text.find("gpu-view: presented ", at + 1))
        ++presented;
      if (presented > n) {
        got = window_pixels(conn_, preview_window());
        if (got == ref) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(got == ref) << "frame " << n << "\n" << err.text();
  }
}

}  // namespace
