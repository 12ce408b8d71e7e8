/*
 * Turns one JSON request into a finished report file. The request's fields are read leniently,
 * "content" is flattened to text with "#" and "##" headings, and the writer for the format fills a
 * file reserved under a working name. The last step gives that file its public name, and the
 * answer is built from the name actually obtained. A failure after the reservation removes the
 * working file.
 */
#include "tools/documents/document_writer.h"

#include "core/text.h"
#include "core/unicode_text.h"
#include "tools/documents/report_writers.h"
#include "tools/documents/utils.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

namespace kestrune::tools {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A relative path, so files land under the process's current directory; the answer's "path" starts
// with the same text.
constexpr std::string_view kExportsFolder = "assets/exports";

// The value of the first of `keys` present in `item`, when that value is a
// string; a present non-string value ends the search with nothing.
std::string first_text(const Json& item, std::initializer_list<const char*> keys) {
  // With the keys "section", "header", "title", the item {"section": 5, "title": "A"} gives an
  // empty string, not "A".
  for (const char* key : keys) {
    auto it = item.find(key);
    if (it == item.end()) continue;
    return it->is_string() ? it->get<std::string>() : std::string();
  }
  return {};
}

std::string join_pieces(const std::vector<std::string>& pieces) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    // An empty piece keeps its separators: "a", "" and "b" join with four newlines between a and
    // b.
    if (i) out += "\n\n";
    out += pieces[i];
  }
  return out;
}

