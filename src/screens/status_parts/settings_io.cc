/*
 * Reads the settings as one map and writes them one key at a time, both through db::run. A save
 * ends by restarting the settings resource, so the screen follows what is stored rather than what
 * was typed.
 */
#include "screens/status_parts/settings_io.h"

#include "backend/settings.h"
#include "db/async.h"

namespace kestrune::screens {

std::string stored_or(const SettingsMap& stored, std::string_view key, std::string_view absent) {
  // SettingsMap uses the default comparator, which takes no string_view, hence the temporary
  // string.
  auto it = stored.find(std::string(key));
  return it == stored.end() ? std::string(absent) : it->second;
}

ui::Task<SettingsMap> load_all_settings(db::Database db) {
  auto read = [](db::Connection& c) { return backend::get_all_settings(c); };
  co_return co_await db::run(db, read);
}

ui::Task<void> save_setting_task(db::Database db, std::string key, std::string value,
                                 ui::Resource<SettingsMap> settings) {
  auto write = [key = std::move(key), value = std::move(value)](db::Connection& c) {
    return backend::set_setting(c, key, value);
  };
  // A failed write is not reported: the reload shows what is still stored.
  (void)co_await db::run(db, std::move(write));
  settings.restart();
}

void spawn_setting_save(db::Database db, std::string_view key, std::string value, ui::Resource<SettingsMap> settings) {
  // The lambda owns its key because the caller's view may be gone when the task runs.
  // save_setting_task takes its parameters by value, so the coroutine keeps copies of its own.
  ui::spawn([db = std::move(db), key = std::string(key), value = std::move(value), settings] {
    return save_setting_task(db, key, value, settings);
  });
}

}  // namespace kestrune::screens
