// What the chart blocks do besides drawing: read a chart file named by a
// reply, and save the chart shown by a block as SVG or PNG. The save buttons
// ask the page for the clicked block's own chart (by its element id), and
// show "Saved! ✅" only once the file is written; a capture that gives no
// picture, or a failed write, puts the button back at once.
#pragma once

#include "platform/file_services.h"
#include "platform/produced_files.h"
#include "ui/async.h"
#include "ui/reactive.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::screens::conversations {

inline constexpr uintmax_t kMaxChartFileBytes = uintmax_t{20} << 20;

// Save states of a block's two buttons.
enum ChartSaveState : int { kSaveIdle = 0, kSaving = 1, kSaved = 2 };

// The path a chart-file block names: "file:///" and "file://" repeats and
// leading "/" removed, taken against the working folder.
std::string chart_file_relative_path(std::string_view content);
// The file's text; none for an empty content; the red error paragraph (its
// message escaped) for a file that cannot be read, is not one the program
// produced, is larger than 20 MB or is not UTF-8.
std::optional<std::string> read_chart_file(std::string_view content, const platform::ProducedFileRoots& roots);
// The same on the blocking pool, against the current roots.
ui::Task<std::optional<std::string>> load_chart_file(std::string content);

// Where chart exports are written (Downloads/Kestrune/Charts by default);
// tests point it elsewhere.
platform::SaveExportOptions& chart_export_options();

// The click handlers: set the state to saving and start the save task.
// `framed_markup` is the document of a chart drawn in a frame, which the page
// cannot read: its first <svg> is saved instead.
void on_chart_capture(std::string block_id, ui::Signal<int> svg_state, std::optional<std::string> framed_markup = {});
void on_chart_export_png(std::string block_id, ui::Signal<int> png_state);

// Asks the page for the block's SVG markup and saves it as "chart_export_{time}.svg".
ui::Task<void> save_chart_svg_task(std::string block_id, ui::Signal<int> svg_state,
                                   std::optional<std::string> framed_markup = {});
// The first <svg> element of a document, sanitized; none when it has none.
std::optional<std::string> first_svg_of(std::string_view markup);
// Asks the page for the block's chart as a PNG data URL and saves the picture.
ui::Task<void> export_chart_png_task(std::string block_id, ui::Signal<int> png_state);

// The page calls, with the id as a JSON string literal.
std::string capture_svg_script(std::string_view block_id);
std::string capture_png_script(std::string_view block_id);

}  // namespace kestrune::screens::conversations
