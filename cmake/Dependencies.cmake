# Every find_package / pkg-config lookup of the project lives here.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# Whole-buffer deflate of the workbook parts.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
# The server: cpp-httplib is a shared library here (its pkg-config file carries
# the TLS defines), libsodium for passwords and tokens.
pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
# The server's PostgreSQL storage.
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
# The server's e-mail addresses in one normal form (NFC and case folding);
# Debian's libunistring has no pkg-config file.
find_path(UNISTRING_INCLUDE_DIR unicase.h REQUIRED)
find_library(UNISTRING_LIBRARY unistring REQUIRED)
add_library(Unistring::Unistring UNKNOWN IMPORTED)
set_target_properties(Unistring::Unistring PROPERTIES IMPORTED_LOCATION "${UNISTRING_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${UNISTRING_INCLUDE_DIR}")

# The server's HTTP(S) front: Boost.Beast over Asio (header-only).
find_package(Boost 1.81 REQUIRED CONFIG)

if(VANTORQ_TESTS)
  find_package(GTest REQUIRED)
  find_package(httplib QUIET)
  if(NOT httplib_FOUND)
    find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
    add_library(httplib::httplib INTERFACE IMPORTED)
    target_include_directories(httplib::httplib INTERFACE ${HTTPLIB_INCLUDE_DIR})
  endif()
endif()
if(VANTORQ_BENCH)
  find_package(benchmark REQUIRED)
endif()
if(VANTORQ_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
endif()
