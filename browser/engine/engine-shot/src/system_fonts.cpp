// The default font list, system families through fontconfig, and the
// installation of a page's system faces.
#include "engine_shot/system_fonts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core_base/debug_text.h"
#include "core_base/env.h"
#include "core_base/float_text.h"
#include "core_base/text.h"
#include "engine_shot/varfont.h"
#include "system_fonts_internal.h"

// The leak checker of sanitizer builds ignores what system libraries never
// free: fontconfig keeps parts of its process-wide configuration, and the
// Mesa software Vulkan driver (the GPU filters' device where no GPU is) loses
// small blocks of its own while it builds pipelines. This is the program's one
// list: the linker keeps a single definition.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libvulkan_lvp.so\n";
}
// Those leaks are known, not news: the checker does not append its list of the
// suppressions it used to the standard error of a program whose output is read
// (the tools' console output is compared whole).
extern "C" __attribute__((weak)) const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace engine_shot::system_fonts {
namespace {

using Bytes = std::span<const std::uint8_t>;

// ---- the fixed font files (Debian's packages), by role ----
constexpr std::string_view SANS_PATHS[] = {
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",  // fonts-liberation2
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",                    // fonts-dejavu-core
};
// Order is preference: map_first_with_path takes the first file that can be mapped. DejaVu leads
// here, while Liberation leads in the sans and serif lists.
constexpr std::string_view MONO_PATHS[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
};
constexpr std::string_view SERIF_PATHS[] = {
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
};
// No embedded font stands behind this list. When none of these files can be mapped, the font list
// and the byte chain simply end after the serif entry.
constexpr std::string_view WIDE_PATHS[] = {
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",             // fonts-noto-cjk
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",          // fonts-droid-fallback
    "/usr/share/fonts-droid-fallback/truetype/DroidSansFallback.ttf",
};

// Applied per family after sorting in faces_of_files, so a family with many weights keeps the
// faces nearest to 400 and 700.
constexpr std::size_t MAX_FACES = 6;
// Font files larger than this are not read.
constexpr std::uintmax_t MAX_FONT_FILE = 256u * 1024 * 1024;

// The bound is tested by subtraction because `pos` may come from the file: `pos + 2` could wrap
// around for a huge value, `size - pos` cannot once pos <= size is known.
std::optional<std::uint16_t> be16(Bytes d, std::size_t pos) {
  if (pos > d.size() || d.size() - pos < 2) return std::nullopt;
  return std::uint16_t((d[pos] << 8) | d[pos + 1]);
}

std::optional<std::uint32_t> be32(Bytes d, std::size_t pos) {
  if (pos > d.size() || d.size() - pos < 4) return std::nullopt;
  return (std::uint32_t(d[pos]) << 24) | (std::uint32_t(d[pos + 1]) << 16) | (std::uint32_t(d[pos + 2]) << 8) |
         std::uint32_t(d[pos + 3]);
}

// ---- process-wide caches ----
// A failed read is kept as null and never retried.
struct ByteCache {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<const MappedFile>, std::less<>> map;
};
ByteCache& byte_cache() {
  static ByteCache c;
  return c;
}

// Empty lists are stored as well, so a family that was not found is not searched for again.
struct FaceCache {
  std::mutex lock;
  std::map<std::string, std::vector<SystemFace>, std::less<>> map;
};
FaceCache& family_cache() {  // load_family::FACES
  static FaceCache c;
  return c;
}
// Kept apart from family_cache because the same name can mean different faces:
// load_family("serif") asks fontconfig for a family of exactly that name, load_family_generic
// reads the fixed paths.
FaceCache& generic_cache() {  // load_family_generic::FACES
  static FaceCache c;
  return c;
}

// ---- fontconfig ----
std::mutex& fc_lock() {
  // Serialises the use of fontconfig in fc_list. It is taken while a face cache lock is held, so
  // code that holds it must not call load_family or load_family_generic, or two threads could wait
  // for each other.
  static std::mutex m;
  return m;
}

struct FcEntry {
  std::string file;
  int index = 0;
  std::string family;
};

// Every font fontconfig lists whose `object` equals `value` (no substitution).
std::vector<FcEntry> fc_list(const char* object, const std::string& value) {
  std::vector<FcEntry> out;
  std::lock_guard<std::mutex> g(fc_lock());
  FcPattern* pat = FcPatternCreate();
  if (!pat) return out;
  // This single condition is the whole pattern; nothing else narrows the list.
  FcPatternAddString(pat, object, reinterpret_cast<const FcChar8*>(value.c_str()));
  FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, static_cast<char*>(nullptr));
  // A null configuration means fontconfig's current one.
  FcFontSet* fs = os ? FcFontList(nullptr, pat, os) : nullptr;
  if (fs) {
    for (int i = 0; i < fs->nfont; ++i) {
      FcChar8* file = nullptr;
      int index = 0;
      // An entry without a file is of no use and is dropped, while one without an index counts as
      // face 0.
      if (FcPatternGetString(fs->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
      if (FcPatternGetInteger(fs->fonts[i], FC_INDEX, 0, &index) != FcResultMatch) index = 0;
      FcChar8* family = nullptr;
      FcEntry e;
      // Copied into std::string because fontconfig's pointers belong to the font set, which is
      // destroyed before the function returns.
      e.file = reinterpret_cast<const char*>(file);
      e.index = index;
      // Takes the first family name only. A font can carry several, so this may differ from the
      // name that was searched for.
      if (FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
        e.family = reinterpret_cast<const char*>(family);
      out.push_back(std::move(e));
    }
    FcFontSetDestroy(fs);
  }
  if (os) FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  return out;
}

// Rank of a file among its family's styles: regular, bold, italic, bold
// italic, then the rest.
int style_rank(std::uint16_t weight, bool italic) {
  // All weights other than 400 and 700 share rank 4, upright or italic; order_files then separates
  // them by path.
  if (weight == 400) return italic ? 2 : 0;
  if (weight == 700) return italic ? 3 : 1;
  return 4;
}

// `file` is a position in the vector given to faces_of_files, and `face` is the face's index
// inside that file.
struct Candidate {
  std::size_t file = 0;
  std::uint32_t face = 0;
  std::uint16_t weight = 400;
  bool italic = false;
};

// Undoes the packing of sfnt_face_axes: bits 0 to 31 hold the face index, 32 to 47 the weight, 48
// the italic flag. Face 1 in bold italic is 0x000102BC00000001, as 700 is 0x2BC. Both functions
// have to change together.
FaceInfo unpack(std::uint64_t v) {
  return FaceInfo{std::uint32_t(v), std::uint16_t(v >> 32), ((v >> 48) & 1) != 0};
}

// Faces of the files (file order, face order), sorted best first, parsed.
std::vector<SystemFace> faces_of_files(const std::vector<FontFile>& files) {
  std::vector<Candidate> cands;
  for (std::size_t fi = 0; fi < files.size(); ++fi) {
    for (const std::uint64_t packed : sfnt_face_axes(files[fi].file->bytes)) {
      const FaceInfo f = unpack(packed);
      // Without `only` each face of the file is admitted; with it, just the listed indexes are.
      if (files[fi].only && std::find(files[fi].only->begin(), files[fi].only->end(), f.index) == files[fi].only->end())
        continue;
      cands.push_back(Candidate{fi, f.index, f.weight, f.italic});
    }
  }
  // Distance to the nearer of 400 and 700, doubled, plus 1 for italic. Regular and bold give 0,
  // their italics 1, an upright 500 or 600 gives 200 and a 900 italic 401. The doubling lets
  // italic decide only between equal distances.
  auto key = [](const Candidate& c) {
    const int w = c.weight;
    return std::min(std::abs(w - 700), std::abs(w - 400)) * 2 + (c.italic ? 1 : 0);
  };
  // Has to be stable: regular and bold both have key 0, and equal keys keep the file order that
  // the caller prepared.
  std::stable_sort(cands.begin(), cands.end(), [&](const Candidate& a, const Candidate& b) { return key(a) < key(b); });
  // The cut comes before parsing, so no more than MAX_FACES faces are ever parsed.
  if (cands.size() > MAX_FACES) cands.resize(MAX_FACES);
  std::vector<SystemFace> out;
  for (const Candidate& c : cands) {
    const auto& file = files[c.file].file;
    // The shared mapping is handed over together with the view, because the bytes exist only as
    // long as their MappedFile does.
    auto font = ParsedFont::parse_view(file, file->bytes, c.face);
    if (!font) continue;
    out.push_back(SystemFace{std::move(*font), c.weight, c.italic});
  }
  return out;
}

// Orders sibling files the way their styles rank, then by path.
void order_files(std::vector<FontFile>& files, std::size_t first) {
  // A file ranks by its best admitted face. One with no admitted face keeps 5, behind every rank
  // of style_rank.
  auto rank = [](const FontFile& f) {
    int best = 5;
    for (const std::uint64_t packed : sfnt_face_axes(f.file->bytes)) {
      const FaceInfo i = unpack(packed);
      if (f.only && std::find(f.only->begin(), f.only->end(), i.index) == f.only->end()) continue;
      best = std::min(best, style_rank(i.weight, i.italic));
    }
    return best;
  };
  std::vector<std::pair<int, FontFile>> keyed;
  // The rank is computed before the entry is moved: std::move is only a cast, and the move itself
  // happens inside emplace_back.
  for (std::size_t i = first; i < files.size(); ++i) keyed.emplace_back(rank(files[i]), std::move(files[i]));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    // The path breaks ties, so the result does not depend on the order in which fontconfig lists
    // files.
    return a.first != b.first ? a.first < b.first : a.second.path < b.second.path;
  });
  // Drops the moved-from entries and leaves those before `first` where they were.
  files.resize(first);
  for (auto& k : keyed) files.push_back(std::move(k.second));
}

std::string lower(std::string_view s) { return core_base::to_ascii_lower(s); }

using core_base::debug_quoted;

// The slot is the font's position in `fonts`, so the push has to come first. Callers check
// slot_room beforehand, since the cast to 16 bits would wrap.
void install_face(FontList& fonts, std::vector<core_layout::WebFace>& faces, const std::string& family,
                  const SystemFace& face) {
  fonts.push_back(face.font);
  core_layout::WebFace w;
  w.family = family;
  w.slot = std::uint16_t(fonts.size() - 1);
  w.weight = face.weight;
  w.italic = face.italic;
  faces.push_back(std::move(w));
}

// An exact comparison against lower-case names: family_names lowers what it returns and the
// generic names are written that way.
bool has_face(const std::vector<core_layout::WebFace>& faces, std::string_view name) {
  return std::any_of(faces.begin(), faces.end(), [&](const core_layout::WebFace& f) { return f.family == name; });
}

// Slots are 16-bit: installation stops before the list would outgrow them.
bool slot_room(const FontList& fonts) { return fonts.size() < 0xFFFF; }

}  // namespace

const FontPaths& default_paths() {
  static const FontPaths p{SANS_PATHS, MONO_PATHS, SERIF_PATHS, WIDE_PATHS};
  return p;
}

// The length to unmap is taken from `bytes`, so that span must keep covering the whole mapping. An
// empty file has no mapping and nothing to release.
MappedFile::~MappedFile() {
  if (mapping) munmap(mapping, bytes.size());
}

// Returns null for a file that cannot be opened or mapped, is not a regular file or is over the
// size limit. An empty file gives an object with empty bytes, because mmap refuses a length of
// zero.
std::shared_ptr<const MappedFile> map_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st{};
  std::shared_ptr<MappedFile> out;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uintmax_t(st.st_size) <= MAX_FONT_FILE) {
    out = std::make_shared<MappedFile>();
    if (st.st_size > 0) {
      void* m = mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (m == MAP_FAILED) {
        out.reset();
      } else {
        // Set only after mmap succeeded, so the destructor never sees MAP_FAILED.
        out->mapping = m;
        out->bytes = std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(m), std::size_t(st.st_size));
      }
    }
  }
  // The mapping outlives the descriptor, so it can be closed on every path.
  close(fd);
  return out;
}

