// JSON-RPC over POST /ubus: login, calls with the session, logout.
'use strict';

const Rpc = (() => {
  const NULL_SESSION = '00000000000000000000000000000000';
  const STATUS = ['OK', 'Invalid command', 'Invalid argument', 'Method not found', 'Not found',
    'No data', 'Permission denied', 'Timeout', 'Not supported', 'Unknown error',
    'Connection failed', 'Out of memory', 'Parse error', 'System error'];
  let nextId = 1;

  class RpcError extends Error {
    constructor(code, message) {
      super(message);
      this.code = code;
    }
  }

  async function post(method, params) {
    const body = JSON.stringify({ jsonrpc: '2.0', id: nextId++, method, params });
    let res;
    try {
      res = await fetch('ubus', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body });
    } catch (e) {
      throw new RpcError(0, 'The device does not answer: ' + e.message);
    }
    let msg;
    try {
      msg = await res.json();
    } catch (e) {
      throw new RpcError(0, 'Unreadable answer (HTTP ' + res.status + ')');
    }
    if (msg.error)
      throw new RpcError(msg.error.code, msg.error.message);
    return msg.result;
  }

  function session() {
    return sessionStorage.getItem('session') || NULL_SESSION;
  }

  // { status, reply } of object.method(args).
  async function call(object, method, args) {
    const result = await post('call', [session(), object, method, args || {}]);
    return { status: result[0], reply: result[1] || {} };
  }

  async function login(username, password) {
    const r = await post('call', [NULL_SESSION, 'session', 'login', { username, password }]);
    if (r[0] !== 0) {
      const why = r[1] && r[1].error;
      throw new RpcError(r[0], why || (r[0] === 6 ? 'Wrong user name or password' : statusText(r[0])));
    }
    sessionStorage.setItem('session', r[1].ubus_rpc_session);
    sessionStorage.setItem('user', r[1].username);
    return r[1];
  }

  async function logout() {
    try {
      await post('call', [session(), 'session', 'destroy', {}]);
    } finally {
      sessionStorage.removeItem('session');
      sessionStorage.removeItem('user');
    }
  }

  // The methods of object that this console may call ({} when none), or
  // null when the object is not on the bus or not on the access list.
  async function methods(object) {
    const r = await post('list', [session(), object]);
    return r && r[object] ? r[object] : null;
  }

  function statusText(n) {
    return (STATUS[n] || 'Status') + ' (' + n + ')';
  }

  const loggedIn = () => sessionStorage.getItem('session') !== null;
  const user = () => sessionStorage.getItem('user') || '';

  return { call, methods, login, logout, session, statusText, loggedIn, user, RpcError, ACCESS_DENIED: -32002 };
})();
