/*
 * Embeds the snapshot file, header included, and returns it as one uncopied view for
 * snapshot_blob_for to check.
 */
#include "tools/charts/echarts_snapshot_blob.h"

#include "tools/charts/embedded_file.h"

KESTRUNE_EMBED_FILE(kestrune_echarts_snapshot, KESTRUNE_ECHARTS_SNAPSHOT_PATH);

namespace kestrune::tools {

std::string_view echarts_snapshot_blob() {
  return embedded_bytes(kestrune_echarts_snapshot_begin, kestrune_echarts_snapshot_end);
}

}  // namespace kestrune::tools
