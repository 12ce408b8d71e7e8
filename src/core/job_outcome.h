// What a job that runs away from its awaiting coroutine (on a pool, on the
// database worker) hands back to it: the job's value or the exception it
// threw. offload and db::run share it.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace kestrune {

template <class R>
struct JobOutcome {
  std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
  std::exception_ptr error;

  // Runs `call` on the job's thread and keeps its value or its exception.
  template <class Call>
  static std::shared_ptr<JobOutcome> of(Call&& call) {
    auto out = std::make_shared<JobOutcome>();
    try {
      if constexpr (std::is_void_v<R>) {
        call();
      } else {
        out->value.emplace(call());
      }
    } catch (...) {
      out->error = std::current_exception();
    }
    return out;
  }

  // Back on the awaiting coroutine: the value to move from (a reference, so
  // that `co_return outcome->take()` makes no temporary), or the job's
  // exception again.
  std::add_rvalue_reference_t<R> take() {
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<R>) return std::move(*value);
  }
};

}  // namespace kestrune
