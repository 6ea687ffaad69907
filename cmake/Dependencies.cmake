# Every library comes from a Debian package that scripts/install-deps installs.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Boost 1.81 REQUIRED CONFIG COMPONENTS url system)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json REQUIRED)

pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(X264 REQUIRED IMPORTED_TARGET x264)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
pkg_check_modules(PIPEWIRE REQUIRED IMPORTED_TARGET libpipewire-0.3)
pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse-simple libpulse)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-shm xcb-randr xcb-record xcb-damage xcb-xfixes xcb-xinput xau)

# libyuv ships no pkg-config file on Debian.
find_path(YUV_INCLUDE_DIR libyuv.h REQUIRED)
find_library(YUV_LIBRARY yuv REQUIRED)
add_library(tabloom_yuv INTERFACE)
target_include_directories(tabloom_yuv SYSTEM INTERFACE ${YUV_INCLUDE_DIR})
target_link_libraries(tabloom_yuv INTERFACE ${YUV_LIBRARY})

# Only the application links Qt; the sanitizer and fuzz builds leave it out.
if(TABLOOM_SHELL)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Qml Quick QuickControls2)
endif()

if(TABLOOM_TESTS)
  find_package(GTest REQUIRED)
  if(TABLOOM_SHELL)
    # Mouse and keyboard input for the tests that drive the real window.
    find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  endif()
endif()
if(TABLOOM_BENCH)
  find_package(benchmark REQUIRED)
endif()