// Copies the contents through a mapping that is dropped on return, and bypasses the byte cache.
std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
  const auto mapped = map_file(path);
  if (!mapped) return std::nullopt;
  return std::vector<std::uint8_t>(mapped->bytes.begin(), mapped->bytes.end());
}

std::optional<std::pair<std::string, std::shared_ptr<const MappedFile>>> map_first_with_path(
    std::span<const std::string_view> paths) {
  ByteCache& c = byte_cache();
  for (const std::string_view p : paths) {
    // Held while the file is mapped, so two threads asking for the same path share one mapping. It
    // is released between paths.
    std::lock_guard<std::mutex> g(c.lock);
    auto it = c.map.find(p);
    if (it == c.map.end()) it = c.map.emplace(std::string(p), map_file(std::string(p))).first;
    if (it->second) return std::make_pair(std::string(p), it->second);
  }
  return std::nullopt;
}

// Makes the same choice as map_first_with_path, but the caller gets its own copy of the bytes.
std::optional<std::pair<std::string, std::vector<std::uint8_t>>> read_first_with_path(
    std::span<const std::string_view> paths) {
  auto mapped = map_first_with_path(paths);
  if (!mapped) return std::nullopt;
  const std::span<const std::uint8_t> b = mapped->second->bytes;
  return std::make_pair(std::move(mapped->first), std::vector<std::uint8_t>(b.begin(), b.end()));
}

