// The batch page of `zeb serve`: uploads a file to POST /api/batch, follows
// the run's progress and offers its output and report. The run's id, which
// only this page learns, is the run's only name.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const token = window.zebApi.token;
  const call = window.zebApi.call;
  let runId = null;
  let timer = null;

  function say(text, kind) {
    const box = $('messages');
    box.replaceChildren();
    if (!text) return;
    const line = document.createElement('div');
    line.className = kind || 'error';
    line.textContent = text;
    box.append(line);
  }

  function duration(seconds) {
    const s = Math.round(seconds);
    const pad = (n) => String(n).padStart(2, '0');
    return s >= 3600 ? Math.floor(s / 3600) + ':' + pad(Math.floor(s / 60) % 60) + ':' + pad(s % 60)
      : Math.floor(s / 60) + ':' + pad(s % 60);
  }

  function show(status) {
    const progress = $('progress');
    if (status.Percent !== undefined) progress.value = status.Percent;
    else progress.removeAttribute('value');
    let text = status.Spells.toLocaleString('en') + ' spells';
    if (status.Rate) text += ', ' + status.Rate.toLocaleString('en') + '/s';
    if (status.SecondsLeft !== undefined) text += ', ' + duration(status.SecondsLeft) + ' left';
    text += ', ' + duration(status.Seconds) + ' taken';
    $('run-status').textContent = text;
    $('run').setAttribute('data-state', status.State);
    const message = $('run-message');
    if (status.State === 'failed' && status.NothingGrouped) {
      // The run completed; its output and report say what every episode lacked.
      message.className = 'failure';
      message.textContent = 'Nothing was grouped: ' + status.Message + '.';
    } else if (status.State === 'failed') {
      message.className = 'failure';
      message.textContent = 'The run failed part way: ' + status.Message +
        (status.Partial ? '. What was written before is kept and can be downloaded.' : '.');
    } else if (status.State === 'done') {
      message.className = 'success';
      message.textContent = 'Done.';
    } else {
      message.className = '';
      message.textContent = status.State === 'uploading' ? 'Uploading...' : 'Grouping...';
    }
    const ended = status.State === 'done' || status.State === 'failed';
    $('downloads').hidden = !ended;
    $('download-output').disabled = !status.Output;
    $('download-report').disabled = !status.Report;
    // A direct link opens the report as a page of its own; with an access
    // token the browser cannot send it on a link, so it is downloaded.
    $('open-report').hidden = !status.Report || !!token;
    $('open-report').href = '/api/batch/' + runId + '/report?inline=1';
  }

  async function poll() {
    try {
      const status = await (await call('GET', '/api/batch/' + runId)).json();
      show(status);
      if (status.State === 'done' || status.State === 'failed') return;
    } catch (e) {
      say(e.message);
      return;
    }
    timer = setTimeout(poll, 400);
  }

  async function start() {
    const file = $('file').files[0];
    if (!file) {
      say('Choose a file first');
      return;
    }
    say('');
    clearTimeout(timer);
    const format = /\.(csv|tsv|txt)$/i.test(file.name) ? 'csv' : 'jsonl';
    const mode = $('batch-mode').value;
    $('run').hidden = false;
    show({ State: 'uploading', Spells: 0, Seconds: 0 });
    $('start').disabled = true;
    try {
      const reply = await call('POST', '/api/batch?format=' + format + '&mode=' + encodeURIComponent(mode), file,
        'application/octet-stream');
      runId = (await reply.json()).Id;
      fetched = {};
      poll();
    } catch (e) {
      say('Cannot group the file: ' + e.message);
      $('run').hidden = true;
    } finally {
      $('start').disabled = false;
    }
  }

  // The server deletes a run only when told to, or when it has been left
  // alone for 30 minutes; a download alone deletes nothing, since the
  // server cannot tell whether it reached the user. This page tells it to
  // once it has received both results whole.
  let fetched = {};

  function gone() {
    $('downloads').hidden = true;
    say('The run and its files are deleted from the server: both results were received, or the run expired',
      'note');
  }

  async function refresh() {
    try {
      show(await (await call('GET', '/api/batch/' + runId)).json());
    } catch (e) {
      if (e.status === 404) gone();
      else say(e.message);
    }
  }

  async function download(which) {
    try {
      const reply = await call('GET', '/api/batch/' + runId + '/' + which);
      const disposition = reply.headers.get('Content-Disposition') || '';
      const match = /filename="([^"]+)"/.exec(disposition);
      // blob() fails when the download is cut short: only a whole file counts.
      const url = URL.createObjectURL(await reply.blob());
      const link = document.createElement('a');
      link.href = url;
      link.download = match ? match[1] : which;
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(url), 60000);
      fetched[which] = true;
      if (fetched.output && fetched.report) {
        await call('DELETE', '/api/batch/' + runId);
        gone();
      } else {
        refresh();
      }
    } catch (e) {
      if (e.status === 404) gone();
      else say(e.message);
    }
  }

  async function discard() {
    try {
      await call('DELETE', '/api/batch/' + runId);
      $('run').hidden = true;
      say('The run and its files are deleted', 'note');
    } catch (e) {
      say(e.message);
    }
  }

  async function init() {
    try {
      const schema = JSON.parse(await (await call('GET', '/api/schema')).text());
      for (const mode of schema.SpellEpisode.Modes) {
        const option = document.createElement('option');
        option.value = mode.Name;
        option.textContent = mode.Name + ' \u2014 ' + mode.Description;
        $('batch-mode').append(option);
      }
    } catch (e) {
      say('Cannot read the schema: ' + e.message);
    }
    $('start').addEventListener('click', start);
    $('download-output').addEventListener('click', () => download('output'));
    $('download-report').addEventListener('click', () => download('report'));
    $('open-report').addEventListener('click', () => setTimeout(refresh, 500));
    $('discard').addEventListener('click', discard);
    document.body.setAttribute('data-ready', 'true');
  }

  init();
})();
