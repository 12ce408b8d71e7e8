// The Word module: paragraph text through libzip and pugixml (docx_module.h).
#include "engine/docx_module.h"

#include "tools/documents/zip_message.h"

#include <fmt/format.h>
#include <zip.h>
#include <pugixml.hpp>

#include <exception>
#include <memory>

namespace {

using kestrune::Error;
using kestrune::Result;

// A Word document's main part may be large, but not without bound (a zip bomb).
constexpr zip_uint64_t kMaxDocumentXmlBytes = zip_uint64_t{64} << 20;

// "w:p" and a bare "p" both give "p": pugixml does not resolve namespaces, so elements are matched
// without regard to the prefix. The view points into the node's own name and is valid only while
// the document lives.
std::string_view local_name(const pugi::xml_node& node) {
  std::string_view name = node.name();
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Without a match this returns a null node, which pugixml lets callers search and iterate as if it
// were empty, so lookups can be chained without a check between them.
pugi::xml_node child_named(const pugi::xml_node& parent, std::string_view local) {
  for (auto child : parent.children()) {
    if (local_name(child) == local) return child;
  }
  return {};
}

Result<std::string> zip_entry(const char* path, const char* entry) {
  int code = 0;
  zip_t* archive = zip_open(path, ZIP_RDONLY, &code);
  if (!archive) return Error(kestrune::tools::zip_code_message(code));
  // Discarding closes the archive without writing anything back. The file guard below is declared
  // later and so is destroyed first, closing the entry before its archive.
  std::unique_ptr<zip_t, decltype(&zip_discard)> guard(archive, &zip_discard);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat(archive, entry, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
    return Error(fmt::format("not a Word document: {} is missing", entry));
  }
  // This is the uncompressed size the archive declares, checked before the buffer of that size is
  // allocated.
  if (stat.size > kMaxDocumentXmlBytes) return Error(fmt::format("{} is too large", entry));
  zip_file_t* f = zip_fopen(archive, entry, 0);
  if (!f) return Error(zip_strerror(archive));
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file_guard(f, &zip_fclose);
  std::string bytes(static_cast<size_t>(stat.size), '\0');
  const zip_int64_t n = zip_fread(f, bytes.data(), stat.size);
  // A short read fails as well, so the bytes returned have exactly the declared length.
  if (n < 0 || static_cast<zip_uint64_t>(n) != stat.size) return Error(zip_file_strerror(f));
  return bytes;
}

Result<std::string> paragraph_text(const char* path) {
  auto xml = zip_entry(path, "word/document.xml");
  if (!xml) return xml.error();
  pugi::xml_document doc;
  auto parsed = doc.load_buffer(xml->data(), xml->size());
  if (!parsed) return Error(fmt::format("the Word document cannot be read: {}", parsed.description()));
  // If either element is missing, body is null, the loop does not run and the result is an empty
  // text, which docx_text then reports as an error.
  const pugi::xml_node body = child_named(child_named(doc, "document"), "body");
  std::string text;
  for (auto block : body.children()) {
    // Only direct children are followed, from body to p to r to t, so text nested in a table or in
    // a hyperlink element is not reached. Runs "Hel" and "lo" in one paragraph give "Hello" and a
    // line feed; an empty paragraph gives the line feed alone.
    if (local_name(block) != "p") continue;
    for (auto run : block.children()) {
      if (local_name(run) != "r") continue;
      for (auto t : run.children()) {
        if (local_name(t) == "t") text += t.child_value();
      }
    }
    text += '\n';
  }
  return text;
}

}  // namespace

// C linkage keeps the exported name equal to kDocxEntry, by which the module is searched. The
// catch-all turns whatever is thrown into an error, so that no exception crosses the module
// boundary.
extern "C" void kestrune_docx_text(const char* path, kestrune::Result<std::string>* out) {
  try {
    *out = paragraph_text(path);
  } catch (const std::exception& e) {
    *out = kestrune::Error(e.what());
  } catch (...) {
    *out = kestrune::Error("the Word reader failed");
  }
}
