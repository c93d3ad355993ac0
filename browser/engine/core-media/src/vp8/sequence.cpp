#include "core_media/vp8/sequence.h"

#include <array>
#include <memory>

namespace core_media::vp8::sequence {

using decoder::CopySource;
using decoder::FrameRef;

// Keeps one frame that no reference uses any more (our pointers were the last).
void Vp8SequenceDecoder::recycle(std::array<decoder::FrameRef, 3>& before) {
    for (auto& p : before) {
        FrameRef frame = std::move(p);
        for (auto& other : before) {
            if (other == frame) other.reset();
        }
        // The frames were made non-const by this decoder, so the cast is sound.
        if (frame && frame.use_count() == 1) spare_ = std::const_pointer_cast<decoder::Frame>(frame);
    }
}

Result<decoder::Frame> Vp8SequenceDecoder::decode(std::span<const std::uint8_t> data) {
    auto frame = decode_shared(data);
    if (!frame) return std::unexpected(frame.error());
    // A picture nobody else holds is moved out; a reference is copied.
    if (frame->use_count() == 1) return std::move(*std::const_pointer_cast<decoder::Frame>(*frame));
    return **frame;
}

Result<decoder::FrameRef> Vp8SequenceDecoder::decode_shared(std::span<const std::uint8_t> data) {
    if (data.empty()) return std::unexpected(DecodingError::no_init_data());
    const bool inter_frame = (data[0] & 1) != 0;
    if (inter_frame && !refs_.last) {
        return std::unexpected(DecodingError::unsupported("interframe before a keyframe"));
    }
    decoder::References refs;
    if (inter_frame) {
        refs.last = refs_.last;
        refs.golden = refs_.golden ? refs_.golden : refs_.last;
        refs.altref = refs_.altref ? refs_.altref : refs_.last;
    }
    // The picture is decoded into the planes of a frame no one holds any more.
    std::shared_ptr<decoder::Frame> target = spare_ ? std::move(spare_) : std::make_shared<decoder::Frame>();
    auto update = decoder::Vp8Decoder::decode_sequence_frame(data, inter_frame ? &refs : nullptr,
                                                             entropy_ ? &*entropy_ : nullptr, std::move(*target));
    if (!update) return std::unexpected(update.error());
    refs = {};

    entropy_ = std::move(update->entropy);
    // Both copies are resolved from the references as they were before this
    // frame, so golden and altref can trade places.
    auto source = [&](CopySource s) -> FrameRef {
        switch (s) {
        case CopySource::Last: return refs_.last;
        case CopySource::Golden: return refs_.golden;
        case CopySource::AltRef: return refs_.altref;
        default: return nullptr;
        }
    };
    FrameRef new_golden = source(update->copy_to_golden);
    FrameRef new_altref = source(update->copy_to_altref);
    std::array<FrameRef, 3> before = {refs_.last, refs_.golden, refs_.altref};
    if (new_golden) refs_.golden = std::move(new_golden);
    if (new_altref) refs_.altref = std::move(new_altref);

    if (!update->refresh_golden && !update->refresh_altref && !update->refresh_last) {
        recycle(before);
        *target = std::move(update->frame);
        return FrameRef(std::move(target));
    }
    *target = std::move(update->frame);
    FrameRef shared = std::move(target);
    if (update->refresh_golden) refs_.golden = shared;
    if (update->refresh_altref) refs_.altref = shared;
    if (update->refresh_last) refs_.last = shared;
    recycle(before);  // after the last local copies of the old references are gone
    return shared;
}

}  // namespace core_media::vp8::sequence
