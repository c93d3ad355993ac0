#pragma once
// Navigations a page asks its embedder for: a form's submission in the
// method, encoding and body its form names, and the request the embedder
// takes after script ran (a script's location change or a form's submit()).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core_js::vm {

// A navigation: the URL, and for a form that posts, the method with the body
// and its content type (a GET carries none).
struct NavigationRequest {
  std::string url;
  std::string method = "GET";
  std::string content_type;
  std::string body;
  // The address of the document the navigation leaves (its embedder derives
  // the Referer and Origin headers from it); empty: none.
  std::string referrer;
  bool operator==(const NavigationRequest&) const = default;
  // A GET of `url`.
  static NavigationRequest get(std::string url) {
    NavigationRequest request;
    request.url = std::move(url);
    return request;
  }
};

// The navigation a form's submission makes to the absolute `action` URL with
// its entries. GET (also an unknown method) puts them as the query of the
// action without its fragment; POST sends them as the body in the encoding
// `enctype` names ("multipart/form-data", "text/plain", else
// "application/x-www-form-urlencoded"), line breaks as CR LF. "dialog" makes
// no navigation.
std::optional<NavigationRequest> form_submission(std::string_view action, std::string_view method,
                                                 std::string_view enctype,
                                                 const std::vector<std::pair<std::string, std::string>>& entries);

// A file of a form's entry list: its name, its MIME type and its bytes.
struct FormFile {
  std::string name;
  std::string type;
  std::string bytes;
  bool operator==(const FormFile&) const = default;
};
// An entry of a form's entry list: a text value, or a file (a file input
// adds one entry per chosen file, or one empty file named "" with the type
// "application/octet-stream" when none is chosen).
struct FormEntry {
  std::string name;
  std::string value;
  std::optional<FormFile> file;
};
// The same with file entries: multipart bodies carry a file's name, type and
// bytes as they are; the other encodings send the file's name as its value.
std::optional<NavigationRequest> form_submission(std::string_view action, std::string_view method,
                                                 std::string_view enctype, const std::vector<FormEntry>& entries);

// The calling thread's POST of a form's submit(): the page registries'
// NAVIGATION_REQUEST holds its URL, this its method, body and content type.
// Every other navigation a script asks for clears it.
std::optional<NavigationRequest>& navigation_post();

// The navigation the page asked for, taken: NAVIGATION_REQUEST as a GET, or
// the form's POST to that URL. Both are empty afterwards.
std::optional<NavigationRequest> take_navigation_request();

}  // namespace core_js::vm