// Gives one packed value per face. Data that is not a collection counts as a single face at offset
// 0, and a face whose tables cannot be read still gets an entry, as an upright 400; so even empty
// data yields one value.
std::vector<std::uint64_t> sfnt_face_axes(Bytes data) {
  std::vector<std::size_t> offsets;
  if (data.size() >= 4 && data[0] == 't' && data[1] == 't' && data[2] == 'c' && data[3] == 'f') {
    // The size test makes the dereference valid, as the count occupies bytes 8 to 11. The cap of
    // 16 bounds the work whatever the file claims.
    std::uint32_t n = data.size() >= 12 ? *be32(data, 8) : 0;
    n = std::min<std::uint32_t>(n, 16);
    // Entry i occupies bytes 12 + 4i to 15 + 4i, so the size test below guarantees that be32 has a
    // value. Only entries at the end can be dropped, which keeps positions in `offsets` equal to
    // face indexes.
    for (std::size_t i = 0; i < n; ++i)
      if (data.size() >= 16 + 4 * i) offsets.push_back(*be32(data, 12 + 4 * i));
  } else {
    offsets.push_back(0);
  }
  std::vector<std::uint64_t> out;
  for (std::size_t fi = 0; fi < offsets.size(); ++fi) {
    const std::size_t off = offsets[fi];
    std::uint16_t weight = 400;
    bool italic = false;
    // Six bytes from the face's start are what the table count at offset 4 needs.
    if (off <= data.size() && data.size() - off >= 6) {
      const std::size_t tables = std::min<std::size_t>(*be16(data, off + 4), 64);
      for (std::size_t k = 0; k < tables; ++k) {
        // Table records are 16 bytes each and follow a 12 byte header; a record starts with its
        // tag and has the table's offset at byte 8.
        const std::size_t rec = off + 12 + 16 * k;
        if (rec + 4 > data.size()) break;
        if (!(data[rec] == 'O' && data[rec + 1] == 'S' && data[rec + 2] == '/' && data[rec + 3] == '2')) continue;
        if (auto o = be32(data, rec + 8)) {
          // A stored weight of 0 becomes 1 and 1200 becomes 1000. If the table ends too early, the
          // defaults of 400 and upright stay.
          if (auto w = be16(data, std::size_t(*o) + 4)) weight = std::uint16_t(std::clamp<int>(*w == 0 ? 1 : *w, 1, 1000));
          if (auto sel = be16(data, std::size_t(*o) + 62)) italic = (*sel & 1) != 0;
        }
        break;
      }
    }
    out.push_back(std::uint64_t(fi) | (std::uint64_t(weight) << 32) | (std::uint64_t(italic ? 1 : 0) << 48));
  }
  return out;
}

