// Attachment text extraction: the text that language models read for one
// attached file. Images get OCR (tesseract) and a description by the vision
// agent's model; PDF, Word and text-like files get their own text; other
// files get a note that no text could be read. It never fails: failures
// become part of the text. An extraction is `complete` when it holds content
// of the file and no step failed on the way (a file read, a model call); only
// complete texts are worth storing, so that a later query retries the others.
#pragma once

#include "engine/engine_services.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace kestrune::engine {

struct Enrichment {
  std::string text;
  bool complete = false;
};

// `file_path` as stored in the attachment row; `request` is the user's query
// when the description should serve it.
boost::asio::awaitable<Enrichment> media_enrichment(const EngineServices& services, std::string file_path,
                                                    std::optional<std::string> request);

}  // namespace kestrune::engine
