/* Texts of type identifications and causes of transmission. */
#include <stddef.h>
#include "iec60870_common.h"

/* Expands to a designated initializer that puts the name's own text at the index equal to its enum
   value, e.g. N(M_SP_NA_1) becomes [M_SP_NA_1] = "M_SP_NA_1", so entry order in the table does not
   matter. */
#define N(x) [x] = #x

/* Any index not named below stays NULL, and TypeID_toString treats such a gap as unknown. */
static const char* const type_names[128] = {
    N(M_SP_NA_1), N(M_SP_TA_1), N(M_DP_NA_1), N(M_DP_TA_1), N(M_ST_NA_1), N(M_ST_TA_1), N(M_BO_NA_1),
    N(M_BO_TA_1), N(M_ME_NA_1), N(M_ME_TA_1), N(M_ME_NB_1), N(M_ME_TB_1), N(M_ME_NC_1), N(M_ME_TC_1),
    N(M_IT_NA_1), N(M_IT_TA_1), N(M_EP_TA_1), N(M_EP_TB_1), N(M_EP_TC_1), N(M_PS_NA_1), N(M_ME_ND_1),
    N(M_SP_TB_1), N(M_DP_TB_1), N(M_ST_TB_1), N(M_BO_TB_1), N(M_ME_TD_1), N(M_ME_TE_1), N(M_ME_TF_1),
    N(M_IT_TB_1), N(M_EP_TD_1), N(M_EP_TE_1), N(M_EP_TF_1),
    N(C_SC_NA_1), N(C_DC_NA_1), N(C_RC_NA_1), N(C_SE_NA_1), N(C_SE_NB_1), N(C_SE_NC_1), N(C_BO_NA_1),
    N(C_SC_TA_1), N(C_DC_TA_1), N(C_RC_TA_1), N(C_SE_TA_1), N(C_SE_TB_1), N(C_SE_TC_1), N(C_BO_TA_1),
    N(M_EI_NA_1),
    N(C_IC_NA_1), N(C_CI_NA_1), N(C_RD_NA_1), N(C_CS_NA_1), N(C_TS_NA_1), N(C_RP_NA_1), N(C_CD_NA_1),
    N(C_TS_TA_1), N(P_ME_NA_1), N(P_ME_NB_1), N(P_ME_NC_1), N(P_AC_NA_1),
    N(F_FR_NA_1), N(F_SR_NA_1), N(F_SC_NA_1), N(F_LS_NA_1), N(F_AF_NA_1), N(F_SG_NA_1), N(F_DR_TA_1),
    N(F_SC_NB_1),
};

/* Secure-authentication types have no text, as in the upstream library. */
const char* TypeID_toString(TypeID self)
{
    /* The unsigned cast turns a negative value into a huge one, so one comparison rejects both
       negatives and values of 128 or more before the array is indexed; the NULL test covers the
       gaps. */
    if ((unsigned)self < 128 && type_names[self])
        return type_names[self];
    return "unknown";
}

/* Each designator restarts the position and the strings after it fill the following indices: 1 to
   16 run from PERIODIC to the user-role key entry, 20 to 41 are the interrogation and counter
   causes, and 44 to 47 are the unknown-field causes; 0, 17 to 19 and 42 to 43 stay NULL. */
static const char* const cot_names[48] = {
    [1] = "PERIODIC", "BACKGROUND_SCAN", "SPONTANEOUS", "INITIALIZED", "REQUEST", "ACTIVATION",
    "ACTIVATION_CON", "DEACTIVATION", "DEACTIVATION_CON", "ACTIVATION_TERMINATION", "RETURN_INFO_REMOTE",
    "RETURN_INFO_LOCAL", "FILE_TRANSFER", "AUTHENTICATION", "MAINTENANCE_OF_AUTH_SESSION_KEY",
    "MAINTENANCE_OF_USER_ROLE_AND_UPDATE_KEY",
    [20] = "INTERROGATED_BY_STATION", "INTERROGATED_BY_GROUP_1", "INTERROGATED_BY_GROUP_2",
    "INTERROGATED_BY_GROUP_3", "INTERROGATED_BY_GROUP_4", "INTERROGATED_BY_GROUP_5", "INTERROGATED_BY_GROUP_6",
    "INTERROGATED_BY_GROUP_7", "INTERROGATED_BY_GROUP_8", "INTERROGATED_BY_GROUP_9", "INTERROGATED_BY_GROUP_10",
    "INTERROGATED_BY_GROUP_11", "INTERROGATED_BY_GROUP_12", "INTERROGATED_BY_GROUP_13",
    "INTERROGATED_BY_GROUP_14", "INTERROGATED_BY_GROUP_15", "INTERROGATED_BY_GROUP_16",
    "REQUESTED_BY_GENERAL_COUNTER", "REQUESTED_BY_GROUP_1_COUNTER", "REQUESTED_BY_GROUP_2_COUNTER",
    "REQUESTED_BY_GROUP_3_COUNTER", "REQUESTED_BY_GROUP_4_COUNTER",
    [44] = "UNKNOWN_TYPE_ID", "UNKNOWN_CAUSE_OF_TRANSMISSION", "UNKNOWN_COMMON_ADDRESS_OF_ASDU",
    "UNKNOWN_INFORMATION_OBJECT_ADDRESS",
};

const char* CS101_CauseOfTransmission_toString(CS101_CauseOfTransmission self)
{
    /* Same range-and-gap check as for type IDs; gaps and out-of-range values give "UNKNOWN_COT"
       rather than NULL. */
    if ((unsigned)self < 48 && cot_names[self])
        return cot_names[self];
    return "UNKNOWN_COT";
}

/* The flag is ignored, so calling this has no effect. */
void Lib60870_enableDebugOutput(bool value)
{
    (void)value; /* built without debug output */
}

Lib60870VersionInfo Lib60870_getLibraryVersionInfo(void)
{
    /* The fields are set in declaration order (major, minor, patch), and the struct is returned by
       value. */
    Lib60870VersionInfo v = {LIB60870_VERSION_MAJOR, LIB60870_VERSION_MINOR, LIB60870_VERSION_PATCH};
    return v;
}