std::string local_time_stamp(const Clock& clock) {
  const std::time_t seconds = static_cast<std::time_t>(clock.wall_ms() / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The stamp takes eight digits, an underscore and six digits: 15 characters and the terminator,
  // well within 32.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &local);
  return buf;
}

// Creates "<stem>.<ext>" in the folder, or the first free "<stem>_N.<ext>",
// and returns the stem that names it.
Result<std::string> reserve_stem(const fs::path& folder, const std::string& stem, std::string_view ext) {
  for (int n = 1; n < 10000; ++n) {
    const std::string candidate = n == 1 ? stem : fmt::format("{}_{}", stem, n);
    const fs::path path = folder / fmt::format("{}.{}", candidate, ext);
    // O_EXCL makes the test and the creation one step, so two writers cannot both get a name. The
    // descriptor is closed at once because only the file's existence matters here; the format's
    // writer opens it again by name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    // Only a taken name is worth another try; a missing permission or a full disk would fail for
    // the next number too.
    if (errno != EEXIST) return Error(std::strerror(errno));
  }
  return Error("No free report file name");
}

// Moves the finished report from its working name to "<stem>.<ext>", or the
// first free "<stem>_N.<ext>", never over an existing file; returns the stem
// that names it.
Result<std::string> publish_report(const fs::path& folder, const fs::path& working, const std::string& stem,
                                   std::string_view ext) {
  for (int n = 1; n < 10000; ++n) {
    const std::string candidate = n == 1 ? stem : fmt::format("{}_{}", stem, n);
    const fs::path path = folder / fmt::format("{}.{}", candidate, ext);
    // The kernel refuses the rename when the target exists, without a gap between test and move. A
    // second report with the same stamp fails at n = 1 and gets "_2".
    if (::renameat2(AT_FDCWD, working.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return candidate;
    if (errno == EEXIST) continue;
    // A file system without the no-replace rename: a hard link cannot replace either.
    if (errno != EINVAL && errno != ENOSYS) return Error(std::strerror(errno));
    if (::link(working.c_str(), path.c_str()) == 0) {
      ::unlink(working.c_str());
      return candidate;
    }
    if (errno != EEXIST) return Error(std::strerror(errno));
  }
  return Error("No free report file name");
}

void remove_file(const fs::path& path) {
  // With the error code overload a failed removal does not throw, so the caller still returns its
  // original error.
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

std::string build_report_text(const Json& content) {
  if (content.is_string()) return content.get<std::string>();
  if (content.is_array()) {
    std::vector<std::string> pieces;
    for (const auto& item : content) {
      if (item.is_string()) {
        pieces.push_back(item.get<std::string>());
      } else if (item.is_object()) {
        const std::string heading = first_text(item, {"section", "header", "title"});
        const std::string body = first_text(item, {"text", "content"});
        // Heading and body form one piece with a single newline between them: "Intro" and "Hi"
        // give "## Intro\nHi". In the "sections" form below they are separate pieces, with a blank
        // line between.
        pieces.push_back(heading.empty() ? body : fmt::format("## {}\n{}", heading, body));
      } else {
        // A list entry of any other type keeps its place as an empty piece, whereas a section that
        // is not an object is skipped.
        pieces.emplace_back();
      }
    }
    return join_pieces(pieces);
  }
  if (content.is_object()) {
    auto sections = content.find("sections");
    if (sections == content.end() || !sections->is_array()) return {};
    std::vector<std::string> pieces;
    if (auto title = content.find("title");
        title != content.end() && title->is_string() && !title->get_ref<const std::string&>().empty()) {
      pieces.push_back(fmt::format("# {}", title->get<std::string>()));
    }
    for (const auto& section : *sections) {
      if (!section.is_object()) continue;
      const std::string heading = first_text(section, {"header", "section", "title"});
      if (!heading.empty()) pieces.push_back(fmt::format("## {}", heading));
      const std::string body = first_text(section, {"content", "text"});
      if (!body.empty()) pieces.push_back(body);
    }
    return join_pieces(pieces);
  }
  return {};
}

// The PDF and DOCX writers both split the text through this, so they agree on what a line is.
std::vector<std::string_view> report_lines(std::string_view text) { return text_lines(text); }

Result<std::string> native_document_writer(const Json& request, const Clock& clock, const std::atomic<bool>* cancel) {
  const Json empty = Json::object();
  const Json& req = request.is_object() ? request : empty;

  std::string format = "pdf";
  if (auto it = req.find("format"); it != req.end() && it->is_string()) format = unicode_lower(it->get<std::string>());

  std::vector<std::string> headers;
  if (auto it = req.find("headers"); it != req.end() && it->is_array()) {
    // Headers that are not strings are dropped, which lowers the column count that the CSV writer
    // requires of each row.
    for (const auto& h : *it) {
      if (h.is_string()) headers.push_back(h.get<std::string>());
    }
  }
  Json rows = Json::array();
  if (auto it = req.find("data"); it != req.end() && it->is_array()) rows = *it;
  std::string text;
  if (auto it = req.find("content"); it != req.end()) text = strip_evidence_markers(build_report_text(*it));

  const std::string stamp = local_time_stamp(clock);
  const fs::path folder{std::string(kExportsFolder)};
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Error(ec.message());

  // The format becomes the file extension below, so it must be one of these four before it reaches
  // a path.
  if (format != "csv" && format != "pdf" && format != "docx" && format != "xlsx") {
    return Error(fmt::format("Unsupported format: {}", format));
  }
  // The report is written under a hidden working name and renamed when it is
  // complete, so a crash or a cancel never leaves a partial report under a
  // report's name.
  const std::string stem = "report_" + stamp;
  // For CSV the working name is ".report_<stamp>.partial.csv", and if that is taken,
  // ".report_<stamp>.partial_2.csv".
  auto working_stem = reserve_stem(folder, fmt::format(".{}.partial", stem), format);
  if (!working_stem) return working_stem.error();
  const fs::path working = folder / fmt::format("{}.{}", *working_stem, format);

  Result<std::string> written = Error("");
  if (format == "csv") {
    written = write_csv_report(folder, *working_stem, headers, rows, cancel);
  } else if (format == "pdf") {
    written = write_pdf_report(folder, *working_stem, text, cancel);
  } else if (format == "docx") {
    written = write_docx_report(folder, *working_stem, text, cancel);
  } else {
    written = write_xlsx_report(folder, *working_stem, headers, rows, cancel);
  }
  // Catches a cancel raised after the writer's own last check. Past this point the report is
  // published whatever the flag says.
  if (written && report_cancelled(cancel)) written = Error(std::string(kReportCancelled));
  if (!written) {
    remove_file(working);
    return written.error();
  }
  auto published = publish_report(folder, working, stem, format);
  if (!published) {
    remove_file(working);
    return published.error();
  }
  // The published stem may carry a number that `stem` lacks, so the answer must use it.
  const std::string file_name = fmt::format("{}.{}", *published, format);

  Json artifact = Json::object();
  artifact["path"] = fmt::format("{}/{}", kExportsFolder, file_name);
  artifact["kind"] = format;
  Json answer = Json::object();
  answer["status"] = "success";
  answer["artifacts"] = Json::array({artifact});
  // Compact output; the replace handler turns invalid UTF-8 into U+FFFD where the default handler
  // would throw.
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kestrune::tools
