// Our own SHA-384, the digest that migrations are recorded with. One source
// serves the program and the build-time generator that embeds the scripts, so
// the two cannot disagree; it needs nothing but the standard library (the
// generator compiles it in), and a crypto library linked for it would load
// with every start of the program.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kestrune::db {

using Checksum = std::array<uint8_t, 48>;

Checksum sha384(std::string_view bytes);

}  // namespace kestrune::db
