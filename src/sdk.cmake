# voldex_sdk: the SDK core - public interface, context, last error, users and session lists.
# Included from src/CMakeLists.txt.
add_library(voldex_sdk STATIC
  ${CMAKE_CURRENT_LIST_DIR}/VoldexNetSDK.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_err_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_user.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_live_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_vod_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_vod_find.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_talk_list.cpp)
target_include_directories(voldex_sdk PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(voldex_sdk PUBLIC voldex_base Threads::Threads)

voldex_add_gtest(voldex_sdk_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_init_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_err_table_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_lists_test.cpp
  LIBS voldex_sdk
  LABELS tsan)

# The counters are drawn from many threads at once: also run under ThreadSanitizer (make tsan).
voldex_add_gtest(voldex_sdk_counter_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_counter_test.cpp
  LIBS voldex_sdk
  LABELS tsan)

# The local media ports are a fixed range shared with every other holder of it.
voldex_add_gtest(voldex_sdk_media_port_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_media_port_test.cpp
  LIBS voldex_sdk
  RESOURCE_LOCK sdk_media_ports)

# HTTP services (cloud lookups, device page probes, cloud base URL) and the tunnel glue.
target_sources(voldex_sdk PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sdk_cloud.cpp
  ${CMAKE_CURRENT_LIST_DIR}/t2u/sdk_t2u.cpp)
target_link_libraries(voldex_sdk PUBLIC CURL::libcurl cjson)

voldex_add_gtest(voldex_sdk_cloud_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_cloud_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_cloud_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_cloud_sim_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_t2u_test.cpp
  LIBS voldex_sdk device_http_pages voldex_sim_process voldex::httplib
  LABELS tsan)
if(TARGET voldex_sdk_cloud_tests)
  target_compile_definitions(voldex_sdk_cloud_tests PRIVATE VOLDEX_CLOUD_SIM="$<TARGET_FILE:cloud-sim>")
  add_dependencies(voldex_sdk_cloud_tests cloud-sim)
endif()

voldex_add_fuzzer(sdk_cloud_reply_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/sdk_cloud_reply_fuzzer.cpp
  LIBS voldex_sdk
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/sdk_cloud_reply_fuzzer)
voldex_add_fuzzer(sdk_stun_response_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/sdk_stun_response_fuzzer.cpp
  LIBS voldex_sdk
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/sdk_stun_response_fuzzer)

# The VMP transport and session operations (src/vmp, target voldex_vmp) join the SDK.
target_link_libraries(voldex_sdk PUBLIC voldex_vmp)
# The IP-camera side (src/soap, target voldex_soap) joins the SDK; the two link each other.
target_link_libraries(voldex_sdk PUBLIC voldex_soap)

# Device login, logout and keep-alive through the public functions, against the recorder simulator,
# cloud-sim and a STUN responder in the test.
set(_vmpnet_support ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_vmp_test_support.cpp)
voldex_add_gtest(voldex_sdk_login_tests
  SOURCES ${_vmpnet_support} ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_login_test.cpp
  LIBS voldex_sdk recorder_sim_lib voldex_sim_process)
if(TARGET voldex_sdk_login_tests)
  target_compile_definitions(voldex_sdk_login_tests PRIVATE VOLDEX_CLOUD_SIM="$<TARGET_FILE:cloud-sim>")
  add_dependencies(voldex_sdk_login_tests cloud-sim)
endif()
# Logout against keep-alive on the same users (make tsan runs it).
voldex_add_gtest(voldex_sdk_logout_hammer_tests
  SOURCES ${_vmpnet_support} ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_logout_hammer_test.cpp
  LIBS voldex_sdk recorder_sim_lib
  LABELS tsan)
# The keep-alive loss with the real 15 s / 45 s timings (about a minute).
voldex_add_gtest(voldex_sdk_keepalive_slow_tests
  SOURCES ${_vmpnet_support} ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_keepalive_slow_test.cpp
  LIBS voldex_sdk recorder_sim_lib
  LABELS slow
  TIMEOUT 180)

# Live view, stream callbacks, recording search and playback through the public functions.
target_sources(voldex_sdk PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sdk_media.cpp)
target_link_libraries(voldex_sdk PUBLIC voldex_play)
voldex_add_gtest(voldex_sdk_media_tests
  SOURCES
    ${_vmpnet_support}
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_media_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_live_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_playback_test.cpp
  LIBS voldex_sdk recorder_media_lib voldex_media_fixture
  RESOURCE_LOCK sdk_media_ports)

# Device control through the public functions: presets, PTZ, channel list, alarm binding, alarm
# log, stream capability and settings.
target_sources(voldex_sdk PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sdk_control.cpp)

# Recorder web commands (online upgrade, network diagnosis) against the recorder simulator's web
# side, the camera's diagnosis page against a stub.
voldex_add_gtest(voldex_sdk_webcmd_tests
  SOURCES ${_vmpnet_support}
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_cloud_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_webcmd_test.cpp
  LIBS voldex_sdk recorder_webcmd_lib voldex::httplib
  LABELS tsan)
voldex_add_fuzzer(sdk_webcmd_reply_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/sdk_webcmd_reply_fuzzer.cpp
  LIBS voldex_sdk
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/sdk_webcmd_reply_fuzzer)
# The control functions against the recorder simulator (its control operations and control port).
voldex_add_gtest(voldex_sdk_control_tests
  SOURCES ${_vmpnet_support} ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_control_test.cpp
  LIBS voldex_sdk recorder_sim_lib)
# The same functions for an IP-camera user, against the camera simulator.
voldex_add_gtest(voldex_sdk_control_camera_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/soap/tests/soap_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_control_camera_test.cpp
  LIBS voldex_sdk camera_sim_lib)
if(TARGET voldex_sdk_control_camera_tests)
  target_include_directories(voldex_sdk_control_camera_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/soap/tests)
endif()
