/*
 * Runs a GPU probe program and reduces its output to a label and a number for the load card. The
 * parser is separate from the process call, so it can be driven with plain bytes; a failed run and
 * unusable output end in the same fixed reading.
 */
#include "screens/conversations/system_load.h"

#include "core/text.h"
#include "platform/process.h"

#include <limits>

namespace kestrune::screens::conversations {
namespace {

const SystemLoad kNoReading{"System Load", 0};

}  // namespace

SystemLoad system_load_from(bool succeeded, std::string_view stdout_bytes) {
  if (!succeeded) return kNoReading;
  const std::string text = trim(utf8_lossy(stdout_bytes));
  std::string_view digits = text;
  // One leading plus is accepted: "+42" reads as 42, while "+" alone leaves nothing and gives no
  // reading.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return kNoReading;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return kNoReading;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow on long input and the cast
    // below loses nothing: 4294967295 passes, 4294967296 does not.
    if (value > std::numeric_limits<uint32_t>::max()) return kNoReading;
  }
  return {"GPU Load", static_cast<uint32_t>(value)};
}

SystemLoad probe_system_load(const std::string& program) {
  platform::ProcessSpec spec;
  spec.argv = {program, "--query-gpu=utilization.gpu", "--format=csv,noheader,nounits"};
  spec.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kGpuProbeTimeout);
  spec.max_stdout_bytes = 4096;
  spec.max_stderr_bytes = 4096;
  auto run = platform::run_process(spec);
  if (!run) return kNoReading;
  return system_load_from(run->succeeded(), run->stdout_bytes);
}

}  // namespace kestrune::screens::conversations
