#include "screens/workshop_parts/details_sync.h"

namespace kestrune::screens {

SyncDisplay sync_display(bool dirty, const std::string& sync_state, const std::string& status_message,
                         std::string_view draft_message) {
  // A running or failed deploy says so even while edits are pending.
  if (dirty && sync_state == "synced") return {"draft", std::string(draft_message)};
  return {sync_state, status_message};
}

}  // namespace kestrune::screens