// Asks fontconfig twice: first for the family name of the file's face 0, then for every file of
// that family. The given path is not part of the result, and a path unknown to fontconfig gives an
// empty list.
std::vector<FontFile> sibling_files(const std::string& path) {
  std::vector<FontFile> out;
  std::string family;
  for (const FcEntry& e : fc_list(FC_FILE, path))
    if (e.index == 0 && !e.family.empty()) {
      family = e.family;
      break;
    }
  if (family.empty()) return out;
  // Starts with the given path so that the caller's own file does not come back. A file is listed
  // once per face, and this also limits it to one mapping.
  std::vector<std::string> seen{path};
  for (const FcEntry& e : fc_list(FC_FAMILY, family)) {
    if (std::find(seen.begin(), seen.end(), e.file) != seen.end()) continue;
    seen.push_back(e.file);
    auto file = map_file(e.file);
    if (!file) continue;
    out.push_back(FontFile{e.file, std::move(file), std::nullopt});
  }
  return out;
}

std::vector<SystemFace> family_faces_from(std::span<const std::string_view> paths) {
  auto first = map_first_with_path(paths);
  if (!first) return {};
  std::vector<FontFile> files;
  files.push_back(FontFile{first->first, first->second, std::nullopt});
  // A collection brings its other styles along, so siblings are looked up only for a file with a
  // single face.
  if (sfnt_face_axes(files[0].file->bytes).size() == 1) {
    for (auto& f : sibling_files(files[0].path)) files.push_back(std::move(f));
    // Starting at 1 keeps the chosen file in front. Its face then precedes a sibling's with an
    // equal key, for instance another regular.
    order_files(files, 1);
  }
  return faces_of_files(files);
}

