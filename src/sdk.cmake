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
