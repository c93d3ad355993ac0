/*
 * Renders a live page while recording its network responses and seals both into capsule bytes, or
 * replays such bytes and checks the result. Both directions run the same render under a fresh
 * load: capture starts recording on it first and takes the responses afterwards, while replay
 * gives it the stored responses instead. Replay then recomputes the pixel hash and, when a receipt
 * is stored, rebuilds that from the new frame and compares the ids. Failures come back as error
 * strings.
 */
#include "engine_shot/capsule_flow.h"

#include <chrono>

#include "core_net/load_context.h"
#include "engine_shot/capsule.h"
#include "engine_shot/render.h"

namespace engine_shot {

namespace {

// Whole seconds since the UNIX epoch; 0 when the clock reads earlier.
std::uint64_t sealing_time() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Cast unguarded, a count of -1 would wrap to 18446744073709551615.
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// The live render on the calling thread with `load` as its current load; the
// link regions are dropped.
std::expected<core_paint::raster::Framebuffer, std::string> render_in_load(
    const std::shared_ptr<core_net::LoadContext>& load, std::string_view url, std::uint32_t width,
    std::vector<std::vector<std::uint8_t>> fonts) {
  // Stays in scope until the return, so the whole render runs under this load.
  core_net::LoadScope scope(load);
  auto rendered = render_live_with_links(url, width, std::move(fonts));
  if (!rendered) return std::unexpected(rendered.error());
  return std::move(rendered->first);
}

}  // namespace

std::expected<std::pair<core_paint::raster::Framebuffer, std::vector<std::uint8_t>>, std::string> capture_capsule(
    std::string_view url, std::uint32_t width, std::vector<std::vector<std::uint8_t>> fonts, std::uint64_t seq,
    const receipt::Hash& prev) {
  auto load = core_net::new_load();
  core_net::capture::start_recording(*load);
  auto frame = render_in_load(load, url, width, std::move(fonts));
  // Taken whether or not the render worked, so recording always ends here.
  capsule::Capsule capsule;
  capsule.responses = core_net::capture::take_recording(*load);
  if (!frame) return std::unexpected(frame.error());

  capsule.page_url = std::string(url);
  capsule.viewport_width = width;
  capsule.pixel_hash = fnv1a_64(frame->pixels);
  // Built after the responses are in the capsule, because the content hash reads them from there,
  // and before the frame is moved out, because height and pixels are read from it.
  capsule.receipt = receipt::receipt_from_parts({.page_url = url,
                                                 .width = width,
                                                 .height = frame->height,
                                                 .content = receipt::content_hash(capsule.responses),
                                                 .pixels = frame->pixels,
                                                 .sealed_at = sealing_time(),
                                                 .seq = seq,
                                                 .prev = prev});
  auto bytes = capsule::write_capsule(capsule);
  if (!bytes) return std::unexpected(bytes.error());
  return std::pair{std::move(*frame), std::move(*bytes)};
}

std::expected<ReplayOutcome, std::string> replay_capsule(std::span<const std::uint8_t> bytes,
                                                         std::vector<std::vector<std::uint8_t>> fonts) {
  auto capsule = capsule::read_capsule(bytes);
  if (!capsule) return std::unexpected(capsule.error());
  // Hashed before the map is handed over to the load.
  const receipt::Hash content = receipt::content_hash(capsule->responses);

  auto load = core_net::new_load();
  core_net::capture::set_replay(*load, std::move(capsule->responses));
  auto frame = render_in_load(load, capsule->page_url, capsule->viewport_width, std::move(fonts));
  // Comes before the error check, so a failed render clears the replay too.
  core_net::capture::clear_replay(*load);
  if (!frame) return std::unexpected(frame.error());

  ReplayOutcome outcome;
  outcome.pixels_match = fnv1a_64(frame->pixels) == capsule->pixel_hash;
  if (const auto& stored = capsule->receipt) {
    // Sealing time, sequence number and previous hash are copied from the stored receipt, as a
    // replay cannot derive them; URL, width, content, height and pixels come from the capsule and
    // the new frame.
    const auto rebuilt = receipt::receipt_from_parts({.page_url = capsule->page_url,
                                                      .width = capsule->viewport_width,
                                                      .height = frame->height,
                                                      .content = content,
                                                      .pixels = frame->pixels,
                                                      .sealed_at = stored->sealed_at,
                                                      .seq = stored->seq,
                                                      .prev = stored->prev});
    // A mismatch is a verdict, not an error: the outcome and its frame are still returned.
    outcome.receipt = rebuilt.id == stored->id ? ReceiptVerdict::Match : ReceiptVerdict::Mismatch;
  }
  outcome.frame = std::move(*frame);
  return outcome;
}

}  // namespace engine_shot
