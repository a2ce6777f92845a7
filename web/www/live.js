// The Live tab: the newest value of every stored point ("latest"), kept
// current by busweb's stream of the application's notifications while the
// tab is open.
'use strict';

const LiveTab = (() => {
  const $ = (id) => document.getElementById(id);
  let source = null;
  const rows = new Map();         // key -> table row

  function status(text) {
    $('live-status').textContent = text;
  }

  function error(text) {
    $('live-error').textContent = text || '';
    $('live-error').hidden = !text;
  }

  function render(changed) {
    const table = $('live-result');
    const list = Array.from(rows.values()).sort((a, b) =>
      a.client - b.client || a.ca - b.ca || a.ioa - b.ioa || a.typeId - b.typeId);
    Render.fill(table, list);
    for (const tr of table.tBodies[0].rows) {
      tr.dataset.point = tr._row.key;
      tr.cells[4].classList.add('live-value');
      if (changed && changed.has(tr._row.key))
        tr.classList.add('changed');
    }
  }

  // Rows newer than what the table holds; a "latest" answer that crossed
  // newer events on the way does not take their values back.
  function take(list, changed) {
    for (const r of list || []) {
      const row = Points.tableRow(r);
      const had = rows.get(row.key);
      if (had && had.time > row.time)
        continue;
      rows.set(row.key, row);
      if (changed)
        changed.add(row.key);
    }
  }

  async function reload() {
    try {
      const { status: st, reply } = await Rpc.call(Points.OBJECT, 'latest', {});
      if (st !== 0)
        return error(reply.error || 'The call failed: ' + Rpc.statusText(st));
      take(reply.rows);
      render();
      error('');
    } catch (e) {
      error(e.message);
    }
  }

  function stop() {
    if (source)
      source.close();
    source = null;
  }

  async function start() {
    stop();
    error('');
    status('Connecting…');
    let refused;
    try {
      refused = await Points.refusal(['latest']);
    } catch (e) {
      refused = e.message;
    }
    if (refused) {
      status('');
      $('live-result').hidden = true;
      return error(refused);
    }
    const es = new EventSource('events?session=' + encodeURIComponent(Rpc.session()));
    source = es;
    // the stream says when it follows the application: then the table is read afresh
    es.addEventListener('subscribed', () => {
      status('Live: values update as the application stores them.');
      reload();
    });
    es.addEventListener('unsubscribed', () => status('The IEC client application is not on the bus; waiting for it…'));
    es.addEventListener('resync', reload);
    es.addEventListener('data', (ev) => {
      const changed = new Set();
      take(JSON.parse(ev.data).rows, changed);
      render(changed);
    });
    es.addEventListener('denied', () => {
      stop();
      status('');
      error('The live stream ended: the session expired or the access list no longer allows it.');
    });
    es.onerror = () => {
      if (es.readyState === EventSource.CLOSED && source === es) {
        source = null;
        status('');
        error('The live stream was refused (session expired or access denied).');
      }
    };
  }

  document.addEventListener('DOMContentLoaded', () => {
    Render.sortable($('live-result'));
    $('live-panel').addEventListener('tabshown', start);
    $('live-panel').addEventListener('tabhidden', stop);
  });

  return { start, stop };
})();
