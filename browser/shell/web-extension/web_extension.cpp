// The tab webviews' web-process extension. It tells the shell which process
// renders each page, and, when the tab was created with tracker blocking
// (the context's initialisation data, never the page), sends every tracker
// request to the blocked scheme, which the shell answers with an empty 204,
// and reports each block to the shell.
#include <unistd.h>

#include <webkit2/webkit-web-extension.h>

#include "browser_lib/tabs/privacy.h"

namespace {

bool g_block_trackers = false;

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (!g_block_trackers || !uri || !browser_lib::privacy::is_tracker(uri)) return FALSE;
  webkit_uri_request_set_uri(request, "tolvar-blocked:///");
  webkit_web_page_send_message_to_view(page, webkit_user_message_new("tolvar-blocked", nullptr), nullptr, nullptr,
                                       nullptr);
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new("tolvar-pid", g_variant_new_uint32(static_cast<guint32>(getpid()))), nullptr,
      nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                              const GVariant* data) {
  if (data && g_variant_is_of_type(const_cast<GVariant*>(data), G_VARIANT_TYPE_BOOLEAN))
    g_block_trackers = g_variant_get_boolean(const_cast<GVariant*>(data));
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
