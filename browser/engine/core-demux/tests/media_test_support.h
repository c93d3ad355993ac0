#pragma once
// Test support shared by the media libraries' tests: small clips made with
// ffmpeg into the build folder on first use, ffprobe packet listings, MD5 of
// byte ranges, file reading, and a builder for hand-made MP4 boxes.
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#ifndef MEDIA_CLIP_DIR
#error "MEDIA_CLIP_DIR must name a folder in the build tree"
#endif

namespace media_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell command; its standard output, or nothing on failure.
inline std::optional<std::string> run(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  std::array<char, 4096> chunk{};
  std::size_t n = 0;
  while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) out.append(chunk.data(), n);
  const int status = pclose(pipe);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// The ffmpeg output options of each clip (inputs are lavfi test sources).
struct ClipRecipe {
  std::string_view name;
  std::string_view args;
};

inline const std::array<ClipRecipe, 10> CLIPS = {{
    {"vp9_opus.webm",
     "-f lavfi -i testsrc=size=64x48:rate=30:duration=1 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 "
     "-c:v libvpx-vp9 -pix_fmt yuv420p -g 10 -c:a libopus -ac 2"},
    {"vp8_opus.webm",
     "-f lavfi -i testsrc=size=64x48:rate=30:duration=1 -f lavfi -i sine=frequency=300:sample_rate=48000:duration=1 "
     "-c:v libvpx -pix_fmt yuv420p -g 10 -c:a libopus -ac 1"},
    // 45 frames of odd size (chroma planes of 33 x 25); frame 30 lies at 1,000 ms.
    {"video_only.webm", "-f lavfi -i testsrc=size=65x49:rate=30:duration=1.5 -c:v libvpx-vp9 -pix_fmt yuv420p -g 15"},
    {"frag_vp9.mp4",
     "-f lavfi -i testsrc=size=64x48:rate=30:duration=1 -c:v libvpx-vp9 -pix_fmt yuv420p -g 10 "
     "-movflags frag_keyframe+empty_moov+default_base_moof"},
    {"vp9_p2.webm",
     "-f lavfi -i testsrc=size=64x48:rate=30:duration=0.2 -c:v libvpx-vp9 -pix_fmt yuv420p10le -crf 4 -b:v 0"},
    {"vp9_p0.webm", "-f lavfi -i testsrc=size=64x48:rate=30:duration=0.2 -c:v libvpx-vp9 -pix_fmt yuv420p -crf 4 -b:v 0"},
    {"vp9_rgb.webm", "-f lavfi -i testsrc=size=32x24:rate=30:duration=0.2 -c:v libvpx-vp9 -pix_fmt gbrp"},
    {"opus_only.webm", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.5 -c:a libopus -ac 2"},
    // The same one-thread encode in WebM and in a plain (non-fragmented) MP4
    // with an Opus track beside it: the two must give the same frames.
    {"vp9_1t.webm", "-f lavfi -i testsrc=size=64x48:rate=30:duration=1 -c:v libvpx-vp9 -threads 1 -pix_fmt yuv420p -g 10"},
    {"plain_vp9_opus.mp4",
     "-f lavfi -i testsrc=size=64x48:rate=30:duration=1 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 "
     "-c:v libvpx-vp9 -threads 1 -pix_fmt yuv420p -g 10 -c:a libopus -ac 2"},
}};

inline std::string clip_dir() { return MEDIA_CLIP_DIR; }

// The path of a clip, made on first use. Several test processes may ask at
// once: each writes a private file and renames it into place. The file name
// carries a hash of the recipe, so a changed recipe makes a new clip.
inline std::string clip(std::string_view name) {
  std::filesystem::create_directories(clip_dir());
  for (const auto& recipe : CLIPS) {
    if (recipe.name != name) continue;
    const std::string path =
        clip_dir() + "/" + std::to_string(std::hash<std::string_view>{}(recipe.args) % 1000000) + "-" + std::string(name);
    if (std::filesystem::exists(path)) return path;
    const std::string ext = std::filesystem::path(path).extension().string();
    const std::string tmp = path + ".tmp" + std::to_string(getpid()) + ext;
    const std::string command = "ffmpeg -nostdin -v error -y " + std::string(recipe.args) + " -fflags +bitexact " +
                                "\"" + tmp + "\" >/dev/null 2>&1";
    if (!run(command)) return {};
    std::filesystem::rename(tmp, path);
    return path;
  }
  return {};
}

// One ffprobe packet: its key=value fields.
using Packet = std::map<std::string, std::string>;

inline std::vector<Packet> ffprobe_packets(const std::string& path) {
  std::vector<Packet> packets;
  const auto out = run("ffprobe -v error -show_packets -show_data_hash MD5 \"" + path + "\"");
  if (!out) return packets;
  std::string_view rest = *out;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (line == "[PACKET]") packets.emplace_back();
    const auto eq = line.find('=');
    if (eq != std::string_view::npos && !packets.empty())
      packets.back()[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
  }
  return packets;
}

// ffmpeg's own decode of a clip's first video stream with `decoder` ("libvpx",
// "libvpx-vp9"), converted to `pix_fmt`, every frame back to back.
inline Bytes ffmpeg_decode(const std::string& path, std::string_view decoder, std::string_view pix_fmt) {
  const std::string out = path + "." + std::string(decoder) + "." + std::string(pix_fmt) + ".raw";
  if (!std::filesystem::exists(out)) {
    const std::string tmp = out + ".tmp" + std::to_string(getpid());
    const std::string command = "ffmpeg -nostdin -v error -y -c:v " + std::string(decoder) + " -i \"" + path +
                                "\" -map 0:v:0 -fps_mode passthrough -pix_fmt " + std::string(pix_fmt) +
                                " -f rawvideo \"" + tmp + "\" >/dev/null 2>&1";
    if (!run(command)) return {};
    std::filesystem::rename(tmp, out);
  }
  return read_file(out);
}

// "MD5:" and the lower-case hex digest, as ffprobe writes data_hash.
inline std::string md5_text(std::span<const std::uint8_t> bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_md5(), nullptr);
  std::string text = "MD5:";
  constexpr std::string_view HEX = "0123456789abcdef";
  for (unsigned i = 0; i < len; ++i) {
    text += HEX[digest[i] >> 4];
    text += HEX[digest[i] & 15];
  }
  return text;
}

// Builds boxes and EBML elements by hand.
struct Writer {
  Bytes bytes;
  Writer& u8(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  Writer& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v >> 8)).u8(static_cast<std::uint8_t>(v)); }
  Writer& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v >> 16)).u16(static_cast<std::uint16_t>(v)); }
  Writer& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v >> 32)).u32(static_cast<std::uint32_t>(v)); }
  Writer& text(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  Writer& raw(std::span<const std::uint8_t> b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  Writer& zeros(std::size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
  }
};

// A box of `type` around `payload` with a 32-bit size.
inline Bytes box(std::string_view type, std::span<const std::uint8_t> payload) {
  Writer w;
  w.u32(static_cast<std::uint32_t>(payload.size() + 8)).text(type).raw(payload);
  return w.bytes;
}

inline Bytes box(std::string_view type, std::initializer_list<Bytes> children) {
  Bytes payload;
  for (const auto& c : children) payload.insert(payload.end(), c.begin(), c.end());
  return box(type, payload);
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace media_test
