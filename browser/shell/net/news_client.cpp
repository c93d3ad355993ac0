// The shell's HTTP client on libcurl: one easy handle per request, the
// compiled-in root certificates, capped bodies, and the failure's stage
// (before the final headers, or while the body is read).
#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "browser_lib/net/news.h"

// The root certificates, embedded at build time (root_certs.cpp).
extern "C" const char tolvar_root_certs_begin[];
extern "C" const char tolvar_root_certs_end[];

namespace browser_lib::news {
namespace {

std::mutex& settings_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::string& site_cell() {
  static std::string value = "https://tolvar.app";
  return value;
}
std::string& test_roots() {
  static std::string value;
  return value;
}

// The root certificates as one OpenSSL store that every TLS connection of
// every client shares: the embedded bundle plus any test roots, parsed on the
// first TLS connection and again only after test roots are added. Plain http
// requests never parse or copy them (a certificate blob set on each handle
// would be copied into every connection, http or not). Callers hold
// settings_mutex().
struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
std::unique_ptr<X509_STORE, StoreFree>& shared_store() {
  static std::unique_ptr<X509_STORE, StoreFree> store;
  return store;
}

// Adds every certificate of a PEM text to `store`; false when none parses.
bool add_pem(X509_STORE* store, std::string_view pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return false;
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!infos) return false;
  int added = 0;
  for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1) ++added;
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  return added > 0;
}

// The shared store with a reference for the caller, or null when the roots
// do not parse.
X509_STORE* roots_store() {
  std::lock_guard guard(settings_mutex());
  auto& store = shared_store();
  if (!store) {
    std::unique_ptr<X509_STORE, StoreFree> fresh(X509_STORE_new());
    if (!fresh) return nullptr;
    const std::string_view embedded(tolvar_root_certs_begin,
                                    static_cast<std::size_t>(tolvar_root_certs_end - tolvar_root_certs_begin));
    if (!add_pem(fresh.get(), embedded)) return nullptr;
    if (!test_roots().empty()) add_pem(fresh.get(), test_roots());
    // As libcurl sets on the stores it fills: a certificate of the table
    // is an anchor even when it is not self-signed.
    X509_STORE_set_flags(fresh.get(), X509_V_FLAG_PARTIAL_CHAIN);
    store = std::move(fresh);
  }
  X509_STORE_up_ref(store.get());
  return store.get();
}

// libcurl's hook once a TLS context exists: its trust becomes the shared
// store (the store libcurl made for it, empty here, is released).
CURLcode use_roots(CURL*, void* ssl_ctx, void*) {
  X509_STORE* store = roots_store();
  if (!store) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
  return CURLE_OK;
}

void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string site() {
  std::lock_guard guard(settings_mutex());
  return site_cell();
}
void set_site(std::string origin) {
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  std::lock_guard guard(settings_mutex());
  site_cell() = std::move(origin);
}
std::string user_agent() { return "TolvarBrowser/0.1 (+" + site() + ")"; }
void add_test_roots(std::string pem) {
  std::lock_guard guard(settings_mutex());
  test_roots() += "\n" + pem;
  shared_store().reset();
}
std::size_t root_count() {
  const std::string_view all(tolvar_root_certs_begin,
                             static_cast<std::size_t>(tolvar_root_certs_end - tolvar_root_certs_begin));
  std::size_t count = 0;
  for (std::size_t at = all.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
       at = all.find("-----BEGIN CERTIFICATE-----", at + 1))
    ++count;
  return count;
}

struct ClientHandle {
  CURL* easy = nullptr;
  std::string agent;
  char errors[CURL_ERROR_SIZE] = {};
  ~ClientHandle() {
    if (easy) curl_easy_cleanup(easy);
  }
};

namespace {

// One exchange's state, seen by the callbacks.
struct Exchange {
  CURL* easy = nullptr;
  std::string body;
  std::size_t limit = 0;
  bool headers_done = false;  // the final response's header block ended
  bool redirect = false;      // the current header block announces a redirect
  bool overflow = false;
  bool stop_after_headers = false;
};

bool starts_with_nocase(const char* data, std::size_t size, std::string_view prefix) {
  if (size < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(data[i])) != prefix[i]) return false;
  return true;
}

std::size_t on_header(char* data, std::size_t, std::size_t size, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  if (starts_with_nocase(data, size, "location:")) ex->redirect = true;
  if (size <= 2 && (size == 0 || data[0] == '\r' || data[0] == '\n')) {
    long code = 0;
    curl_easy_getinfo(ex->easy, CURLINFO_RESPONSE_CODE, &code);
    const bool interim = code >= 100 && code < 200;
    const bool followed = code >= 300 && code < 400 && ex->redirect;
    if (!interim && !followed) ex->headers_done = true;
    ex->redirect = false;
  }
  return size;
}

