# The device SDK at the top of src/, in two layers. Included from src/CMakeLists.txt.
#
# voldex_sdk_core: the context, last error and logging, users and their life (holds, logout,
# free), the keep-alive, the session lists, the driver registry the protocols plug into, the HTTP
# services (transport, cloud lookups, device page probes) and the tunnel glue. It links neither a
# protocol nor the player: both reach it through the records of sdk_driver.h.
add_library(voldex_sdk_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/sdk_ctx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_err_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_ports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_ptz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_user.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_user_life.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_keepalive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_live_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_vod_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_vod_find.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_talk_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_http.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_cloud.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_dev_probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/t2u/sdk_t2u.cpp)
target_include_directories(voldex_sdk_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(voldex_sdk_core PUBLIC voldex_base voldex_cloudclient Threads::Threads CURL::libcurl cjson)

# voldex_sdk: the public functions (VoldexNetSDK.h) over the core and the two protocols: start-up
# (which registers the stream player and the drivers), logins and logout, streams, control and
# the recorder web commands.
add_library(voldex_sdk STATIC
  ${CMAKE_CURRENT_LIST_DIR}/VoldexNetSDK.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_media.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_webcmd.cpp)
target_link_libraries(voldex_sdk PUBLIC voldex_sdk_core voldex_vmp voldex_soap voldex_play)

voldex_add_gtest(voldex_sdk_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_init_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_err_table_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_lists_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_keepalive_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_stop_test.cpp
  LIBS voldex_sdk voldex_test_clock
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
voldex_add_gtest(voldex_sdk_cloud_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_cloud_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_cloud_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_cloud_sim_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_t2u_test.cpp
  LIBS voldex_sdk device_http_pages voldex_sim_process voldex_loopback_sockets voldex::httplib cloud_sim_runner
  LABELS tsan)
if(TARGET voldex_sdk_cloud_tests)
  target_compile_definitions(voldex_sdk_cloud_tests PRIVATE VOLDEX_CLOUD_SIM=${VOLDEX_RUN_cloud-sim})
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

# Device login, logout and keep-alive through the public functions, against the recorder simulator,
# cloud-sim and a STUN responder in the test.
set(_vmpnet_support ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_vmp_test_support.cpp)
voldex_add_gtest(voldex_sdk_login_tests
  SOURCES ${_vmpnet_support} ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_login_test.cpp
  LIBS voldex_sdk recorder_sim_lib voldex_sim_process voldex_netns_topology)
if(TARGET voldex_sdk_login_tests)
  target_compile_definitions(voldex_sdk_login_tests PRIVATE VOLDEX_CLOUD_SIM=${VOLDEX_RUN_cloud-sim})
  add_dependencies(voldex_sdk_login_tests cloud-sim)
endif()
# Logout against keep-alive on the same users (make tsan runs it).
voldex_add_gtest(voldex_sdk_logout_hammer_tests
  SOURCES ${_vmpnet_support} ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_logout_hammer_test.cpp
  LIBS voldex_sdk recorder_sim_lib
  LABELS tsan)
# The keep-alive loss of a recorder with the real 15 s timings, on a manual clock.
voldex_add_gtest(voldex_sdk_keepalive_recorder_tests
  SOURCES ${_vmpnet_support} ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_keepalive_recorder_test.cpp
  LIBS voldex_sdk recorder_sim_lib voldex_test_clock)

# Live view, stream callbacks, recording search and playback through the public functions.
voldex_add_gtest(voldex_sdk_media_tests
  SOURCES
    ${_vmpnet_support}
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_media_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_live_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_playback_test.cpp
  LIBS voldex_sdk recorder_media_lib voldex_media_fixture
  RESOURCE_LOCK sdk_media_ports)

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

# Tunnelled logins end to end in a namespace of the test's own: cloud-sim's P2P service, p2p-device.
# The glue's notification, the cloud client's threads and the tunnel's meet here: also run under
# ThreadSanitizer (make tsan).
voldex_add_gtest(voldex_sdk_t2u_tunnel_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_cloud_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_t2u_tunnel_test.cpp
  LIBS voldex_sdk voldex_netns_topology voldex_sim_process voldex_loopback_sockets voldex::httplib
       nlohmann_json::nlohmann_json
  LABELS tsan)
if(TARGET voldex_sdk_t2u_tunnel_tests)
  target_compile_definitions(voldex_sdk_t2u_tunnel_tests PRIVATE VOLDEX_CLOUD_SIM=${VOLDEX_RUN_cloud-sim}
                                                                 VOLDEX_P2P_DEVICE=${VOLDEX_RUN_p2p-device})
  add_dependencies(voldex_sdk_t2u_tunnel_tests cloud-sim p2p-device)
endif()
# The tunnel keep-alive's real timings: about a minute.
voldex_add_gtest(voldex_sdk_t2u_keepalive_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_cloud_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/sdk_t2u_tunnel_test.cpp
  LIBS voldex_sdk voldex_netns_topology voldex_sim_process voldex_loopback_sockets voldex::httplib
       nlohmann_json::nlohmann_json
  LABELS slow)
if(TARGET voldex_sdk_t2u_keepalive_tests)
  target_compile_definitions(voldex_sdk_t2u_keepalive_tests PRIVATE VOLDEX_T2U_SLOW_CASES
                                                                     VOLDEX_CLOUD_SIM=${VOLDEX_RUN_cloud-sim}
                                                                     VOLDEX_P2P_DEVICE=${VOLDEX_RUN_p2p-device})
  add_dependencies(voldex_sdk_t2u_keepalive_tests cloud-sim p2p-device)
endif()
