// GIF decoding: block parsing, the first image as a picture, and the composed
// animation (GIF89a, sections 17 to 27).
#include "core_media/gif.h"

#include <algorithm>
#include <optional>

#include "image_internal.h"

namespace core_media::gif {
namespace {

using Rgb = std::array<std::uint8_t, 3>;
using Bytes = std::span<const std::uint8_t>;

// Reads an unsigned 16-bit little-endian value: bytes 0x2C 0x01 give 300. There is no bounds check
// here, so callers must already know that pos + 1 is inside the span.
std::uint16_t le16(Bytes b, std::size_t pos) { return static_cast<std::uint16_t>(b[pos] | (b[pos + 1] << 8)); }

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Empty when the header's flag bit 0x80 is clear; each image must then bring its own local
  // table.
  std::optional<std::vector<Rgb>> global;
  std::size_t pos = 0;  // first block
};

// Copies the table starting at pos. Only the low three bits of packed matter here; the caller has
// already tested the flag that says a table is present.
std::expected<std::vector<Rgb>, std::string> read_color_table(Bytes b, std::size_t pos, std::uint8_t packed) {
  // The size field n stands for 2^(n+1) entries: 0 gives 2 entries, 7 gives 256.
  const std::size_t entries = std::size_t{2} << (packed & 7);
  // pos can lie past the end, since an 11-byte file passes the header check while its table would
  // start at 13. Clamping pos keeps the unsigned subtraction from wrapping to a huge remainder.
  if (entries * 3 > b.size() - std::min(pos, b.size())) return std::unexpected("truncated GIF color table");
  std::vector<Rgb> table(entries);
  for (std::size_t i = 0; i < entries; ++i) table[i] = {b[pos + 3 * i], b[pos + 3 * i + 1], b[pos + 3 * i + 2]};
  return table;
}

// Reads the signature, canvas size and optional global table, and leaves pos at the first block.
// That position is not checked against the end of the data; the block loops test it before each
// read.
std::expected<Header, std::string> read_header(Bytes b) {
  auto starts = [&](const char* magic) { return std::equal(magic, magic + 6, b.begin()); };
  if (b.size() < 6 || !(starts("GIF87a") || starts("GIF89a"))) return std::unexpected("not a GIF");
  // Byte 10, the packed flags, is the last header byte read here, so 11 bytes are enough.
  if (b.size() < 11) return std::unexpected("truncated GIF header");
  Header h;
  h.width = le16(b, 6);
  h.height = le16(b, 8);
  h.pos = 13;
  if (b[10] & 0x80) {
    auto table = read_color_table(b, 13, b[10]);
    if (!table) return std::unexpected(table.error());
    h.pos += table->size() * 3;
    h.global = std::move(*table);
  }
  return h;
}

// Skips a chain of sub-blocks up to its zero-length terminator.
std::expected<std::size_t, std::string> skip_sub_blocks(Bytes b, std::size_t pos) {
  for (;;) {
    if (pos >= b.size()) return std::unexpected("truncated sub-blocks");
    const std::size_t size = b[pos];
    if (size == 0) return pos + 1;
    // The jump may land past the end. The check at the top of the loop reports that before
    // anything is read there.
    pos += 1 + size;
  }
}

// Settings for the image that follows. The defaults serve an image without a control extension: no
// delay, no disposal, opaque. The delay is in hundredths of a second.
struct Control {
  std::uint16_t delay = 0;
  std::uint8_t disposal = 0;
  bool transparent = false;
  std::uint8_t transparent_index = 0;
};

// The fixed fields sit at fixed positions whatever the block-size byte says.
std::expected<Control, std::string> read_control(Bytes b, std::size_t pos) {
  // pos is that of the 0x21 introducer, so the flags are at pos + 3, the delay at pos + 4 and the
  // transparent index, the last byte needed, at pos + 6.
  if (pos + 6 >= b.size()) return std::unexpected("truncated GIF extension");
  const std::uint8_t packed = b[pos + 3];
  // Bits 2 to 4 of the flags are the disposal and bit 0 is transparency: 0x09 gives disposal 2
  // with a transparent index.
  return Control{.delay = le16(b, pos + 4),
                 .disposal = static_cast<std::uint8_t>((packed >> 2) & 7),
                 .transparent = (packed & 1) != 0,
                 .transparent_index = b[pos + 6]};
}

// One image's rectangle on the canvas and where its compressed data begins. The sizes are as
// declared; the decoding functions compare them with the budget or the canvas before any pixels
// are decoded.
struct Descriptor {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool interlaced = false;
  std::optional<std::vector<Rgb>> local;
  std::uint8_t min_code_size = 0;
  std::size_t data = 0;  // first sub-block of the image data
};

// pos is that of the 0x2C separator. The nine bytes after it are the rectangle and flags, then
// come the optional local table, the LZW minimum code size and the first data sub-block.
std::expected<Descriptor, std::string> read_descriptor(Bytes b, std::size_t pos) {
  if (pos + 9 >= b.size()) return std::unexpected("truncated GIF image descriptor");
  Descriptor d;
  d.left = le16(b, pos + 1);
  d.top = le16(b, pos + 3);
  d.width = le16(b, pos + 5);
  d.height = le16(b, pos + 7);
  const std::uint8_t packed = b[pos + 9];
  d.interlaced = (packed & 0x40) != 0;
  std::size_t next = pos + 10;
  if (packed & 0x80) {
    auto table = read_color_table(b, next, packed);
    if (!table) return std::unexpected(table.error());
    next += table->size() * 3;
    d.local = std::move(*table);
  }
  // The code size byte follows the table, so its position is known, and can be checked, only once
  // the table has been read.
  if (next >= b.size()) return std::unexpected("truncated GIF image descriptor");
  d.min_code_size = b[next];
  d.data = next + 1;
  return d;
}

struct Indices {
  std::vector<std::uint8_t> values;  // may be shorter than width x height
  // Position just after the data's zero-length terminator, where the next block starts.
  std::size_t next = 0;
};

// Joins the sub-blocks, decompresses them and puts interlaced rows in order. The size must be
// checked beforehand, because the pixel count drives the allocations made here.
std::expected<Indices, std::string> read_indices(Bytes b, const Descriptor& d) {
  auto blocks = gather_sub_blocks(b, d.data);
  if (!blocks) return std::unexpected(blocks.error());
  const std::size_t pixels = std::size_t{d.width} * d.height;
  auto values = lzw_decode(blocks->data, d.min_code_size, pixels);
  if (!values) return std::unexpected(values.error());
  // Afterwards the list has exactly width x height entries, with index 0 wherever rows were
  // missing. Without interlacing it keeps the length the LZW decoder produced.
  if (d.interlaced) *values = deinterlace(*values, d.width, d.height);
  return Indices{.values = std::move(*values), .next = blocks->next};
}

// Builds a picture of the image's own size, ignoring its offset and the canvas. Pixels without an
// index keep the initial zeros and so stay fully transparent.
DecodedImage first_picture(const Descriptor& d, const std::vector<Rgb>& table, const std::vector<std::uint8_t>& idx,
                           const std::optional<std::uint8_t>& transparent) {
  const std::size_t pixels = std::size_t{d.width} * d.height;
  DecodedImage image{.rgba = std::vector<std::uint8_t>(pixels * 4, 0),
                     .width = d.width,
                     .height = d.height,
                     .natural_width = d.width,
                     .natural_height = d.height};
  // The LZW decoder appends whole strings, so the list can be longer than the picture as well as
  // shorter.
  const std::size_t n = std::min(pixels, idx.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t index = idx[i];
    // An index past the table gives black: with a 4-entry table, index 9 has no colour to look up.
    const Rgb colour = index < table.size() ? table[index] : Rgb{0, 0, 0};
    std::uint8_t* px = &image.rgba[4 * i];
    px[0] = colour[0];
    px[1] = colour[1];
    px[2] = colour[2];
    px[3] = (transparent && *transparent == index) ? 0 : 255;
  }
  return image;
}

// The loop count of a NETSCAPE2.0 application extension whose first sub-block
// is the loop sub-block; nothing for any other application extension.
std::optional<std::uint32_t> netscape_loop(Bytes b, std::size_t pos) {
  static constexpr char ID[] = "NETSCAPE2.0";
  // After the two introducer bytes come the length 11 at pos + 2 and the identifier at pos + 3 to
  // pos + 13, so the first sub-block starts at pos + 14.
  if (pos + 13 >= b.size() || b[pos + 2] != 11 || !std::equal(ID, ID + 11, b.begin() + pos + 3)) {
    return std::nullopt;
  }
  const std::size_t sub = pos + 14;
  // The loop sub-block has length 3, an id of 1 and a 16-bit count: 03 01 05 00 gives 5.
  if (sub + 3 < b.size() && b[sub] == 3 && b[sub + 1] == 1) return le16(b, sub + 2);
  return std::nullopt;
}

// The picture that frames are composed on, four bytes a pixel, row by row. The methods do not
// clip: a rectangle must lie within the canvas, which decode_gif_frames checks before it draws or
// remembers one.
struct Canvas {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  // Disposal 2: the rectangle becomes transparent black rather than a background colour.
  void clear_rect(const Descriptor& d) {
    for (std::uint32_t y = 0; y < d.height; ++y) {
      std::fill_n(rgba.begin() + 4 * ((std::size_t{d.top} + y) * width + d.left), 4 * std::size_t{d.width}, 0);
    }
  }
  // Disposal 3: copies the rectangle back from saved, which must be a copy of the whole canvas
  // because the same offsets index both.
  void restore_rect(const Descriptor& d, const std::vector<std::uint8_t>& saved) {
    for (std::uint32_t y = 0; y < d.height; ++y) {
      const std::size_t at = 4 * ((std::size_t{d.top} + y) * width + d.left);
      std::copy_n(saved.begin() + at, 4 * std::size_t{d.width}, rgba.begin() + at);
    }
  }
  void draw(const Descriptor& d, const std::vector<Rgb>& table, const std::vector<std::uint8_t>& idx,
            const Control& c) {
    for (std::uint32_t y = 0; y < d.height; ++y) {
      for (std::uint32_t x = 0; x < d.width; ++x) {
        const std::size_t i = std::size_t{y} * d.width + x;
        // A missing index counts as 0, so it paints entry 0 unless that is the transparent one.
        // first_picture leaves such pixels transparent instead.
        const std::uint8_t index = i < idx.size() ? idx[i] : 0;
        // Skipping the pixel keeps what earlier frames left there; writing alpha 0 would punch a
        // hole in the composed picture.
        if (c.transparent && index == c.transparent_index) continue;
        const Rgb colour = index < table.size() ? table[index] : Rgb{0, 0, 0};
        std::uint8_t* px = &rgba[4 * ((std::size_t{d.top} + y) * width + d.left + x)];
        px[0] = colour[0];
        px[1] = colour[1];
        px[2] = colour[2];
        px[3] = 255;
      }
    }
  }
};

// The previous image's rectangle and disposal, applied before the next image.
struct Previous {
  Descriptor rect;
  std::uint8_t disposal = 0;
};

}  // namespace

