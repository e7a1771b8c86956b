// What the workbench's pages share: the access token and calls to the API.
'use strict';

window.zebApi = (function () {
  // The access token comes in the address's fragment (#token=...), which the
  // browser never sends to a server; it is kept for this tab only and taken
  // out of the address bar.
  const token = (function () {
    const match = /(?:^#|&)token=([^&]+)/.exec(window.location.hash);
    if (match) {
      sessionStorage.setItem('zeb-token', decodeURIComponent(match[1]));
      history.replaceState(null, '', window.location.pathname + window.location.search);
    }
    return sessionStorage.getItem('zeb-token');
  })();

  // The reply of an API call; an Error with the server's message when the
  // call was refused.
  async function call(method, path, body, contentType) {
    const headers = {};
    if (token) headers.Authorization = 'Bearer ' + token;
    if (body !== undefined) headers['Content-Type'] = contentType || 'application/json';
    const reply = await fetch(path, { method, headers, body, cache: 'no-store' });
    if (!reply.ok) {
      let message = await reply.text();
      try { message = JSON.parse(message).Error || message; } catch (e) { /* not JSON */ }
      const error = new Error(message + ' (HTTP ' + reply.status + ')');
      error.status = reply.status;
      throw error;
    }
    return reply;
  }

  return { token, call };
})();
