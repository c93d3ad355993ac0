// The preview's frame slot, pump and main-thread presenter over a fake
// surface; this test thread plays the main thread by iterating the main loop.
// Every test runs in a process of its own (the frame slot is set once).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <utility>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "browser_lib/engine/gpu_view.h"
#include "browser_lib/platform/native_window.h"
#include "stderr_file.h"

namespace gv = browser_lib::gpu_view;
namespace platform = browser_lib::platform;
using gpu_view_test::StderrFile;

namespace {

// Drives the preview from published frame to presented surface and compares the outcome with exact
// event lists and standard-error text. A test installs a surface factory through start, hands in
// pixels with publish, and then iterates the main loop in run_until until the expected output has
// appeared. The factory and the fake surfaces write into one Log owned by the test, which also
// scripts how the surfaces answer. Standard error has to be redirected before the first frame is
// published, because the reported lines are part of what is checked.
struct Log {
  std::vector<std::string> events;
  int attempts = 0;
  int declines = 0;  // declines before presenting; -1: decline for ever
  std::function<void()> during_present;
};

class FakeSurface final : public gv::Surface {
 public:
  explicit FakeSurface(Log& log) : log_(log) {}
  void resize(std::uint32_t w, std::uint32_t h) override {
    log_.events.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
  }
  gv::PresentOutcome present(std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h) override {
    // Four bytes per pixel with no row padding; widening the width first keeps the product from
    // wrapping in 32 bits.
    EXPECT_EQ(rgba.size(), std::size_t{w} * h * 4);
    return answer("frame", w, h);
  }
  gv::PresentOutcome present_list(std::span<const core_paint::DisplayItem> items, std::uint32_t w,
                                  std::uint32_t h) override {
    // Six is the item count of demo_page, as DemoContents checks, so a mixed-up list shows here.
    EXPECT_EQ(items.size(), 6u);
    return answer("list", w, h);
  }
  gv::PresentOutcome present_boxes(std::span<const core_paint::DisplayItem> items, std::uint32_t w,
                                   std::uint32_t h) override {
    EXPECT_EQ(items.size(), 5u);
    return answer("boxes", w, h);
  }

 private:
  // Shared answer of the three present calls; a declined attempt is counted but leaves no event,
  // so events lists successful presents only.
  gv::PresentOutcome answer(const std::string& what, std::uint32_t w, std::uint32_t h) {
    ++log_.attempts;
    // The hook is emptied before it is called, so it runs for one attempt only, and it runs before
    // that attempt's own event is recorded.
    if (log_.during_present) std::exchange(log_.during_present, nullptr)();
    // The counter has already been raised: with declines at 3, attempts 1 to 3 return false and
    // attempt 4 presents.
    if (log_.declines < 0 || log_.attempts <= log_.declines) return false;
    log_.events.push_back(what + " " + std::to_string(w) + "x" + std::to_string(h));
    return true;
  }
  Log& log_;
};

// Starts the preview over fake surfaces; a set-up for a zero side is never asked for.
void start(Log& log) {
  // The factory and its surfaces hold a reference to the caller's Log, so it must outlive the
  // presenting.
  gv::start([&log](std::uint32_t w, std::uint32_t h) -> std::unique_ptr<gv::Surface> {
    log.events.push_back("setup " + std::to_string(w) + "x" + std::to_string(h));
    return std::make_unique<FakeSurface>(log);
  });
}

void publish(std::uint32_t w, std::uint32_t h) {
  // A zero side gives an empty buffer, which the set-up test uses for its first frame.
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4, 7);
  gv::publish_frame(pixels, w, h);
}

