// The line dashboard's page: it asks the station's API (docs/dashboard.md) and draws the
// answers. Every text from a record is set as text, never as markup.
'use strict';

const TEXTS = {
  en: {
    byStation: 'By station', title: 'Line dashboard', from: 'From', to: 'To', station: 'Station', template: 'Template', language: 'Language',
    all: 'all', runs: 'Runs', units: 'Units', passed: 'Passed', failed: 'Failed', fpy: 'First-pass yield',
    lpy: 'Last-pass yield', retests: 'Retests', cph: 'Cameras per hour', throughput: 'Throughput per hour',
    pareto: 'First failures', phase: 'Phase', measurement: 'Measurement', share: 'Share', cumulative: 'Cumulative',
    distribution: 'Distribution', live: 'Current run', noLive: 'No run yet.', runList: 'Runs', serial: 'Serial',
    outcome: 'Outcome', prev: 'Newer', next: 'Older', start: 'Start', attempt: 'Attempt', firstFailure: 'First failure',
    cycle: 'Cycle s', record: 'Run record', close: 'Close', phases: 'Phases and measurements', value: 'Value',
    limits: 'Limits', lines: 'Information lines', ofUnits: (n, u) => `${n} of ${u} units`,
    running: (n) => `and ${n} running`, limit: 'limit of the waits', camerasDone: 'cameras',
    waitsAllow: (l, share) => `the waits allow ${l}/hour (line at ${share} of that limit)`,
    stats: (d) => `n ${d.count}, mean ${d.mean}, spread (σ) ${d.stddev}, min ${d.min}, max ${d.max}` +
      (d.cpk !== null ? `, Cpk ${d.cpk}` : d.limited ? ', Cpk: needs values that vary' : ', Cpk: no limits'),
    noValues: 'No values in these days.', noRuns: 'No runs in these days.', noCharts: 'Charts need Chart.js (Debian package libjs-chart.js).',
    head: { serial: 'serial', outcome: 'outcome', template: 'template', station: 'station', model: 'model', mac: 'MAC',
      firmware: 'firmware', cloud: 'cloud ID', start: 'start', cycle: 'cycle', first: 'first failure', report: 'report', label: 'label' },
    kept: '(kept)', notCounted: 'not counted', lost: 'the camera was lost', waits: 'waits'
  },
  zh_CN: {
    byStation: '按工位', title: '产线看板', from: '从', to: '到', station: '工位', template: '模板', language: '语言',
    all: '全部', runs: '测试次数', units: '设备数', passed: '通过', failed: '失败', fpy: '直通率',
    lpy: '最终良率', retests: '复测', cph: '每小时台数', throughput: '每小时产出',
    pareto: '首个失败项', phase: '阶段', measurement: '测量项', share: '占比', cumulative: '累计',
    distribution: '分布', live: '当前测试', noLive: '还没有测试。', runList: '测试记录', serial: '序列号',
    outcome: '结果', prev: '较新', next: '较早', start: '开始', attempt: '次数', firstFailure: '首个失败',
    cycle: '周期 秒', record: '测试记录', close: '关闭', phases: '阶段与测量', value: '值',
    limits: '限值', lines: '测试信息', ofUnits: (n, u) => `${u} 台中 ${n} 台`,
    running: (n) => `另有 ${n} 台测试中`, limit: '等待时间的上限', camerasDone: '台',
    waitsAllow: (l, share) => `等待时间允许每小时 ${l} 台（产线达到该上限的 ${share}）`,
    stats: (d) => `数量 ${d.count}，均值 ${d.mean}，标准差 ${d.stddev}，最小 ${d.min}，最大 ${d.max}` +
      (d.cpk !== null ? `，Cpk ${d.cpk}` : d.limited ? '，Cpk：需要有变化的数值' : '，Cpk：无限值'),
    noValues: '这些天没有数值。', noRuns: '这些天没有测试。', noCharts: '图表需要 Chart.js（Debian 软件包 libjs-chart.js）。',
    head: { serial: '序列号', outcome: '结果', template: '模板', station: '工位', model: '型号', mac: 'MAC',
      firmware: '固件', cloud: '云ID', start: '开始', cycle: '周期', first: '首个失败', report: '上报', label: '标签' },
    kept: '（记录）', notCounted: '不计入', lost: '设备已断开', waits: '等待'
  },
  zh_TW: {
    byStation: '按工位', title: '產線看板', from: '從', to: '到', station: '工位', template: '模板', language: '語言',
    all: '全部', runs: '測試次數', units: '設備數', passed: '通過', failed: '失敗', fpy: '直通率',
    lpy: '最終良率', retests: '複測', cph: '每小時台數', throughput: '每小時產出',
    pareto: '首個失敗項', phase: '階段', measurement: '測量項', share: '佔比', cumulative: '累計',
    distribution: '分佈', live: '當前測試', noLive: '還沒有測試。', runList: '測試記錄', serial: '序列號',
    outcome: '結果', prev: '較新', next: '較早', start: '開始', attempt: '次數', firstFailure: '首個失敗',
    cycle: '週期 秒', record: '測試記錄', close: '關閉', phases: '階段與測量', value: '值',
    limits: '限值', lines: '測試信息', ofUnits: (n, u) => `${u} 台中 ${n} 台`,
    running: (n) => `另有 ${n} 台測試中`, limit: '等待時間的上限', camerasDone: '台',
    waitsAllow: (l, share) => `等待時間允許每小時 ${l} 台（產線達到該上限的 ${share}）`,
    stats: (d) => `數量 ${d.count}，均值 ${d.mean}，標準差 ${d.stddev}，最小 ${d.min}，最大 ${d.max}` +
      (d.cpk !== null ? `，Cpk ${d.cpk}` : d.limited ? '，Cpk：需要有變化的數值' : '，Cpk：無限值'),
    noValues: '這些天沒有數值。', noRuns: '這些天沒有測試。', noCharts: '圖表需要 Chart.js（Debian 軟件包 libjs-chart.js）。',
    head: { serial: '序列號', outcome: '結果', template: '模板', station: '工位', model: '型號', mac: 'MAC',
      firmware: '固件', cloud: '雲ID', start: '開始', cycle: '週期', first: '首個失敗', report: '上報', label: '標籤' },
    kept: '（記錄）', notCounted: '不計入', lost: '設備已斷開', waits: '等待'
  }
};

