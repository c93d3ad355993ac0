// The feature-family installers of the global table. Families whose code has
// not come to this engine yet insert their names bound to stand-in constructors,
// so every name of the table exists.
#include "boot_globals_internal.h"
#include "core_js/bridges/message_channel.h"
#include "core_js/bridges/structured_clone.h"
#include "core_base/utf8.h"
#include "core_js/builtins/intl.h"
#include "core_js/webio/text_codec.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/builtins/weak.h"
#include "core_js/webio/web_files.h"
#include "core_js/builtins/member_access.h"
#include "core_js/media/media_source.h"
#include "core_js/media/web_audio.h"
#include "core_js/media/webcodecs.h"
#include "core_js/media/webvtt.h"

namespace core_js::vm::globals_build {

void install_media_source(Globals& g) { mse::install(g); }

void install_web_audio(Globals& g) { web_audio::install(g); }

void install_webcodecs(Globals& g) { webcodecs::install(g); }

void install_webvtt(Globals& g) { webvtt::install(g); }

void install_typed_arrays(Globals& g) { typed_arrays::install(g); }

void install_text_codec(Globals& g) { text_codec::install(g); }

void install_web_files(Globals& g) { web_files::install(g); }

void install_weak(Globals& g) { weak::install(g); }

void install_structured_clone(Globals& g) { structured_clone::install(g); }

void install_intl(Globals& g) { intl::install(g); }

void install_message_channel(Globals& g) { message_channel::install(g); }

}  // namespace core_js::vm::globals_build