// Returns the first image and stops there, so nothing after its data is examined. Control
// extensions on the way contribute only their transparent index.
std::expected<DecodedImage, std::string> decode_gif(std::span<const std::uint8_t> bytes) {
  auto header = read_header(bytes);
  if (!header) return std::unexpected(header.error());
  std::optional<std::uint8_t> transparent;  // sticky once a control extension sets it
  std::size_t pos = header->pos;
  for (;;) {
    if (pos >= bytes.size()) return std::unexpected("no image data");
    const std::uint8_t block = bytes[pos];
    if (block == 0x21) {
      if (pos + 1 >= bytes.size()) return std::unexpected("truncated GIF extension");
      if (bytes[pos + 1] == 0xF9) {
        auto control = read_control(bytes, pos);
        if (!control) return std::unexpected(control.error());
        if (control->transparent) transparent = control->transparent_index;
      }
      // pos + 2 is the first sub-block's size byte for every extension, so known and unknown
      // labels are stepped over alike.
      auto next = skip_sub_blocks(bytes, pos + 2);
      if (!next) return std::unexpected(next.error());
      pos = *next;
    } else if (block == 0x2C) {
      auto d = read_descriptor(bytes, pos);
      if (!d) return std::unexpected(d.error());
      if (!d->local && !header->global) return std::unexpected("GIF has no color table");
      // Must come before read_indices, which allocates according to the declared size.
      if (auto refused = detail::oversized("GIF ", d->width, d->height)) return std::unexpected(*refused);
      auto indices = read_indices(bytes, *d);
      if (!indices) return std::unexpected(indices.error());
      return first_picture(*d, d->local ? *d->local : *header->global, indices->values, transparent);
    } else if (block == 0x3B) {
      return std::unexpected("GIF trailer before any image");
    } else {
      // Bytes that start no known block are stepped over one at a time, such as stray zeros
      // between blocks.
      ++pos;
    }
  }
}

