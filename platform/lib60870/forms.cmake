# The two serial APIs of lib60870 in the field. FB_LIB60870_STOCK selects
# stock 2.3.6: SerialPort_create takes a parity letter and no flow control,
# and there is no CS104_Connection_sendReadCommandEx. Off: the device's
# build, with numeric parity and flow-control codes and the extended read.
# The public headers are generated for the selected form only, so code that
# uses the other form's names does not compile.

if(FB_LIB60870_STOCK)
  set(LIB60870_SERIAL_PORT_CREATE [=[
/* Settings are only stored; SerialPort_open applies them. Parity 'N' is
 * none, 'E' even, any other letter odd. */
PAL_API SerialPort SerialPort_create(const char* interfaceName, int baudRate, uint8_t dataBits, char parity,
                                     uint8_t stopBits);]=])
  set(LIB60870_READ_COMMAND_EX "")
else()
  set(LIB60870_SERIAL_PORT_CREATE [=[
/* Parity codes of this build's SerialPort_create. */
#define SERIAL_PORT_PARITY_NONE  0
#define SERIAL_PORT_PARITY_ODD   1
#define SERIAL_PORT_PARITY_EVEN  2
#define SERIAL_PORT_PARITY_MARK  3
#define SERIAL_PORT_PARITY_SPACE 4

/* Flow-control codes of this build's SerialPort_create. */
#define SERIAL_PORT_FLOW_NONE     0
#define SERIAL_PORT_FLOW_RTSCTS   1
#define SERIAL_PORT_FLOW_XONXOFF  2

/* Settings are only stored; SerialPort_open applies them. This build takes a
 * numeric parity code and a flow-control code (see the macros above). */
PAL_API SerialPort SerialPort_create(const char* interfaceName, int baudRate, uint8_t dataBits,
                                     uint8_t parity, uint8_t stopBits, uint8_t flowControl);]=])
  set(LIB60870_READ_COMMAND_EX [=[
/* Addition of this build: reads noo consecutive objects from ioa on, one
 * C_RD_NA_1 per object; false (nothing sent) unless all fit in the k window. */
bool CS104_Connection_sendReadCommandEx(CS104_Connection self, int ca, int ioa, int noo);]=])
endif()

set(LIB60870_GENERATED_INCLUDE ${CMAKE_CURRENT_BINARY_DIR}/include)
foreach(h hal_serial.h cs104_connection.h)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/include/${h}.in ${LIB60870_GENERATED_INCLUDE}/${h} @ONLY)
endforeach()