// Groups fontconfig's entries by file and notes the listed indexes in `only`, so a collection
// contributes just the faces that belong to this family. Files are mapped afterwards, once each.
std::vector<SystemFace> named_family_faces(const std::string& name) {
  std::vector<FontFile> files;
  for (const FcEntry& e : fc_list(FC_FAMILY, name)) {
    // Named instances of variable fonts (index above 0xFFFF) are not separate faces.
    if (e.index < 0 || e.index > 0xFFFF) continue;
    auto it = std::find_if(files.begin(), files.end(), [&](const FontFile& f) { return f.path == e.file; });
    if (it == files.end()) {
      files.push_back(FontFile{e.file, nullptr, std::vector<std::uint32_t>{}});
      // push_back may move the vector's storage, so the iterator is taken anew.
      it = files.end() - 1;
    }
    if (std::find(it->only->begin(), it->only->end(), std::uint32_t(e.index)) == it->only->end())
      it->only->push_back(std::uint32_t(e.index));
  }
  std::vector<FontFile> readable;
  for (auto& f : files) {
    // Views f.path, which stays in place until `f` is moved at the end of the round.
    const std::string_view p[] = {f.path};
    // Files go through the process-wide byte cache until one proves readable; later ones are
    // mapped directly and live as long as the faces that use them.
    auto file = readable.empty() ? map_first_with_path(p).transform([](auto&& r) { return std::move(r.second); })
                                 : std::optional(map_file(f.path));
    // The two sources fail differently: the cache lookup gives an empty optional, map_file a null
    // pointer inside a full one.
    if (!file || !*file) continue;
    f.file = std::move(*file);
    readable.push_back(std::move(f));
  }
  // No file is preferred here, so all of them are ranked by style.
  order_files(readable, 0);
  return faces_of_files(readable);
}

// Scans the text for the two properties without parsing the CSS. Names come back in lower case and
// without duplicates, those from "font-family:" before those from "font:", and
// install_system_faces installs them in that order.
std::vector<std::string> family_names(std::string_view css) {
  const std::string text = lower(css);
  std::vector<std::string> names;
  auto clean = [](std::string_view item) {
    // Trims outside the quotes and again inside them, so `" Open Sans "` and `Open Sans` give the
    // same name.
    item = core_base::trim_white_space(item);
    while (!item.empty() && (item.front() == '"' || item.front() == '\'')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == '"' || item.back() == '\'')) item.remove_suffix(1);
    return core_base::trim_white_space(item);
  };
  for (const std::string_view prop : {std::string_view("font-family:"), std::string_view("font:")}) {
    const bool shorthand = prop == "font:";
    for (std::size_t at = text.find(prop); at != std::string::npos; at = text.find(prop, at + 1)) {
      if (at > 0) {
        // A hyphen, letter or digit in front means the match is the tail of a longer name, such as
        // "--my-font:".
        const char b = text[at - 1];
        if (b == '-' || core_base::is_ascii_alnum(static_cast<unsigned char>(b))) continue;
      }
      const std::size_t start = at + prop.size();
      std::size_t end = text.find_first_of(";{}", start);
      if (end == std::string::npos) end = text.size();
      const std::string_view value(text.data() + start, end - start);
      bool first_item = true;
      // The `<=` lets an empty value or a trailing comma produce one last empty item, which is
      // rejected below. The loop ends because the last round sets `pos` to size + 1.
      for (std::size_t pos = 0; pos <= value.size();) {
        std::size_t comma = value.find(',', pos);
        if (comma == std::string_view::npos) comma = value.size();
        std::string_view item = clean(value.substr(pos, comma - pos));
        // In the shorthand the first item also holds style and size. The name starts after the
        // white space that follows the last digit or slash: "italic 12px/1.5 open sans" is cut
        // behind the 5 and leaves "open sans".
        if (shorthand && first_item) {
          const std::size_t last = item.find_last_of("0123456789/");
          if (last != std::string_view::npos) {
            const std::size_t ws = item.find_first_of(" \t\n\r\f\v", last + 1);
            if (ws != std::string_view::npos) item = clean(core_base::trim_white_space(item.substr(ws + 1)));
          }
        }
        first_item = false;
        // Items without a letter are leftovers such as bare numbers, not family names.
        const bool has_letter = std::any_of(item.begin(), item.end(), [](char c) {
          return core_base::is_ascii_alpha(static_cast<unsigned char>(c));
        });
        if (!item.empty() && item.size() <= 48 && has_letter &&
            std::find(names.begin(), names.end(), item) == names.end())
          names.emplace_back(item);
        pos = comma + 1;
      }
    }
  }
  return names;
}

