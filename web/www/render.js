// Replies as table rows: DNP3 points, IEC information objects, tags.
'use strict';

const Render = (() => {
  const DNP3_FLAGS = {
    common: ['ONLINE', 'RESTART', 'COMM_LOST', 'REMOTE_FORCED', 'LOCAL_FORCED'],
    BINARY: { 0x20: 'CHATTER_FILTER', 0x80: 'STATE' },
    BINARYOUTPUTSTATUS: { 0x80: 'STATE' },
    DOUBLEBITBINARY: { 0x20: 'CHATTER_FILTER', 0x40: 'STATE_1', 0x80: 'STATE_2' },
    COUNTER: { 0x20: 'ROLLOVER', 0x40: 'DISCONTINUITY' },
    FROZENCOUNTER: { 0x20: 'ROLLOVER', 0x40: 'DISCONTINUITY' },
    ANALOG: { 0x20: 'OVER_RANGE', 0x40: 'REFERENCE_ERR' },
    ANALOGOUTPUTSTATUS: { 0x20: 'OVER_RANGE', 0x40: 'REFERENCE_ERR' },
  };

  function dnp3Flags(type, flags) {
    if (typeof flags !== 'number')
      return '';
    if (flags === 0)
      return 'none';
    const names = [];
    DNP3_FLAGS.common.forEach((n, bit) => { if (flags & (1 << bit)) names.push(n); });
    const extra = DNP3_FLAGS[type] || {};
    for (const bit of [0x20, 0x40, 0x80]) {
      if (flags & bit)
        names.push(extra[bit] || 'BIT_0x' + bit.toString(16));
    }
    return names.join(' ');
  }

  function pad(n, w) {
    return String(n).padStart(w || 2, '0');
  }

  // UTC date and time of milliseconds since 1970.
  function date(ms) {
    const d = new Date(ms);
    if (isNaN(d.getTime()))
      return '';
    return d.getUTCFullYear() + '-' + pad(d.getUTCMonth() + 1) + '-' + pad(d.getUTCDate()) + ' ' +
      pad(d.getUTCHours()) + ':' + pad(d.getUTCMinutes()) + ':' + pad(d.getUTCSeconds()) + '.' +
      pad(d.getUTCMilliseconds(), 3) + ' UTC';
  }

  function value(v) {
    if (v === undefined || v === null)
      return '';
    if (typeof v === 'number' && !Number.isInteger(v))
      return String(Math.round(v * 1e6) / 1e6);
    if (typeof v === 'object')
      return JSON.stringify(v);
    return String(v);
  }

  // Rows of a DNP3 test reply: { index, type, value, flags, time, error }.
  function dnp3Rows(reply) {
    const list = Array.isArray(reply.data) ? reply.data : [];
    return list.map((p) => {
      if (p.error)
        return { error: p.error };
      // A point without a time stamp carries the reading time in seconds.
      const t = typeof p.time === 'number' ? (p.time < 1e11 ? p.time * 1000 : p.time) : NaN;
      return {
        index: p.index, type: p.data_type, value: value(p.value),
        flags: dnp3Flags(p.data_type, p.flags), time: t, timeText: date(t),
      };
    });
  }

  function cp24(t) {
    if (!t)
      return '';
    return 'mm:ss.ms ' + pad(t.minutes) + ':' + pad(t.seconds) + '.' + pad(t.milliseconds, 3);
  }

  // The shown value of an IEC object: the measured value, else what the type carries instead.
  function iecValue(d) {
    if (!d)
      return '';
    if (d.value !== undefined)
      return value(d.value);
    if (d.event_state !== undefined)
      return d.event_state;
    if (d.start_event !== undefined)
      return d.start_event;
    if (d.output_circuit_info !== undefined)
      return d.output_circuit_info;
    if (d.SCD)
      return 'ST ' + d.SCD.ST.map((b) => (b ? 1 : 0)).join('');
    if (d.QOI !== undefined)
      return 'QOI';
    return '';
  }

  function iecQuality(d, negative) {
    const parts = [];
    if (negative)
      parts.push('NEGATIVE');
    if (d && d.quality !== undefined)
      parts.push(d.quality);
    if (d && d.BCR !== undefined)
      parts.push(d.BCR);
    return parts.join(' ');
  }

  // Rows of an IEC test reply: { type, ca, ioa, value, quality, time, cot }.
  function iecRows(reply) {
    const list = Array.isArray(reply.data) ? reply.data : [];
    return list.map((o) => {
      const d = o.data || {};
      const t = typeof d.timestamp === 'number' ? d.timestamp : NaN;
      return {
        type: o.type + (o.typeid !== undefined ? ' (' + o.typeid + ')' : ''), ca: o.ca, ioa: o.ioa,
        value: iecValue(d), quality: iecQuality(d, o.negative), time: isNaN(t) ? 0 : t,
        timeText: isNaN(t) ? cp24(d.CP24Time2a) : date(t), cot: o.cot,
      };
    });
  }

  function cell(tr, text, cls) {
    const td = document.createElement('td');
    td.textContent = text === undefined || text === null ? '' : String(text);
    if (cls)
      td.className = cls;
    tr.appendChild(td);
    return td;
  }

  // Fills the table body; columns follow the header's data-key.
  function fill(table, rows) {
    const keys = Array.from(table.tHead.rows[0].cells).map((th) => th.dataset.key);
    const body = table.tBodies[0];
    body.textContent = '';
    for (const r of rows) {
      const tr = document.createElement('tr');
      if (r.error) {
        tr.className = 'error-row';
        cell(tr, r.error).colSpan = keys.length;
      } else {
        for (const k of keys)
          cell(tr, k === 'time' ? r.timeText : r[k]);
      }
      tr._row = r;
      body.appendChild(tr);
    }
    table.hidden = false;
  }

  // Header clicks sort by that column; again reverses.
  function sortable(table) {
    table.tHead.addEventListener('click', (ev) => {
      const th = ev.target.closest('th');
      if (!th || !th.dataset.key)
        return;
      const key = th.dataset.key;
      const numeric = th.dataset.num === '1';
      const dir = th.getAttribute('aria-sort') === 'ascending' ? -1 : 1;
      for (const h of table.tHead.rows[0].cells)
        h.removeAttribute('aria-sort');
      th.setAttribute('aria-sort', dir > 0 ? 'ascending' : 'descending');
      const rows = Array.from(table.tBodies[0].rows);
      rows.sort((a, b) => {
        const x = a._row[key], y = b._row[key];
        if (x === undefined || y === undefined)
          return (x === undefined) - (y === undefined);
        return dir * (numeric ? x - y : String(x).localeCompare(String(y), undefined, { numeric: true }));
      });
      for (const r of rows)
        table.tBodies[0].appendChild(r);
    });
  }

  return { dnp3Rows, iecRows, iecValue, fill, sortable, date, dnp3Flags, value };
})();
