// The window surface renderer under X: presents frames into a real window.
// Uses $DISPLAY when set, otherwise starts its own Xvfb on a free display
// number (and skips when Xvfb is not installed).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core_gpu/lib.h"

namespace {

using core_paint::Color;
using core_paint::DisplayItem;
using core_paint::Rect;

// Presents box lists, display lists and layer trees through SurfaceRenderer into a real X window
// and reads single pixels back from the X server. SetUp picks the server, connects and maps a 160
// x 120 window; handle() gives that connection and window to the renderer, and pixel() reads
// through the same pair. Each renderer is local to its test body, so it is gone before TearDown
// destroys the window and closes the connection. An empty path from the search below means Xvfb is
// not installed, and SetUp then skips.
std::string find_xvfb() {
  for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"}) {
    if (access(p, X_OK) == 0) return p;
  }
  return {};
}

class SurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_gpu::enable_validation(true);
    // TearDown compares against this count, so messages from earlier tests are not charged to this
    // one.
    before_ = core_gpu::validation_message_count();
    std::string display;
    // A DISPLAY that is set but empty counts as unset.
    if (const char* d = std::getenv("DISPLAY"); d && *d) {
      display = d;
    } else {
      const std::string xvfb = find_xvfb();
      if (xvfb.empty()) GTEST_SKIP() << "no DISPLAY and no Xvfb";
      // A free display number; if another server takes it first, ours exits
      // at once and the next number is tried.
      int n = 90 + int(getpid() % 400);
      // The start number depends on the process id, so test processes running side by side tend to
      // begin at different displays: pid 1234 gives 90 + 34 = 124.
      for (int attempt = 0; attempt < 5; ++attempt, ++n) {
        for (int tries = 0; tries < 200; ++tries, ++n) {
          struct stat st;
          const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
          const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
          // Either file marks the number as taken, so both must be missing.
          if (stat(lock.c_str(), &st) != 0 && stat(sock.c_str(), &st) != 0) break;
        }
        display = ":" + std::to_string(n);
        xvfb_ = fork();
        if (xvfb_ == 0) {
          const int devnull = open("/dev/null", O_WRONLY);
          if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
          }
          // Returns only on failure, and the child then falls through to the exit below.
          execl(xvfb.c_str(), "Xvfb", display.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                static_cast<char*>(nullptr));
          // _exit skips the exit handlers and stdio buffers the child inherited from the test
          // process.
          _exit(127);
        }
        ASSERT_GT(xvfb_, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // With WNOHANG, 0 means the child is still running. Otherwise it has been reaped, and
        // xvfb_ goes back to -1 so that TearDown does not signal a stale pid.
        if (waitpid(xvfb_, nullptr, WNOHANG) == 0) break;  // still running: ours
        xvfb_ = -1;
      }
      ASSERT_GT(xvfb_, 0) << "could not start Xvfb";
    }
    // Connect, waiting (bounded, 20 s: a loaded two-core machine starts Xvfb
    // slowly) for a server we started to come up.
    for (int i = 0; i < 400; ++i) {
      conn_ = xcb_connect(display.c_str(), nullptr);
      // xcb_connect reports failure through the connection's error state, not a null pointer, and
      // a failed connection must still be disconnected to free it.
      if (!xcb_connection_has_error(conn_)) break;
      xcb_disconnect(conn_);
      conn_ = nullptr;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(conn_) << "cannot connect to " << display;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    window_ = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 160, 120, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(conn_, window_);
    // Requests wait in a client-side buffer; the flush sends the window's creation and mapping to
    // the server.
    xcb_flush(conn_);
  }
  void TearDown() override {
    if (conn_) {
      xcb_destroy_window(conn_, window_);
      xcb_disconnect(conn_);
    }
    // True only for a server started here; one named by DISPLAY is left running. The blocking wait
    // reaps the child.
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
    EXPECT_EQ(core_gpu::validation_message_count(), before_) << "validation messages (see stderr)";
  }
  // Valid only until TearDown, which closes the connection it carries.
  core_gpu::WindowHandle handle() const {
    return core_gpu::WindowHandle{core_gpu::WindowHandle::Kind::Xcb, conn_, window_};
  }
  // The window's pixel at (x, y) as 0xRRGGBB.
  std::uint32_t pixel(int x, int y) {
    auto cookie = xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, std::int16_t(x), std::int16_t(y), 1, 1,
                                ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(conn_, cookie, nullptr);
    // The error value has bits above the low 24, so it can never equal an expected 0xRRGGBB
    // colour.
    if (!reply) return 0xDEADBEEF;
    const std::uint8_t* d = xcb_get_image_data(reply);
    // The bytes are read as blue, green, red: 00 00 FF gives 0xFF0000.
    const std::uint32_t v = std::uint32_t(d[2]) << 16 | std::uint32_t(d[1]) << 8 | d[0];
    std::free(reply);
    return v;
  }

  // -1 means there is no server of our own to stop.
  pid_t xvfb_ = -1;
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t window_ = 0;
  std::uint64_t before_ = 0;
};