// Runs the main loop until `done` holds (or 10 s passed).
bool run_until(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::iterate_main_loop(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Counts line ends, so a line still being written does not count as arrived.
std::size_t count_lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(GpuView, SetUpResizeAndContentSwitches) {
  Log log;
  StderrFile err;
  start(log);
  // Clears switches inherited from the environment, which would change the content presented.
  unsetenv("TOLVAR_GPU_LIST_DEMO");
  unsetenv("TOLVAR_GPU_RASTER_DEMO");
  // Frames in turn: zero width (no set-up), normal, same size, another size,
  // back; then the box demo, then both demo switches (the list demo wins).
  struct Step {
    std::uint32_t w, h;
    const char* list;
    const char* boxes;
    std::string line;
  };
  const std::vector<Step> steps = {
      {0, 600, nullptr, nullptr, "gpu-view: no usable GPU surface; frames stay on the software path\n"},
      {800, 600, nullptr, nullptr, "gpu-view: swapchain up (800x600)\ngpu-view: presented 800x600 (after 0 retries)\n"},
      {800, 600, nullptr, nullptr, "gpu-view: presented 800x600 (after 0 retries)\n"},
      {640, 480, nullptr, nullptr, "gpu-view: presented 640x480 (after 0 retries)\n"},
      {800, 600, nullptr, nullptr, "gpu-view: presented 800x600 (after 0 retries)\n"},
      {800, 600, nullptr, "", "gpu-view: GPU-RASTERISED boxes presented 800x600\n"},
      {800, 600, "", "", "gpu-view: UNIFIED GPU page presented 800x600\n"},
  };
  std::string expected;
  for (const auto& step : steps) {
    // A null entry removes the variable, so each step fixes both switches and nothing carries over
    // from the step before.
    if (step.list) setenv("TOLVAR_GPU_LIST_DEMO", step.list, 1); else unsetenv("TOLVAR_GPU_LIST_DEMO");
    if (step.boxes) setenv("TOLVAR_GPU_RASTER_DEMO", step.boxes, 1); else unsetenv("TOLVAR_GPU_RASTER_DEMO");
    expected += step.line;
    publish(step.w, step.h);
    // Waits for this step's lines before the next publish, since a frame that finds the slot full
    // is dropped.
    ASSERT_TRUE(run_until([&] { return count_lines(err.text()) >= count_lines(expected); })) << step.line;
  }
  EXPECT_EQ(err.text(), expected);
  // The zero-width frame leaves no event, and a resize appears only where the size differs from
  // the frame before, so the two demo steps at 800x600 have none.
  EXPECT_EQ(log.events, (std::vector<std::string>{"setup 800x600", "frame 800x600", "frame 800x600", "resize 640x480",
                                                  "frame 640x480", "resize 800x600", "frame 800x600",
                                                  "boxes 800x600", "list 800x600"}));
}

TEST(GpuView, DeclinedThreeTimesThenPresented) {
  Log log;
  log.declines = 3;
  StderrFile err;
  start(log);
  publish(800, 600);
  const std::string want = "gpu-view: swapchain up (800x600)\ngpu-view: presented 800x600 (after 3 retries)\n";
  ASSERT_TRUE(run_until([&] { return count_lines(err.text()) >= 2; }));
  EXPECT_EQ(err.text(), want);
  // One first attempt plus the three retries named in the message.
  EXPECT_EQ(log.attempts, 4);
}

TEST(GpuView, EndlessDeclinesKeepTheMainLoopRunning) {
  Log log;
  log.declines = -1;
  StderrFile err;
  start(log);
  int ticks = 0;
  // The comma expression counts a tick and returns true; the check below needs the timer to fire
  // repeatedly.
  platform::add_main_loop_timer(10, [&] { return ++ticks, true; });
  const auto begun = std::chrono::steady_clock::now();
  publish(320, 200);
  ASSERT_TRUE(run_until([&] { return count_lines(err.text()) >= 2; }));
  const auto took = std::chrono::steady_clock::now() - begun;
  EXPECT_EQ(err.text(), "gpu-view: swapchain up (320x200)\ngpu-view: present declined a frame (occluded window?)\n");
  // The first attempt plus 40 retries, after which the frame is given up.
  EXPECT_EQ(log.attempts, 41);
  // Forty waits of 50 ms make at least 2000 ms; a 10 ms timer could tick about 200 times in that
  // span, so requiring more than 40 leaves room for a slow machine.
  EXPECT_GE(took, std::chrono::milliseconds(40 * 50));
  EXPECT_GT(ticks, 40) << "other main-loop work ran between the attempts";
  // The next frame is handled normally.
  log.declines = 0;
  publish(320, 200);
  // Only one further line is awaited: the two from the declined frame are already in the file.
  ASSERT_TRUE(run_until([&] { return count_lines(err.text()) >= 3; }));
  EXPECT_EQ(log.events.back(), "frame 320x200");
}

TEST(GpuView, FramesPublishedDuringAPresent) {
  Log log;
  StderrFile err;
  start(log);
  // While the first frame is being presented, two more arrive: the first of
  // them waits in the slot, the second finds it full and is dropped.
  log.during_present = [] {
    // Runs inside the first present call, when the 10x10 frame has already left the slot.
    publish(20, 20);
    publish(30, 30);
  };
  publish(10, 10);
  ASSERT_TRUE(run_until([&] { return log.events.size() >= 4; }));
  // Give a dropped frame time to show up, were it queued.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  // The result is ignored because the condition is just the clock; the call keeps the loop turning
  // for 200 ms.
  run_until([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_EQ(log.events, (std::vector<std::string>{"setup 10x10", "frame 10x10", "resize 20x20", "frame 20x20"}));
}

TEST(GpuView, DemoContents) {
  const auto boxes = gv::demo_boxes(800, 600);
  ASSERT_EQ(boxes.size(), 5u);
  const auto& ring = std::get<core_paint::RoundRing>(boxes[4].v);
  EXPECT_EQ(ring.rect.width, 680.0f);
  EXPECT_EQ(ring.rect.height, 340.0f);
  EXPECT_EQ(ring.inset, 4.0f);
  EXPECT_EQ(std::get<core_paint::RoundRect>(boxes[1].v).rect.width, 720.0f);
  EXPECT_EQ(std::get<core_paint::SolidRect>(boxes[2].v).color.a, 200);

  const auto page = gv::demo_page(800, 600);
  ASSERT_EQ(page.size(), 6u);
  const auto& shadow = std::get<core_paint::BoxShadow>(page[1].v);
  EXPECT_EQ(shadow.blur, 22.0f);
  EXPECT_EQ(shadow.rect.height, 460.0f);
  EXPECT_FALSE(shadow.knockout);
  const auto& gradient = std::get<core_paint::LinearGradient>(page[3].v);
  EXPECT_EQ(gradient.angle, 90.0f);
  ASSERT_EQ(gradient.stops.size(), 2u);
  EXPECT_EQ(gradient.stops[1].color.r, 180);
  const auto& image = std::get<core_paint::Image>(page[4].v);
  ASSERT_EQ(image.rgba->size(), 24u * 16 * 4);
  // The last pixel of the 24x16 image: (360 + 23) * 4 = 1532, four bytes before the end at 1536.
  const std::size_t last = (15 * 24 + 23) * 4;  // column 23, row 15
  // Integer division rounds down: 5865 / 24 gives 244 for red, and 3825 / 16 below gives 239 for
  // green.
  EXPECT_EQ((*image.rgba)[last], 255 * 23 / 24);
  EXPECT_EQ((*image.rgba)[last + 1], 255 * 15 / 16);
  EXPECT_EQ((*image.rgba)[last + 2], 160);
  const auto& text = std::get<core_paint::Text>(page[5].v);
  EXPECT_EQ(text.text, "Unified GPU renderer");
  EXPECT_EQ(text.size, 26.0f);
  EXPECT_EQ(text.family.kind, core_paint::FontFamily::Kind::Sans);
}

}  // namespace
