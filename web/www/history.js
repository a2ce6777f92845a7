// The History tab: one point's stored values over a time range as a chart
// (uPlot), with quality marks, gaps where nothing came, and zoom by drag,
// which asks the application again for the narrower range.
'use strict';

const HistoryTab = (() => {
  const $ = (id) => document.getElementById(id);
  const BAD = '#c0392b';
  let chart = null;

  function error(text) {
    $('history-error').textContent = text || '';
    $('history-error').hidden = !text;
  }

  function good(q) {
    return q === null || q === undefined || q === 'GOOD' || q === 'VALID';
  }

  // datetime-local text of Unix seconds, and back.
  function inputTime(s) {
    return Points.localTime(s).replace(' ', 'T');
  }
  function fromInput(text) {
    const ms = new Date(text).getTime();
    return isNaN(ms) ? NaN : Math.floor(ms / 1000);
  }

  function range() {
    const r = $('history-range').value;
    if (r === 'custom')
      return { since: fromInput($('history-from').value), until: fromInput($('history-to').value) };
    const until = Math.floor(Date.now() / 1000);
    return { since: until - parseInt(r, 10), until };
  }

  // Columns for uPlot: time, value, min, max, marks; null where a gap is.
  function columns(reply) {
    const pts = reply.points || [];
    const agg = !!reply.aggregate;
    // a gap: more than twice a bucket, or three times the usual spacing
    let limit = agg ? 2 * reply.bucket : Infinity;
    if (!agg && pts.length > 2) {
      const d = [];
      for (let i = 1; i < pts.length; i++)
        d.push(pts[i][0] - pts[i - 1][0]);
      d.sort((a, b) => a - b);
      limit = Math.max(2, 3 * d[Math.floor(d.length / 2)]);
    }
    const cols = [[], [], [], [], []];
    pts.forEach((p, i) => {
      if (i > 0 && p[0] - pts[i - 1][0] > limit) {
        cols[0].push((p[0] + pts[i - 1][0]) / 2);
        for (let c = 1; c < 5; c++)
          cols[c].push(null);
      }
      cols[0].push(p[0]);
      cols[1].push(p[1]);
      cols[2].push(agg ? p[3] : null);
      cols[3].push(agg ? p[4] : null);
      cols[4].push(good(p[2]) ? null : p[1]);
    });
    return cols;
  }

  function draw(reply, since, until) {
    const box = $('history-chart');
    box.hidden = false;
    if (chart)
      chart.destroy();
    box.textContent = '';
    const opts = {
      width: Math.max(320, box.clientWidth - 20),
      height: 360,
      scales: { x: { time: true, range: () => [since, until] } },
      cursor: { drag: { x: true, y: false, setScale: false } },
      series: [
        {},
        { label: 'Value', stroke: '#1f5f8b', width: 1.5, spanGaps: false, points: { show: false } },
        { label: 'Min', stroke: 'rgba(31,95,139,0.25)', spanGaps: false, points: { show: false } },
        { label: 'Max', stroke: 'rgba(31,95,139,0.25)', spanGaps: false, points: { show: false } },
        { label: 'Quality not GOOD', stroke: BAD, paths: () => null, points: { show: true, size: 8, fill: BAD } },
      ],
      bands: [{ series: [3, 2], fill: 'rgba(31,95,139,0.12)' }],
      axes: [{}, { label: 'Value' }],
      hooks: {
        setSelect: [(u) => {
          if (u.select.width < 3)
            return;
          const from = Math.floor(u.posToVal(u.select.left, 'x'));
          const to = Math.ceil(u.posToVal(u.select.left + u.select.width, 'x'));
          u.setSelect({ left: 0, width: 0, top: 0, height: 0 }, false);
          zoom(from, to);
        }],
      },
    };
    chart = new uPlot(opts, columns(reply), box);
  }

  function summary(reply, since, until) {
    const shown = (reply.points || []).length;
    let text = reply.count + ' stored value(s) from ' + Points.localTime(since) + ' to ' + Points.localTime(until);
    if (reply.type !== undefined)
      text += ', ' + Points.typeName(reply.type);
    if (reply.aggregate)
      text += '; ' + shown + ' points, each the last value of ' + reply.bucket + ' s with its min and max';
    $('history-summary').textContent = text + '.';
  }

  async function show(since, until) {
    error('');
    if (isNaN(since) || isNaN(until) || since >= until)
      return error('Choose a time range whose start is before its end.');
    const args = {
      client_id: parseInt($('history-client').value, 10), ca: parseInt($('history-ca').value, 10),
      ioa: parseInt($('history-ioa').value, 10), since, until,
      points: Math.min(2000, Math.max(100, Math.floor($('history-chart').parentNode.clientWidth))),
    };
    if ([args.client_id, args.ca, args.ioa].some(isNaN))
      return error('Choose a point: client, CA and IOA.');
    const type = $('history-point').selectedOptions[0];
    if (type && type.dataset.type && type.dataset.key === [args.client_id, args.ca, args.ioa, type.dataset.type].join('/'))
      args.type = parseInt(type.dataset.type, 10);
    $('history-show').disabled = true;
    $('history-busy').hidden = false;
    try {
      const { status, reply } = await Rpc.call(Points.OBJECT, 'history', args);
      if (status !== 0)
        return error(reply.error || 'The call failed: ' + Rpc.statusText(status));
      const box = $('history-chart');
      Object.assign(box.dataset, { since, until, points: (reply.points || []).length, count: reply.count,
        aggregate: reply.aggregate || '' });
      summary(reply, since, until);
      draw(reply, since, until);
    } catch (e) {
      error(e.message);
    } finally {
      $('history-show').disabled = false;
      $('history-busy').hidden = true;
    }
  }

  function zoom(from, to) {
    $('history-range').value = 'custom';
    $('history-from').value = inputTime(from);
    $('history-to').value = inputTime(to);
    updateForm();
    show(from, to);
  }

  function updateForm() {
    const custom = $('history-range').value === 'custom';
    document.querySelectorAll('#history-form .only-custom').forEach((el) => { el.hidden = !custom; });
    if (custom && !$('history-from').value) {
      const now = Math.floor(Date.now() / 1000);
      $('history-from').value = inputTime(now - 3600);
      $('history-to').value = inputTime(now);
    }
  }

  // The points to pick from: every stored one with a chartable value.
  async function open() {
    error('');
    let refused;
    try {
      refused = await Points.refusal(['history', 'latest']);
    } catch (e) {
      refused = e.message;
    }
    $('history-form').hidden = !!refused;
    if (refused) {
      $('history-chart').hidden = true;
      $('history-summary').textContent = '';
      return error(refused);
    }
    try {
      const { status, reply } = await Rpc.call(Points.OBJECT, 'latest', {});
      if (status !== 0)
        return error(reply.error || 'The call failed: ' + Rpc.statusText(status));
      const sel = $('history-point');
      const kept = sel.value;
      sel.textContent = '';
      sel.append(new Option('(enter below)', ''));
      for (const r of reply.rows || []) {
        if (!Points.chartable(r.type))
          continue;
        const o = new Option('Client ' + r.client_id + ' · CA ' + r.ca + ' · IOA ' + r.ioa + ' · ' +
          Points.typeName(r.type), Points.key(r));
        o.dataset.type = r.type;
        o.dataset.key = Points.key(r);
        sel.append(o);
      }
      if (kept && Array.from(sel.options).some((o) => o.value === kept))
        sel.value = kept;
    } catch (e) {
      error(e.message);
    }
  }

  function picked() {
    const v = $('history-point').value;
    if (!v)
      return;
    const [client, ca, ioa] = v.split('/');
    $('history-client').value = client;
    $('history-ca').value = ca;
    $('history-ioa').value = ioa;
  }

  document.addEventListener('DOMContentLoaded', () => {
    $('history-panel').addEventListener('tabshown', open);
    $('history-point').addEventListener('change', picked);
    $('history-range').addEventListener('change', updateForm);
    $('history-form').addEventListener('submit', (ev) => {
      ev.preventDefault();
      const r = range();
      show(r.since, r.until);
    });
  });

  return { show, zoom, chart: () => chart };
})();
