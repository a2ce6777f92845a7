/* CP16/CP24/CP56Time2a binary time formats; fields are UTC. */
#include <stdlib.h>
#include <string.h>
#include "apl_internal.h"

/* Replaces only the masked bits of one octet, keeping the flags that share it. */
static inline void set_bits(uint8_t* b, uint8_t mask, int value)
{
    *b = (uint8_t)((*b & ~mask) | (value & mask));
}
/* Sets or clears one flag bit of an octet. */
static inline void set_flag(uint8_t* b, uint8_t bit, bool on)
{
    *b = on ? (uint8_t)(*b | bit) : (uint8_t)(*b & ~bit);
}

/* The two millisecond octets hold seconds * 1000 + milliseconds. */
static inline int ms_field(const uint8_t* v) { return get_u16(v); }
/* Keeps the whole seconds already stored. A field of 12345 (12 s 345 ms) set to 7 ms becomes
   12007. */
static void set_ms_part(uint8_t* v, int ms) { put_u16(v, (unsigned)(ms_field(v) / 1000 * 1000 + ms)); }
/* Keeps the stored milliseconds. A field of 12345 set to second 30 becomes 30345. */
static void set_sec_part(uint8_t* v, int s) { put_u16(v, (unsigned)(s * 1000 + ms_field(v) % 1000)); }

/* The whole 16-bit field is a millisecond count, so elapsed times run from 0 to 65535. */
int CP16Time2a_getEplapsedTimeInMs(const CP16Time2a self) { return get_u16(self->encodedValue); }
void CP16Time2a_setEplapsedTimeInMs(CP16Time2a self, int value) { put_u16(self->encodedValue, (unsigned)value); }

int CP24Time2a_getMillisecond(const CP24Time2a self) { return ms_field(self->encodedValue) % 1000; }
void CP24Time2a_setMillisecond(CP24Time2a self, int value) { set_ms_part(self->encodedValue, value); }
int CP24Time2a_getSecond(const CP24Time2a self) { return ms_field(self->encodedValue) / 1000; }
void CP24Time2a_setSecond(CP24Time2a self, int value) { set_sec_part(self->encodedValue, value); }
/* Minute takes the low six bits, leaving bit 7 for invalid and bit 6 for substituted. */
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
/* Hour uses five bits; bit 7 of the same octet is the summer-time flag. */
int CP56Time2a_getHour(const CP56Time2a self) { return self->encodedValue[3] & 0x1f; }
void CP56Time2a_setHour(CP56Time2a self, int value) { set_bits(&self->encodedValue[3], 0x1f, value); }
bool CP56Time2a_isSummerTime(const CP56Time2a self) { return self->encodedValue[3] & 0x80; }
void CP56Time2a_setSummerTime(CP56Time2a self, bool value) { set_flag(&self->encodedValue[3], 0x80, value); }
int CP56Time2a_getDayOfMonth(const CP56Time2a self) { return self->encodedValue[4] & 0x1f; }
void CP56Time2a_setDayOfMonth(CP56Time2a self, int value) { set_bits(&self->encodedValue[4], 0x1f, value); }
/* Day of week is the top three bits, above the five-bit day of month. */
int CP56Time2a_getDayOfWeek(const CP56Time2a self) { return self->encodedValue[4] >> 5; }
void CP56Time2a_setDayOfWeek(CP56Time2a self, int value) { set_bits(&self->encodedValue[4], 0xe0, value << 5); }
int CP56Time2a_getMonth(const CP56Time2a self) { return self->encodedValue[5] & 0x0f; }
void CP56Time2a_setMonth(CP56Time2a self, int value) { set_bits(&self->encodedValue[5], 0x0f, value); }
int CP56Time2a_getYear(const CP56Time2a self) { return self->encodedValue[6] & 0x7f; }
/* Only two digits are kept, so 123 is stored as 23. */
void CP56Time2a_setYear(CP56Time2a self, int value) { set_bits(&self->encodedValue[6], 0x7f, value % 100); }

