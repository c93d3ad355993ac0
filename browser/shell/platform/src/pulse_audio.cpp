// The audio output over PulseAudio's asynchronous API: a threaded main loop,
// a context on the default server and one playback stream whose write
// callback asks the renderer for exactly the bytes the server wants.
#include <pulse/pulseaudio.h>

#include <string>

#include "browser_lib/platform/audio_output.h"

namespace browser_lib::platform {
namespace {

// PulseAudio runs the callbacks on the loop's own thread with the loop lock held. Other threads
// must take that lock before touching the context, the stream or the flags.
class PulseStream final : public AudioStream {
 public:
  PulseStream(AudioRender render, AudioError on_error)
      : render_(std::move(render)), on_error_(std::move(on_error)) {}

  // Blocks until the stream is ready or has failed. On false, whatever was already created stays
  // in the members for the destructor to release.
  bool start() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tolvar Browser");
    if (!context_) return false;
    pa_context_set_state_callback(context_, &PulseStream::on_context_state, this);
    // NOAUTOSPAWN makes a missing server a plain failure instead of launching one. No lock is
    // needed yet, because the loop thread starts only on the next line.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    if (pa_threaded_mainloop_start(loop_) < 0) return false;
    pa_threaded_mainloop_lock(loop_);
    bool ok = wait_context();
    if (ok) ok = open_stream();
    // Set under the lock and only on success, so failures during start-up reach the caller as
    // false and not through on_error_.
    if (ok) running_ = true;
    pa_threaded_mainloop_unlock(loop_);
    return ok;
  }

  // Must not run on the loop thread, so neither render_ nor on_error_ may destroy the stream.
  // Callbacks are cleared before disconnecting so that none reaches a half-destroyed object.
  ~PulseStream() override {
    if (loop_) {
      pa_threaded_mainloop_lock(loop_);
      running_ = false;
      if (stream_) {
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
      }
      if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
      }
      pa_threaded_mainloop_unlock(loop_);
      // Stopping joins the loop thread, which may need the lock to finish, so the lock is released
      // first.
      pa_threaded_mainloop_stop(loop_);
      pa_threaded_mainloop_free(loop_);
    }
  }

 private:
  bool wait_context() {
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) return true;
      if (!PA_CONTEXT_IS_GOOD(state)) return false;
      // Waiting releases the lock so the loop thread can progress, and takes it again before
      // returning. A signal says only that something changed, so the state is read afresh each
      // time round.
      pa_threaded_mainloop_wait(loop_);
    }
  }

  bool open_stream() {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, AUDIO_OUTPUT_RATE, AUDIO_OUTPUT_CHANNELS};
    stream_ = pa_stream_new(context_, "Tolvar page audio", &format, nullptr);
    if (!stream_) return false;
    pa_stream_set_state_callback(stream_, &PulseStream::on_stream_state, this);
    // Installed before connecting, so render_ may already be called before start() returns.
    pa_stream_set_write_callback(stream_, &PulseStream::on_write, this);
    if (pa_stream_connect_playback(stream_, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0)
      return false;
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) return true;
      if (!PA_STREAM_IS_GOOD(state)) return false;
      pa_threaded_mainloop_wait(loop_);
    }
  }

  // Passes on at most one failure, and only after a successful start. on_error_ runs on the loop
  // thread with the lock held, so it should return quickly.
  void report() {
    if (!running_ || reported_) return;
    reported_ = true;  // a failed stream stays failed; it is not restarted
    on_error_(pa_strerror(pa_context_errno(context_)));
  }

  static void on_context_state(pa_context* c, void* self_ptr) {
    auto* self = static_cast<PulseStream*>(self_ptr);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) self->report();
    pa_threaded_mainloop_signal(self->loop_, 0);
  }

  static void on_stream_state(pa_stream* s, void* self_ptr) {
    auto* self = static_cast<PulseStream*>(self_ptr);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) self->report();
    pa_threaded_mainloop_signal(self->loop_, 0);
  }

  // Fills the request in whole frames. With 2 channels a frame is 8 bytes: for nbytes 4100, if the
  // whole size is granted, 4096 bytes are rendered and written, and the remaining 4 end the loop.
  static void on_write(pa_stream* s, std::size_t nbytes, void* self_ptr) {
    auto* self = static_cast<PulseStream*>(self_ptr);
    constexpr std::size_t FRAME_BYTES = sizeof(float) * AUDIO_OUTPUT_CHANNELS;
    while (nbytes >= FRAME_BYTES) {
      void* data = nullptr;
      // In and out value: the library may grant a smaller buffer than asked for, which is why the
      // request is filled in a loop.
      std::size_t size = nbytes;
      if (pa_stream_begin_write(s, &data, &size) < 0 || !data || size < FRAME_BYTES) return;
      size -= size % FRAME_BYTES;
      self->render_(std::span<float>(static_cast<float*>(data), size / sizeof(float)));
      // The buffer came from pa_stream_begin_write(), so no free callback is passed.
      if (pa_stream_write(s, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      nbytes -= size;
    }
  }

  AudioRender render_;
  AudioError on_error_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool running_ = false;
  bool reported_ = false;
};

}  // namespace

// Returns null if the output cannot be opened, in which case on_error is never called and the
// partly built stream is torn down here.
std::unique_ptr<AudioStream> open_audio_output(AudioRender render, AudioError on_error) {
  auto stream = std::make_unique<PulseStream>(std::move(render), std::move(on_error));
  if (!stream->start()) return nullptr;
  return stream;
}

}  // namespace browser_lib::platform
