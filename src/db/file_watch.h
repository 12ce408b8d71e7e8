// A connection to a database file refuses every statement once the path no
// longer names the file it opened (moved over, removed or emptied by someone
// else), so that nothing more is written into a file that is gone and no old
// write-ahead log is left beside a new one.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::db {

// What every statement fails with then; `file_name` is the file's own name.
std::string moved_database_message(std::string_view file_name);
// Whether some connection of this process met that.
bool database_file_lost();

}  // namespace kestrune::db