TEST_F(SurfaceTest, PresentsThreeFrames) {
  auto renderer = core_gpu::SurfaceRenderer::new_async(handle(), 160, 120).get();
  if (!renderer) GTEST_SKIP() << "no Vulkan device for the window";
  EXPECT_TRUE(renderer->format() == core_gpu::TextureFormat::Rgba8Unorm ||
              renderer->format() == core_gpu::TextureFormat::Bgra8Unorm);

  const std::vector<DisplayItem> boxes{core_paint::SolidRect{Rect{0, 0, 80, 120}, Color{255, 0, 0, 255}}};
  auto a = renderer->present_boxes(boxes, 160, 120);
  ASSERT_TRUE(a) << a.error();
  // The outer result carries an error; the inner flag tells whether anything was drawn.
  EXPECT_TRUE(*a);
  EXPECT_EQ(pixel(10, 10), 0xFF0000u);
  EXPECT_EQ(pixel(120, 10), 0xFFFFFFu);

  const std::vector<DisplayItem> list{core_paint::SolidRect{Rect{80, 0, 80, 120}, Color{0, 0, 255, 255}}};
  auto b = renderer->present_list(list, {}, 160, 120);
  ASSERT_TRUE(b) << b.error();
  EXPECT_TRUE(*b);
  EXPECT_EQ(pixel(120, 10), 0x0000FFu);
  // Red in the previous frame, white now: a frame starts from white and keeps nothing of the last
  // one.
  EXPECT_EQ(pixel(10, 10), 0xFFFFFFu);

  core_paint::raster::Framebuffer green = core_paint::raster::Framebuffer::transparent(160, 120);
  for (std::size_t i = 0; i < green.pixels.size(); i += 4) {
    green.pixels[i + 1] = 255;
    green.pixels[i + 3] = 255;
  }
  core_paint::layers::LayerTree tree;
  tree.width = 160;
  tree.height = 120;
  tree.layers.push_back(core_paint::layers::Layer::from_raster(std::move(green), 0, 0));
  auto c = renderer->present(tree);
  ASSERT_TRUE(c) << c.error();
  EXPECT_TRUE(*c);
  EXPECT_EQ(pixel(50, 50), 0x00FF00u);
}

TEST_F(SurfaceTest, EmptyFramesArePresentedWhite) {
  auto renderer = core_gpu::SurfaceRenderer::new_async(handle(), 160, 120).get();
  if (!renderer) GTEST_SKIP() << "no Vulkan device for the window";
  core_paint::layers::LayerTree empty;
  empty.width = 160;
  empty.height = 120;
  auto r = renderer->present(empty);
  ASSERT_TRUE(r) << r.error();
  // False is not a failure here: the white frame was still presented, as the pixel below shows.
  EXPECT_FALSE(*r);
  EXPECT_EQ(pixel(30, 30), 0xFFFFFFu);
  // Only Text items: a white frame, false.
  core_paint::Text text;
  text.text = "x";
  const std::vector<DisplayItem> only_text{text};
  auto t = renderer->present_boxes(only_text, 160, 120);
  ASSERT_TRUE(t) << t.error();
  EXPECT_FALSE(*t);
  EXPECT_EQ(pixel(30, 30), 0xFFFFFFu);
}

TEST_F(SurfaceTest, SizesAreCheckedAndResizeIgnoresZero) {
  EXPECT_FALSE(core_gpu::SurfaceRenderer::new_async(handle(), 0, 120).get());
  EXPECT_FALSE(core_gpu::SurfaceRenderer::new_async(core_gpu::WindowHandle{}, 160, 120).get());
  auto renderer = core_gpu::SurfaceRenderer::new_async(handle(), 160, 120).get();
  if (!renderer) GTEST_SKIP() << "no Vulkan device for the window";
  const std::uint32_t w = renderer->width();
  // A zero in either dimension leaves the old size in place, so the width is unchanged.
  renderer->resize(0, 600);
  EXPECT_EQ(renderer->width(), w);
  // An oversized frame comes back as an error value, and the same renderer goes on to present
  // below.
  auto big = renderer->present_list({}, {}, 100000, 10);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "surface: frame exceeds device limits");
  // Resizing the window and the renderer keeps presenting.
  const std::uint32_t values[] = {200, 150};
  // The values must follow the order of the mask bits, width before height.
  xcb_configure_window(conn_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
  xcb_flush(conn_);
  renderer->resize(200, 150);
  const std::vector<DisplayItem> boxes{core_paint::SolidRect{Rect{0, 0, 200, 150}, Color{0, 0, 0, 255}}};
  auto r = renderer->present_boxes(boxes, 200, 150);
  ASSERT_TRUE(r) << r.error();
}

}  // namespace