/* Civil calendar arithmetic on days since 1970-01-01 (proleptic Gregorian,
 * 400-year eras of 146097 days, years starting in March so the leap day
 * comes last). No libc time call: it costs more than the decoding around it. */
static int64_t days_from_civil(int64_t y, int m, int d)
{
    /* Counting January and February as months 11 and 12 of the year before puts the leap day at
       the end of the computational year. */
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;                                /* 0..399 */
    /* Maps March to day 0 of the shifted year. January gives (153*10+2)/5 = 306, so 1 January is
       day 306 of the March-based year. */
    int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1; /* 0..365 */
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;         /* 0..146096 */
    /* The constant moves the origin from 0000-03-01 to 1970-01-01. For 1970-01-01, era 4 plus day
       of era 135080 gives 719468, which becomes 0. */
    return era * 146097 + doe - 719468;
}

static void civil_from_days(int64_t z, int64_t* y, int* m, int* d)
{
    /* Inverse of days_from_civil: shifts to the March-based era, recovers year of era and day of
       year, then moves January and February back into the next civil year. */
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    *d = (int)(doy - (153 * mp + 2) / 5 + 1);
    *m = (int)(mp < 10 ? mp + 3 : mp - 9);
    *y = yoe + era * 400 + (*m <= 2);
}

void CP56Time2a_setFromMsTimestamp(CP56Time2a self, uint64_t timestamp)
{
    /* For example, 90061001 ms gives 90061 s: day 1 (1970-01-02) and second of day 3661, so hour
       1, minute 1 and a millisecond field of 1001. */
    uint64_t secs = timestamp / 1000;
    int64_t y;
    int m, d;
    civil_from_days((int64_t)(secs / 86400), &y, &m, &d);
    unsigned sod = (unsigned)(secs % 86400);
    /* Zeroing first clears the invalid, substituted, summer-time and day-of-week bits, none of
       which are set below. */
    memset(self->encodedValue, 0, sizeof(self->encodedValue));
    put_u16(self->encodedValue, sod % 60 * 1000 + (unsigned)(timestamp % 1000));
    CP56Time2a_setMinute(self, (int)(sod / 60 % 60));
    CP56Time2a_setHour(self, (int)(sod / 3600));
    CP56Time2a_setDayOfMonth(self, d);
    CP56Time2a_setMonth(self, m);
    CP56Time2a_setYear(self, (int)(y % 100));
}

CP56Time2a CP56Time2a_createFromMsTimestamp(CP56Time2a self, uint64_t timestamp)
{
    /* A NULL self allocates zeroed storage that the caller must free. */
    if (!self && !(self = calloc(1, sizeof(*self))))
        return NULL;
    CP56Time2a_setFromMsTimestamp(self, timestamp);
    return self;
}

/* Fields out of their range carry over as in timegm (month 13 is January of
 * the next year, day 0 the last day of the month before). */
uint64_t CP56Time2a_toMsTimestamp(const CP56Time2a self)
{
    /* Two-digit years are read as 2000 to 2127, so a time encoded from a year before 2000 does not
       decode back to that year. */
    int64_t year = 2000 + CP56Time2a_getYear(self);
    /* The four-bit month field holds 0 to 15, so month0 runs from -1 to 14 and is folded into 0 to
       11 by moving the year. */
    int month0 = CP56Time2a_getMonth(self) - 1; /* -1..14 */
    if (month0 < 0) {
        month0 += 12;
        year--;
    } else if (month0 >= 12) {
        month0 -= 12;
        year++;
    }
    /* Counting from the first of the month lets day 0 or day 31 of a short month carry into the
       neighbouring month. */
    int64_t days = days_from_civil(year, month0 + 1, 1) + CP56Time2a_getDayOfMonth(self) - 1;
    int64_t secs = days * 86400 + CP56Time2a_getHour(self) * 3600 + CP56Time2a_getMinute(self) * 60;
    /* The millisecond field already holds seconds times 1000 plus milliseconds, so it is added
       whole. */
    return (uint64_t)(secs * 1000 + ms_field(self->encodedValue));
}