// The lock is held during the search, so a family is loaded once even when several threads ask for
// it; requests for other families wait meanwhile. Callers get a copy of the list.
std::vector<SystemFace> load_family(const std::string& name) {
  FaceCache& c = family_cache();
  std::lock_guard<std::mutex> g(c.lock);
  if (auto it = c.map.find(name); it != c.map.end()) return it->second;
  std::vector<SystemFace> faces = named_family_faces(name);
  c.map.emplace(name, faces);
  return faces;
}

// The cache key is the name alone. `paths` matters only on the first call for a name, so a name
// must always come with the same paths.
std::vector<SystemFace> load_family_generic(const std::string& name, std::span<const std::string_view> paths) {
  FaceCache& c = generic_cache();
  std::lock_guard<std::mutex> g(c.lock);
  if (auto it = c.map.find(name); it != c.map.end()) return it->second;
  std::vector<SystemFace> all = family_faces_from(paths);
  std::vector<SystemFace> kept;
  bool have_regular = false;
  for (auto& f : all) {
    // Keeps only the first upright 400 face, which install_system_faces stands in for with a fixed
    // slot; a second one would claim that same slot again.
    if (f.weight == 400 && !f.italic) {
      if (have_regular) continue;
      have_regular = true;
    }
    kept.push_back(std::move(f));
  }
  c.map.emplace(name, kept);
  return kept;
}

// Cuts the face at every optical-size target in parallel: (target, instance bytes).
std::vector<std::pair<float, std::optional<std::vector<std::uint8_t>>>> opsz_instances(
    std::span<const std::uint8_t> bytes, const std::string& key, float lo, float hi) {
  constexpr std::size_t N = std::size(OPSZ_TARGETS);
  std::vector<std::pair<float, std::optional<std::vector<std::uint8_t>>>> results(N);
  std::vector<std::thread> workers;
  workers.reserve(N);
  for (std::size_t i = 0; i < N; ++i) {
    results[i].first = OPSZ_TARGETS[i];
    // Each worker writes only its own element of `results`, whose size is fixed beforehand, so no
    // lock is needed. `key` and `results` are captured by reference and stay valid because all
    // workers are joined before the return.
    auto work = [bytes, &key, &results, lo, hi, i] {
      // Written as a negation so that a NaN bound is caught too; std::clamp requires lo <= hi.
      if (!(lo <= hi)) return;  // an inverted axis range gives no variant
      // The instance is cut at the clamped size but reported under its target: on an axis from 8
      // to 24, a target of 40 is cut at 24 and still returned as 40.
      const float v = std::clamp(OPSZ_TARGETS[i], lo, hi);
      const std::string k = key + ":opsz:" + core_base::float_text(v);
      const varfont::AxisSetting s[] = {{"opsz", v}};
      results[i].second = varfont::instance_cached(bytes, k, s);
    };
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      work();  // no thread to be had: cut this size on the calling thread
    }
  }
  for (auto& w : workers) w.join();
  return results;
}