const state = { lang: 'en', page: 1, charts: {}, live: null, liveOutcome: '', token: '' };
const $ = (id) => document.getElementById(id);
const t = () => TEXTS[state.lang] || TEXTS.en;

function el(tag, text, cls) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  if (cls) e.className = cls;
  return e;
}
function row(cells, cls) {
  const tr = el('tr', null, cls);
  for (const c of cells) tr.appendChild(c instanceof Node ? c : el('td', c));
  return tr;
}
function percent(x) { return (x * 100).toFixed(1) + ' %'; }
function fixed(x, digits) { return x === null || x === undefined ? '-' : Number(x).toFixed(digits); }
function time(ms) {
  if (!ms) return '-';
  const d = new Date(ms), p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}
function localDay(date) {
  const p = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${p(date.getMonth() + 1)}-${p(date.getDate())}`;
}

function filterParams(extra) {
  const p = new URLSearchParams({ from: $('from').value, to: $('to').value });
  if ($('station').value) p.set('station', $('station').value);
  if ($('template').value) p.set('template', $('template').value);
  for (const [k, v] of Object.entries(extra || {})) if (v !== '' && v !== undefined) p.set(k, v);
  return p;
}
async function api(path, params) {
  const answer = await fetch(path + (params ? '?' + params.toString() : ''), { credentials: 'same-origin' });
  const body = await answer.json();
  if (!answer.ok) throw new Error(body.error || answer.statusText);
  return body;
}
function problem(error) {
  const p = $('problem');
  p.hidden = !error;
  p.textContent = error ? String(error.message || error) : '';
}

function translate() {
  document.documentElement.lang = state.lang.replace('_', '-');
  for (const e of document.querySelectorAll('[data-text]')) {
    const text = t()[e.dataset.text];
    if (typeof text === 'string') e.textContent = text;
  }
  document.title = 'Velmora — ' + t().title;
}

function tile(id, value, sub) {
  $(id).querySelector('.value').textContent = value;
  $(id).querySelector('.sub').textContent = sub || '';
}

// The line's row of each station (the API gives them when the runs are of several); a
// station's name chooses it in the filter.
function showStations(stations) {
  $('stations').hidden = stations.length === 0;
  const body = $('station-table').querySelector('tbody');
  body.replaceChildren();
  for (const s of stations) {
    const name = el('button', s.station_id, 'station-name');
    name.type = 'button';
    name.addEventListener('click', () => {
      $('station').value = s.station_id;
      $('station').dispatchEvent(new Event('change'));
    });
    const cell = el('td');
    cell.appendChild(name);
    const tr = row([cell, el('td', s.runs, 'runs'), el('td', s.units, 'units'),
                    el('td', s.passed, 'passed'), el('td', s.failed, 'failed'),
                    el('td', s.units ? percent(s.first_pass_yield) : '-', 'fpy'),
                    el('td', s.units ? percent(s.last_pass_yield) : '-', 'lpy'), el('td', s.retests, 'retests'),
                    el('td', s.throughput.cameras ? Math.round(s.throughput.per_hour) : '-', 'cph')], 'station-row');
    tr.dataset.station = s.station_id;
    body.appendChild(tr);
  }
}

function chart(id, config) {
  if (!window.Chart) return;
  if (state.charts[id]) state.charts[id].destroy();
  config.options = Object.assign({ responsive: true, maintainAspectRatio: false, animation: false }, config.options);
  state.charts[id] = new window.Chart($(id), config);
}

async function loadSummary() {
  const s = await api('/api/summary', filterParams());
  tile('tile-runs', s.runs, s.running ? t().running(s.running) : '');
  tile('tile-units', s.units);
  tile('tile-passed', s.passed);
  tile('tile-failed', s.failed);
  tile('tile-fpy', s.units ? percent(s.first_pass_yield) : '-', t().ofUnits(s.first_pass_units, s.units));
  tile('tile-lpy', s.units ? percent(s.last_pass_yield) : '-', t().ofUnits(s.last_pass_units, s.units));
  tile('tile-retests', s.retests);
  const tp = s.throughput;
  tile('tile-cph', tp.cameras ? Math.round(tp.per_hour) : '-',
       tp.waits_ms ? t().waitsAllow(Math.round(tp.limit_per_hour), percent(tp.waits_ms / tp.cycle_ms)) : '');
  showStations(s.stations);
  $('throughput-note').textContent = tp.cameras ? '' : t().noRuns;
  const labels = tp.hours.map((h) => time(h.start_ms).slice(5, 13) + 'h');
  chart('throughput-chart', {
    data: {
      labels,
      datasets: [
        { type: 'bar', label: t().camerasDone, data: tp.hours.map((h) => h.cameras), backgroundColor: '#4f7cc4' },
        { type: 'line', label: t().limit, data: tp.hours.map((h) => Math.round(h.limit_per_hour)), borderColor: '#c62828',
          borderDash: [6, 4], pointRadius: 2, fill: false }
      ]
    },
    options: { scales: { y: { beginAtZero: true } } }
  });
}

async function loadPareto() {
  const p = await api('/api/pareto', filterParams());
  const body = $('pareto-table').querySelector('tbody');
  body.replaceChildren();
  for (const r of p.rows) {
    const split = r.measurements.filter((m) => m.name).map((m) => `${m.name} (${m.runs})`).join(', ');
    const tr = row([el('td', r.phase, 'phase'), el('td', split || '-'), el('td', r.runs), el('td', percent(r.share)),
                    el('td', percent(r.cumulative))], 'pareto-row');
    body.appendChild(tr);
  }
  chart('pareto-chart', {
    data: {
      labels: p.rows.map((r) => r.phase),
      datasets: [
        { type: 'bar', label: t().runs, data: p.rows.map((r) => r.runs), backgroundColor: '#c65b28', yAxisID: 'y' },
        { type: 'line', label: t().cumulative, data: p.rows.map((r) => r.cumulative * 100), borderColor: '#223046',
          yAxisID: 'share', fill: false }
      ]
    },
    options: { scales: { y: { beginAtZero: true, ticks: { precision: 0 } },
                         share: { position: 'right', min: 0, max: 100, ticks: { callback: (v) => v + ' %' } } } }
  });
}

// Draws the limits of a distribution as vertical lines over its histogram.
const limitLines = {
  id: 'limitLines',
  afterDatasetsDraw(c, args, options) {
    const x = c.scales.x;
    const ctx = c.ctx;
    for (const limit of options.limits || []) {
      const at = x.getPixelForValue(limit.index);
      ctx.save();
      ctx.strokeStyle = '#c62828';
      ctx.setLineDash([5, 4]);
      ctx.beginPath();
      ctx.moveTo(at, c.chartArea.top);
      ctx.lineTo(at, c.chartArea.bottom);
      ctx.stroke();
      ctx.fillStyle = '#c62828';
      ctx.fillText(limit.label, at + 3, c.chartArea.top + 10);
      ctx.restore();
    }
  }
};

async function loadMeasurementNames() {
  const names = (await api('/api/measurements', filterParams())).names;
  const select = $('measurement');
  const chosen = select.value;
  select.replaceChildren(...names.map((n) => el('option', n)));
  if (names.includes(chosen)) select.value = chosen;
  else if (names.includes('wifi.link_quality')) select.value = 'wifi.link_quality';
}

async function loadDistribution() {
  const name = $('measurement').value;
  if (!name) return;
  const d = await api('/api/measurements/' + encodeURIComponent(name), filterParams());
  const digits = Math.abs(d.bin_width) >= 1 ? 1 : 2;
  $('distribution-note').textContent = d.count
    ? t().stats({ count: d.count, mean: fixed(d.mean, digits), stddev: fixed(d.stddev, digits), min: fixed(d.min, digits),
                  max: fixed(d.max, digits), cpk: d.cpk === null ? null : fixed(d.cpk, 2),
                  limited: d.low !== null || d.high !== null }) + (d.units ? ' (' + d.units + ')' : '')
    : t().noValues;
  const labels = d.bins.map((_, i) => fixed(d.bin_start + (i + 0.5) * d.bin_width, digits));
  const limits = [];
  for (const [key, mark] of [['low', 'LSL'], ['high', 'USL']])
    if (d[key] !== null && d.bin_width > 0) limits.push({ index: (d[key] - d.bin_start) / d.bin_width - 0.5, label: `${mark} ${d[key]}` });
  chart('distribution-chart', {
    type: 'bar',
    data: { labels, datasets: [{ label: name, data: d.bins, backgroundColor: '#4f9c7c', barPercentage: 1, categoryPercentage: 1 }] },
    options: { plugins: { limitLines: { limits } }, scales: { y: { beginAtZero: true, ticks: { precision: 0 } } } },
    plugins: [limitLines]
  });
}

async function loadRuns() {
  const r = await api('/api/runs', filterParams({ serial: $('serial').value.trim(), outcome: $('outcome').value, page: state.page }));
  const body = $('run-table').querySelector('tbody');
  body.replaceChildren();
  for (const run of r.runs) {
    const tr = row([el('td', time(run.start_ms)), el('td', run.serial, 'serial'), el('td', run.station_id), el('td', run.template),
                    el('td', run.attempt), el('td', run.outcome, run.outcome), el('td', run.first_failure_phase || '-'),
                    el('td', run.end_ms ? ((run.end_ms - run.start_ms) / 1000).toFixed(1) : '-')], 'run');
    tr.dataset.record = run.record_id;
    tr.addEventListener('click', () => { location.hash = 'run=' + run.record_id; });
    body.appendChild(tr);
  }
  if (!r.runs.length) body.appendChild(row([el('td', t().noRuns)]));
  $('page-no').textContent = state.page;
  $('prev').disabled = state.page <= 1;
  $('next').disabled = !r.more;
}

function valueText(v, units) {
  if (v === null || v === undefined) return '';
  return String(v) + (units ? ' ' + units : '');
}
function limitText(m) {
  const lo = m.low, hi = m.high;
  switch (m.comparison) {
    case 'GT': return `${lo} < x`;
    case 'GE': return `${lo} ≤ x`;
    case 'LT': return `x < ${hi}`;
    case 'LE': return `x ≤ ${hi}`;
    case 'GTLT': return `${lo} < x < ${hi}`;
    case 'GELE': return `${lo} ≤ x ≤ ${hi}`;
    case 'EQ': return `x = ${lo}`;
    default: return t().kept;
  }
}

async function showRun(id) {
  const r = await api('/api/runs/' + encodeURIComponent(id));
  $('run-detail').hidden = false;
  $('run-title').textContent = `${r.serial} ${r.outcome}`;
  const h = t().head;
  const firmware = r.firmware_before + (r.firmware_after && r.firmware_after !== r.firmware_before ? ' → ' + r.firmware_after : '');
  const report = r.report && r.report.result ? `${r.report.result} ${r.report.message}` : '-';
  const label = r.label && r.label.state ? `${r.label.state}${r.label.printer ? ' (' + r.label.printer + ')' : ''}${r.label.message ? ': ' + r.label.message : ''}` : '-';
  const first = r.first_failure ? `${r.first_failure.phase}: ${r.first_failure.text}` : '-';
  const head = $('run-head').querySelector('tbody');
  head.replaceChildren();
  for (const [k, v] of [[h.serial, r.serial], [h.outcome, r.outcome + (r.lost ? ' (' + t().lost + ')' : '')],
                        [h.template, r.template.name], [h.station, r.station_id], [h.model, r.model], [h.mac, r.mac],
                        [h.firmware, firmware], [h.cloud, r.cloud_id], [h.start, time(r.start_time_millis)],
                        [h.cycle, `${(r.cycle_ms / 1000).toFixed(1)} s (${t().waits} ${(r.waits_ms / 1000).toFixed(1)} s)`],
                        [h.first, first], [h.report, report], [h.label, label]])
    head.appendChild(row([el('th', k), el('td', v || '-')]));
  const phases = $('run-phases').querySelector('tbody');
  phases.replaceChildren();
  for (const p of r.phases || []) {
    phases.appendChild(row([el('td', p.name, 'phase-name'), el('td', p.outcome, p.outcome), el('td', ''), el('td', ''), el('td', '')], 'phase'));
    for (const [name, m] of Object.entries(p.measurements || {})) {
      const limits = limitText(m) + (m.counted === false ? ' · ' + t().notCounted : '');
      phases.appendChild(row([el('td', ''), el('td', m.outcome, m.outcome), el('td', name, 'name'),
                              el('td', valueText(m.value, m.units), 'value'), el('td', limits, 'limits')], 'measurement'));
    }
  }
  const lines = $('run-lines');
  lines.replaceChildren(...(r.lines || []).map((l) => el('li', `${time(l.time_millis).slice(11)}  ${l.title} ${l.text}`, l.kind)));
  $('run-detail').scrollIntoView();
}

function showLive(run) {
  if (!run) return;
  $('live-head').textContent = `${run.serial} · ${run.outcome}${run.phase ? ' · ' + run.phase : ''} · ${time(run.start_ms)}`;
  $('live-head').className = 'note ' + run.outcome;
  $('live-lines').replaceChildren(...run.lines.map((l) => el('li', `${l.title} ${l.text}`, l.kind)));
  $('live-lines').scrollTop = $('live-lines').scrollHeight;
  // A run that ended changes the figures: ask again.
  if (state.liveOutcome === 'RUNNING' && run.outcome !== 'RUNNING') refresh();
  state.liveOutcome = run.outcome;
}

function listen() {
  if (state.live) state.live.close();
  const p = new URLSearchParams();
  if ($('station').value) p.set('station', $('station').value);
  state.live = new EventSource('/api/events?' + p.toString());
  state.live.addEventListener('run', (e) => showLive(JSON.parse(e.data)));
  state.live.addEventListener('problem', (e) => problem(JSON.parse(e.data).error));
}

function fill(select, names) {
  const chosen = select.value;
  select.replaceChildren(el('option', t().all), ...names.map((n) => el('option', n)));
  select.options[0].value = '';
  select.value = names.includes(chosen) ? chosen : '';
}

async function refresh() {
  try {
    problem(null);
    const info = await api('/api/info', filterParams());
    fill($('station'), info.stations);
    fill($('template'), info.templates);
    $('source').textContent = info.source + (window.Chart ? '' : ' — ' + t().noCharts);
    await Promise.all([loadSummary(), loadPareto(), loadRuns(), loadMeasurementNames().then(loadDistribution)]);
  } catch (error) {
    problem(error);
  }
}

function route() {
  const m = /^#run=([0-9a-f-]{36})$/.exec(location.hash);
  if (m) showRun(m[1]).catch(problem);
  else $('run-detail').hidden = true;
}

async function start() {
  const query = new URLSearchParams(location.search);
  let info = null;
  try { info = await api('/api/info'); } catch (error) { problem(error); }
  state.lang = query.get('lang') || (info && info.language) || 'en';
  if (!TEXTS[state.lang]) state.lang = 'en';
  $('lang').value = state.lang;
  const today = (info && info.today) || localDay(new Date());
  $('from').value = query.get('from') || today;
  $('to').value = query.get('to') || $('from').value;
  translate();
  for (const id of ['from', 'to', 'station', 'template']) $(id).addEventListener('change', () => { state.page = 1; refresh(); });
  if (query.get('live') !== '0') $('station').addEventListener('change', listen);
  $('measurement').addEventListener('change', () => loadDistribution().catch(problem));
  $('serial').addEventListener('change', () => { state.page = 1; loadRuns().catch(problem); });
  $('outcome').addEventListener('change', () => { state.page = 1; loadRuns().catch(problem); });
  $('prev').addEventListener('click', () => { state.page = Math.max(1, state.page - 1); loadRuns().catch(problem); });
  $('next').addEventListener('click', () => { state.page += 1; loadRuns().catch(problem); });
  $('close-run').addEventListener('click', () => { location.hash = ''; });
  $('lang').addEventListener('change', () => { state.lang = $('lang').value; translate(); refresh(); route(); });
  window.addEventListener('hashchange', route);
  await refresh();
  route();
  // live=0: a still page (to print, or for a screenshot), without the live run's stream.
  if (query.get('live') !== '0') listen();
}

document.addEventListener('DOMContentLoaded', start);
