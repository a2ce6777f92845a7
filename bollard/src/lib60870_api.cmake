# lib60870 builds in the field differ: the device's has a six-argument
# SerialPort_create with numeric parity and flow-control codes and
# CS104_Connection_sendReadCommandEx; stock 2.3.6 takes a parity letter, has
# no flow control and no extended read. Told apart by what the headers
# declare, not by a version number; checked afresh at every configure.
include(CheckCXXSourceCompiles)
include(CheckSymbolExists)

get_target_property(CMAKE_REQUIRED_INCLUDES lib60870 INTERFACE_INCLUDE_DIRECTORIES)
# Headers only: the in-tree library is not built yet.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
unset(HAVE_SERIAL_PORT_FLOW_CONTROL CACHE)
unset(HAVE_CS104_READ_COMMAND_EX CACHE)
check_cxx_source_compiles([=[
#include "hal_serial.h"
SerialPort port_8n1(const char *name)
{
	return SerialPort_create(name, 9600, 8, SERIAL_PORT_PARITY_NONE, 1, SERIAL_PORT_FLOW_NONE);
}
]=] HAVE_SERIAL_PORT_FLOW_CONTROL)
check_symbol_exists(CS104_Connection_sendReadCommandEx "cs104_connection.h" HAVE_CS104_READ_COMMAND_EX)
unset(CMAKE_REQUIRED_INCLUDES)
unset(CMAKE_TRY_COMPILE_TARGET_TYPE)

set(BOLLARD_LIB60870_DEFINITIONS "")
foreach(have HAVE_SERIAL_PORT_FLOW_CONTROL HAVE_CS104_READ_COMMAND_EX)
  if(${have})
    list(APPEND BOLLARD_LIB60870_DEFINITIONS ${have})
  endif()
endforeach()
