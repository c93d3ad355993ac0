# cmake -DMONO=<ttf> -DSERIF=<ttf> -DOUT=<cpp> -P embed_fonts.cmake
# Writes the two font files as byte arrays.
function(_embed var path out_var)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" n)
  math(EXPR size "${n} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" body "${body}")
  set(${out_var} "alignas(4) const unsigned char ${var}[${size}] = {\n${body}\n};\nconst unsigned long ${var}_size = ${size};\n" PARENT_SCOPE)
endfunction()
_embed(tolvar_embedded_mono_font "${MONO}" mono)
_embed(tolvar_embedded_serif_font "${SERIF}" serif)
file(WRITE "${OUT}.tmp" "// Generated at build time from the installed font packages. Do not edit.\nnamespace engine_shot::embedded {\nextern const unsigned char tolvar_embedded_mono_font[];\nextern const unsigned long tolvar_embedded_mono_font_size;\nextern const unsigned char tolvar_embedded_serif_font[];\nextern const unsigned long tolvar_embedded_serif_font_size;\n${mono}${serif}}\n")
file(RENAME "${OUT}.tmp" "${OUT}")
