// Stored IEC objects as the History and Live tabs show them.
'use strict';

const Points = (() => {
  const TYPES = {
    1: 'M_SP_NA_1', 2: 'M_SP_TA_1', 3: 'M_DP_NA_1', 4: 'M_DP_TA_1', 5: 'M_ST_NA_1', 6: 'M_ST_TA_1',
    7: 'M_BO_NA_1', 8: 'M_BO_TA_1', 9: 'M_ME_NA_1', 10: 'M_ME_TA_1', 11: 'M_ME_NB_1', 12: 'M_ME_TB_1',
    13: 'M_ME_NC_1', 14: 'M_ME_TC_1', 15: 'M_IT_NA_1', 16: 'M_IT_TA_1', 17: 'M_EP_TA_1', 18: 'M_EP_TB_1',
    19: 'M_EP_TC_1', 20: 'M_PS_NA_1', 21: 'M_ME_ND_1', 30: 'M_SP_TB_1', 31: 'M_DP_TB_1', 32: 'M_ST_TB_1',
    33: 'M_BO_TB_1', 34: 'M_ME_TD_1', 35: 'M_ME_TE_1', 36: 'M_ME_TF_1', 37: 'M_IT_TB_1', 38: 'M_EP_TD_1',
    39: 'M_EP_TE_1', 40: 'M_EP_TF_1', 100: 'C_IC_NA_1',
  };
  const OBJECT = 'iec60870_client.app';

  function typeName(t) {
    return (TYPES[t] || 'type') + ' (' + t + ')';
  }

  // Types whose objects carry a value that can be charted.
  function chartable(t) {
    return (t >= 1 && t <= 16) || t === 21 || (t >= 30 && t <= 37);
  }

  function key(r) {
    return r.client_id + '/' + r.ca + '/' + r.ioa + '/' + r.type;
  }

  function pad(n) {
    return String(n).padStart(2, '0');
  }

  // Local date and time of Unix seconds.
  function localTime(s) {
    const d = new Date(s * 1000);
    return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' + pad(d.getHours()) + ':' +
      pad(d.getMinutes()) + ':' + pad(d.getSeconds());
  }

  // A stored row ({client_id, ca, ioa, type, cot, timestamp, data}) as a table row.
  function tableRow(r) {
    const d = r.data || {};
    return {
      key: key(r), client: r.client_id, ca: r.ca, ioa: r.ioa, type: typeName(r.type), typeId: r.type,
      value: Render.iecValue(d), quality: [d.quality, d.BCR].filter((q) => q !== undefined).join(' '),
      time: r.timestamp, timeText: localTime(r.timestamp), cot: r.cot,
    };
  }

  // Why the console cannot use these methods of the application, or ''.
  async function refusal(wanted) {
    const m = await Rpc.methods(OBJECT);
    if (m === null)
      return 'The IEC client application (' + OBJECT + ') is not on the bus, or this console may not call it.';
    const missing = wanted.filter((w) => !(w in m));
    if (missing.length)
      return 'Not allowed: the access list of this console does not grant ' + OBJECT + ' ' + missing.join(', ') + '.';
    return '';
  }

  return { OBJECT, typeName, chartable, key, localTime, tableRow, refusal };
})();