// Installs the families named in the CSS, then the generic families, and hands the result to
// layout. Slots 0, 1 and 2 of `fonts` must already hold sans, mono and serif, the order in which
// default_fonts_from adds them.
void install_system_faces(FontList& fonts, std::string_view css, std::vector<core_layout::WebFace>& faces) {
  std::vector<core_layout::OpszEntry> opsz_entries;
  std::vector<core_layout::TrakEntry> trak_entries;

  for (const std::string& name : family_names(css)) {
    // A family that already has a face in `faces` takes precedence over the system's.
    if (has_face(faces, name)) continue;
    for (const SystemFace& face : load_family(name)) {
      if (!slot_room(fonts)) break;
      // Names the face in the instance cache, for example "demo:700:false"; opsz_instances appends
      // the axis value. Two different faces must not share a key.
      const std::string key = name + ":" + std::to_string(face.weight) + ":" + (face.italic ? "true" : "false");
      install_face(fonts, faces, name, face);
      const std::uint16_t slot = std::uint16_t(fonts.size() - 1);
      const std::span<const std::uint8_t> file = face.font->data();
      const auto trak = varfont::trak_table(file);
      if (trak) trak_entries.push_back(core_layout::TrakEntry{slot, trak->points, trak->units_per_em});

      // The first "opsz" axis of the face at index 0 of the file.
      const auto opsz = varfont::axis_range(file, "opsz");
      if (!opsz) continue;
      core_layout::OpszEntry entry;
      entry.slot = slot;
      for (auto& [target, bytes] : opsz_instances(file, key, (*opsz)[0], (*opsz)[2])) {
        // A size that could not be cut is left out on its own; the other sizes are still used.
        if (!bytes || !slot_room(fonts)) continue;
        auto font = ParsedFont::parse(std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)), 0);
        if (!font) continue;
        // A variant gets a slot but no WebFace, so only its entry in `entry.variants` links it to
        // the face.
        fonts.push_back(std::move(*font));
        const std::uint16_t v = std::uint16_t(fonts.size() - 1);
        entry.variants.emplace_back(target, v);
        // Variants reuse the tracking data read from the original face, under their own slots.
        if (trak) trak_entries.push_back(core_layout::TrakEntry{v, trak->points, trak->units_per_em});
      }
      if (!entry.variants.empty()) opsz_entries.push_back(std::move(entry));
    }
  }

  // The generic faces below refer to slots 0 to 2, which have to exist.
  if (fonts.size() > 2) {
    const FontPaths& p = default_paths();
    // The position in this array is the slot number, so the order must match that of the default
    // fonts.
    const std::pair<std::string, std::span<const std::string_view>> generics[] = {
        {"sans-serif", p.sans}, {"monospace", p.mono}, {"serif", p.serif}};
    for (std::uint16_t fixed = 0; fixed < 3; ++fixed) {
      const auto& [name, paths] = generics[fixed];
      if (has_face(faces, name)) continue;
      for (const SystemFace& face : load_family_generic(name, paths)) {
        // The regular face points at the font already in the fixed slot instead of adding a second
        // copy; other styles get new slots while there is room.
        if (face.weight == 400 && !face.italic) {
          core_layout::WebFace w;
          w.family = name;
          w.slot = fixed;
          w.weight = 400;
          w.italic = false;
          faces.push_back(std::move(w));
        } else if (slot_room(fonts)) {
          install_face(fonts, faces, name, face);
        }
      }
    }
  }

  // When nothing was collected, the setter is not called and values set earlier are left alone.
  if (!opsz_entries.empty()) core_layout::set_opsz_variants(std::move(opsz_entries));
  if (!trak_entries.empty()) core_layout::set_trak(std::move(trak_entries));
  if (core_base::env_value("TOLVAR_FONT_DEBUG")) {
    std::string lines;
    for (const auto& f : faces)
      lines += "face slot=" + std::to_string(f.slot) + " family=" + debug_quoted(f.family) +
               " w=" + std::to_string(f.weight) + " i=" + (f.italic ? "true" : "false") + "\n";
    std::fputs(lines.c_str(), stderr);
  }
  // Called on every run, after the size variants and tracking data that refer to the same slots.
  core_layout::set_web_fonts(faces);
}

std::vector<std::vector<std::uint8_t>> generic_chain() { return generic_chain_from(default_paths()); }

std::expected<FontList, std::string> default_fonts_from(const FontPaths& p) {
  FontList out;
  // The wide-coverage fallback serves only characters the others lack: it is
  // opened when one first needs it.
  auto add = [&](std::span<const std::string_view> paths, std::vector<std::uint8_t> (*fallback)()) {
    // Starts as an error so that a role with neither a file nor a fallback adds nothing to the
    // list.
    std::expected<FontRef, std::string> font = std::unexpected(std::string("no file"));
    if (auto mapped = map_first_with_path(paths))
      font = fallback ? ParsedFont::parse_view(mapped->second, mapped->second->bytes, 0)
                      : ParsedFont::parse_on_first_use(mapped->second, mapped->second->bytes, 0);
    else if (fallback)
      font = ParsedFont::parse(std::make_shared<const std::vector<std::uint8_t>>(fallback()), 0);
    if (font) out.push_back(std::move(*font));
  };
  // The order of these calls fixes the slots that install_system_faces relies on. The null
  // fallback in the last call also selects parsing on first use.
  add(p.sans, &test_font);
  add(p.mono, &mono_font);
  add(p.serif, &test_font);
  add(p.wide, nullptr);
  if (out.empty()) return std::unexpected(std::string("no parsable fonts"));
  return out;
}

