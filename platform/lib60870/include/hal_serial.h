#ifndef HAL_SERIAL_H_
#define HAL_SERIAL_H_

#include "hal_base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sSerialPort* SerialPort;

typedef enum {
    SERIAL_PORT_ERROR_NONE = 0,
    SERIAL_PORT_ERROR_INVALID_ARGUMENT = 1,
    SERIAL_PORT_ERROR_INVALID_BAUDRATE = 2,
    SERIAL_PORT_ERROR_OPEN_FAILED = 3,
    SERIAL_PORT_ERROR_UNKNOWN = 99
} SerialPortError;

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
                                     uint8_t parity, uint8_t stopBits, uint8_t flowControl);
PAL_API void SerialPort_destroy(SerialPort self);
PAL_API bool SerialPort_open(SerialPort self);
PAL_API void SerialPort_close(SerialPort self);
PAL_API int SerialPort_getBaudRate(SerialPort self);
/* Read timeout of SerialPort_readByte in ms. */
PAL_API void SerialPort_setTimeout(SerialPort self, int timeout);
PAL_API void SerialPort_discardInBuffer(SerialPort self);
/* Next byte (0-255), or -1 after the timeout or on error. */
PAL_API int SerialPort_readByte(SerialPort self);
PAL_API int SerialPort_write(SerialPort self, uint8_t* buffer, int startPos, int numberOfBytes);
PAL_API SerialPortError SerialPort_getLastError(SerialPort self);

#ifdef __cplusplus
}
#endif
#endif
