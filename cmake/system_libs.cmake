# FB_SYSTEM_LIBS: libubox, libubus, libuci, opendnp3 and lib60870 come from an
# install prefix (CMAKE_PREFIX_PATH), laid out as their upstream packages
# install them, instead of from platform/. They appear under the names of the
# in-tree targets, so the rest of the build does not tell the two apart.
include_guard(GLOBAL)

# fb_system_lib(TARGET LIBRARY HEADER [INCLUDE_SUBDIR dir] [LIBS target...])
function(fb_system_lib target library header)
  cmake_parse_arguments(ARG "" "INCLUDE_SUBDIR" "LIBS" ${ARGN})
  find_library(FB_${target}_LIBRARY NAMES ${library} REQUIRED)
  find_path(FB_${target}_INCLUDE_DIR NAMES ${header} REQUIRED)
  set(includes ${FB_${target}_INCLUDE_DIR})
  if(ARG_INCLUDE_SUBDIR)
    list(APPEND includes ${FB_${target}_INCLUDE_DIR}/${ARG_INCLUDE_SUBDIR})
  endif()
  add_library(${target} SHARED IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${FB_${target}_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES "${includes}" INTERFACE_LINK_LIBRARIES "${ARG_LIBS}")
  message(STATUS "${target}: ${FB_${target}_LIBRARY}")
endfunction()

fb_system_lib(ubox ubox libubox/blob.h)
fb_system_lib(blobmsg_json blobmsg_json libubox/blobmsg_json.h LIBS ubox)
fb_system_lib(ubus ubus libubus.h LIBS ubox)
fb_system_lib(uci uci uci.h)
fb_system_lib(opendnp3 opendnp3 opendnp3/DNP3Manager.h LIBS Threads::Threads)
# Its headers include each other by bare name: the folder itself is searched.
fb_system_lib(lib60870 lib60870 lib60870/cs104_connection.h INCLUDE_SUBDIR lib60870 LIBS Threads::Threads)
