/*
 * Opens libcurl at run time and fills a table of function pointers from it. The first call to
 * api() or load_error() runs load() through loaded(), which keeps the result for the rest of the
 * process, so a failed open is not tried again. Callers get either a complete table or null.
 */
#include "net/curl_api.h"

#include <dlfcn.h>

#include <mutex>

namespace kestrune::net::curl {
namespace {

struct Loaded {
  Api api;
  bool ok = false;
  std::string error;
};

template <class F>
bool resolve(void* lib, const char* name, F& slot, std::string& error) {
  void* found = dlsym(lib, name);
  if (!found) {
    error = std::string("libcurl lacks ") + name;
    return false;
  }
  slot = reinterpret_cast<F>(found);
  return true;
}

Loaded load() {
  Loaded out;
  // Kept open for the life of the process, like a linked library.
  void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    // dlerror can return null, which a std::string must not be built from.
    const char* why = dlerror();
    out.error = why ? why : "libcurl.so.4 could not be opened";
    return out;
  }
  Api& a = out.api;
  std::string& e = out.error;
  // The chain stops at the first missing symbol, so the error names that one, and ok is true only
  // when every slot is filled.
  out.ok =
      resolve(lib, "curl_global_init", a.global_init, e) && resolve(lib, "curl_easy_init", a.easy_init, e) &&
      resolve(lib, "curl_easy_cleanup", a.easy_cleanup, e) && resolve(lib, "curl_easy_perform", a.easy_perform, e) &&
      resolve(lib, "curl_easy_strerror", a.easy_strerror, e) && resolve(lib, "curl_easy_setopt", a.easy_setopt, e) &&
      resolve(lib, "curl_easy_getinfo", a.easy_getinfo, e) && resolve(lib, "curl_slist_append", a.slist_append, e) &&
      resolve(lib, "curl_slist_free_all", a.slist_free_all, e) && resolve(lib, "curl_multi_init", a.multi_init, e) &&
      resolve(lib, "curl_multi_cleanup", a.multi_cleanup, e) &&
      resolve(lib, "curl_multi_add_handle", a.multi_add_handle, e) &&
      resolve(lib, "curl_multi_remove_handle", a.multi_remove_handle, e) &&
      resolve(lib, "curl_multi_perform", a.multi_perform, e) && resolve(lib, "curl_multi_poll", a.multi_poll, e) &&
      resolve(lib, "curl_multi_info_read", a.multi_info_read, e) &&
      resolve(lib, "curl_multi_socket_action", a.multi_socket_action, e) &&
      resolve(lib, "curl_multi_strerror", a.multi_strerror, e) &&
      resolve(lib, "curl_multi_setopt", a.multi_setopt, e) && resolve(lib, "curl_url", a.url, e) &&
      resolve(lib, "curl_url_cleanup", a.url_cleanup, e) && resolve(lib, "curl_url_set", a.url_set, e) &&
      resolve(lib, "curl_url_get", a.url_get, e) && resolve(lib, "curl_free", a.free, e);
  // Runs inside the one-time initialisation in loaded(), hence before any handle can be made
  // through the table.
  if (out.ok) a.global_init(CURL_GLOBAL_DEFAULT);
  return out;
}

const Loaded& loaded() {
  // Initialisation of a local static is thread-safe: threads arriving during the first load wait
  // for it and share its result.
  static const Loaded once = load();
  return once;
}

}  // namespace

const Api* api() { return loaded().ok ? &loaded().api : nullptr; }

const std::string& load_error() { return loaded().error; }

}  // namespace kestrune::net::curl
