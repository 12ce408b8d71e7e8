// The tools workshop's pure derivations: pills, verdicts, name checks and
// harness texts.
#include "screens/tools/tools.h"

#include "core/unicode_text.h"

#include <fmt/format.h>

namespace kestrune::screens::tools {

// A running test takes precedence over the draft state, so a draft under test reads "Running" and
// goes back to "Draft" once the run ends.
Tone harness_pill(bool running, bool draft) {
  if (running) return {"Running", "bg-blue-100 text-blue-700"};
  if (draft) return {"Draft", "bg-amber-100 text-amber-700"};
  return {"Ready", "bg-emerald-100 text-emerald-700"};
}

Tone draft_pill(bool draft) {
  if (draft) return {"Draft Logic", "bg-amber-100 text-amber-700"};
  return {"Synced", "bg-emerald-100 text-emerald-700"};
}

// The level is shown as it is stored and compared exactly, so an empty level or "High" with a
// capital gets the blue tone of the ordinary levels.
Tone safety_pill(std::string_view level) {
  if (level == "dangerous") return {std::string(level), "bg-red-100 text-red-700"};
  if (level == "high") return {std::string(level), "bg-amber-100 text-amber-700"};
  return {std::string(level), "bg-blue-100 text-blue-700"};
}

std::string guardrail_text(const ToolRecord& tool) {
  return tool.required_intent ? *tool.required_intent : std::string("No intent guardrails configured.");
}

// Only the expectation is trimmed, and the match is a case-sensitive substring search: an
// expectation of " ok " passes against "all ok", while "OK" fails.
Verdict tool_test_verdict(std::string_view output, std::string_view expected) {
  const std::string_view want = trim_unicode_view(expected);
  // A blank expectation means there is nothing to compare, so the raw output is returned without
  // the PASS heading.
  if (want.empty()) return {"pass", std::string(output), "Tool test completed."};
  if (output.find(want) != std::string_view::npos) {
    return {"pass", fmt::format("Expectation: PASS\nExpected substring found: {}\n\n{}", want, output),
            "Tool test passed expected match."};
  }
  return {"fail", fmt::format("Expectation: FAIL\nMissing expected substring: {}\n\n{}", want, output),
          "Tool test failed expected match."};
}

std::optional<std::string> tool_name_problem(std::string_view name, std::string_view language) {
  // Only Python tools are staged as files; other names are free text.
  if (language != "python") return std::nullopt;
  if (name.empty()) return "A Python tool needs a name.";
  // Relies on the empty check above, since front() needs at least one character. It also rules out
  // "." and "..".
  if (name.front() == '.') return "A Python tool's name cannot start with \".\".";
  // The explicit length of 3 keeps the NUL in the search set; built from the literal alone, the
  // view would end after the backslash.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return "A Python tool's name cannot contain \"/\", \"\\\" or a NUL character.";
  }
  // The limit counts bytes, not characters: 255 ASCII letters pass, but 128 two-byte letters make
  // 256 bytes and are refused.
  if (name.size() > 255) return "A Python tool's name can be at most 255 bytes long.";
  return std::nullopt;
}

std::string loaded_case_text(const ToolTestCaseRecord& c) {
  if (c.last_status) return fmt::format("Loaded test case: {} ({})", c.name, *c.last_status);
  return fmt::format("Loaded test case: {}", c.name);
}

std::optional<std::string> case_name_refusal(std::string_view name) {
  if (trim_unicode_view(name).empty()) return "Give the test case a name before saving.";
  return std::nullopt;
}

ToolFields fields_of(const ToolRecord& t) {
  return {t.id, t.name, t.description, t.safety_level, t.script_path, t.required_intent};
}

}  // namespace kestrune::screens::tools
