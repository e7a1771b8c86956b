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

  function fill(id, text) {
    $(id).textContent = text || '';
    $(id).hidden = !text;
  }

  function show(status) {
    const ended = status.State === 'done' || status.State === 'failed';
    const progress = $('progress');
    // An ended run's bar stands still at what was reached, never animates.
    if (status.Percent !== undefined) progress.value = status.Percent;
    else if (ended) progress.value = 0;
    else progress.removeAttribute('value');
    progress.hidden = ended && status.State === 'failed' && !status.Percent;
    let text = status.Spells.toLocaleString('en') + ' spells';
    if (status.Rate) text += ', ' + status.Rate.toLocaleString('en') + '/s';
    if (status.SecondsLeft !== undefined) text += ', ' + duration(status.SecondsLeft) + ' left';
    text += ', ' + duration(status.Seconds) + ' taken';
    $('run-status').textContent = text;
    // A run refused before its first spell has no progress to show.
    $('run-status').hidden = status.State === 'failed' && !status.Spells;
    $('run').setAttribute('data-state', status.State);
    $('run-title').textContent = status.Name ? 'Run: ' + status.Name : 'Run';
    const headline = $('headline');
    if (ended) {
      // The server says what happened in words for this page (Level is
      // "success", "warning" or "failure").
      $('outcome').className = 'outcome level-' + (status.Level || 'failure');
      $('run').setAttribute('data-level', status.Level || 'failure');
      headline.textContent = status.Headline || (status.State === 'done' ? 'Done' : 'The run failed');
      const body = $('counts').tBodies[0];
      body.replaceChildren();
      if (status.Counts) {
        for (const what of ['Spells', 'Episodes']) {
          const row = document.createElement('tr');
          row.setAttribute('data-counts', what);
          for (const cell of [what.toLowerCase(), status.Counts[what].Read, status.Counts[what].Grouped,
            status.Counts[what].Failed]) {
            const td = document.createElement(typeof cell === 'string' ? 'th' : 'td');
            td.textContent = typeof cell === 'string' ? cell : cell.toLocaleString('en');
            row.append(td);
          }
          body.append(row);
        }
      }
      $('counts').hidden = !status.Counts;
      // zeb group's message as a sentence of the page (a file's name as it is).
      let message = status.Message || '';
      if (message && !(status.Name && message.startsWith(status.Name)))
        message = message.charAt(0).toUpperCase() + message.slice(1);
      if (message && !/[.!?]$/.test(message)) message += '.';
      fill('run-message', message);
      const warnings = $('warnings');
      warnings.replaceChildren();
      for (const warning of status.Warnings || []) {
        const item = document.createElement('li');
        item.textContent = warning;
        warnings.append(item);
      }
      warnings.hidden = !(status.Warnings || []).length;
      fill('advice', status.Advice);
    } else {
      $('outcome').className = 'outcome';
      $('run').removeAttribute('data-level');
      headline.textContent = status.State === 'uploading' ? 'Uploading...' : 'Grouping...';
      $('counts').hidden = true;
      fill('run-message', '');
      $('warnings').hidden = true;
      fill('advice', '');
    }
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
      if (e.status === 404) goneFromServer(e);
      else say(e.message);
      return;
    }
    timer = setTimeout(poll, 400);
  }

  // The text of a file the user chose, or null when none is chosen.
  function fileText(input) {
    const file = input.files[0];
    return file ? file.text() : Promise.resolve(null);
  }

  // The options for the upload, stored by the server ahead of it: their
  // id, or '' when none are given.
  async function sendOptions(csv) {
    const options = {};
    const keep = $('keep').value.trim();
    const map = $('column-map').value.trim();
    if (keep) options.Keep = keep;
    if (map) options.Columns = map + '\n';
    if ((keep || map) && !csv) throw new Error('columns to keep and a column map are for CSV files only');
    const compare = await fileText($('compare'));
    if (compare !== null) {
      // Of a report only the summary it carries is sent: far smaller.
      const data = /<script type="application\/json" id="summary-data">([\s\S]*?)<\/script>/.exec(compare);
      options.Compare = data ? data[1] : compare;
    }
    if (!Object.keys(options).length) return '';
    const reply = await call('POST', '/api/batch/options', JSON.stringify(options));
    return (await reply.json()).Options;
  }

  async function start() {
    const file = $('file').files[0];
    if (!file) {
      say('Choose a file first');
      return;
    }
    // A workbook is no text the grouping reads (read as lines it would be
    // thousands of rows in error): what to save it as instead.
    if (/\.(xlsx|xlsm|xls|ods)$/i.test(file.name)) {
      say(file.name + ' is a workbook, which cannot be grouped as it is: save its sheet as CSV ' +
        '(in Excel: Save As, "CSV UTF-8") and choose that file.');
      return;
    }
    say('');
    clearTimeout(timer);
    const format = /\.(csv|tsv|txt)$/i.test(file.name) ? 'csv' : 'jsonl';
    const mode = $('batch-mode').value;
    $('start').disabled = true;
    try {
      const options = await sendOptions(format === 'csv');
      runId = null;
      $('run').hidden = false;
      show({ State: 'uploading', Spells: 0, Seconds: 0, Name: file.name });
      const reply = await call('POST', '/api/batch?format=' + format + '&mode=' + encodeURIComponent(mode) +
        '&name=' + encodeURIComponent(file.name) + (options ? '&options=' + options : ''), file,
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

  // The run is no longer on the server; why, as this page or the server
  // knows it.
  function gone(why) {
    $('downloads').hidden = true;
    say(why, 'note');
  }

  function goneFromServer(error) {
    // The server's 404 says whether the run was discarded or expired.
    gone(error.message.replace(/ \(HTTP 404\)$/, '').replace(/^the run/, 'The run'));
  }

  async function refresh() {
    try {
      show(await (await call('GET', '/api/batch/' + runId)).json());
    } catch (e) {
      if (e.status === 404) goneFromServer(e);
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
        gone('Both files were received: the run and its files are deleted from the server');
      } else {
        refresh();
      }
    } catch (e) {
      if (e.status === 404) goneFromServer(e);
      else say(e.message);
    }
  }

  async function discard() {
    try {
      await call('DELETE', '/api/batch/' + runId);
      $('run').hidden = true;
      say('The run was discarded: it and its files are deleted from the server', 'note');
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
    // A map in a file is loaded into the box, where it can be read and edited.
    $('column-map-file').addEventListener('change', async () => {
      const text = await fileText($('column-map-file'));
      if (text !== null) $('column-map').value = text.trim();
    });
    document.body.setAttribute('data-ready', 'true');
  }

  init();
})();
