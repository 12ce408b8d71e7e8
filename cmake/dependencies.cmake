# Third-party libraries, all from Debian packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Boost 1.81 REQUIRED CONFIG COMPONENTS filesystem)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
find_package(ICU REQUIRED COMPONENTS uc i18n)
# Debian builds cpp-httplib as a shared library; its header declares, the .so defines.
pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(httplib::httplib ALIAS PkgConfig::CPPHTTPLIB)
if(KESTRUNE_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(KESTRUNE_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# Charts: V8 from Debian's libnode, unpacked by scripts/deps/step-libnode.sh
# (never the other Node's /usr/include/node: its V8 headers do not match), and
# the pinned ECharts script from node_modules (scripts/deps/step-npm.sh).
set(LIBNODE_PREFIX "${PROJECT_SOURCE_DIR}/.deps/libnode" CACHE PATH "where libnode108 + libnode-dev are unpacked")
find_path(V8_INCLUDE_DIR v8.h PATHS ${LIBNODE_PREFIX}/usr/include/node NO_DEFAULT_PATH)
find_library(NODE_LIBRARY NAMES libnode.so.108 PATHS ${LIBNODE_PREFIX}/usr/lib/x86_64-linux-gnu NO_DEFAULT_PATH)
if(NOT V8_INCLUDE_DIR OR NOT NODE_LIBRARY)
  message(FATAL_ERROR "libnode not found under ${LIBNODE_PREFIX}: run scripts/install-deps.sh")
endif()
add_library(v8 SHARED IMPORTED)
set_target_properties(v8 PROPERTIES IMPORTED_LOCATION ${NODE_LIBRARY} INTERFACE_INCLUDE_DIRECTORIES ${V8_INCLUDE_DIR})
set(ECHARTS_JS "${PROJECT_SOURCE_DIR}/node_modules/echarts/dist/echarts.min.js" CACHE FILEPATH "the ECharts script")
if(NOT EXISTS ${ECHARTS_JS})
  message(FATAL_ERROR "${ECHARTS_JS} is missing: run scripts/install-deps.sh")
endif()
# Reports: PDF through cairo + pango, DOCX through libzip + pugixml, XLSX.
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo pangofc fontconfig cairo-pdf)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
find_package(pugixml REQUIRED)
# Engine: PDF text of attachments.
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)

# UI runtime: markdown (cmark-gfm, with its extensions) and the HTML/SVG sanitizer's parser.
pkg_check_modules(CMARK_GFM REQUIRED IMPORTED_TARGET libcmark-gfm)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
# The desktop window: GTK 3 with WebKitGTK 4.1 (libsoup 3 for the scheme's headers).
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)

# Desktop substitute layer: X11 windows and XTest input, AT-SPI, PNG, GIO.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xtst)
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# Tool runtime: app launching (GIO) and the window-mode clipboard (GTK 3).
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