// Copies raw bytes instead of parsing them. The first three entries are always present, from a
// file or the embedded fonts; the wide one is added only if a file can be read.
std::vector<std::vector<std::uint8_t>> generic_chain_from(const FontPaths& p) {
  std::vector<std::vector<std::uint8_t>> out;
  auto pick = [](std::span<const std::string_view> paths, std::vector<std::uint8_t> (*fallback)()) {
    auto r = read_first_with_path(paths);
    return r ? std::move(r->second) : fallback();
  };
  out.push_back(pick(p.sans, &test_font));
  out.push_back(pick(p.mono, &mono_font));
  out.push_back(pick(p.serif, &test_font));
  if (auto wide = read_first_with_path(p.wide)) out.push_back(std::move(wide->second));
  return out;
}

// Tries the full name before the PostScript name and returns the first file that can be read. The
// index is fontconfig's own and is not filtered as in named_family_faces, so it may be above
// 0xFFFF for a named instance.
std::optional<std::pair<std::vector<std::uint8_t>, int>> local_font(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const std::string wanted(name);
  for (const char* object : {FC_FULLNAME, FC_POSTSCRIPT_NAME}) {
    for (const FcEntry& e : fc_list(object, wanted)) {
      if (auto bytes = read_file(e.file)) return std::pair{std::move(*bytes), e.index};
    }
  }
  return std::nullopt;
}

}  // namespace engine_shot::system_fonts

namespace engine_shot {

namespace embedded {
// The array is declared without a bound, so its length has to come from the separate size symbol.
extern const unsigned char tolvar_embedded_mono_font[];
extern const unsigned long tolvar_embedded_mono_font_size;
extern const unsigned char tolvar_embedded_serif_font[];
extern const unsigned long tolvar_embedded_serif_font_size;
}  // namespace embedded

std::vector<std::uint8_t> mono_font() {
  return std::vector<std::uint8_t>(embedded::tolvar_embedded_mono_font,
                                   embedded::tolvar_embedded_mono_font + embedded::tolvar_embedded_mono_font_size);
}

// Returns the embedded serif font, which serves as the fallback for both the sans and the serif
// role.
std::vector<std::uint8_t> test_font() {
  return std::vector<std::uint8_t>(embedded::tolvar_embedded_serif_font,
                                   embedded::tolvar_embedded_serif_font + embedded::tolvar_embedded_serif_font_size);
}

std::vector<std::vector<std::uint8_t>> system_font_chain() { return system_fonts::generic_chain(); }

std::expected<FontList, std::string> default_fonts() {
  return system_fonts::default_fonts_from(system_fonts::default_paths());
}

// Appends to `out`, in document order, each style attribute that mentions a font.
void collect_inline_font_styles(const core_dom::Document& doc, core_dom::NodeId node, std::string& out) {
  // Iterative depth-first walk: documents may be arbitrarily deep.
  std::vector<core_dom::NodeId> stack{node};
  while (!stack.empty()) {
    const core_dom::NodeId id = stack.back();
    stack.pop_back();
    if (auto style = doc.get_attribute(id, "style")) {
      const std::string lower = core_base::to_ascii_lower(*style);
      if (lower.find("font-family") != std::string::npos || lower.find("font:") != std::string::npos) {
        // The wrapper makes each attribute a rule of its own. Its closing brace ends the last
        // declaration for family_names, so a value without a semicolon does not run into the next
        // attribute.
        out += "x{";
        out += *style;
        out += "}\n";
      }
    }
    const auto& children = doc.node(id).children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
}

// Runs a full installation on local lists that are then dropped; what remains are the filled
// process-wide caches, which make later installations cheaper. Layout's web fonts are set along
// the way, as in any installation.
void warm_system_fonts() {
  auto fonts = default_fonts();
  if (!fonts) return;
  std::vector<core_layout::WebFace> faces;
  system_fonts::install_system_faces(*fonts, WARM_UP_CSS, faces);
}

}  // namespace engine_shot
