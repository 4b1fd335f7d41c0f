// The sample launcher page's behaviour: plain JavaScript, no libraries, no build step.
//
// The launcher adds one object to every page it shows, window.kestrelvane:
//   invoke(command, args)        runs one of the launcher's commands; the promise resolves with
//                                its answer (JSON) or rejects with an error string
//   event.listen(name, handler)  receives the launcher's events; resolves with a function that
//                                stops listening again
//   log.info(text), log.warn ... writes a record to the launcher's log (console and log file)
//   shell.open(url)              opens an address in the system's browser or mail program
// The five commands are get_status, patch_files, cancel_patch, call_alias and app_exit.
'use strict';

const api = window.kestrelvane;
const byId = (id) => document.getElementById(id);

// What the page knows about the current patch run. The events drive it, so a page that is
// reloaded during a run picks the run up again from its next event.
const run = {
  running: false,
  cancelling: false,
  files: 0,        // files the run downloads, from the plan
  doneFiles: 0,    // files already in place
  totalBytes: 0,   // bytes the run downloads, from the plan
  doneBytes: 0,    // bytes of the files already in place
  fileSize: 0,     // size of the file being downloaded
};

function formatBytes(count) {
  const units = ['B', 'KiB', 'MiB', 'GiB', 'TiB'];
  let value = count;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${value} B` : `${value.toFixed(1)} ${units[unit]}`;
}

function setBar(id, done, total) {
  const percent = total > 0 ? Math.min(100, (100 * done) / total) : 0;
  const fill = byId(id);
  fill.style.width = `${percent}%`;
  fill.parentElement.setAttribute('aria-valuenow', String(Math.round(percent)));
}

function setStatus(text, pill, pillText) {
  byId('status').textContent = text;
  const state = byId('state');
  state.className = `pill ${pill}`;
  state.textContent = pillText;
}

function addActivity(text, kind = '') {
  const list = byId('activity');
  const item = document.createElement('li');
  item.textContent = text;
  item.className = kind;
  item.title = text;
  list.prepend(item);
  while (list.children.length > 8) list.lastElementChild.remove();
}

// Buttons follow the run: no second Patch, no Play while files are being replaced.
function updateButtons() {
  byId('patch').disabled = run.running;
  byId('cancel').disabled = !run.running || run.cancelling;
  byId('quit').disabled = false;
  if (!run.running) byId('quit-note').textContent = '';
  for (const button of byId('aliases').querySelectorAll('button')) button.disabled = run.running;
}

function showOverall(downloaded) {
  setBar('overall-bar', downloaded, run.totalBytes);
  byId('overall-text').textContent =
    `${run.doneFiles} of ${run.files} files · ${formatBytes(downloaded)} of ${formatBytes(run.totalBytes)}`;
}

function showCounts(counts) {
  for (const [id, value] of Object.entries(counts)) byId(id).textContent = value;
}

function showFile(path, index, total, downloaded, size) {
  byId('file-name').textContent = `${path} (file ${index} of ${total})`;
  byId('file-text').textContent = `${formatBytes(downloaded)} of ${formatBytes(size)}`;
  setBar('file-bar', downloaded, size);
}

function showError(error) {
  byId('error-code').textContent = error.code;
  byId('error-message').textContent = error.message;
  byId('error-path').textContent = error.path;
  byId('error-path').hidden = error.path === '';
  byId('error-hint').textContent = error.retryable
    ? 'This may be a passing problem (the network, a file in use): try again.'
    : 'Trying again will not help until the cause is fixed.';
  byId('error').hidden = false;
  byId('patch').textContent = error.retryable ? 'Retry' : 'Patch';
}

// One handler per patch event. Every payload is a plain JSON object.
const handlers = {
  'patch:started': () => {
    Object.assign(run, { running: true, cancelling: false, files: 0, doneFiles: 0, totalBytes: 0, doneBytes: 0,
                         fileSize: 0 });
    showCounts({ 'count-checked': '–', 'count-valid': '–', 'count-missing': '–', 'count-bytes': '–' });
    byId('error').hidden = true;
    byId('patch').textContent = 'Patch';
    byId('overall-text').textContent = '';
    byId('file-name').textContent = 'Current file';
    byId('file-text').textContent = '';
    setBar('overall-bar', 0, 0);
    setBar('file-bar', 0, 0);
    setStatus('Fetching the list of files…', 'running', 'patching');
    addActivity('Patch started');
  },
  'patch:manifest-downloaded': () => setStatus('Reading the list of files…', 'running', 'patching'),
  // An entry of the list that the launcher will not touch, such as its own executable.
  'patch:warning': ({ details }) => addActivity(`Skipped ${details.path}: ${details.message}`, 'warn'),
  'patch:checking': ({ total_files }) => setStatus(`Checking ${total_files} files…`, 'running', 'checking'),
  'patch:plan-ready': (plan) => {
    run.files = plan.files_to_download;
    run.totalBytes = plan.bytes_to_download;
    showOverall(0);
    showCounts({
      'count-checked': plan.checked_files,
      'count-valid': plan.valid_files,
      'count-missing': `${plan.missing_files} · ${plan.changed_files}`,
      'count-bytes': formatBytes(plan.bytes_to_download),
    });
    addActivity(`${plan.valid_files} of ${plan.checked_files} files up to date, ` +
                `${plan.files_to_download} to download`);
    if (plan.files_to_download > 0)
      setStatus(`Downloading ${plan.files_to_download} files (${formatBytes(plan.bytes_to_download)})…`,
                'running', 'patching');
  },
  'patch:file-started': ({ path, file_index, file_total, file_size }) => {
    run.fileSize = file_size;
    showFile(path, file_index, file_total, 0, file_size);
  },
  // Sent at most once per 64 KiB of the run, and not at the end of a file: file-completed is.
  'patch:file-progress': (progress) => {
    showFile(progress.path, progress.file_index, progress.file_total, progress.file_downloaded_bytes,
             progress.file_total_bytes);
    showOverall(progress.total_downloaded_bytes);
  },
  'patch:file-completed': ({ path, file_index, file_total }) => {
    run.doneFiles = file_index;
    run.doneBytes += run.fileSize;
    showFile(path, file_index, file_total, run.fileSize, run.fileSize);
    showOverall(run.doneBytes);
    addActivity(`Updated ${path}`);
  },
  'patch:completed': (result) => {
    run.running = false;
    setBar('overall-bar', 1, 1);
    byId('overall-text').textContent =
      `${result.files_patched} of ${result.files_to_patch} files · ${formatBytes(result.bytes_downloaded)} downloaded`;
    setStatus(result.files_patched === 0
      ? `Everything is up to date (${result.checked_files} files checked).`
      : `Up to date: ${result.files_patched} of ${result.files_to_patch} files patched.`, 'done', 'ready');
    addActivity(`Patch completed: ${result.files_patched} files, ${formatBytes(result.bytes_downloaded)}`);
    api.log.info(`patch completed: ${JSON.stringify(result)}`);
    updateButtons();
  },
  // Also sent when Patch is refused because a run is already going; that run goes on.
  'patch:error': (error) => {
    addActivity(`Patch failed: ${error.code}`, 'warn');
    api.log.warn(`patch failed: ${error.code} ${error.message}`);
    if (error.code === 'PATCH_ALREADY_RUNNING') return;
    run.running = false;
    if (error.code === 'DOWNLOAD_CANCELLED') {
      setStatus('Patch cancelled. Files already updated stay updated.', '', 'cancelled');
    } else {
      setStatus('The update did not finish.', 'failed', 'failed');
      showError(error);
    }
    updateButtons();
  },
};

// Listens to every patch event before anything can start a run. listen() resolves with the
// function that stops listening; the page calls those when it goes away.
async function listenToPatchEvents() {
  const stops = [];
  for (const [name, handle] of Object.entries(handlers)) {
    stops.push(await api.event.listen(name, (event) => {
      handle(event.payload);
      updateButtons();
    }));
  }
  window.addEventListener('pagehide', () => stops.forEach((stop) => stop()));
}

// patch_files answers once the run has ended: the result, or the error code as a string. The
// events above have already shown either, so the answer only settles the buttons.
async function patch() {
  run.running = true;
  updateButtons();
  try {
    await api.invoke('patch_files');
    run.running = false;
  } catch (code) {
    if (code !== 'PATCH_ALREADY_RUNNING') run.running = false;
  }
  updateButtons();
}

// cancel_patch asks the run to stop at its next file or chunk; the run then ends with the error
// DOWNLOAD_CANCELLED. It answers "PATCH_NOT_RUNNING" when the run has already ended.
async function cancel() {
  run.cancelling = true;
  updateButtons();
  try {
    await api.invoke('cancel_patch');
    api.log.info('cancel requested');
    // The run may have ended meanwhile; its own event has then said so.
    if (run.running) setStatus('Cancelling…', 'running', 'cancelling');
  } catch (error) {
    run.cancelling = false;
    addActivity(`Cancel: ${error}`);
  }
}

// call_alias starts a program that the configuration's [calls] table names. It answers
// { alias, pid, started, target }, or an error text: "PATCH_IN_PROGRESS" while a run goes on,
// otherwise a message such as "target not found: ...".
async function play(alias) {
  const note = byId('play-note');
  try {
    const launched = await api.invoke('call_alias', { alias });
    note.textContent = launched.pid === null ? `Started ${alias}.` : `Started ${alias} (process ${launched.pid}).`;
    api.log.info(`started ${alias}: pid ${launched.pid}`);
  } catch (error) {
    note.textContent = error === 'PATCH_IN_PROGRESS' ? 'Wait for the patch to finish.' : `Could not start ${alias}: ${error}`;
    api.log.warn(`could not start ${alias}: ${error}`);
  }
}

// app_exit closes the launcher; it refuses with "PATCH_IN_PROGRESS" while a run goes on.
async function quit() {
  try {
    api.log.info('quit requested');
    await api.invoke('app_exit');
  } catch (error) {
    api.log.warn(`quit refused: ${error}`);
    byId('quit-note').textContent = error === 'PATCH_IN_PROGRESS'
      ? 'A patch is running: cancel it or wait for it to finish.' : String(error);
  }
}

function showAliases(aliases) {
  const box = byId('aliases');
  box.replaceChildren();
  for (const alias of aliases) {
    const button = document.createElement('button');
    button.className = 'play';
    button.textContent = alias;
    button.addEventListener('click', () => play(alias));
    box.append(button);
  }
  if (aliases.length === 0) byId('play-note').textContent = 'No programs are configured.';
}

async function start() {
  if (!api) {
    setStatus('This page runs inside the Kestrelvane launcher.', 'failed', 'no launcher');
    return;
  }
  await listenToPatchEvents();

  // get_status: { config_loaded, title, launcher_url, aliases, patch_running, last_error }.
  const status = await api.invoke('get_status');
  document.title = status.title;
  byId('title').textContent = status.title;
  showAliases(status.aliases);
  run.running = status.patch_running;
  if (run.running) setStatus('A patch is running…', 'running', 'patching');
  else setStatus('Press Patch to check for updates.', '', 'idle');

  byId('patch').addEventListener('click', patch);
  byId('cancel').addEventListener('click', cancel);
  byId('quit').addEventListener('click', quit);
  // shell.open hands the address to the system's browser; a link with target="_blank" does the
  // same by itself.
  byId('notes').addEventListener('click', (event) => {
    event.preventDefault();
    api.shell.open(event.currentTarget.href);
  });
  updateButtons();
  api.log.info(`launcher page ready: ${status.aliases.length} programs`);
}

start().catch((error) => {
  setStatus(`The launcher did not answer: ${error}`, 'failed', 'failed');
});
