// The page: login, tabs, the DNP3 and IEC test forms and the tag view
// (History and Live: history.js, live.js).
'use strict';

const $ = (id) => document.getElementById(id);

function showError(el, text) {
  el.textContent = text || '';
  el.hidden = !text;
}

function showView() {
  const inside = Rpc.loggedIn();
  $('login-view').hidden = inside;
  $('app-view').hidden = !inside;
  $('who').hidden = !inside;
  $('who-name').textContent = Rpc.user();
  if (!inside)
    $('username').focus();
}

// A call whose session ran out sends the person back to the login form.
async function guarded(fn) {
  try {
    return await fn();
  } catch (e) {
    if (e.code === Rpc.ACCESS_DENIED) {
      sessionStorage.removeItem('session');
      showView();
      showError($('login-error'), 'Session expired or access denied: please log in again.');
    }
    throw e;
  }
}

// Runs fn with the button disabled and the busy mark shown.
async function busy(prefix, fn) {
  const button = $(prefix + '-test') || $(prefix + '-list');
  button.disabled = true;
  $(prefix + '-busy').hidden = false;
  document.body.classList.add('busy-' + prefix);
  try {
    return await fn();
  } finally {
    button.disabled = false;
    $(prefix + '-busy').hidden = true;
    document.body.classList.remove('busy-' + prefix);
  }
}

// The text of a failed call: the reply's "error", else the bus status.
function failure(status, reply) {
  if (reply && typeof reply.error === 'string')
    return reply.error;
  if (status !== 0)
    return 'The call failed: ' + Rpc.statusText(status);
  return '';
}

function int(id) {
  return parseInt($(id).value, 10);
}

function numberList(text) {
  return text.split(/[\s,;]+/).filter((s) => s !== '').map((s) => parseInt(s, 10)).filter((n) => !isNaN(n));
}

function toggle(selector, show) {
  document.querySelectorAll(selector).forEach((el) => { el.hidden = !show; });
}

/* DNP3 */

function dnp3Args() {
  const tcp = $('dnp3-transport').value === 'tcp';
  const a = {
    name: 'busweb', local_addr: int('dnp3-local-addr'), remote_addr: int('dnp3-remote-addr'),
    timeout: int('dnp3-timeout'), data_type: int('dnp3-data-type'), index: int('dnp3-index'),
    count: int('dnp3-count'),
  };
  if (tcp) {
    a.ip = $('dnp3-ip').value.trim();
    a.port = int('dnp3-port');
  } else {
    Object.assign(a, {
      device: $('dnp3-device').value.trim(), baudrate: int('dnp3-baudrate'), databits: int('dnp3-databits'),
      stopbits: int('dnp3-stopbits'), parity: $('dnp3-parity').value, flowcontrol: $('dnp3-flowcontrol').value,
      time_duration: int('dnp3-time-duration'),
    });
  }
  return { method: tcp ? 'tcp.test' : 'serial.test', args: a };
}

async function dnp3Test(ev) {
  ev.preventDefault();
  const { method, args } = dnp3Args();
  showError($('dnp3-error'), '');
  $('dnp3-result').hidden = true;
  $('dnp3-summary').textContent = '';
  try {
    const { status, reply } = await busy('dnp3', () => guarded(() => Rpc.call('dnp3_client.rpc', method, args)));
    const err = failure(status, reply);
    if (err)
      return showError($('dnp3-error'), err);
    const rows = Render.dnp3Rows(reply);
    $('dnp3-summary').textContent = rows.length ? rows.length + ' point(s)' : 'No points in the answer (no response in time?)';
    Render.fill($('dnp3-result'), rows);
  } catch (e) {
    showError($('dnp3-error'), e.message);
  }
}

/* IEC 60870-5 */

function iecArgs() {
  const proto = int('iec-proto');
  const mode = $('iec-mode').value;
  const a = { proto, timeout: int('iec-timeout') };
  if (proto === 104) {
    a.ip = $('iec-ip').value.trim();
    a.port = int('iec-port');
  } else {
    Object.assign(a, {
      device: $('iec-device').value.trim(), baudrate: int('iec-baudrate'), databits: int('iec-databits'),
      stopbits: int('iec-stopbits'), parity: $('iec-parity').value, balanced: $('iec-balanced').checked ? 1 : 0,
      sa: int('iec-sa'),
    });
    if ($('iec-lla').value !== '')
      a.link_layer_address = int('iec-lla');
  }
  if ($('iec-oa').value !== '')
    a.oa = int('iec-oa');
  const cas = numberList($('iec-ca').value);
  if (mode === 'scan') {
    if (cas.length)
      a.ca = cas;
    return { method: 'scan', args: a };
  }
  a.name = 'busweb';
  if (mode === 'read') {
    a.cmd = 102;
    a.io = $('iec-ioas').value.split(/[\s,;]+/).filter((s) => s !== '').map((s) => {
      const [ioa, ca] = s.split(':');
      return ':' + parseInt(ioa, 10) + ':' + (ca === undefined ? 1 : parseInt(ca, 10));
    });
  } else {
    a.cmd = 100;
    a.qoi = numberList($('iec-qoi').value);
    if (cas.length)
      a.ca = cas;
  }
  return { method: 'test', args: a };
}

