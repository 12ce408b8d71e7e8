// A count of blocking jobs handed to other threads (the pool of `offload`, the
// database worker) whose completion has not yet been posted back to the
// awaiting executor. Tests wait for it to reach zero to know that nothing is
// still on its way back ("settled").
#pragma once

#include <cstddef>

namespace kestrune {

void job_started();
void job_finished();
std::size_t jobs_in_flight();

// Counts one job for as long as it lives; a job holds it until its completion
// has run on the awaiting executor (or the job was dropped).
class JobTicket {
 public:
  JobTicket() { job_started(); }
  ~JobTicket() { job_finished(); }
  JobTicket(const JobTicket&) = delete;
  JobTicket& operator=(const JobTicket&) = delete;
};

}  // namespace kestrune
