#include "tools/documents/report_writers.h"

#include "core/text.h"
#include "core/unicode_text.h"
#include "tools/documents/utils.h"

#include <cairo-pdf.h>
#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::tools {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kPageWidth = 210 * kPointsPerMm;  // A4 portrait
constexpr double kPageHeight = 297 * kPointsPerMm;
constexpr double kMargin = 15 * kPointsPerMm;
constexpr double kFontSize = 11;  // points
constexpr std::string_view kFallbackFamilies =
    ",Noto Sans,Noto Sans CJK JP,Noto Naskh Arabic,Noto Sans Arabic,Noto Sans Devanagari";

// A font map that knows the report family's files on top of the system's
// fonts, which supply the characters the family lacks. Building one reads
// the fontconfig caches, so each family folder gets one per process. Pango's
// font maps are not thread-safe: every use holds pdf_mutex().
PangoFontMap* font_map_for(const ReportFontFamily& family) {
  static std::map<std::string, PangoFontMap*> maps;  // lives as long as the process
  const std::string key = family.folder.string() + "\n" + family.name;
  if (auto it = maps.find(key); it != maps.end()) return it->second;
  FcConfig* config = FcInitLoadConfigAndFonts();
  for (const auto& file : family.files) FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
  FcConfigDestroy(config);  // the font map holds its own reference
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72);
  maps.emplace(key, map);
  return map;
}

std::mutex& pdf_mutex() {
  static std::mutex mu;
  return mu;
}

struct Output {
  std::FILE* file = nullptr;
  bool failed = false;
  int error = 0;  // the system's reason of the failed write
};

// "Failed to save document: No space left on device".
Error save_failed(int err) {
  if (err == 0) return Error("Failed to save document");
  return Error(fmt::format("Failed to save document: {}", std::strerror(err)));
}

cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<Output*>(closure);
  if (std::fwrite(data, 1, length, out->file) != length) {
    out->failed = true;
    out->error = errno;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
void unref_object(GObject* p) { g_object_unref(p); }
void close_file(std::FILE* f) { std::fclose(f); }
using SurfacePtr = std::unique_ptr<cairo_surface_t, Deleter<cairo_surface_t, cairo_surface_destroy>>;
using CairoPtr = std::unique_ptr<cairo_t, Deleter<cairo_t, cairo_destroy>>;
using FontDescPtr = std::unique_ptr<PangoFontDescription, Deleter<PangoFontDescription, pango_font_description_free>>;
using LayoutPtr = std::unique_ptr<GObject, Deleter<GObject, unref_object>>;
using IterPtr = std::unique_ptr<PangoLayoutIter, Deleter<PangoLayoutIter, pango_layout_iter_free>>;

// Lays paragraphs out from the top of the page down, line by line, starting a
// new page when the next line does not fit.
class PageWriter {
 public:
  PageWriter(cairo_t* cr, PangoContext* context, PangoFontDescription* font) : cr_(cr), context_(context), font_(font) {
    line_height_ = measure_line_height();
    no_hyphens_ = pango_attr_list_new();
    pango_attr_list_insert(no_hyphens_, pango_attr_insert_hyphens_new(FALSE));
  }
  ~PageWriter() { pango_attr_list_unref(no_hyphens_); }
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  Status paragraph(std::string_view text, const std::atomic<bool>* cancel) {
    LayoutPtr owner(G_OBJECT(pango_layout_new(context_)));
    PangoLayout* layout = PANGO_LAYOUT(owner.get());
    pango_layout_set_font_description(layout, font_);
    pango_layout_set_width(layout, static_cast<int>((kPageWidth - 2 * kMargin) * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);  // words longer than a line break between characters
    pango_layout_set_attributes(layout, no_hyphens_);     // ... without a hyphen that is not in the text
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    IterPtr iter(pango_layout_get_iter(layout));
    do {
      if (report_cancelled(cancel)) return Error(std::string(kReportCancelled));
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter.get(), nullptr, &logical);
      const double top = logical.y / double(PANGO_SCALE);
      const double height = logical.height / double(PANGO_SCALE);
      const double baseline = pango_layout_iter_get_baseline(iter.get()) / double(PANGO_SCALE);
      if (height > kPageHeight - 2 * kMargin) return Error("Could not fit an element on a new page");
      if (y_ + height > kPageHeight - kMargin) new_page();
      cairo_move_to(cr_, kMargin + logical.x / double(PANGO_SCALE), y_ + (baseline - top));
      pango_cairo_show_layout_line(cr_, pango_layout_iter_get_line_readonly(iter.get()));
      y_ += height;
    } while (pango_layout_iter_next_line(iter.get()));
    return ok();
  }

  // One line of empty space; at the foot of a page it is the page break itself.
  void line_break() {
    if (y_ + line_height_ > kPageHeight - kMargin) {
      new_page();
      return;
    }
    y_ += line_height_;
  }

 private:
  void new_page() {
    cairo_show_page(cr_);
    y_ = kMargin;
  }

  double measure_line_height() {
    LayoutPtr owner(G_OBJECT(pango_layout_new(context_)));
    PangoLayout* layout = PANGO_LAYOUT(owner.get());
    pango_layout_set_font_description(layout, font_);
    pango_layout_set_text(layout, "X", 1);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return logical.height / double(PANGO_SCALE);
  }

  cairo_t* cr_;
  PangoContext* context_;
  PangoFontDescription* font_;
  double y_ = kMargin;
  double line_height_ = kFontSize;
  PangoAttrList* no_hyphens_ = nullptr;
};

constexpr size_t kPieceBytes = size_t{32} << 10;

// The paragraph cut after the last white space before every kPieceBytes (or
// at a character boundary when a piece has none).
std::vector<std::string_view> paragraph_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  while (text.size() > kPieceBytes) {
    size_t cut = text.rfind(' ', kPieceBytes);
    if (cut == std::string_view::npos || cut == 0) {
      cut = kPieceBytes;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
      if (cut == 0) cut = kPieceBytes;  // not UTF-8 after all: any cut ends the loop
    }
    pieces.push_back(text.substr(0, cut));
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  if (!text.empty() || pieces.empty()) pieces.push_back(text);
  return pieces;
}

}  // namespace

