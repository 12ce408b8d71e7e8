/*
 * Writes a report as a Word document, which is a zip archive of XML parts. Only word/document.xml
 * depends on the report's text; the other parts are the constants below. The text is split into
 * lines, each cleaned of characters XML cannot hold and stored as one paragraph. The parts are
 * then registered with libzip, which reads and compresses them when the archive is closed, so
 * their bytes must stay alive until then.
 */
#include "tools/documents/report_writers.h"

#include "core/text.h"
#include "tools/documents/zip_message.h"

#include <zip.h>
#include <pugixml.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace kestrune::tools {

namespace {

// Gives each part its type, by extension or by an override for the exact part name. A new part
// that is not plain application/xml needs its own override here.
constexpr std::string_view kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
    R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
    R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)"
    R"(</Types>)";

// A reader finds the main document through the relationship type in this part. Targets count from
// the root of the package.
constexpr std::string_view kPackageRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>)"
    R"(</Relationships>)";

// Targets here count from the folder of document.xml, so "styles.xml" means word/styles.xml.
constexpr std::string_view kDocumentRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

// Font sizes are in half points, so 22 is 11 pt. Spacing after a paragraph is in twentieths of a
// point, so 160 is 8 pt, and a line value of 259 out of 240 is about 1.08 lines. Paragraphs name
// no style of their own and so take Normal, the default.
constexpr std::string_view kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:eastAsia="Calibri" w:cs="Calibri"/>)"
    R"(<w:sz w:val="22"/><w:szCs w:val="22"/><w:lang w:val="en-US"/></w:rPr></w:rPrDefault>)"
    R"(<w:pPrDefault><w:pPr><w:spacing w:after="160" w:line="259" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>)"
    R"(<w:style w:type="character" w:default="1" w:styleId="DefaultParagraphFont"><w:name w:val="Default Paragraph Font"/><w:uiPriority w:val="1"/><w:semiHidden/></w:style>)"
    R"(</w:styles>)";

constexpr std::string_view kCoreProps =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
    R"(xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" )"
    R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:title></dc:title><dc:creator>Kestrune</dc:creator></cp:coreProperties>)";

constexpr std::string_view kAppProps =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"><Application>Kestrune</Application></Properties>)";

// XML 1.0 has no way to write most C0 controls, nor U+FFFE and U+FFFF.
std::string xml_text(std::string_view line) {
  // Made valid first, so that the byte tests below meet 0xEF only as the first byte of a
  // character.
  const std::string valid = utf8_lossy(line);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    // This drops NUL as well, which would otherwise cut the line short where the caller passes it
    // on as a C string.
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    // U+FFFE is EF BF BE and U+FFFF is EF BF BF; masking the last bit maps both to BE. U+FFFD, EF
    // BF BD, masks to BC and is kept.
    if (c == 0xEF && i + 2 < valid.size() && static_cast<unsigned char>(valid[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(valid[i + 2]) & 0xFE) == 0xBE) {
      i += 2;  // U+FFFE or U+FFFF
      continue;
    }
    out += valid[i];
  }
  return out;
}

std::string document_xml(std::string_view text) {
  pugi::xml_document doc;
  auto decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  decl.append_attribute("standalone") = "yes";
  auto root = doc.append_child("w:document");
  root.append_attribute("xmlns:w") = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  root.append_attribute("xmlns:r") = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  auto body = root.append_child("w:body");
  // An empty line still makes a paragraph, so blank lines survive. Heading marks such as "##" are
  // written as ordinary text.
  for (auto line : report_lines(text)) {
    auto t = body.append_child("w:p").append_child("w:r").append_child("w:t");
    // Without this attribute Word drops spaces at the start and end of the text, and indentation
    // would be lost.
    t.append_attribute("xml:space") = "preserve";
    t.text().set(xml_text(line).c_str());
  }
  // The schema wants the section properties as the last child of the body, so they follow the
  // paragraphs.
  auto sect = body.append_child("w:sectPr");
  auto size = sect.append_child("w:pgSz");
  // Page measures are in twentieths of a point: 11906 is 595.3 pt or 210 mm, and 16838 is 841.9 pt
  // or 297 mm, which is A4 portrait. The margins of 1440 are one inch.
  size.append_attribute("w:w") = "11906";
  size.append_attribute("w:h") = "16838";
  auto margins = sect.append_child("w:pgMar");
  for (const char* side : {"w:top", "w:right", "w:bottom", "w:left"}) margins.append_attribute(side) = "1440";
  margins.append_attribute("w:header") = "708";
  margins.append_attribute("w:footer") = "708";
  margins.append_attribute("w:gutter") = "0";
  std::ostringstream out;
  // Raw format adds no indentation or line breaks between the elements.
  doc.save(out, "", pugi::format_raw);
  return out.str();
}

// The message text belongs to the archive, so it is copied into a string before the archive can be
// discarded.
std::string zip_message(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

Status add_part(zip_t* archive, const char* name, std::string_view bytes) {
  // The final 0 leaves the buffer with the caller: libzip neither copies nor frees it.
  zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
  if (!source) return Error(zip_message(archive));
  if (zip_file_add(archive, name, source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
    // The archive takes over the source only when the add succeeds; after a failure it must be
    // freed here.
    zip_source_free(source);
    return Error(zip_message(archive));
  }
  return ok();
}

}  // namespace

Result<std::string> write_docx_report(const std::filesystem::path& folder, const std::string& stem,
                                      std::string_view text, const std::atomic<bool>* cancel) {
  const std::string name = stem + ".docx";
  const std::filesystem::path path = folder / name;
  // Create or truncate first so that a folder that cannot take the file gives
  // the system's own message.
  std::FILE* probe = std::fopen(path.c_str(), "wb");
  if (!probe) return Error(std::strerror(errno));
  std::fclose(probe);

  // Kept in a local of its own because `parts` only views it and zip_close still reads it.
  const std::string document = document_xml(text);
  if (report_cancelled(cancel)) return Error(std::string(kReportCancelled));
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_TRUNCATE, &code);
  // A failed open leaves no archive to ask, so the message comes from the code.
  if (!archive) return Error(zip_code_message(code));
  const std::pair<const char*, std::string_view> parts[] = {
      {"[Content_Types].xml", kContentTypes}, {"_rels/.rels", kPackageRels},
      {"word/document.xml", document},        {"word/_rels/document.xml.rels", kDocumentRels},
      {"word/styles.xml", kStyles},           {"docProps/core.xml", kCoreProps},
      {"docProps/app.xml", kAppProps},
  };
  for (const auto& [part, bytes] : parts) {
    if (auto st = add_part(archive, part, bytes); !st) {
      // Discarding frees the archive without writing it. The empty file made by the probe stays
      // behind, and native_document_writer removes it.
      zip_discard(archive);
      return st.error();
    }
  }
  // Compressing is most of the work: the last moment to give up cheaply.
  if (report_cancelled(cancel)) {
    zip_discard(archive);
    return Error(std::string(kReportCancelled));
  }
  // The parts are compressed and written here, so a full disk shows up at this call. A failed
  // close leaves the archive open: its message is read first, then it is discarded.
  if (zip_close(archive) != 0) {
    std::string message = zip_message(archive);
    zip_discard(archive);
    return Error(message);
  }
  return name;
}

}  // namespace kestrune::tools