std::size_t on_body(char* data, std::size_t, std::size_t size, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  ex->headers_done = true;
  if (ex->stop_after_headers) return CURL_WRITEFUNC_ERROR;
  if (size > ex->limit - ex->body.size()) {
    ex->overflow = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (ex->body.empty()) {
    // Size the body once from the announced length (within the limit), so a
    // large feed is not copied on every doubling.
    curl_off_t announced = -1;
    curl_easy_getinfo(ex->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0) ex->body.reserve(std::min<std::size_t>(static_cast<std::size_t>(announced), ex->limit));
  }
  ex->body.append(data, size);
  return size;
}

std::string describe(const ClientHandle& handle, CURLcode code) {
  std::string text = curl_easy_strerror(code);
  if (handle.errors[0]) text += std::string(" (") + handle.errors + ")";
  return text;
}

// Points the client's callbacks at the exchange.
void attach(ClientHandle& handle, Exchange& ex) {
  ex.easy = handle.easy;
  curl_easy_setopt(handle.easy, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(handle.easy, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(handle.easy, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(handle.easy, CURLOPT_WRITEDATA, &ex);
}

// The end of an exchange that finished with `code`: its status, or the error
// with its stage, which follows the header block.
std::expected<long, HttpError> outcome(const ClientHandle& handle, const Exchange& ex, CURLcode code) {
  long status = 0;
  curl_easy_getinfo(handle.easy, CURLINFO_RESPONSE_CODE, &status);
  if (code == CURLE_OK) return status;
  if (ex.stop_after_headers && ex.headers_done) return status;
  if (ex.overflow)
    return std::unexpected(HttpError{true, "response body larger than " + std::to_string(ex.limit) + " bytes"});
  return std::unexpected(HttpError{ex.headers_done, describe(handle, code)});
}

// Runs the prepared request on this thread.
std::expected<long, HttpError> perform(ClientHandle& handle, Exchange& ex) {
  attach(handle, ex);
  return outcome(handle, ex, curl_easy_perform(handle.easy));
}

}  // namespace

Client::Client(std::unique_ptr<ClientHandle> handle) : handle_(std::move(handle)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

std::expected<Client, std::string> client() {
  init_curl();
  auto handle = std::make_unique<ClientHandle>();
  handle->easy = curl_easy_init();
  if (!handle->easy) return std::unexpected(std::string("could not create an HTTP client"));
  handle->agent = user_agent();
  CURL* e = handle->easy;
  const CURLcode codes[] = {
      curl_easy_setopt(e, CURLOPT_ERRORBUFFER, handle->errors),
      curl_easy_setopt(e, CURLOPT_USERAGENT, handle->agent.c_str()),
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 12000L),
      curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L),
      curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L),
      curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)),
      curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"),
      curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"),
      // No bundle file or folder of the system: the trust is the shared
      // store of the compiled-in roots, handed over once TLS starts.
      curl_easy_setopt(e, CURLOPT_CAINFO, nullptr),
      curl_easy_setopt(e, CURLOPT_CAPATH, nullptr),
      curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &use_roots),
      curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L),
      curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L),
      curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L),
      // Bodies are read in pieces of up to 100 KiB (libcurl's default is
      // 16 KiB): a typical feed in one or two reads rather than seven.
      curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 100L * 1024),
  };
  for (CURLcode code : codes)
    if (code != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(code)));
  return Client(std::move(handle));
}

std::expected<Response, HttpError> Client::get(const std::string& url, std::size_t limit) {
  Exchange ex;
  ex.limit = limit;
  if (curl_easy_setopt(handle_->easy, CURLOPT_URL, url.c_str()) != CURLE_OK)
    return std::unexpected(HttpError{false, "address too long"});
  auto status = perform(*handle_, ex);
  if (!status) return std::unexpected(status.error());
  return Response{*status, std::move(ex.body)};
}

std::expected<long, HttpError> Client::post(const std::string& url, const std::string& content_type,
                                            const std::string& body) {
  Exchange ex;
  ex.stop_after_headers = true;
  curl_slist* headers = curl_slist_append(nullptr, ("content-type: " + content_type).c_str());
  CURL* e = handle_->easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.c_str());
  auto status = perform(*handle_, ex);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  return status;
}

void Client::get_all(std::vector<Client>& clients, const std::vector<std::string>& urls, std::size_t limit,
                     const Answer& answer) {
  const std::size_t count = std::min(clients.size(), urls.size());
  std::vector<Exchange> exchanges(count);
  std::vector<bool> answered(count, false);
  const auto give = [&](std::size_t i, std::expected<Response, HttpError> response) {
    answered[i] = true;
    answer(i, std::move(response));
  };
  CURLM* multi = curl_multi_init();
  std::size_t in_flight = 0;
  for (std::size_t i = 0; i < count && multi; ++i) {
    ClientHandle& handle = *clients[i].handle_;
    exchanges[i].limit = limit;
    if (curl_easy_setopt(handle.easy, CURLOPT_URL, urls[i].c_str()) != CURLE_OK) {
      give(i, std::unexpected(HttpError{false, "address too long"}));
      continue;
    }
    attach(handle, exchanges[i]);
    curl_easy_setopt(handle.easy, CURLOPT_PRIVATE, reinterpret_cast<char*>(i));
    if (curl_multi_add_handle(multi, handle.easy) == CURLM_OK) ++in_flight;
  }
  while (in_flight > 0) {
    int running = 0;
    const CURLMcode step = curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      char* tag = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &tag);
      const auto i = reinterpret_cast<std::size_t>(tag);
      const CURLcode code = message->data.result;
      curl_multi_remove_handle(multi, message->easy_handle);
      --in_flight;
      auto status = outcome(*clients[i].handle_, exchanges[i], code);
      if (status) give(i, Response{*status, std::move(exchanges[i].body)});
      else give(i, std::unexpected(status.error()));
    }
    if (step != CURLM_OK) {
      // The requests still in flight end with the multi interface's error.
      for (std::size_t i = 0; i < count; ++i)
        if (!answered[i] && exchanges[i].easy) {
          curl_multi_remove_handle(multi, clients[i].handle_->easy);
          give(i, std::unexpected(HttpError{exchanges[i].headers_done, curl_multi_strerror(step)}));
        }
      break;
    }
    if (in_flight > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  if (multi) curl_multi_cleanup(multi);
  for (std::size_t i = 0; i < count; ++i)
    if (!answered[i]) give(i, std::unexpected(HttpError{false, "could not start the request"}));
}

}  // namespace browser_lib::news
