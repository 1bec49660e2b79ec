// The operator's panel of the page, for a program started with --web-control
// and a page opened with the token: the controls of the window's main view,
// each sending one command that the program runs through the same handler as
// the window's control. The page learns whether it may from GET api/control;
// it draws the values from every snapshot app.js receives ("fluvert:status")
// and greys everything while the link is lost.
'use strict';

(() => {
  const T = {
    title: 'Управление',
    start: 'Старт системы',
    start_confirm: 'Запустить систему с этими настройками?',
    start_yes: 'Да, запустить',
    cancel: 'Отмена',
    mode: 'Тип отбора',
    modes: { liquid: 'Жидклсть', steam: 'Пар', pwm: 'ШИМ' },
    modes_long: { liquid: 'Жидклсть', steam: 'Пар', pwm: 'Широтно-импульсное управление' },
    target: 'Управлять :',
    // Short on the buttons, the window's words in the start's confirmation.
    targets: { condenser: 'Дефлегм.', packing: 'Насадка', both: 'Оба' },
    targets_long: { condenser: 'по дефлегматору', packing: 'по насадке', both: 'по двум одновременно' },
    thresholds: 'Пороги, °C',
    threshold_names: ['Дефлегматор', 'Насадка', 'Бак: окончание', 'Холодильник: отключение', 'Холодильник: охлаждение'],
    valve: 'Клапан',
    valves: { open: 'Открыть', closed: 'Закрыть', auto: 'Авто' },
    manual: 'Ручное упр. % отбора',
    manual_rate: 'Ручной отбор',
    rate_up: 'Увеличить отбор',
    rate_down: 'Уменьшить отбор',
    rate_pwm: (p) => `Отбор ${p.toFixed(1)} %`,
    rate_steam: (ms) => `Задержка ${(ms / 1000).toFixed(1)} с`,
    rate_liquid: 'Лифт: шаг вверх или вниз',
    tick: 'Периодичность, сек',
    tolerance: 'Допуск темп., °C',
    failed: 'Не выполнено: ',
    no_answer: 'нет ответа',
    sent: 'Выполнено',
  };

  const byId = (id) => document.getElementById(id);
  // The token is the page's cookie (set when it was opened with the token,
  // which app.js then takes out of the address bar): every request carries it.
  let last = null;        // the latest snapshot
  let linkUp = false;
  let busy = false;       // a command is on its way
  const degrees = (tenths) => (tenths / 10).toFixed(1);

  function el(tag, props = {}, children = []) {
    const e = document.createElement(tag);
    Object.assign(e, props);
    for (const c of children) e.append(c);
    return e;
  }

  function button(id, text, onClick, cls = 'ctl-button') {
    const b = el('button', { id, type: 'button', className: cls, textContent: text });
    b.addEventListener('click', onClick);
    return b;
  }

  async function send(command, body = {}) {
    const result = byId('control_result');
    result.textContent = '';
    busy = true;
    render();
    try {
      for (let attempt = 0; attempt < 10; ++attempt) {
        const headers = { 'Content-Type': 'application/json' };
        const r = await fetch(`api/control/${command}`, { method: 'POST', headers, body: JSON.stringify(body) });
        if (r.ok) {
          // The reply is the snapshot after the command: shown at once, so
          // that a next step starts from it rather than from an older one.
          take(await r.json());
          result.textContent = T.sent;
          return true;
        }
        // The program is inside a handler (a message box in the window): again.
        if (r.status !== 503) { result.textContent = T.failed + (await r.text()); return false; }
        await new Promise((done) => setTimeout(done, 1000));
      }
      result.textContent = T.failed + T.no_answer;
    } catch (e) {
      result.textContent = T.failed + e.message;
    } finally {
      busy = false;
      render();
    }
    return false;
  }

  // A bar: its name, the value beside it, a slider of the bar's own range
  // and step, and a step down and up for a thumb.
  function bar(id, name, format, command, bodyOf, step = 1) {
    const value = el('span', { id: `${id}_value`, className: 'ctl-value' });
    const slider = el('input', { id, type: 'range', className: 'ctl-slider' });
    slider.addEventListener('input', () => { value.textContent = format(Number(slider.value)); });
    slider.addEventListener('change', () => send(command, bodyOf(Number(slider.value))));
    const nudge = (d) => () => {
      const v = Number(slider.value) + d;
      if (v < Number(slider.min) || v > Number(slider.max)) return;
      slider.value = v;
      value.textContent = format(v);
      send(command, bodyOf(v));
    };
    return el('div', { className: 'ctl-bar' }, [
      el('div', { className: 'ctl-bar-head' }, [el('span', { className: 'ctl-name', textContent: name }), value]),
      el('div', { className: 'ctl-bar-row' }, [
        button(`${id}_down`, '−', nudge(-step), 'ctl-step'),
        slider,
        button(`${id}_up`, '+', nudge(step), 'ctl-step'),
      ]),
    ]);
  }

  function choice(id, title, options, command, key) {
    return el('div', { className: 'ctl-group' }, [
      el('div', { className: 'ctl-name', textContent: title }),
      el('div', { className: 'ctl-choice', id },
        Object.entries(options).map(([k, text]) => button(`${id}_${k}`, text, () => send(command, { [key]: k })))),
    ]);
  }

  function build() {
    const panel = byId('control');
    panel.append(
      el('h2', { className: 'ctl-title', textContent: T.title }),
      button('ctl_start', T.start, openStart, 'ctl-start'),
      choice('ctl_mode', T.mode, T.modes, 'mode', 'mode'),
      choice('ctl_target', T.target, T.targets, 'target', 'target'),
      el('div', { className: 'ctl-name', textContent: T.thresholds }),
      ...[1, 2, 3, 4, 5].map((row) =>
        bar(`ctl_v${row}`, T.threshold_names[row - 1], degrees, 'threshold', (v) => ({ row, value: v }))),
      choice('ctl_valve', T.valve, T.valves, 'valve', 'command'),
      el('div', { className: 'ctl-group' }, [
        el('div', { className: 'ctl-name', id: 'ctl_rate_text' }),
        el('div', { className: 'ctl-choice' }, [
          button('ctl_rate_down', T.rate_down, () => send('rate_down')),
          button('ctl_rate_up', T.rate_up, () => send('rate_up')),
        ]),
      ]),
      el('label', { className: 'ctl-check' }, [
        el('input', { type: 'checkbox', id: 'ctl_manual' }), T.manual]),
      bar('ctl_manual_rate', T.manual_rate, (v) => `${v} %`, 'rate', (v) => ({ value: v })),
      bar('ctl_tolerance', T.tolerance, degrees, 'tolerance', (v) => ({ value: v })),
      bar('ctl_tick', T.tick, (v) => `${v}`, 'tick_period', (v) => ({ value: v })),
      el('p', { id: 'control_result', className: 'ctl-result' }),
    );
    byId('ctl_manual').addEventListener('change', (e) => send('manual', { on: e.target.checked }));
    byId('ctl_start_yes').addEventListener('click', confirmStart);
    byId('ctl_start_no').addEventListener('click', () => { byId('ctl_confirm').hidden = true; });
    byId('ctl_start_yes').textContent = T.start_yes;
    byId('ctl_start_no').textContent = T.cancel;
  }

  // What a start will run with, as the program will check it again.
  function startSettings(s) {
    return { mode: s.mode, target: s.target, thresholds: s.controls.thresholds.map((b) => b.value) };
  }

  let confirming = null;
  function openStart() {
    if (!last) return;
    confirming = startSettings(last);
    const lines = [
      T.start_confirm,
      `${T.mode}: ${T.modes_long[confirming.mode]}`,
      `${T.target} ${T.targets_long[confirming.target]}`,
      ...confirming.thresholds.map((v, i) => `${T.threshold_names[i]}: ${degrees(v)} °C`),
    ];
    byId('ctl_confirm_text').textContent = lines.join('\n');
    byId('ctl_confirm_result').textContent = '';
    byId('ctl_confirm').hidden = false;
  }

  async function confirmStart() {
    byId('ctl_start_yes').disabled = true;
    const done = await send('start', { confirm: confirming });
    byId('ctl_start_yes').disabled = false;
    if (done) byId('ctl_confirm').hidden = true;
    else byId('ctl_confirm_result').textContent = byId('control_result').textContent;
  }

  function showBar(id, b, format) {
    const slider = byId(id);
    // A thumb on the slider is not moved under the operator's finger.
    if (document.activeElement !== slider || slider.disabled) {
      slider.min = b.min;
      slider.max = b.max;
      slider.step = 1;
      slider.value = b.value;
      byId(`${id}_value`).textContent = format(b.value);
    }
    slider.dataset.enabled = b.enabled ? '1' : '';
  }

  function render() {
    const panel = byId('control');
    if (!last || panel.hidden) return;
    const s = last;
    const c = s.controls;
    const on = (k, v) => byId(k).classList.toggle('on', v);
    for (const k of Object.keys(T.modes)) on(`ctl_mode_${k}`, s.mode === k);
    for (const k of Object.keys(T.targets)) on(`ctl_target_${k}`, s.target === k);
    for (const k of Object.keys(T.valves)) on(`ctl_valve_${k}`, c.valve_command === k);
    for (let row = 1; row <= 5; ++row) showBar(`ctl_v${row}`, c.thresholds[row - 1], degrees);
    showBar('ctl_manual_rate', c.manual_rate, (v) => `${v} %`);
    showBar('ctl_tick', c.tick_period, (v) => `${v}`);
    showBar('ctl_tolerance', c.tolerance, degrees);
    byId('ctl_manual').checked = c.manual_on;
    byId('ctl_rate_text').textContent =
      s.mode === 'pwm' ? T.rate_pwm(c.pwm_rate_percent) : s.mode === 'steam' ? T.rate_steam(c.steam_delay_ms) : T.rate_liquid;
    // Greyed as the window greys it, and all of it while the link is lost
    // or a command is on its way.
    const usable = linkUp && !busy;
    const enable = (id, yes) => { byId(id).disabled = !(usable && yes); };
    enable('ctl_start', !s.running);
    for (const k of Object.keys(T.modes)) enable(`ctl_mode_${k}`, c.tune_enabled);
    for (const k of Object.keys(T.targets)) enable(`ctl_target_${k}`, c.tune_enabled);
    for (const k of Object.keys(T.valves)) enable(`ctl_valve_${k}`, c.work_enabled);
    enable('ctl_rate_up', c.rate_up_enabled);
    enable('ctl_rate_down', c.rate_down_enabled);
    enable('ctl_manual', s.mode === 'pwm');
    for (const id of ['ctl_v1', 'ctl_v2', 'ctl_v3', 'ctl_v4', 'ctl_v5', 'ctl_manual_rate', 'ctl_tolerance', 'ctl_tick']) {
      const yes = byId(id).dataset.enabled === '1';
      for (const part of [id, `${id}_down`, `${id}_up`]) enable(part, yes);
    }
    panel.classList.toggle('offline', !linkUp);
  }

  async function allowed() {
    try {
      const r = await fetch('api/control');
      return r.ok;
    } catch {
      return false;
    }
  }

  async function begin() {
    if (!(await allowed())) return;
    build();
    byId('control').hidden = false;
    render();
  }

  // Snapshots come over the WebSocket and as the replies to commands; an
  // older one never replaces a newer.
  function take(s) {
    if (!s || !s.controls) return;
    if (last && s.sequence < last.sequence) return;
    last = s;
    render();
  }

  window.addEventListener('fluvert:status', (e) => {
    linkUp = true;
    take(e.detail);
  });
  // app.js shows its banner while the link is lost.
  new MutationObserver(() => {
    linkUp = byId('link').hidden;
    render();
  }).observe(byId('link'), { attributes: true, attributeFilter: ['hidden'] });

  begin();
})();
