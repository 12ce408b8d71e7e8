/*
 * Serves both directions of chart files: reading a stored chart for display, and saving a drawn
 * chart as SVG or PNG. Reading turns the block's content into a path below the base directory, has
 * it resolved and returns the text, or an error paragraph to show in its place. Saving asks the
 * page for the picture by script and writes it through offload. Each button's signal goes from
 * kSaving to kSaved and back to kSaveIdle, or straight back when there is nothing to save or the
 * write fails.
 */
#include "screens/conversations/messages/chart_files.h"

#include "core/file_read.h"
#include "core/offload.h"
#include "core/os_error.h"
#include "core/unicode_text.h"
#include "ui/sanitize.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

namespace kestrune::screens::conversations {
namespace {

namespace fs = std::filesystem;

constexpr auto kSavedShownFor = std::chrono::seconds(2);

// The message is escaped because the paragraph is returned as if it were the chart's own HTML.
std::string error_paragraph(std::string_view message) {
  return "<p style='color:red;font-family:sans-serif'>Chart load error: " + ui::escape_html(message) + "</p>";
}

// The prefix must not be empty, or the loop would never end.
std::string_view strip_repeats(std::string_view s, std::string_view prefix) {
  while (s.substr(0, prefix.size()) == prefix) s.remove_prefix(prefix.size());
  return s;
}

// Writes off the UI thread; the options are copied there first.
ui::Task<bool> save_chart(std::string data, std::string extension) {
  auto job = [data = std::move(data), extension = std::move(extension),
              options = chart_export_options()](const std::atomic<bool>&) {
    return bool(platform::save_export("chart_export", data, extension, options));
  };
  co_return co_await offload(std::move(job));
}

// While "Saved!" shows, the state is not idle, so further clicks on that button are ignored for
// two seconds.
ui::Task<void> show_saved(ui::Signal<int> state) {
  state.set(kSaved);
  co_await ui::sleep_for(kSavedShownFor);
  state.set(kSaveIdle);
}

// Asks the page for the picture, saves it and shows "Saved!" for a while; a
// capture that is not a picture, or a failed write, puts the button back at once.
template <class IsPicture>
ui::Task<void> capture_and_save(std::string script, std::string extension, IsPicture is_picture, ui::Signal<int> state,
                                std::optional<std::string> fallback = {}) {
  const ui::EvalResult answer = co_await ui::eval_value(std::move(script));
  std::string picture;
  // The page's answer comes first; the fallback is used only when that answer is no picture. The
  // fallback is not tested here, so the caller must pass a proper picture.
  if (answer.is_string() && is_picture(answer.value)) {
    picture = answer.value;
  } else if (fallback) {
    picture = std::move(*fallback);
  } else {
    state.set(kSaveIdle);
    co_return;
  }
  const bool saved = co_await save_chart(std::move(picture), std::move(extension));
  if (!saved) {
    state.set(kSaveIdle);
    co_return;
  }
  co_await show_saved(state);
}

}  // namespace

std::string chart_file_relative_path(std::string_view content) {
  std::string_view rest = strip_repeats(content, "file:///");
  rest = strip_repeats(rest, "file://");
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return std::string(rest);
}

std::optional<std::string> read_chart_file(std::string_view content, const platform::ProducedFileRoots& roots) {
  // Empty content is the only case that gives no value; every later failure returns a paragraph
  // that is shown like a chart.
  if (content.empty()) return std::nullopt;
  const fs::path candidate = roots.base_dir / chart_file_relative_path(content);
  std::error_code ec;
  // A file that is merely missing leaves ec clear, so ENOENT is put in to get a meaningful
  // message.
  if (!fs::exists(candidate, ec)) return error_paragraph(os_error(ec ? ec.value() : ENOENT).message());
  const auto resolved = platform::resolve_produced_file(candidate, roots, kMaxChartFileBytes);
  if (!resolved) return error_paragraph("not a chart file Kestrune produced, or larger than 20 MB");
  auto text = read_whole_file(*resolved);
  if (!text) return error_paragraph(text.error().message());
  if (!is_valid_utf8(*text)) return error_paragraph("stream did not contain valid UTF-8");
  return std::move(*text);
}

ui::Task<std::optional<std::string>> load_chart_file(std::string content) {
  if (content.empty()) co_return std::nullopt;
  auto job = [content = std::move(content)](const std::atomic<bool>&) {
    return read_chart_file(content, platform::ProducedFileRoots::current());
  };
  co_return co_await offload(std::move(job));
}

// One instance is shared by all saves, and callers may change it through the reference. There is
// no lock, which is why save_chart copies it before the job starts.
platform::SaveExportOptions& chart_export_options() {
  static platform::SaveExportOptions options;
  return options;
}

std::string capture_svg_script(std::string_view block_id) {
  // Dumping the id as JSON quotes and escapes it for the script, as in
  // captureSvg("chart-block-3"). A page without the function answers null, which counts as no
  // picture.
  return "return window.captureSvg ? window.captureSvg(" + nlohmann::json(std::string(block_id)).dump() + ") : null;";
}

std::string capture_png_script(std::string_view block_id) {
  return "return window.capturePng ? await window.capturePng(" + nlohmann::json(std::string(block_id)).dump() +
         ") : null;";
}

std::optional<std::string> first_svg_of(std::string_view markup) {
  const size_t start = markup.find("<svg");
  if (start == std::string_view::npos) return std::nullopt;
  const size_t end = markup.find("</svg>", start);
  // The 6 is the length of "</svg>". In "<p><svg></svg></p>" start is 3 and end is 8, so 11
  // characters are taken. Without a closing tag the rest of the markup is used.
  const std::string_view piece =
      markup.substr(start, end == std::string_view::npos ? std::string_view::npos : end + 6 - start);
  std::string svg = ui::sanitize_svg(piece).html();
  // Looked for again because sanitizing may have removed the element.
  if (svg.find("<svg") == std::string::npos) return std::nullopt;
  return svg;
}

ui::Task<void> save_chart_svg_task(std::string block_id, ui::Signal<int> svg_state,
                                   std::optional<std::string> framed_markup) {
  // Only a picture is saved: no text, an empty text or markup without an <svg> is none.
  auto is_svg = [](const std::string& text) { return text.find("<svg") != std::string::npos; };
  std::optional<std::string> framed_svg = framed_markup ? first_svg_of(*framed_markup) : std::nullopt;
  co_await capture_and_save(capture_svg_script(block_id), "svg", is_svg, svg_state, std::move(framed_svg));
}

ui::Task<void> export_chart_png_task(std::string block_id, ui::Signal<int> png_state) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  auto is_png = [](const std::string& text) { return text.rfind("data:image/png;base64,", 0) == 0; };
  co_await capture_and_save(capture_png_script(block_id), "png", is_png, png_state);
}

void on_chart_capture(std::string block_id, ui::Signal<int> svg_state, std::optional<std::string> framed_markup) {
  // Set before the task is spawned, so a second click already finds the button busy. The caller
  // checks for idle first; the PNG handler below does that itself.
  svg_state.set(kSaving);
  ui::spawn([block_id = std::move(block_id), svg_state, framed_markup = std::move(framed_markup)] {
    return save_chart_svg_task(block_id, svg_state, framed_markup);
  });
}

void on_chart_export_png(std::string block_id, ui::Signal<int> png_state) {
  if (png_state.peek() != kSaveIdle) return;  // disabled while a save runs
  png_state.set(kSaving);
  ui::spawn([block_id = std::move(block_id), png_state] { return export_chart_png_task(block_id, png_state); });
}

}  // namespace kestrune::screens::conversations
