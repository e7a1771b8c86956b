// The spell editor of `zeb serve`. Everything it shows comes from the
// plug-in's schema (GET /api/schema): the modes, their fields and the fields'
// published attributes. Grouping and explaining go through /api/group and
// /api/explain; the page keeps no state on the server.
'use strict';

(function () {
  const state = {
    schema: null,
    mode: null,          // the schema's mode object
    spell: {},           // spell field name -> text
    spellExtra: {},      // members of a loaded spell the schema does not list
    episodes: [],        // [{values: {name: text | [codes]}, extra: {...}}]
    requestExtra: {},    // members of a loaded request other than Group and Spell
  };

  const $ = (id) => document.getElementById(id);

  function el(tag, attributes, ...children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes || {})) {
      if (value === undefined || value === null || value === false) continue;
      if (name === 'className') node.className = value;
      else if (name === 'text') node.textContent = value;
      else if (name.startsWith('data-')) node.setAttribute(name, value);
      else if (name in node) node[name] = value;
      else node.setAttribute(name, value);
    }
    for (const child of children) {
      if (child === null || child === undefined) continue;
      node.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return node;
  }

  // ---- talking to the server ----

  async function api(method, path, body) {
    return (await window.zebApi.call(method, path, body)).text();
  }

  function showMessage(text, kind) {
    const box = $('messages');
    box.replaceChildren();
    if (!text) return;
    const lines = Array.isArray(text) ? text : [text];
    for (const line of lines) box.append(el('div', { className: kind || 'error', text: line }));
  }

  // ---- the schema's fields ----

  const isTrue = (attributes, name) => attributes[name] === 'true';
  const isList = (field) => field.Type === 'stringarray';

  function episodeFields() { return state.mode ? state.mode.InputEpisodeFields : []; }
  function spellFields() { return state.mode ? state.mode.InputSpellFields : []; }
  function maxEpisodes() { return state.mode ? state.mode.MaxEpisodes : 0; }

  function parseCodes(text) {
    return text.split(/[\s,;]+/).filter((code) => code.length > 0);
  }
  function codesText(codes) { return (codes || []).join(' '); }

  function defaultValue(field) {
    if (field.default === undefined) return isList(field) ? [] : '';
    return isList(field) ? [field.default] : field.default;
  }

  function freshEpisodeId() {
    const taken = new Set(state.episodes.map((e) => e.values.Id));
    let n = state.episodes.length + 1;
    while (taken.has('E' + n)) n += 1;
    return 'E' + n;
  }

  // A new episode: with a previous episode, its "persistOnCopy" fields are
  // carried over (a list only up to "persistOnCopyLimit" codes); a carried
  // field the previous episode left empty, and every other field, gets its
  // "default". The episode Id is made up afresh, since two episodes of a
  // spell should not share one.
  function newEpisode(previous) {
    const values = { Id: freshEpisodeId() };
    for (const field of episodeFields()) {
      if (field.Name === 'Id') continue;
      let value = defaultValue(field);
      if (previous && isTrue(field, 'persistOnCopy')) {
        const carried = previous.values[field.Name];
        if (isList(field)) {
          const limit = field.persistOnCopyLimit !== undefined
            ? parseInt(field.persistOnCopyLimit, 10) : Infinity;
          if (carried && carried.length) value = carried.slice(0, limit);
        } else if (carried) {
          value = carried;
        }
      }
      values[field.Name] = value;
    }
    return { values, extra: {} };
  }

  // ---- rendering the editor ----

  // Upper-cases what is typed into input, keeping the caret where it was.
  function upperCaseAsTyped(input) {
    const start = input.selectionStart;
    const end = input.selectionEnd;
    const upper = input.value.toUpperCase();
    if (upper !== input.value) {
      input.value = upper;
      input.setSelectionRange(start, end);
    }
  }

  // A list field is a text area whose codes wrap onto further lines, so
  // that a long list needs no sideways scroll.
  function fieldInput(field, value, onChange, dataset) {
    const list = isList(field);
    const input = el(list ? 'textarea' : 'input', {
      type: list ? undefined : 'text',
      rows: list ? 1 : undefined,
      autocomplete: 'off',
      spellcheck: false,
      value: list ? codesText(value) : (value || ''),
      className: (isTrue(field, 'uppercase') ? 'uppercase ' : '') + (list ? 'codes' : ''),
      title: field.Name + (list ? ' (list of codes)' : ''),
      ...dataset,
    });
    // The box grows with its codes (CSS field-sizing where the browser has it).
    const fit = () => {
      if (!list || CSS.supports('field-sizing', 'content')) return;
      input.style.height = 'auto';
      input.style.height = input.scrollHeight + 'px';
    };
    input.addEventListener('input', () => {
      if (isTrue(field, 'uppercase')) upperCaseAsTyped(input);
      input.classList.remove('missing');
      onChange(list ? parseCodes(input.value) : input.value);
      fit();
      spellChanged();
    });
    requestAnimationFrame(fit);
    return input;
  }

  // The explanation shown is of the spell as it was: gone once it changes.
  function spellChanged() {
    $('why-section').hidden = true;
    $('why-tree').replaceChildren();
  }

  // A loaded request may hold a field in a shape its input cannot show (a
  // number, a list where one code goes); that value is sent back as it came
  // until the field is edited, and the empty input shows it.
  function loadedAs(extra, name) {
    return Object.prototype.hasOwnProperty.call(extra, name) ? 'as loaded: ' + JSON.stringify(extra[name]) : undefined;
  }

  function fieldLabel(field) {
    const label = el('span', { className: 'field-name', text: field.Name });
    if (isTrue(field, 'required')) {
      label.append(el('span', { className: 'required-mark', title: 'required', text: '*' }));
    }
    return label;
  }

  function renderSpell() {
    const box = $('spell-fields');
    box.replaceChildren();
    for (const field of spellFields()) {
      const input = fieldInput(field, state.spell[field.Name], (value) => {
        state.spell[field.Name] = value;
        delete state.spellExtra[field.Name];
      }, { 'data-spell-field': field.Name, id: 'spell-' + field.Name,
        placeholder: loadedAs(state.spellExtra, field.Name) });
      box.append(el('label', { className: 'field' }, fieldLabel(field), input,
        el('span', { className: 'field-errors', 'data-spell-errors': field.Name })));
    }
  }

  function renderEpisodes() {
    const fields = episodeFields();
    const head = $('episodes').tHead;
    head.replaceChildren(el('tr', {}, el('th', { text: '#' }),
      ...fields.map((field) => el('th', {}, fieldLabel(field))), el('th')));
    const body = $('episodes').tBodies[0];
    body.replaceChildren();
    state.episodes.forEach((episode, index) => {
      const row = el('tr', { 'data-episode-row': index }, el('td', { text: index + 1 }));
      for (const field of fields) {
        const input = fieldInput(field, episode.values[field.Name], (value) => {
          episode.values[field.Name] = value;
          delete episode.extra[field.Name];
        }, { 'data-episode': index, 'data-field': field.Name,
          placeholder: loadedAs(episode.extra, field.Name) });
        row.append(el('td', { className: isList(field) ? 'list-cell' : '' }, input,
          el('div', { className: 'field-errors' })));
      }
      const remove = el('button', { type: 'button', className: 'remove', text: 'Remove',
        title: 'Remove this episode', disabled: state.episodes.length === 1 });
      remove.addEventListener('click', () => {
        state.episodes.splice(index, 1);
        renderEpisodes();
        spellChanged();
      });
      row.append(el('td', {}, remove));
      body.append(row);
    });
    const limit = maxEpisodes();
    $('add-episode').disabled = state.episodes.length >= limit;
    $('episode-limit').textContent = state.mode
      ? state.mode.Name + ' takes at most ' + limit + (limit === 1 ? ' episode' : ' episodes') +
        (state.episodes.length > limit ? ': remove ' + (state.episodes.length - limit) : '')
      : '';
    $('episode-limit').classList.toggle('over-limit', state.episodes.length > limit);
  }

  function renderEditor() {
    $('mode-description').textContent = state.mode ? state.mode.Description : '';
    renderSpell();
    renderEpisodes();
    $('result').hidden = true;
    spellChanged();
  }

  // Switching modes keeps what both modes share: the spell, the episodes and
  // the values of fields the new mode also takes; fields only the new mode
  // takes get their defaults.
  function chooseMode(name) {
    const mode = state.schema.SpellEpisode.Modes.find((m) => m.Name === name);
    if (!mode) return false;
    const previous = state.mode;
    state.mode = mode;
    $('mode').value = name;
    if (!previous) {
      state.episodes = [];
      state.episodes.push(newEpisode(null));
    } else {
      state.episodes = state.episodes.map((episode) => {
        const values = { Id: episode.values.Id };
        for (const field of episodeFields()) {
          if (field.Name === 'Id') continue;
          const old = episode.values[field.Name];
          values[field.Name] = old === undefined ? defaultValue(field) : old;
        }
        return { values, extra: episode.extra };
      });
    }
    renderEditor();
    return true;
  }

  // ---- the request ----

  function missingFields() {
    const missing = [];
    document.querySelectorAll('.missing').forEach((node) => node.classList.remove('missing'));
    for (const field of spellFields()) {
      if (isTrue(field, 'required') && !state.spell[field.Name] && loadedAs(state.spellExtra, field.Name) === undefined) {
        missing.push('Spell: ' + field.Name + ' is required');
        const input = document.querySelector('[data-spell-field="' + field.Name + '"]');
        if (input) input.classList.add('missing');
      }
    }
    state.episodes.forEach((episode, index) => {
      for (const field of episodeFields()) {
        if (!isTrue(field, 'required')) continue;
        const value = episode.values[field.Name];
        const need = isList(field) ? parseInt(field.requiredLimit || '1', 10) : 1;
        const have = isList(field) ? (value || []).length : (value ? 1 : 0);
        if (have >= need || loadedAs(episode.extra, field.Name) !== undefined) continue;
        missing.push('Episode ' + (index + 1) + ': ' + field.Name + ' is required' +
          (isList(field) && need > 1 ? ' (at least ' + need + ' codes)' : ''));
        const input = document.querySelector(
          '[data-episode="' + index + '"][data-field="' + field.Name + '"]');
        if (input) input.classList.add('missing');
      }
    });
    if (state.episodes.length > maxEpisodes()) {
      missing.push(state.mode.Name + ' takes at most ' + maxEpisodes() + ' episodes');
    }
    return missing;
  }

  // The request in the plug-in's format. An empty field is left out, as the
  // batch host leaves out an empty CSV cell.
  function buildRequest() {
    const spell = {};
    for (const field of spellFields()) {
      if (state.spell[field.Name]) spell[field.Name] = state.spell[field.Name];
    }
    Object.assign(spell, state.spellExtra);
    spell.Episodes = state.episodes.map((episode) => {
      const out = {};
      for (const field of episodeFields()) {
        const value = episode.values[field.Name];
        if (isList(field) ? value && value.length : value) out[field.Name] = value;
      }
      return Object.assign(out, episode.extra);
    });
    return Object.assign({ Group: state.mode.Name, Spell: spell }, state.requestExtra);
  }

  function requestText() { return JSON.stringify(buildRequest()); }

  // ---- Group ----

  function clearFieldErrors() {
    document.querySelectorAll('.field-errors').forEach((node) => node.replaceChildren());
    document.querySelectorAll('.has-error').forEach((node) => node.classList.remove('has-error'));
  }

  function errorText(error) {
    let text = error.Field + ': ' + error.Message;
    if (error.Value) text += ' [' + error.Value + ']';
    if (error.Index) text += ' (' + error.Index + ')';
    return text;
  }

  // Shows an error beside the input of the field it names, with the code it
  // names; false when no input of the editor holds that field.
  function attachError(error, episodeIndex) {
    const selector = episodeIndex === null
      ? '[data-spell-field="' + CSS.escape(error.Field) + '"]'
      : '[data-episode="' + episodeIndex + '"][data-field="' + CSS.escape(error.Field) + '"]';
    const input = document.querySelector(selector);
    if (!input) return false;
    input.classList.add('has-error');
    const where = input.parentNode.querySelector('.field-errors');
    let text = error.Message;
    if (error.Value) text += ': ' + error.Value;
    if (error.Index) text += ' (index ' + error.Index + ')';
    where.append(el('div', { className: 'field-error', text }));
    return true;
  }

  function outputValue(value) {
    if (value === undefined) return '';
    return Array.isArray(value) ? value.join(', ') : String(value);
  }

  function errorList(errors) {
    if (!errors || !errors.length) return null;
    return el('ul', { className: 'errors' }, ...errors.map((e) => el('li', { text: errorText(e) })));
  }

  function renderResponse(text) {
    clearFieldErrors();
    const response = JSON.parse(text);
    const mode = state.mode;
    const spellBox = $('spell-output');
    spellBox.replaceChildren();
    const spellOutputs = mode.OutputSpellFields.filter((f) => f.Name !== 'Id' && f.Type !== 'errorarray');
    const spellErrors = response.Errors || [];
    const unplaced = spellErrors.filter((e) => e.Field === 'PLUGIN' || !attachError(e, null));
    spellBox.append(el('p', { className: response.Success ? 'success' : 'failure',
      id: 'spell-success', text: response.Success ? 'Spell grouped' : 'Spell not grouped' }));
    if (!mode.HideSpellOutput) {
      const list = el('dl', { id: 'spell-fields-output' });
      for (const field of spellOutputs) {
        list.append(el('dt', { text: field.Name }),
          el('dd', { 'data-output': field.Name, text: outputValue(response[field.Name]) }));
      }
      spellBox.append(list);
    }
    const spellErrorBox = errorList(unplaced);
    if (spellErrorBox) {
      spellErrorBox.id = 'spell-errors';
      spellBox.append(spellErrorBox);
    }

    const fields = mode.OutputEpisodeFields.filter((f) => f.Name !== 'Id' && f.Type !== 'errorarray');
    const table = $('episode-output');
    table.tHead.replaceChildren(el('tr', {}, el('th', { text: '#' }), el('th', { text: 'Id' }),
      el('th', { text: 'Success' }), ...fields.map((f) => el('th', { text: f.Name })),
      el('th', { text: 'Errors' })));
    const body = table.tBodies[0];
    body.replaceChildren();
    (response.Episodes || []).forEach((episode, index) => {
      const errors = episode.Errors || [];
      for (const error of errors) attachError(error, index);
      body.append(el('tr', { 'data-output-episode': index },
        el('td', { text: index + 1 }),
        el('td', { 'data-output': 'Id', text: outputValue(episode.Id) }),
        el('td', { 'data-output': 'Success', text: outputValue(episode.Success) }),
        ...fields.map((f) => el('td', { 'data-output': f.Name, text: outputValue(episode[f.Name]) })),
        el('td', {}, errorList(errors))));
    });
    $('response-text').textContent = text;
    $('result').hidden = false;
  }

  async function group() {
    const missing = missingFields();
    if (missing.length) {
      showMessage(missing);
      return;
    }
    showMessage('');
    spellChanged();  // grouped again: a Why? of before would stand beside another result
    try {
      renderResponse(await api('POST', '/api/group', requestText()));
    } catch (e) {
      showMessage(e.message);
    }
  }

  // ---- Why? ----

  function node(summary, open, ...children) {
    const details = el('details', { open });
    details.append(el('summary', {}, ...(Array.isArray(summary) ? summary : [summary])));
    for (const child of children) if (child) details.append(child);
    return details;
  }

  function outcome(held) {
    return el('span', { className: held ? 'held' : 'failed', text: held ? 'held' : 'failed' });
  }

  function leaf(text, className) { return el('div', { className: 'leaf ' + (className || ''), text }); }

  function seenText(item) {
    if (item.Unknown) return item.Item + ': not a data item, nothing read';
    if (item.Absent) return item.Item + ': absent';
    const values = item.Values.map((v) => {
      let text = (item.IsList ? '#' + v.Position + ' ' : '') + v.Code;
      const notes = [];
      if (v.Modifier) notes.push('modifier');
      if (item.AgainstList) notes.push(v.InList ? 'in list: ' + v.ListValue : 'not in list');
      if (notes.length) text += ' (' + notes.join(', ') + ')';
      return text;
    });
    return item.Item + ': ' + (values.length ? values.join(', ') : 'no codes in the window');
  }

  function clauseNode(clause) {
    const title = clause.Position + '. ' + clause.Operator + ' ' + clause.DataItem + ' ' +
      clause.Window + (clause.List ? ' list ' + clause.List : '') + ' threshold ' + clause.Threshold;
    return node([el('span', { className: 'clause', text: title + ': ' }), outcome(clause.Held)], false,
      ...clause.Seen.map((item) => leaf(seenText(item))),
      errorList(clause.Errors));
  }

  function ruleNode(label, rule, open) {
    const name = rule.Name === null ? '(no rule)' : rule.Name;
    const result = rule.Held ? outcome(true)
      : el('span', { className: 'failed', text: rule.StoppedAt
        ? 'failed at clause ' + rule.StoppedAt + ' of ' + rule.ClauseCount : 'failed' });
    return node([label + ' ' + name + ': ', result], open, ...rule.Clauses.map(clauseNode));
  }

  function keyNode(key) {
    const winner = key.Winner
      ? ' \u2192 ' + key.Winner.ServiceLine + ' (group ' + key.Winner.Group + ', entry ' + key.Winner.Entry + ')'
      : ': nothing identified';
    return node('key "' + key.Key + '"' + winner, false, ...key.Groups.map((group) =>
      node(['group ' + group.Position + ': ', outcome(group.Held)], false,
        ruleNode('gate', group.Gate, false),
        ...group.Entries.map((entry) => ruleNode(
          'entry ' + entry.Position + ', \u2192 ' + entry.ServiceLine + ', rule', entry.Rule, false)))));
  }

  // Order keys shown in numeric order where both are numbers (1, 2, 10),
  // else as texts; the walk itself takes them as texts (1, 10, 2).
  function keyOrder(a, b) {
    const numeric = /^\d+$/;
    if (numeric.test(a) && numeric.test(b)) return Number(a) - Number(b) || (a < b ? -1 : a > b ? 1 : 0);
    return a < b ? -1 : a > b ? 1 : 0;
  }
  function keysInOrder(keys) { return keys.slice().sort((x, y) => keyOrder(x.Key, y.Key)); }
  function walkedAsText(keys) { return keysInOrder(keys).some((k, i) => k !== keys[i]); }

  function queryNode(query) {
    const ordered = query.Places.slice().sort((x, y) => keyOrder(x.Key, y.Key));
    const places = ordered.map((place) => {
      const title = 'key "' + place.Key + '", group ' + place.Group + ', entry ' + place.Entry + ': ' +
        place.Rule + ' \u2192 ' + place.ServiceLine + ': ' + place.Outcome +
        (place.Outcome === 'GateFailed' && place.Gate ? ' (gate ' + place.Gate + ')' : '');
      return node(title, true, place.FailedClause ? clauseNode(place.FailedClause) : null,
        place.Winner ? leaf('won by ' + place.Winner.ServiceLine + ' (group ' + place.Winner.Group +
          ', entry ' + place.Winner.Entry + ')') : null);
    });
    return node('Why (not) ' + query.Code + ': ' + (query.Identified ? 'identified' : 'not identified') +
      // An output code stands for the service lines that map to it.
      (query.ServiceLines.length && query.ServiceLines.join() !== query.Code
        ? ' (stands for service lines ' + query.ServiceLines.join(', ') + ')' : ''), true,
    ...(places.length ? places : [leaf('no entry of the tables yields it')]));
  }

  function candidatesNode(title, ranking) {
    if (!ranking) return null;
    return node(title + (ranking.Winner ? ': ' + ranking.Winner : ': none'), false,
      ...(ranking.Candidates || []).map((c) => leaf(
        (c.Episode !== undefined ? 'episode ' + (c.Episode + 1) + ': ' : '') + c.Code + '  ' +
        (c.Rank === null ? 'not ranked' : 'rank ' + c.Rank) + (c.BecameBest ? ', best so far' : ''))));
  }

  function mappingLeaf(title, mapping) {
    if (!mapping) return null;
    return leaf(title + ': ' + mapping.From + ' \u2192 ' + (mapping.To === null ? '(absent, kept)' : mapping.To));
  }

  function episodeNode(episode, asked) {
    const title = 'Episode ' + (episode.Index + 1) + (episode.Id !== null ? ', Id "' + episode.Id + '"' : '');
    if (!episode.LookedAt) return node(title + ': not grouped (only the first episode is)', false);
    const validation = episode.Validation.Passed
      ? node(['Validation: ', el('span', { className: 'held', text: 'passed' })], false)
      : node(['Validation: ', el('span', { className: 'failed', text: 'failed' })], true,
        errorList(episode.Validation.Errors),
        leaf('so no DGVP, identification or dominant service line'));
    let identification = asked && !episode.Identification
      ? leaf('Why (not) ' + asked + ': not looked for, since the episode was not identified', 'failed') : null;
    if (episode.Identification) {
      const id = episode.Identification;
      identification = node('Identification: ' + (id.ServiceLines.length ? id.ServiceLines.join(', ') : 'no service line'),
        true,
        id.Query ? queryNode(id.Query) : null,
        ...keysInOrder(id.Keys).map(keyNode),
        walkedAsText(id.Keys) ? leaf('The plug-in walks the keys as texts (' +
          id.Keys.slice(0, 4).map((k) => k.Key).join(', ') + ', ...): ServiceLine is in that order') : null,
        id.KeysNotShown.length ? leaf(id.KeysNotShown.length + ' other keys not shown') : null);
    }
    return node([title + ': ', el('span', { className: episode.Success ? 'held' : 'failed',
      text: episode.Success ? 'grouped' : 'not grouped' })], true,
    errorList(episode.SpellCheckErrors),
    validation,
    episode.Dgvp ? candidatesNode('DGVP', episode.Dgvp) : null,
    identification,
    episode.Dominance ? candidatesNode('Dominant service line (' + episode.Dominance.Ranking + ')', episode.Dominance) : null,
    mappingLeaf('Programme of care', episode.Npoc),
    episode.Prefixed ? leaf('Prefix: ' + episode.Prefixed) : null,
    mappingLeaf('Output code', episode.OutputCode),
    (episode.ServiceLineOutputCodes || []).length ? leaf('ServiceLine output codes: ' +
      episode.ServiceLineOutputCodes.map((m) => m.From + ' \u2192 ' + (m.To === null ? '(kept)' : m.To)).join(', '))
      : null,
    episode.ServiceLine ? leaf('ServiceLine: ' + (episode.ServiceLine.length ? episode.ServiceLine.join(', ') : 'empty'))
      : null,
    errorList(episode.Errors));
  }

  function renderExplanation(report, asked) {
    const tree = $('why-tree');
    tree.replaceChildren();
    if (!report.Request.ModeFound) tree.append(leaf('No mode named in the request: nothing grouped', 'failed'));
    for (const episode of report.Episodes) tree.append(episodeNode(episode, asked));
    const spell = report.Spell;
    tree.append(node('Spell: ' + (spell.Success ? 'grouped' : 'not grouped'), true,
      spell.Dominance ? candidatesNode('Dominant service line (' + spell.Dominance.Ranking + ')', spell.Dominance) : null,
      mappingLeaf('Programme of care', spell.Npoc),
      mappingLeaf('Output code', spell.OutputCode),
      errorList(spell.Errors)));
    tree.append(node('Response', false, el('pre', { id: 'why-response', text: report.Response })));
    $('why-section').hidden = false;
  }

  async function why() {
    showMessage('');
    const code = $('why-service-line').value.trim().toUpperCase();
    try {
      const path = '/api/explain' + (code ? '?service-line=' + encodeURIComponent(code) : '');
      renderExplanation(JSON.parse(await api('POST', path, requestText())), code);
    } catch (e) {
      showMessage(e.message);
    }
  }

  // ---- Load and save ----

  function parsePasted(text) {
    try {
      return JSON.parse(text);
    } catch (e) {
      // JSON Lines: the first row that is a request.
      for (const line of text.split('\n')) {
        if (!line.trim()) continue;
        try { return JSON.parse(line); } catch (e2) { /* next line */ }
      }
      throw new Error('the text is not a request or a JSON Lines row: ' + e.message);
    }
  }

  function loadRequest(request) {
    if (!request || typeof request !== 'object' || Array.isArray(request)) {
      throw new Error('a request is a JSON object');
    }
    if (typeof request.Group !== 'string') throw new Error('the request names no "Group"');
    const mode = state.schema.SpellEpisode.Modes.find((m) => m.Name === request.Group);
    if (!mode) throw new Error('no mode named "' + request.Group + '"');
    const spell = request.Spell && typeof request.Spell === 'object' ? request.Spell : {};
    state.mode = mode;
    $('mode').value = mode.Name;
    state.requestExtra = {};
    for (const [name, value] of Object.entries(request)) {
      if (name !== 'Group' && name !== 'Spell') state.requestExtra[name] = value;
    }
    state.spell = {};
    state.spellExtra = {};
    const spellNames = new Set(spellFields().map((f) => f.Name));
    for (const [name, value] of Object.entries(spell)) {
      if (name === 'Episodes') continue;
      if (spellNames.has(name) && typeof value === 'string') state.spell[name] = value;
      else state.spellExtra[name] = value;
    }
    const fields = new Map(episodeFields().map((f) => [f.Name, f]));
    state.episodes = (Array.isArray(spell.Episodes) ? spell.Episodes : []).map((episode) => {
      const values = {};
      const extra = {};
      for (const [name, value] of Object.entries(episode || {})) {
        const field = fields.get(name);
        if (field && isList(field) && Array.isArray(value) && value.every((v) => typeof v === 'string')) {
          values[name] = value;
        } else if (field && !isList(field) && typeof value === 'string') {
          values[name] = value;
        } else {
          extra[name] = value;  // kept as it was, and sent back as it was
        }
      }
      for (const field of episodeFields()) {
        if (values[field.Name] === undefined) values[field.Name] = isList(field) ? [] : '';
      }
      return { values, extra };
    });
    if (!state.episodes.length) state.episodes.push(newEpisode(null));
    $('download').hidden = true;  // it holds the spell saved before
    renderEditor();
  }

  // A request or JSON Lines row, or else CSV: a header line and the rows
  // of one spell, which the server reads as zeb group reads CSV (the
  // current mode's columns, names matched as zeb group matches them).
  async function load() {
    const text = $('request-text').value;
    showMessage('');
    try {
      let request;
      let notes = [];
      if (/^\s*[{[]/.test(text)) {
        request = parsePasted(text);
      } else {
        const reply = JSON.parse(await api('POST', '/api/request-from-csv',
          JSON.stringify({ Csv: text, Mode: state.mode.Name })));
        request = reply.Request;
        notes = reply.Notes.map((note) => note.replace(/^the CSV: /, ''));
      }
      loadRequest(request);
      showMessage(['Spell loaded'].concat(notes), 'note');
    } catch (e) {
      showMessage('Cannot load: ' + e.message);
    }
  }

  let downloadUrl = null;
  function save() {
    const text = requestText();
    $('request-text').value = text;
    if (downloadUrl) URL.revokeObjectURL(downloadUrl);
    downloadUrl = URL.createObjectURL(new Blob([text + '\n'], { type: 'application/x-ndjson' }));
    const link = $('download');
    link.href = downloadUrl;
    link.download = (state.spell.Id || 'spell') + '.jsonl';
    link.textContent = 'Download ' + link.download;
    link.hidden = false;
  }

  // ---- start ----

  async function start() {
    try {
      const [schemaText, infoText] = await Promise.all([api('GET', '/api/schema'), api('GET', '/api/info')]);
      state.schema = JSON.parse(schemaText);
      const info = JSON.parse(infoText);
      $('plugin-info').textContent = info.Name + ' ' + info.Version + ': ' + info.Description;
    } catch (e) {
      showMessage('Cannot read the schema: ' + e.message);
      return;
    }
    const modes = state.schema.SpellEpisode.Modes;
    if (!modes.length) {
      showMessage('The plug-in lists no modes');
      return;
    }
    const select = $('mode');
    for (const mode of modes) select.append(el('option', { value: mode.Name, text: mode.Name + ' \u2014 ' + mode.Description }));
    select.addEventListener('change', () => chooseMode(select.value));
    $('add-episode').addEventListener('click', () => {
      if (state.episodes.length >= maxEpisodes()) return;
      state.episodes.push(newEpisode(state.episodes[state.episodes.length - 1]));
      renderEpisodes();
      spellChanged();
    });
    // A code asked about is taken in any case, as the "uppercase" fields are.
    $('why-service-line').addEventListener('input', () => upperCaseAsTyped($('why-service-line')));
    $('group').addEventListener('click', group);
    $('why').addEventListener('click', why);
    $('load').addEventListener('click', load);
    $('save').addEventListener('click', save);
    chooseMode(modes[0].Name);
    document.body.setAttribute('data-ready', 'true');
  }

  start();
})();
