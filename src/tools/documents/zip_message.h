// libzip's words for a failure known only by its error code (as zip_open
// reports it), for the Word writer here and the Word reader of the engine's
// module alike. Header-only: each module that includes it links libzip
// itself, and nothing else takes libzip in.
#pragma once

#include <zip.h>

#include <string>

namespace kestrune::tools {

inline std::string zip_code_message(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string message = zip_error_strerror(&error);
  zip_error_fini(&error);
  return message;
}

}  // namespace kestrune::tools