async function iecTest(ev) {
  ev.preventDefault();
  const { method, args } = iecArgs();
  showError($('iec-error'), '');
  $('iec-result').hidden = true;
  $('iec-summary').textContent = '';
  try {
    const { status, reply } = await busy('iec', () => guarded(() => Rpc.call('iec60870_client.rpc', method, args)));
    const err = failure(status, reply);
    if (err)
      return showError($('iec-error'), err);
    const rows = Render.iecRows(reply);
    $('iec-summary').textContent = rows.length + ' object(s)';
    Render.fill($('iec-result'), rows);
  } catch (e) {
    showError($('iec-error'), e.message);
  }
}

/* Tags */

async function readTag(object, id, out, button) {
  button.disabled = true;
  out.textContent = 'reading…';
  out.className = 'busy';
  try {
    const { status, reply } = await guarded(() => Rpc.call(object, 'get_tag_value', { id }));
    const err = failure(status, reply);
    if (err || !Array.isArray(reply.values)) {
      out.textContent = err || 'No values in the answer';
      out.className = 'error';
    } else {
      out.textContent = reply.values.map(Render.value).join(', ');
      out.className = 'tag-value';
    }
  } catch (e) {
    out.textContent = e.message;
    out.className = 'error';
  } finally {
    button.disabled = false;
  }
}

async function listTags(ev) {
  ev.preventDefault();
  const object = $('tags-object').value;
  const table = $('tags-result');
  showError($('tags-error'), '');
  table.hidden = true;
  try {
    const { status, reply } = await busy('tags', () => guarded(() => Rpc.call(object, 'get_tags', {})));
    const err = failure(status, reply);
    if (err)
      return showError($('tags-error'), err);
    const tags = Array.isArray(reply.tags) ? reply.tags : [];
    Render.fill(table, tags);
    Array.from(table.tBodies[0].rows).forEach((tr, i) => {
      const td = tr.cells[tr.cells.length - 1];
      td.textContent = '';
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = 'Read';
      b.className = 'tag-read';
      const out = document.createElement('span');
      td.append(b, ' ', out);
      b.addEventListener('click', () => readTag(object, tags[i].id, out, b));
    });
    if (!tags.length)
      showError($('tags-error'), 'No tags configured for ' + object);
  } catch (e) {
    showError($('tags-error'), e.message);
  }
}

/* Page */

function selectTab(button) {
  for (const tab of document.querySelectorAll('[role=tab]')) {
    const on = tab === button;
    const was = tab.getAttribute('aria-selected') === 'true';
    tab.setAttribute('aria-selected', on ? 'true' : 'false');
    $(tab.dataset.panel).hidden = !on;
    // tabs that fetch or stream start and stop with these
    if (on)
      $(tab.dataset.panel).dispatchEvent(new Event('tabshown'));
    else if (was)
      $(tab.dataset.panel).dispatchEvent(new Event('tabhidden'));
  }
}

function updateForms() {
  const tcp = $('dnp3-transport').value === 'tcp';
  toggle('.only-tcp', tcp);
  toggle('.only-serial', !tcp);
  const p104 = $('iec-proto').value === '104';
  toggle('.only-104', p104);
  toggle('.only-101', !p104);
  $('dnp3-ip').required = tcp;
  $('dnp3-port').required = tcp;
  $('iec-ip').required = p104;
  $('iec-port').required = p104;
  const mode = $('iec-mode').value;
  document.querySelectorAll('#iec-form [class*=only-]').forEach((el) => {
    const modes = Array.from(el.classList).filter((c) => ['only-interrogation', 'only-read', 'only-scan'].includes(c));
    if (modes.length)
      el.hidden = !modes.includes('only-' + mode);
  });
}

async function login(ev) {
  ev.preventDefault();
  showError($('login-error'), '');
  $('login-button').disabled = true;
  try {
    await Rpc.login($('username').value, $('password').value);
    $('password').value = '';
    showView();
  } catch (e) {
    showError($('login-error'), e.message);
  } finally {
    $('login-button').disabled = false;
  }
}

document.addEventListener('DOMContentLoaded', () => {
  $('login-form').addEventListener('submit', login);
  $('logout').addEventListener('click', async () => {
    LiveTab.stop();
    await Rpc.logout().catch(() => {});
    showView();
  });
  document.querySelectorAll('[role=tab]').forEach((t) => t.addEventListener('click', () => selectTab(t)));
  ['dnp3-transport', 'iec-proto', 'iec-mode'].forEach((id) => $(id).addEventListener('change', updateForms));
  $('dnp3-form').addEventListener('submit', dnp3Test);
  $('iec-form').addEventListener('submit', iecTest);
  $('tags-form').addEventListener('submit', listTags);
  ['dnp3-result', 'iec-result', 'tags-result'].forEach((id) => Render.sortable($(id)));
  updateForms();
  showView();
});
