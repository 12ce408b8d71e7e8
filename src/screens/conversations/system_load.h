// The sidebar's load card: the GPU utilisation nvidia-smi reports, or
// "System Load" 0 when the probe cannot run, fails, hangs past its limit or
// prints anything but one whole number (several GPUs print several lines).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::screens::conversations {

struct SystemLoad {
  std::string label;
  uint32_t percent = 0;
  friend bool operator==(const SystemLoad&, const SystemLoad&) = default;
};

inline constexpr std::chrono::seconds kGpuProbeTimeout{2};

// From the probe's outcome: whether it ran and exited 0, and its output.
SystemLoad system_load_from(bool succeeded, std::string_view stdout_bytes);

// Blocking: runs the probe program (nvidia-smi unless given) with its two
// query arguments. Call it on the pool.
SystemLoad probe_system_load(const std::string& program = "nvidia-smi");

}  // namespace kestrune::screens::conversations