Result<std::string> write_pdf_report(const std::filesystem::path& folder, const std::string& stem,
                                     std::string_view text, const std::atomic<bool>* cancel) {
  auto family = load_report_font();
  if (!family) return family.error();

  const std::string name = stem + ".pdf";
  const std::filesystem::path path = folder / name;
  Output out;
  out.file = std::fopen(path.c_str(), "wb");
  if (!out.file) return Error(fmt::format("Could not create file {}", path.string()));
  std::unique_ptr<std::FILE, Deleter<std::FILE, close_file>> file_owner(out.file);

  std::lock_guard lock(pdf_mutex());
  SurfacePtr surface(cairo_pdf_surface_create_for_stream(write_to_file, &out, kPageWidth, kPageHeight));
  CairoPtr cr(cairo_create(surface.get()));
  LayoutPtr context_owner(G_OBJECT(pango_font_map_create_context(font_map_for(*family))));
  PangoContext* context = PANGO_CONTEXT(context_owner.get());
  pango_cairo_update_context(cr.get(), context);
  FontDescPtr font(pango_font_description_new());
  // The report family first; the Noto families stand in for the scripts and
  // emoji it has no glyphs for, before whatever fontconfig would pick.
  const std::string families = family->family + std::string(kFallbackFamilies);
  pango_font_description_set_family(font.get(), families.c_str());
  pango_font_description_set_size(font.get(), static_cast<int>(kFontSize * PANGO_SCALE));
  cairo_set_source_rgb(cr.get(), 0, 0, 0);

  PageWriter pages(cr.get(), context, font.get());
  for (auto line : report_lines(text)) {
    if (report_cancelled(cancel)) return Error(std::string(kReportCancelled));
    const std::string trimmed = utf8_lossy(trim_unicode_view(line));  // pango takes valid UTF-8 only
    if (trimmed.empty()) {
      pages.line_break();
      continue;
    }
    // Pango lays a paragraph out whole: a huge one is laid out in pieces, so
    // that memory stays bounded and a cancel is seen between them.
    for (auto piece : paragraph_pieces(trimmed)) {
      if (auto st = pages.paragraph(piece, cancel); !st) return st.error();
    }
  }
  cr.reset();
  cairo_surface_finish(surface.get());
  const bool surface_failed = cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS;
  surface.reset();
  if (out.failed) return save_failed(out.error);
  if (std::fflush(out.file) != 0) return save_failed(errno);
  if (surface_failed) return save_failed(0);
  if (std::fclose(file_owner.release()) != 0) return save_failed(errno);
  return name;
}

}  // namespace kestrune::tools