// Composes each image onto one running canvas and stores a full copy of it per frame. Success
// requires reaching the trailer with at least one frame; an error anywhere discards the frames
// already made.
std::expected<GifAnimation, std::string> decode_gif_frames(std::span<const std::uint8_t> bytes) {
  auto header = read_header(bytes);
  if (!header) return std::unexpected(header.error());
  if (header->width == 0 || header->height == 0) return std::unexpected("GIF has a zero-size canvas");
  if (auto refused = detail::oversized("GIF ", header->width, header->height)) return std::unexpected(*refused);
  const std::size_t canvas_pixels = std::size_t{header->width} * header->height;
  const std::size_t frame_bytes = canvas_pixels * 4;
  GifAnimation animation{.frames = {}, .width = header->width, .height = header->height, .loop_count = 0};
  Canvas canvas{.width = header->width, .height = header->height, .rgba = {}};
  canvas.rgba.assign(frame_bytes, 0);
  std::vector<std::uint8_t> saved;
  std::optional<Previous> previous;
  Control control;
  std::size_t pos = header->pos;
  for (;;) {
    if (pos >= bytes.size()) return std::unexpected("GIF ended before its trailer");
    const std::uint8_t block = bytes[pos];
    if (block == 0x21) {
      if (pos + 1 >= bytes.size()) return std::unexpected("truncated GIF extension");
      const std::uint8_t label = bytes[pos + 1];
      if (label == 0xF9) {
        auto c = read_control(bytes, pos);
        if (!c) return std::unexpected(c.error());
        // Replaces all the settings, so the last control extension before an image decides.
        control = *c;
      } else if (label == 0xFF) {
        if (auto loop = netscape_loop(bytes, pos)) animation.loop_count = *loop;
      }
      auto next = skip_sub_blocks(bytes, pos + 2);
      if (!next) return std::unexpected(next.error());
      pos = *next;
    } else if (block == 0x2C) {
      // Disposal waits until the next image arrives, because the stored frame must still show the
      // previous one. Both rectangles were checked against the canvas when their image was read.
      if (previous && previous->disposal == 2) canvas.clear_rect(previous->rect);
      if (previous && previous->disposal == 3) canvas.restore_rect(previous->rect, saved);
      auto d = read_descriptor(bytes, pos);
      if (!d) return std::unexpected(d.error());
      if (!d->local && !header->global) return std::unexpected("GIF frame has no color table");
      // The fields are 16-bit values held in 32 bits, so the sums reach at most 131070 and cannot
      // wrap.
      if (d->left + d->width > canvas.width || d->top + d->height > canvas.height) {
        return std::unexpected("GIF frame exceeds the canvas");
      }
      // Every frame is a whole canvas: all of them together stay within the
      // pixel budget of one picture, checked before the frame is decoded.
      const std::size_t frames = animation.frames.size() + 1;
      if (frames * canvas_pixels > MAX_IMAGE_PIXELS) {
        return std::unexpected("GIF animation of " + std::to_string(frames) + " frames of " +
                               std::to_string(header->width) + "x" + std::to_string(header->height) +
                               " exceeds the budget of " + std::to_string(MAX_IMAGE_PIXELS) + " pixels");
      }
      auto indices = read_indices(bytes, *d);
      if (!indices) return std::unexpected(indices.error());
      // Taken after the previous image's disposal and before this one is drawn, so it is exactly
      // the state to return to.
      if (control.disposal == 3) saved = canvas.rgba;
      canvas.draw(*d, d->local ? *d->local : *header->global, indices->values, control);
      // Hundredths of a second become milliseconds: a delay of 7 is stored as 70.
      animation.frames.push_back(GifFrame{.rgba = canvas.rgba, .delay_ms = std::uint32_t{control.delay} * 10});
      // Moves the descriptor away together with its local table, so this has to follow the
      // drawing.
      previous = Previous{.rect = std::move(*d), .disposal = control.disposal};
      // A control extension covers one image; without the reset its delay and transparency would
      // leak into the next.
      control = Control{};
      pos = indices->next;
    } else if (block == 0x3B) {
      if (animation.frames.empty()) return std::unexpected("GIF had no frames");
      return animation;
    } else {
      ++pos;
    }
  }
}

}  // namespace core_media::gif
