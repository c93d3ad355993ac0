# Fonts of the engine: FreeType parses and rasterises, fontconfig lists the
# system's font families, libcrypto digests font bytes for the instance cache,
# and the two embedded fonts (installed from npm by scripts/deps.sh) are
# compiled in as byte arrays generated at build time.
find_package(Freetype REQUIRED)
find_package(Fontconfig REQUIRED)
find_package(OpenSSL REQUIRED)
target_link_libraries(engine_shot PUBLIC Freetype::Freetype Fontconfig::Fontconfig OpenSSL::Crypto)

set(_fonts_dir "${CMAKE_CURRENT_SOURCE_DIR}/fonts")
set(_mono_ttf "${_fonts_dir}/node_modules/@expo-google-fonts/ibm-plex-mono/400Regular/IBMPlexMono_400Regular.ttf")
set(_serif_ttf "${_fonts_dir}/node_modules/@expo-google-fonts/playfair-display/400Regular/PlayfairDisplay_400Regular.ttf")
if(NOT EXISTS "${_mono_ttf}" OR NOT EXISTS "${_serif_ttf}")
  find_program(_npm npm)
  if(_npm)
    message(STATUS "engine_shot: installing the embedded fonts (npm ci)")
    execute_process(COMMAND "${_npm}" ci --no-audit --no-fund --loglevel=error
                    WORKING_DIRECTORY "${_fonts_dir}" RESULT_VARIABLE _npm_rc OUTPUT_QUIET)
  endif()
endif()
if(NOT EXISTS "${_mono_ttf}" OR NOT EXISTS "${_serif_ttf}")
  message(FATAL_ERROR "engine_shot: the embedded fonts are missing; run scripts/deps.sh")
endif()

set(_embedded_cpp "${CMAKE_CURRENT_BINARY_DIR}/embedded_fonts_data.cpp")
add_custom_command(
  OUTPUT "${_embedded_cpp}"
  COMMAND "${CMAKE_COMMAND}" -DMONO=${_mono_ttf} -DSERIF=${_serif_ttf} -DOUT=${_embedded_cpp}
          -P "${_fonts_dir}/embed_fonts.cmake"
  DEPENDS "${_mono_ttf}" "${_serif_ttf}" "${_fonts_dir}/embed_fonts.cmake"
  COMMENT "Embedding IBM Plex Mono and Playfair Display"
  VERBATIM)
target_sources(engine_shot PRIVATE "${_embedded_cpp}")

# Differential check of text against headless Chromium through the render-html
# tool (defined later, in tools/): skipped when Chromium is not installed.
function(engine_shot_wire_chromium_text)
  if(TARGET render-html AND TARGET engine_shot_tests)
    find_program(ENGINE_SHOT_PYTHON NAMES python3)
    add_dependencies(engine_shot_tests render-html)
    set(dir "${CMAKE_SOURCE_DIR}/browser/engine/engine-shot/tests")
    add_test(NAME engine_shot_chromium_text
             COMMAND ${ENGINE_SHOT_PYTHON} "${dir}/tools/chromium_text_diff.py" $<TARGET_FILE:render-html>
                     "${dir}/data/chromium_text.html" "${CMAKE_BINARY_DIR}/browser/engine/engine-shot/chromium_text")
    set_tests_properties(engine_shot_chromium_text PROPERTIES LABELS engine_shot SKIP_RETURN_CODE 77 TIMEOUT 180)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL engine_shot_wire_chromium_text)
