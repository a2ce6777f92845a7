/* An 8E1 port in the SerialPort_create form the library was built with. */
#ifndef LIB60870_TEST_SERIAL_FORM_H
#define LIB60870_TEST_SERIAL_FORM_H

#include "hal_serial.h"

#ifdef FB_LIB60870_STOCK
#define TEST_SERIAL_PORT_8E1(name) SerialPort_create((name), 9600, 8, 'E', 1)
#else
#define TEST_SERIAL_PORT_8E1(name) \
    SerialPort_create((name), 9600, 8, SERIAL_PORT_PARITY_EVEN, 1, SERIAL_PORT_FLOW_NONE)
#endif

#endif
