# Every third-party dependency is looked up once, here; folders link the imported targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET GLOBAL libavcodec libavformat libavutil libswresample libswscale)
add_library(voldex::ffmpeg ALIAS PkgConfig::FFMPEG)

pkg_check_modules(LIBEVENT REQUIRED IMPORTED_TARGET GLOBAL libevent libevent_pthreads)
add_library(voldex::libevent ALIAS PkgConfig::LIBEVENT)

pkg_check_modules(GSOAP REQUIRED IMPORTED_TARGET GLOBAL gsoapssl++)
add_library(voldex::gsoap ALIAS PkgConfig::GSOAP)

pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET GLOBAL libqrencode)
add_library(voldex::qrencode ALIAS PkgConfig::QRENCODE)
pkg_check_modules(ZBAR REQUIRED IMPORTED_TARGET GLOBAL zbar)
add_library(voldex::zbar ALIAS PkgConfig::ZBAR)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET GLOBAL libplist-2.0 libplist++-2.0)
add_library(voldex::plist ALIAS PkgConfig::PLIST)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET GLOBAL alsa)
add_library(voldex::alsa ALIAS PkgConfig::ALSA)

find_package(CURL REQUIRED)
find_package(cJSON REQUIRED)
find_package(JPEG REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(SQLiteCpp REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET GLOBAL nettle)
find_package(ZLIB REQUIRED)

# cpp-httplib: no CMake config in Debian. Used by simulators and test stubs.
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
add_library(voldex_httplib INTERFACE)
target_include_directories(voldex_httplib INTERFACE ${HTTPLIB_INCLUDE_DIR})
target_link_libraries(voldex_httplib INTERFACE Threads::Threads)
# Debian builds it as a library (libcpp-httplib.so) too: link it, with the feature macros it was
# built with (they change the header's classes), from its pkg-config file.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
target_link_libraries(voldex_httplib INTERFACE PkgConfig::CPP_HTTPLIB)
add_library(voldex::httplib ALIAS voldex_httplib)

if(VOLDEX_BUILD_TESTS OR VOLDEX_FUZZ)
  find_package(GTest REQUIRED)
endif()
if(VOLDEX_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
if(VOLDEX_BUILD_APP)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets OpenGL OpenGLWidgets Network Multimedia DBus Test)
  # Qt Test hands every program that links it its source and build folders as macros (for
  # QFINDTESTDATA, which no test uses): absolute paths on the compile line would keep the compiler
  # cache from serving one clone's compiles to another.
  get_target_property(qt_test_definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER qt_test_definitions EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
  set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${qt_test_definitions}")
endif()

# The reference tools the tests and benchmarks make their fixtures with and check against: the
# bootstrap installs them, a build without them is refused here rather than skipping tests.
if(VOLDEX_BUILD_TESTS OR VOLDEX_BUILD_BENCH)
  find_program(FFMPEG_PROGRAM ffmpeg REQUIRED)
  find_program(FFPROBE_PROGRAM ffprobe REQUIRED)
else()
  find_program(FFMPEG_PROGRAM ffmpeg)
  find_program(FFPROBE_PROGRAM ffprobe)
endif()
