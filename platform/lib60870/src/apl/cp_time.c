/* CP16/CP24/CP56Time2a binary time formats; fields are UTC. */
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include "apl_internal.h"

static inline void set_bits(uint8_t* b, uint8_t mask, int value)
{
    *b = (uint8_t)((*b & ~mask) | (value & mask));
}
static inline void set_flag(uint8_t* b, uint8_t bit, bool on)
{
    *b = on ? (uint8_t)(*b | bit) : (uint8_t)(*b & ~bit);
}

/* The two millisecond octets hold seconds * 1000 + milliseconds. */
static inline int ms_field(const uint8_t* v) { return get_u16(v); }
static void set_ms_part(uint8_t* v, int ms) { put_u16(v, (unsigned)(ms_field(v) / 1000 * 1000 + ms)); }
static void set_sec_part(uint8_t* v, int s) { put_u16(v, (unsigned)(s * 1000 + ms_field(v) % 1000)); }

int CP16Time2a_getEplapsedTimeInMs(const CP16Time2a self) { return get_u16(self->encodedValue); }
void CP16Time2a_setEplapsedTimeInMs(CP16Time2a self, int value) { put_u16(self->encodedValue, (unsigned)value); }

int CP24Time2a_getMillisecond(const CP24Time2a self) { return ms_field(self->encodedValue) % 1000; }
void CP24Time2a_setMillisecond(CP24Time2a self, int value) { set_ms_part(self->encodedValue, value); }
int CP24Time2a_getSecond(const CP24Time2a self) { return ms_field(self->encodedValue) / 1000; }
void CP24Time2a_setSecond(CP24Time2a self, int value) { set_sec_part(self->encodedValue, value); }
int CP24Time2a_getMinute(const CP24Time2a self) { return self->encodedValue[2] & 0x3f; }
void CP24Time2a_setMinute(CP24Time2a self, int value) { set_bits(&self->encodedValue[2], 0x3f, value); }
bool CP24Time2a_isInvalid(const CP24Time2a self) { return self->encodedValue[2] & 0x80; }
void CP24Time2a_setInvalid(CP24Time2a self, bool value) { set_flag(&self->encodedValue[2], 0x80, value); }
bool CP24Time2a_isSubstituted(const CP24Time2a self) { return self->encodedValue[2] & 0x40; }
void CP24Time2a_setSubstituted(CP24Time2a self, bool value) { set_flag(&self->encodedValue[2], 0x40, value); }

int CP56Time2a_getMillisecond(const CP56Time2a self) { return ms_field(self->encodedValue) % 1000; }
void CP56Time2a_setMillisecond(CP56Time2a self, int value) { set_ms_part(self->encodedValue, value); }
int CP56Time2a_getSecond(const CP56Time2a self) { return ms_field(self->encodedValue) / 1000; }
void CP56Time2a_setSecond(CP56Time2a self, int value) { set_sec_part(self->encodedValue, value); }
int CP56Time2a_getMinute(const CP56Time2a self) { return self->encodedValue[2] & 0x3f; }
void CP56Time2a_setMinute(CP56Time2a self, int value) { set_bits(&self->encodedValue[2], 0x3f, value); }
bool CP56Time2a_isInvalid(const CP56Time2a self) { return self->encodedValue[2] & 0x80; }
void CP56Time2a_setInvalid(CP56Time2a self, bool value) { set_flag(&self->encodedValue[2], 0x80, value); }
bool CP56Time2a_isSubstituted(const CP56Time2a self) { return self->encodedValue[2] & 0x40; }
void CP56Time2a_setSubstituted(CP56Time2a self, bool value) { set_flag(&self->encodedValue[2], 0x40, value); }
int CP56Time2a_getHour(const CP56Time2a self) { return self->encodedValue[3] & 0x1f; }
void CP56Time2a_setHour(CP56Time2a self, int value) { set_bits(&self->encodedValue[3], 0x1f, value); }
bool CP56Time2a_isSummerTime(const CP56Time2a self) { return self->encodedValue[3] & 0x80; }
void CP56Time2a_setSummerTime(CP56Time2a self, bool value) { set_flag(&self->encodedValue[3], 0x80, value); }
int CP56Time2a_getDayOfMonth(const CP56Time2a self) { return self->encodedValue[4] & 0x1f; }
void CP56Time2a_setDayOfMonth(CP56Time2a self, int value) { set_bits(&self->encodedValue[4], 0x1f, value); }
int CP56Time2a_getDayOfWeek(const CP56Time2a self) { return self->encodedValue[4] >> 5; }
void CP56Time2a_setDayOfWeek(CP56Time2a self, int value) { set_bits(&self->encodedValue[4], 0xe0, value << 5); }
int CP56Time2a_getMonth(const CP56Time2a self) { return self->encodedValue[5] & 0x0f; }
void CP56Time2a_setMonth(CP56Time2a self, int value) { set_bits(&self->encodedValue[5], 0x0f, value); }
int CP56Time2a_getYear(const CP56Time2a self) { return self->encodedValue[6] & 0x7f; }
void CP56Time2a_setYear(CP56Time2a self, int value) { set_bits(&self->encodedValue[6], 0x7f, value % 100); }

void CP56Time2a_setFromMsTimestamp(CP56Time2a self, uint64_t timestamp)
{
    time_t secs = (time_t)(timestamp / 1000);
    struct tm tm;
    gmtime_r(&secs, &tm);
    memset(self->encodedValue, 0, sizeof(self->encodedValue));
    put_u16(self->encodedValue, (unsigned)(tm.tm_sec * 1000 + (int)(timestamp % 1000)));
    CP56Time2a_setMinute(self, tm.tm_min);
    CP56Time2a_setHour(self, tm.tm_hour);
    CP56Time2a_setDayOfMonth(self, tm.tm_mday);
    CP56Time2a_setMonth(self, tm.tm_mon + 1);
    CP56Time2a_setYear(self, tm.tm_year % 100);
}

CP56Time2a CP56Time2a_createFromMsTimestamp(CP56Time2a self, uint64_t timestamp)
{
    if (!self && !(self = calloc(1, sizeof(*self))))
        return NULL;
    CP56Time2a_setFromMsTimestamp(self, timestamp);
    return self;
}

uint64_t CP56Time2a_toMsTimestamp(const CP56Time2a self)
{
    struct tm tm = {
        .tm_min = CP56Time2a_getMinute(self),
        .tm_hour = CP56Time2a_getHour(self),
        .tm_mday = CP56Time2a_getDayOfMonth(self),
        .tm_mon = CP56Time2a_getMonth(self) - 1,
        .tm_year = CP56Time2a_getYear(self) + 100,
    };
    time_t secs = timegm(&tm);
    return (uint64_t)secs * 1000 + (uint64_t)ms_field(self->encodedValue);
}
