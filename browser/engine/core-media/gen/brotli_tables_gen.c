/* Writes brotli_tables.cpp: the Brotli static dictionary and the 121 word
 * transforms, read from the system Brotli library so that they are not pasted
 * into the source. Fails (exit 1) when the library's data does not have the
 * shape RFC 7932 gives it. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

/* Layouts of libbrotlicommon 1.0 (common/dictionary.h, common/transform.h),
 * whose headers Debian does not install. */
typedef struct {
  uint8_t size_bits_by_length[32];
  uint32_t offsets_by_length[32];
  size_t data_size;
  const uint8_t* data;
} Dictionary;

typedef struct {
  uint16_t prefix_suffix_size;
  const uint8_t* prefix_suffix;
  const uint16_t* prefix_suffix_map;
  uint32_t num_transforms;
  const uint8_t* triplets; /* prefix id, type, suffix id */
  const uint8_t* params;
  int16_t cut_off[10];
} Transforms;

const Dictionary* BrotliGetDictionary(void);
const Transforms* BrotliGetTransforms(void);

static const uint8_t NDBITS[25] = {0, 0, 0, 0, 10, 10, 11, 11, 10, 10, 10, 10, 10,
                                   9, 9, 8, 7, 7, 8, 7, 7, 6, 6, 5, 5};

static void write_bytes(FILE* out, const uint8_t* s) {
  /* s[0] is the length; octal escapes never run into the next character. */
  fputc('"', out);
  for (unsigned i = 1; i <= s[0]; ++i) fprintf(out, "\\%03o", s[i]);
  fputc('"', out);
}

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  const Dictionary* dict = BrotliGetDictionary();
  const Transforms* tr = BrotliGetTransforms();
  if (dict->data_size != 122784 || tr->num_transforms != 121) {
    fprintf(stderr, "unexpected Brotli dictionary or transform count\n");
    return 1;
  }
  uint32_t offset = 0;
  for (int len = 4; len <= 24; ++len) {
    if (dict->size_bits_by_length[len] != NDBITS[len] || dict->offsets_by_length[len] != offset) {
      fprintf(stderr, "unexpected Brotli dictionary layout at length %d\n", len);
      return 1;
    }
    offset += (uint32_t)len << NDBITS[len];
  }
  FILE* out = fopen(argv[1], "w");
  if (!out) return 1;
  fprintf(out, "// Generated from the system Brotli library; do not edit.\n");
  fprintf(out, "#include \"brotli_tables.h\"\n\nnamespace core_media::brotli::tables {\n\n");
  fprintf(out, "const std::uint8_t DICTIONARY[DICTIONARY_SIZE] = {\n");
  for (size_t i = 0; i < dict->data_size; ++i) {
    fprintf(out, "%u,%s", dict->data[i], (i % 32 == 31) ? "\n" : "");
  }
  fprintf(out, "};\n\nconst Transform TRANSFORMS[TRANSFORM_COUNT] = {\n");
  for (uint32_t i = 0; i < tr->num_transforms; ++i) {
    const uint8_t* prefix = tr->prefix_suffix + tr->prefix_suffix_map[tr->triplets[3 * i]];
    const uint8_t type = tr->triplets[3 * i + 1];
    const uint8_t* suffix = tr->prefix_suffix + tr->prefix_suffix_map[tr->triplets[3 * i + 2]];
    if (type > 20) {
      fprintf(stderr, "unexpected Brotli transform type %u\n", type);
      return 1;
    }
    fprintf(out, "    {%u, ", prefix[0]);
    write_bytes(out, prefix);
    fprintf(out, ", %u, %u, ", type, suffix[0]);
    write_bytes(out, suffix);
    fprintf(out, "},\n");
  }
  fprintf(out, "};\n\n}  // namespace core_media::brotli::tables\n");
  return fclose(out) == 0 ? 0 : 1;
}
