// The settings screens' common reads and writes: every stored setting as one
// map (empty when the read fails), and one key stored as given followed by a
// reload of the screen's settings, whatever the write's outcome.
#pragma once

#include "db/database.h"
#include "ui/async.h"

#include <map>
#include <string>

namespace kestrune::screens {

using SettingsMap = std::map<std::string, std::string>;

ui::Task<SettingsMap> load_all_settings(db::Database db);
ui::Task<void> save_setting_task(db::Database db, std::string key, std::string value,
                                 ui::Resource<SettingsMap> settings);

}  // namespace kestrune::screens
