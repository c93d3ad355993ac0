#pragma once
// Internals of the system-font installer that tests reach directly.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine_shot/system_fonts.h"

namespace engine_shot::system_fonts {

// One face of a font file as sfnt_face_axes reports it.
struct FaceInfo {
  std::uint32_t index = 0;
  std::uint16_t weight = 400;
  bool italic = false;
};


// A font file mapped read-only into memory (an empty file has no mapping).
struct MappedFile {
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();
  void* mapping = nullptr;
  std::span<const std::uint8_t> bytes;
};
// The file mapped, or null on any error (or a file above 256 MiB).
std::shared_ptr<const MappedFile> map_file(const std::string& path);
// read_first_with_path without the copy: the cached mapping itself.
std::optional<std::pair<std::string, std::shared_ptr<const MappedFile>>> map_first_with_path(
    std::span<const std::string_view> paths);
// A font file of a family being gathered.
struct FontFile {
  std::string path;
  std::shared_ptr<const MappedFile> file;
  std::optional<std::vector<std::uint32_t>> only;  // faces to take; all when absent
};

// The default font list from the given path table, parsed over the mapped
// files (the same fonts, in the same slots, as parse_fonts of generic_chain_from).
std::expected<FontList, std::string> default_fonts_from(const FontPaths& paths);
// The default font list from the given path table.
std::vector<std::vector<std::uint8_t>> generic_chain_from(const FontPaths& paths);
// The whole file, or nothing on any read error (or a file above 256 MiB).
std::optional<std::vector<std::uint8_t>> read_file(const std::string& path);
// The other files of the family fontconfig gives the file at `path`.
std::vector<FontFile> sibling_files(const std::string& path);
// Faces of a family a page names, found by fontconfig's exact family listing.
std::vector<SystemFace> named_family_faces(const std::string& name);
// The cached look-ups of a named family and of a generic family.
std::vector<SystemFace> load_family(const std::string& name);
std::vector<SystemFace> load_family_generic(const std::string& name, std::span<const std::string_view> paths);
// Instances of a face at every optical-size target: (target, instance bytes).
std::vector<std::pair<float, std::optional<std::vector<std::uint8_t>>>> opsz_instances(std::span<const std::uint8_t> bytes,
                                                                                       const std::string& key,
                                                                                       float lo, float hi);

}  // namespace engine_shot::system_fonts
