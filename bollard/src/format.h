/* Information objects of received ASDUs as blobmsg fields.
 *
 * Field names, order and blobmsg types are an external format: they are the
 * stored measurement and the "data" table of every test reply entry.
 */
#ifndef BOLLARD_FORMAT_H
#define BOLLARD_FORMAT_H

#include "ubox.h"

#include "iec60870_common.h"

#ifdef __cplusplus
extern "C" {
#endif

struct iec_client;

/* Adds the value, quality and time fields of one element of an ASDU of
 * type_id at the buffer's current level; client names the log lines. */
void format_data_blobmsg(struct blob_buf *buf, InformationObject element, int type_id,
			 const struct iec_client *client);

void CP24Time2a_toBlobmsg(struct blob_buf *buf, CP24Time2a time);
void StatusAndStatusChangeDetection_add_to_blobmsg(struct blob_buf *buf,
						   StatusAndStatusChangeDetection scd);

/* Flag sets as text, each set bit's name followed by one blank, the last
 * blank removed. The caller frees the result; null when out of memory. */
char *Quality_toString(QualityDescriptor q);
char *OutputCircuitInfo_toString(OutputCircuitInfo oci);
char *StartEvent_toString(StartEvent spe);
char *BCR_flags_toString(BinaryCounterReading bcr);     /* null for a null reading */
/* Static text; takes the plain value, since an EventState outside 0-3
 * cannot be held by the enum in C++. */
const char *eventState_toString(int state);

#ifdef __cplusplus
}
#endif

#endif
