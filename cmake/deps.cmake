# Every third-party library the project uses, found once here. scripts/install-deps installs them all.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PrintSupport Test Multimedia)
find_package(CURL REQUIRED)
find_package(tinyxml2 REQUIRED)
find_package(jsoncpp REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(ZXing REQUIRED)
find_package(CLI11 REQUIRED)  # the velmora command line
find_package(Cups REQUIRED)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale libavformat)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ZBAR REQUIRED IMPORTED_TARGET zbar)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)  # the line store (PostgreSQL)

# libyuv ships no pkg-config or CMake file in Debian.
find_path(YUV_INCLUDE_DIR libyuv.h REQUIRED)
find_library(YUV_LIBRARY yuv REQUIRED)
add_library(dep::yuv UNKNOWN IMPORTED)
set_target_properties(dep::yuv PROPERTIES IMPORTED_LOCATION ${YUV_LIBRARY} INTERFACE_INCLUDE_DIRECTORIES ${YUV_INCLUDE_DIR})

# Short names used by the areas' CMakeLists.
add_library(dep::ffmpeg ALIAS PkgConfig::FFMPEG)
add_library(dep::sodium ALIAS PkgConfig::SODIUM)
add_library(dep::zbar ALIAS PkgConfig::ZBAR)
add_library(dep::qrencode ALIAS PkgConfig::QRENCODE)
add_library(dep::httplib ALIAS PkgConfig::HTTPLIB)
add_library(dep::libpq ALIAS PkgConfig::LIBPQ)
