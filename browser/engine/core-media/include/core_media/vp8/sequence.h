// Decoding a VP8 stream frame by frame, with the reference frames and the
// entropy state carried from one frame to the next.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core_media/vp8/decoder.h"

namespace core_media::vp8::sequence {

class Vp8SequenceDecoder {
public:
    // Decodes one compressed frame (no container framing). Every decoded frame is
    // returned, shown or hidden; a failure leaves the decoder as it was.
    Result<decoder::Frame> decode(std::span<const std::uint8_t> data);
    // The same, handing the picture out shared: a picture that became a
    // reference is not copied. Its planes are reused for a later picture only
    // once neither the references nor the caller hold it.
    Result<decoder::FrameRef> decode_shared(std::span<const std::uint8_t> data);

    const decoder::FrameRef& last() const { return refs_.last; }
    const decoder::FrameRef& golden() const { return refs_.golden; }
    const decoder::FrameRef& altref() const { return refs_.altref; }

private:
    void recycle(std::array<decoder::FrameRef, 3>& before);

    // Reference frames are immutable once stored, so they are shared rather than
    // copied for every frame.
    decoder::References refs_;
    std::optional<decoder::EntropySnapshot> entropy_;
    // A frame no reference uses any more, kept so that the next reference copy
    // reuses its memory.
    std::shared_ptr<decoder::Frame> spare_;
};

}  // namespace core_media::vp8::sequence
