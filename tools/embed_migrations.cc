// Build-time generator: turns migrations/*.sql into a C++ source that holds
// every script byte for byte with its version, description and SHA-384 digest.
// File names are "<version>_<words_of_the_description>.sql".
#include "db/sha384.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct Entry {
  long long version;
  std::string description;
  std::string bytes;
};

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_migrations <migrations dir> <output.cc>\n";
    return 2;
  }
  std::vector<Entry> entries;
  for (const auto& de : fs::directory_iterator(argv[1])) {
    const std::string name = de.path().filename().string();
    if (de.path().extension() != ".sql") continue;
    const auto underscore = name.find('_');
    if (underscore == std::string::npos) {
      std::cerr << "embed_migrations: bad file name " << name << "\n";
      return 1;
    }
    Entry e;
    e.version = std::stoll(name.substr(0, underscore));
    e.description = name.substr(underscore + 1, name.size() - underscore - 1 - 4);
    std::replace(e.description.begin(), e.description.end(), '_', ' ');
    std::ifstream in(de.path(), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    e.bytes = ss.str();
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.version < b.version; });

  std::ostringstream out;
  out << "// Generated from migrations/*.sql at build time. Do not edit.\n"
      << "#include \"db/migration.h\"\n\nnamespace kestrune::db {\nnamespace {\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    out << "const unsigned char kSql" << i << "[] = {";
    const auto& b = entries[i].bytes;
    for (size_t k = 0; k < b.size(); ++k) {
      if (k % 24 == 0) out << "\n";
      out << static_cast<unsigned>(static_cast<unsigned char>(b[k])) << ",";
    }
    out << "0};\n";
  }
  out << "const Migration kMigrations[] = {\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    const kestrune::db::Checksum digest = kestrune::db::sha384(e.bytes);
    out << "  {" << e.version << "LL, \"" << e.description << "\", std::string_view(reinterpret_cast<const char*>(kSql"
        << i << "), " << e.bytes.size() << "), {";
    for (int k = 0; k < 48; ++k) out << static_cast<unsigned>(digest[k]) << (k < 47 ? "," : "");
    out << "}},\n";
  }
  if (entries.empty()) out << "  {0, \"\", {}, {}},\n";
  out << "};\n}  // namespace\n\nstd::span<const Migration> embedded_migrations() {\n"
      << "  return std::span<const Migration>(kMigrations, " << entries.size()
      << ");\n}\n\n}  // namespace kestrune::db\n";

  const std::string text = out.str();
  // Leave an unchanged output alone so that nothing downstream rebuilds.
  std::ifstream old(argv[2], std::ios::binary);
  if (old) {
    std::ostringstream os;
    os << old.rdbuf();
    if (os.str() == text) return 0;
  }
  std::ofstream o(argv[2], std::ios::binary);
  o << text;
  return o ? 0 : 1;
}
