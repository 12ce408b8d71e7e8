// The settings screens' common reads and writes: every stored setting as one
// map (empty when the read fails), and one key stored as given followed by a
// reload of the screen's settings, whatever the write's outcome.
#pragma once

#include "db/database.h"
#include "ui/async.h"

#include <map>
#include <string>
#include <string_view>

namespace kestrune::screens {

using SettingsMap = std::map<std::string, std::string>;

// The stored value of `key`, or `absent` when the key is not stored (a stored
// empty text stays empty).
std::string stored_or(const SettingsMap& stored, std::string_view key, std::string_view absent);

ui::Task<SettingsMap> load_all_settings(db::Database db);
ui::Task<void> save_setting_task(db::Database db, std::string key, std::string value,
                                 ui::Resource<SettingsMap> settings);
// Starts save_setting_task as a task of the component at hand (ui::spawn), for
// a field's commit or change handler.
void spawn_setting_save(db::Database db, std::string_view key, std::string value, ui::Resource<SettingsMap> settings);

}  // namespace kestrune::screens
