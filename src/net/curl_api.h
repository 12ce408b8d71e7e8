// libcurl, opened on the first transfer rather than at start-up: the library
// and the two dozen it brings (TLS, HTTP/2, IDN, Kerberos, LDAP ...) are not
// loaded by a process that never makes a request, and a window's start does
// not wait for them. The functions keep libcurl's names and types without the
// prefix; libcurl's own headers still give the types. When the library cannot
// be opened every handle fails to be made (easy_init and multi_init give
// null, url gives null), and load_error says why.
#pragma once

#include <curl/curl.h>

#include <string>

namespace kestrune::net::curl {

// The entry points used, resolved once; after curl_global_init has run.
struct Api {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_socket_action) multi_socket_action = nullptr;
  decltype(&::curl_multi_strerror) multi_strerror = nullptr;
  CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...) = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_free) free = nullptr;
};

// Null when libcurl could not be opened or lacks an entry point.
const Api* api();
// What the loader said, when api() is null.
const std::string& load_error();

inline CURL* easy_init() { return api() ? api()->easy_init() : nullptr; }
inline void easy_cleanup(CURL* h) { api()->easy_cleanup(h); }
inline CURLcode easy_perform(CURL* h) { return api()->easy_perform(h); }
inline const char* easy_strerror(CURLcode rc) { return api()->easy_strerror(rc); }
template <class T>
CURLcode easy_setopt(CURL* h, CURLoption option, T value) {
  return api()->easy_setopt(h, option, value);
}
template <class T>
CURLcode easy_getinfo(CURL* h, CURLINFO info, T* out) {
  return api()->easy_getinfo(h, info, out);
}
inline curl_slist* slist_append(curl_slist* list, const char* text) { return api()->slist_append(list, text); }
inline void slist_free_all(curl_slist* list) {
  if (list) api()->slist_free_all(list);
}
inline CURLM* multi_init() { return api() ? api()->multi_init() : nullptr; }
inline CURLMcode multi_cleanup(CURLM* m) { return api()->multi_cleanup(m); }
inline CURLMcode multi_add_handle(CURLM* m, CURL* h) { return api()->multi_add_handle(m, h); }
inline CURLMcode multi_remove_handle(CURLM* m, CURL* h) { return api()->multi_remove_handle(m, h); }
inline CURLMcode multi_perform(CURLM* m, int* running) { return api()->multi_perform(m, running); }
inline CURLMcode multi_poll(CURLM* m, curl_waitfd* fds, unsigned n, int timeout_ms, int* ret) {
  return api()->multi_poll(m, fds, n, timeout_ms, ret);
}
inline CURLMsg* multi_info_read(CURLM* m, int* queued) { return api()->multi_info_read(m, queued); }
inline CURLMcode multi_socket_action(CURLM* m, curl_socket_t fd, int events, int* running) {
  return api()->multi_socket_action(m, fd, events, running);
}
inline const char* multi_strerror(CURLMcode mc) { return api()->multi_strerror(mc); }
template <class T>
CURLMcode multi_setopt(CURLM* m, CURLMoption option, T value) {
  return api()->multi_setopt(m, option, value);
}
inline CURLU* url() { return api() ? api()->url() : nullptr; }
inline void url_cleanup(CURLU* u) { api()->url_cleanup(u); }
inline CURLUcode url_set(CURLU* u, CURLUPart part, const char* text, unsigned flags) {
  return api()->url_set(u, part, text, flags);
}
inline CURLUcode url_get(CURLU* u, CURLUPart part, char** out, unsigned flags) {
  return api()->url_get(u, part, out, flags);
}
inline void free(void* p) { api()->free(p); }

}  // namespace kestrune::net::curl
