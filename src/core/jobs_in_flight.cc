/*
 * Keeps one process-wide count; the release decrement pairs with the acquire load, so a reader
 * seeing zero also sees the finished jobs' writes.
 */
#include "core/jobs_in_flight.h"

#include <atomic>

namespace kestrune {
namespace {
std::atomic<std::size_t> g_jobs{0};
}  // namespace

void job_started() { g_jobs.fetch_add(1, std::memory_order_relaxed); }
void job_finished() { g_jobs.fetch_sub(1, std::memory_order_release); }
std::size_t jobs_in_flight() { return g_jobs.load(std::memory_order_acquire); }

}  // namespace kestrune
