// The host's page: signs in with the access token, follows the host's event stream and drives
// the machine through the API. Plain script, no build step; every text from the host or the
// machine is put on the page as text, never as markup.
'use strict';

(() => {
  const tokenKey = 'quorvexworkshop.token';
  const consoleLimit = 500;
  const $ = (id) => document.getElementById(id);

  const view = {
    machine: null, run: null, make: null, job: null, upload: null,
    streaming: false, startPending: false,
  };
  let token = '';
  let stream = null; // the AbortController of the running event stream
  let previewShownFor = null;

  // ---- The API ------------------------------------------------------------------------------

  class ApiError extends Error {
    constructor(status, body) {
      super((body && body.error) || ('HTTP ' + status));
      this.status = status;
      this.body = body || {};
    }
  }

  async function api(method, path, body) {
    const headers = { Authorization: 'Bearer ' + token };
    const init = { method, headers, cache: 'no-store' };
    if (body instanceof FormData) {
      init.body = body;
    } else if (body !== undefined) {
      headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    } else if (method === 'POST') {
      init.body = '';
    }
    const response = await fetch(path, init);
    if (response.status === 401) {
      signOut('The access token was not accepted.');
      throw new ApiError(401, { error: 'The access token was not accepted.' });
    }
    const type = response.headers.get('Content-Type') || '';
    const data = type.startsWith('application/json') ? await response.json() : await response.blob();
    if (!response.ok) throw new ApiError(response.status, data);
    return data;
  }

  // Runs an action; a refusal the user can confirm is asked about, any other is shown.
  async function act(method, path, body) {
    try {
      return await api(method, path, body);
    } catch (e) {
      if (e.status === 409 && e.body.confirm && window.confirm(e.message)) {
        return act(method, path, Object.assign({}, body || {}, { confirm: true }));
      }
      if (e.status !== 401) say(e.message);
      return null;
    }
  }

  function say(text) {
    const box = $('message');
    box.textContent = text;
    box.hidden = !text;
  }

  // ---- Signing in ---------------------------------------------------------------------------

  function signOut(reason) {
    if (stream) stream.abort();
    stream = null;
    token = '';
    localStorage.removeItem(tokenKey);
    $('app').hidden = true;
    $('login').hidden = false;
    $('login-error').textContent = reason || '';
    setStreaming(false);
  }

  async function signIn(candidate) {
    token = candidate.trim();
    if (!token) return;
    try {
      const status = await api('GET', '/api/status');
      localStorage.setItem(tokenKey, token);
      $('login').hidden = true;
      $('app').hidden = false;
      $('login-error').textContent = '';
      applyStatus(status);
      follow();
    } catch (e) {
      if (e.status !== 401) $('login-error').textContent = e.message;
    }
  }

  // ---- The event stream ---------------------------------------------------------------------

  function setStreaming(on) {
    view.streaming = on;
    const badge = $('connection');
    badge.textContent = on ? 'live' : 'offline';
    badge.classList.toggle('live', on);
    document.body.dataset.streaming = on ? '1' : '0';
  }

  // EventSource cannot carry the token, so the stream is read through fetch.
  async function follow() {
    if (stream) stream.abort();
    const controller = new AbortController();
    stream = controller;
    let wait = 500;
    while (stream === controller) {
      try {
        const response = await fetch('/api/events', {
          headers: { Authorization: 'Bearer ' + token }, cache: 'no-store', signal: controller.signal,
        });
        if (response.status === 401) { signOut('The access token was not accepted.'); return; }
        if (!response.ok || !response.body) throw new Error('HTTP ' + response.status);
        setStreaming(true);
        wait = 500;
        await readEvents(response.body.getReader());
      } catch (e) {
        if (controller.signal.aborted) return;
      }
      setStreaming(false);
      await new Promise((resolve) => setTimeout(resolve, wait));
      wait = Math.min(wait * 2, 5000);
    }
  }

  async function readEvents(reader) {
    const decoder = new TextDecoder();
    let buffer = '';
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      buffer += decoder.decode(value, { stream: true });
      let end;
      while ((end = buffer.indexOf('\n\n')) >= 0) {
        const block = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        let name = 'message';
        let data = '';
        for (const line of block.split('\n')) {
          if (line.startsWith('event: ')) name = line.slice(7);
          else if (line.startsWith('data: ')) data += line.slice(6);
        }
        if (data) handle(name, JSON.parse(data));
      }
    }
  }

  function handle(name, data) {
    switch (name) {
      case 'machine': case 'run': case 'make': case 'job': case 'upload':
        view[name] = data;
        render();
        break;
      case 'console':
        addConsole(data.lines, data.whole);
        break;
      case 'message':
        say(data.text);
        break;
      case 'finished':
        say(data.ok ? `${data.name} is done: ${data.lastLine} lines in ${data.duration}.`
                    : `${data.name} ended early: ${data.reason}`);
        document.body.dataset.finished = (Number(document.body.dataset.finished || 0) + 1).toString();
        break;
      case 'host':
        say('The host is stopping.');
        break;
      default:
        break;
    }
  }

  function applyStatus(status) {
    for (const part of ['machine', 'run', 'make', 'job', 'upload']) {
      if (part in status) view[part] = status[part];
    }
    render();
  }

  // ---- What the page shows ------------------------------------------------------------------

  function render() {
    const m = view.machine || {};
    const state = m.state || 'Disconnected';
    document.body.dataset.state = state;
    $('port').textContent = m.port || 'none set';
    $('dialect').textContent = m.dialect || '–';
    $('state').textContent = m.reported && m.reported !== state ? `${state} (${m.reported})` : state;
    const p = m.position;
    $('position').textContent = p ? `${p.kind} X${p.x.toFixed(3)} Y${p.y.toFixed(3)} Z${p.z.toFixed(3)}` : '–';

    const run = view.run;
    $('progress-text').textContent = run ? run.text : '–';
    $('run-progress').value = run ? run.done : 0;
    document.body.dataset.line = run ? String(run.line) : '0';
    document.body.dataset.lines = run ? String(run.lines) : '0';

    const make = view.make || {};
    $('make-progress').hidden = !make.busy;
    $('make-progress').value = make.percent || 0;
    $('cancel-making').hidden = !make.busy;
    $('make-step').textContent = make.busy ? `${make.step || 'Starting'}… ${make.percent || 0} %`
      : make.error ? make.error : make.cancelled ? 'Cancelled.' : '';
    $('make-step').classList.toggle('error', !!make.error);

    const upload = view.upload;
    $('upload-info').textContent = upload
      ? `${upload.name}: ${upload.kind}${upload.width ? `, ${upload.width} × ${upload.height} px` : ''}` : '';
    renderJob();
    renderRouteChoices();
    enableControls(state);
  }

  function renderJob() {
    const job = view.job;
    document.body.dataset.job = job ? '1' : '0';
    $('summary').textContent = job ? `${job.name}: ${job.summary.text}` : 'No job yet.';
    const warnings = $('warnings');
    warnings.replaceChildren();
    if (job) {
      for (const text of job.warnings.concat(job.refused ? [job.refused] : [])) {
        const li = document.createElement('li');
        li.textContent = text;
        warnings.append(li);
      }
    }
    if (!job || !job.preview) {
      $('preview').hidden = true;
      previewShownFor = null;
      document.body.dataset.preview = '0';
      return;
    }
    if (previewShownFor === job) return;
    previewShownFor = job;
    api('GET', '/api/job/preview.png').then((blob) => {
      const image = $('preview-image');
      if (image.src) URL.revokeObjectURL(image.src);
      image.onload = () => { document.body.dataset.preview = '1'; };
      image.src = URL.createObjectURL(blob);
      $('preview').hidden = false;
    }).catch(() => {});
  }

  function renderRouteChoices() {
    const kind = view.upload ? view.upload.kind : null;
    const route = $('route');
    for (const option of route.options) {
      option.disabled = kind === 'gcode' ? option.value !== 'gcode'
        : kind === 'drawing' ? !['outline', 'cnc'].includes(option.value)
          : option.value === 'gcode';
    }
    if (route.selectedOptions[0] && route.selectedOptions[0].disabled) {
      const first = Array.from(route.options).find((o) => !o.disabled);
      if (first) route.value = first.value;
    }
    const r = route.value;
    const raster = ['grey', 'bw', 'power'].includes(r);
    $('job-options').classList.toggle('gcode', r === 'gcode');
    for (const id of ['width', 'x', 'y']) $(id).closest('label').hidden = r === 'gcode';
    $('level-label').hidden = !['outline', 'bw', 'cnc'].includes(r);
    $('dither-label').hidden = r !== 'grey';
    $('lines-label').hidden = !raster;
  }

  // Each control is usable exactly when the host would take what it asks.
  function enableControls(state) {
    const running = state === 'Running';
    const paused = state === 'Paused';
    const idle = state === 'Idle';
    const busy = view.make && view.make.busy;
    const ready = !!view.job && !busy;
    $('connect').disabled = state !== 'Disconnected';
    $('disconnect').disabled = !(idle || state === 'Alarm' || state === 'Connecting');
    $('make').disabled = !view.upload || busy;
    $('start').disabled = !(idle && ready);
    $('frame').disabled = !(idle && ready);
    $('pause').disabled = !running;
    $('resume').disabled = !paused;
    $('cancel').disabled = !(running || paused);
    const manual = idle || paused || state === 'Alarm';
    for (const id of ['jog-y-plus', 'jog-x-minus', 'jog-x-plus', 'jog-y-minus', 'home', 'send', 'line']) {
      $(id).disabled = !manual;
    }
  }

  function addConsole(lines, whole) {
    const list = $('console');
    const atBottom = list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
    if (whole) list.replaceChildren();
    const fragment = document.createDocumentFragment();
    for (const line of lines) {
      const li = document.createElement('li');
      li.className = line.kind;
      li.textContent = `${line.time} ${line.kind === 'sent' ? '>' : '<'} ${line.text}`;
      fragment.append(li);
    }
    list.append(fragment);
    while (list.childElementCount > consoleLimit) list.firstElementChild.remove();
    if (atBottom) list.scrollTop = list.scrollHeight;
  }

  // ---- The controls -------------------------------------------------------------------------

  function numberOf(id) {
    const value = Number($(id).value);
    return Number.isFinite(value) ? value : 0;
  }

  async function uploadChosen() {
    const file = $('file').files[0];
    if (!file) return;
    const form = new FormData();
    form.append('file', file, file.name);
    say('');
    $('upload-info').textContent = `Uploading ${file.name}…`;
    const answer = await act('POST', '/api/upload', form);
    if (answer) {
      view.upload = answer;
      render();
    }
  }

  function makeJob() {
    if (!view.upload) return;
    const route = $('route').value;
    const request = { upload: view.upload.id, route };
    if (route !== 'gcode') {
      Object.assign(request, { width: numberOf('width'), x: numberOf('x'), y: numberOf('y') });
      if (['outline', 'bw', 'cnc'].includes(route)) request.level = Math.round(numberOf('level'));
      if (route === 'grey') request.dither = $('dither').value;
      if (['grey', 'bw', 'power'].includes(route)) request.linesPerMm = numberOf('lines');
    }
    say('');
    return act('POST', '/api/job', request);
  }

  function step() {
    const chosen = document.querySelector('input[name=step]:checked');
    return chosen ? Number(chosen.value) : 1;
  }

  function wire() {
    $('login-form').addEventListener('submit', (e) => { e.preventDefault(); signIn($('token').value); });
    $('signout').addEventListener('click', () => signOut(''));
    $('connect').addEventListener('click', () => act('POST', '/api/machine/connect'));
    $('disconnect').addEventListener('click', () => act('POST', '/api/machine/disconnect'));
    $('file').addEventListener('change', uploadChosen);
    $('route').addEventListener('change', renderRouteChoices);
    $('make').addEventListener('click', makeJob);
    $('cancel-making').addEventListener('click', () => act('POST', '/api/job/cancel-making'));
    $('frame').addEventListener('click', () => act('POST', '/api/frame', {}));
    $('start').addEventListener('click', () => act('POST', '/api/job/start', {}));
    $('pause').addEventListener('click', () => act('POST', '/api/job/pause'));
    $('resume').addEventListener('click', () => act('POST', '/api/job/resume'));
    $('cancel').addEventListener('click', () => act('POST', '/api/job/cancel'));
    $('home').addEventListener('click', () => act('POST', '/api/manual', { home: true }));
    for (const id of ['jog-y-plus', 'jog-x-minus', 'jog-x-plus', 'jog-y-minus']) {
      const button = $(id);
      button.addEventListener('click', () => act('POST', '/api/manual', {
        jog: { x: Number(button.dataset.x) * step(), y: Number(button.dataset.y) * step() },
      }));
    }
    $('line-form').addEventListener('submit', async (e) => {
      e.preventDefault();
      const line = $('line').value.trim();
      if (line && await act('POST', '/api/manual', { line })) $('line').value = '';
    });
    $('hide-ok').addEventListener('change', () => $('console').classList.toggle('hide-ok', $('hide-ok').checked));
    $('console').classList.toggle('hide-ok', $('hide-ok').checked);
  }

  function begin() {
    wire();
    // A token in the address (#token=...) is taken once and removed from it.
    const fromAddress = new URLSearchParams(location.hash.slice(1)).get('token');
    if (fromAddress) history.replaceState(null, '', location.pathname);
    const stored = fromAddress || localStorage.getItem(tokenKey);
    document.documentElement.dataset.interactive = '1';
    if (stored) signIn(stored);
    else signOut('');
  }

  begin();
})();
