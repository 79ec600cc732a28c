'use strict';
const D = JSON.parse(document.getElementById('map-data').textContent);
const LANE = 22, LABEL = 210, AXIS = 22, MAX_LANES = 18;
// Items are drawn one by one while a lane shows fewer than one per AGG_PX
// pixels; beyond that they are summed into columns of AGG_PX pixels.
const AGG_PX = 3;
const NONE = 0xFFFF;
const B = { write: 0, table: 1, number: 2, header: 3, server: 4, access: 5, poll: 6, boundary: 7, index: 8, begin: 9,
            end: 10, minAddr: 11, length: 12, intChange: 13, intCont: 14, partner: 15, overlap: 16, source: 17,
            first: 18, count: 19 };
const I = D.items;
const SVGNS = 'http://www.w3.org/2000/svg';
const panels = [];
const itemBlock = new Int32Array(I.name.length);
D.blocks.forEach((b, k) => { for (let i = b[B.first]; i < b[B.first] + b[B.count]; ++i) itemBlock[i] = k; });

function pollName(p) { return p === 0 ? 'WRITE' : p === 10 ? 'ONCHG' : p < 10 ? p + 'POLL' : 'class ' + p; }
function pollClass(b) { return b[B.write] ? 'p0' : (b[B.poll] >= 1 && b[B.poll] <= 10 ? 'p' + b[B.poll] : 'px'); }
function hex(v, w) { return '0x' + ((v + 0x10000) & 0xFFFF).toString(16).padStart(w, '0'); }
function esc(s) { return String(s).replace(/[&<>"]/g, c => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]); }
function el(tag, attrs, parent) {
  const e = document.createElementNS(SVGNS, tag);
  for (const k in attrs) e.setAttribute(k, attrs[k]);
  if (parent) parent.appendChild(e);
  return e;
}
// Address units of an item: [first, end); items without address have none.
function itemUnits(i, boundary) {
  const a = I.addr[i];
  if (a === NONE) return null;
  const bytes = Math.max(I.len[i], 1);
  return [a, Math.ceil((a * boundary + bytes) / boundary)];
}
function blockName(k) {
  const b = D.blocks[k];
  return (b[B.write] ? 'write' : 'read') + ' block ' + b[B.number] + ' "' + b[B.header] + '"';
}
function itemText(i) {
  const k = itemBlock[i], b = D.blocks[k];
  const addr = I.addr[i] === NONE ? 'none' : I.addr[i];
  let t = '<b>' + esc(I.name[i]) + '</b><br>' + esc(D.servers[b[B.server]].name) + ', ' + esc(blockName(k)) +
      ', row ' + (i - b[B.first]) + '<br>address ' + addr + ' (unit ' + b[B.boundary] + ' bytes), length ' + I.len[i] +
      ' bytes (' + I.arr[i] + ' \u00d7 ' + I.el[i] + ')<br>';
  if (b[B.write]) {
    t += 'Wcod ' + I.cls[i] + ', WriteCode ' + hex(I.code[i], 4);
    if (I.rref[i] !== NONE) {
      t += '<br>Rref ' + I.rref[i];
      if (I.rrow[i] >= 0) {
        const r = D.blocks[b[B.partner]][B.first] + I.rrow[i];
        t += ': reads back ' + esc(I.name[r]) + ' at address ' + (I.addr[r] === NONE ? 'none' : I.addr[r]);
      }
    }
  } else {
    t += 'REcod ' + I.ecode[i] + ', Rcod ' + I.cls[i] + ', ReadCode ' + hex(I.code[i], 4);
  }
  if (I.ovl[i]) t += '<br><span style="color:#d00">shares bytes with another item of its block</span>';
  return t;
}
function blockText(k) {
  const b = D.blocks[k];
  let t = '<b>' + esc(blockName(k)) + '</b> (' + pollName(b[B.write] ? 0 : b[B.poll]) + ')<br>' +
      (b[B.source] ? 'source: ' + esc(b[B.source]) + '<br>' : '') +
      'addresses ' + (b[B.end] > b[B.begin] ? b[B.begin] + ' to ' + (b[B.end] - 1) : 'none') + ' (unit ' + b[B.boundary] +
      ' bytes), ' + b[B.length] + ' bytes, ' + b[B.count] + ' items<br>access ' + hex(b[B.access], 4) +
      ', index ' + b[B.index] + ', table ' + b[B.table] + ' of kplrsq.ct';
  if (!b[B.write]) t += '<br>poll intervals ' + b[B.intChange] / 1000 + ' s, ' + b[B.intCont] / 1000 + ' s';
  if (b[B.overlap]) t += '<br><span style="color:#d00">overlaps another block of this server and header</span>';
  return t;
}

const tip = document.getElementById('tip');
function showTip(html, ev) {
  tip.innerHTML = html;
  tip.style.display = 'block';
  const x = Math.min(ev.clientX + 14, window.innerWidth - tip.offsetWidth - 6);
  const y = ev.clientY + 16 + tip.offsetHeight > window.innerHeight ? ev.clientY - tip.offsetHeight - 8 : ev.clientY + 16;
  tip.style.left = Math.max(0, x) + 'px';
  tip.style.top = Math.max(0, y) + 'px';
}
function hideTip() { tip.style.display = 'none'; }

class Panel {
  constructor(root, server, blocks, write) {
    this.root = root;
    this.server = server;
    this.blocks = blocks;
    this.write = write;
    this.hit = -1;
    this.linked = -1;
    this.selected = -1;
    let lo = Infinity, hi = -Infinity;
    for (const k of blocks) {
      const b = D.blocks[k];
      if (b[B.end] > b[B.begin]) { lo = Math.min(lo, b[B.begin]); hi = Math.max(hi, b[B.end]); }
    }
    if (lo === Infinity) { lo = 0; hi = 1; }
    this.full = [lo, Math.max(hi, lo + 1)];
    this.x0 = this.full[0];
    this.x1 = this.full[1];
    this.rangeText = root.querySelector('.range');
    this.axis = root.querySelector('.axis svg');
    this.box = root.querySelector('.lanes');
    this.spacer = root.querySelector('.spacer');
    this.view = root.querySelector('svg.view');
    this.box.style.height = (Math.min(blocks.length, MAX_LANES) * LANE + 2) + 'px';
    this.spacer.style.height = (blocks.length * LANE) + 'px';
    this.box.addEventListener('scroll', () => this.draw());
    root.querySelector('.fit').addEventListener('click', () => this.zoomTo(this.full[0], this.full[1]));
    root.querySelector('.in').addEventListener('click', () => this.zoom(0.5, 0.5));
    root.querySelector('.out').addEventListener('click', () => this.zoom(2, 0.5));
    root.querySelector('.left').addEventListener('click', () => this.pan(-0.5));
    root.querySelector('.right').addEventListener('click', () => this.pan(0.5));
    this.box.addEventListener('wheel', ev => {
      if (!ev.ctrlKey && !ev.shiftKey) return;
      ev.preventDefault();
      const f = this.fraction(ev);
      if (ev.shiftKey) this.pan(ev.deltaY > 0 ? 0.2 : -0.2); else this.zoom(ev.deltaY > 0 ? 1.5 : 1 / 1.5, f);
    }, { passive: false });
    this.axis.parentNode.addEventListener('wheel', ev => {
      ev.preventDefault();
      this.zoom(ev.deltaY > 0 ? 1.5 : 1 / 1.5, this.fraction(ev));
    }, { passive: false });
    this.view.addEventListener('mousemove', ev => this.hover(ev));
    this.view.addEventListener('mouseleave', () => { hideTip(); this.setLinked(-1); drawLink(null, -1); });
    this.view.addEventListener('click', ev => this.click(ev));
  }
  width() { return Math.max(this.box.clientWidth, 400); }
  plot() { return this.width() - LABEL - 8; }
  fraction(ev) {
    const r = this.box.getBoundingClientRect();
    return Math.min(1, Math.max(0, (ev.clientX - r.left - LABEL) / this.plot()));
  }
  xOf(u) { return LABEL + (u - this.x0) / (this.x1 - this.x0) * this.plot(); }
  zoom(factor, at) {
    const span = this.x1 - this.x0, c = this.x0 + span * at;
    const s = Math.max(Math.min(span * factor, (this.full[1] - this.full[0]) * 4, 70000), 4);
    this.zoomTo(c - s * at, c - s * at + s);
  }
  pan(f) { const s = this.x1 - this.x0; this.zoomTo(this.x0 + s * f, this.x1 + s * f); }
  zoomTo(a, b) { this.x0 = a; this.x1 = Math.max(b, a + 1); this.draw(); }
  // Lane of block k brought into view.
  reveal(k) {
    const lane = this.blocks.indexOf(k);
    if (lane < 0) return;
    const top = lane * LANE;
    if (top < this.box.scrollTop || top + LANE > this.box.scrollTop + this.box.clientHeight)
      this.box.scrollTop = Math.max(0, top - LANE * 2);
    this.draw();
  }
  drawAxis() {
    const svg = this.axis, w = this.width();
    svg.setAttribute('width', w);
    svg.setAttribute('height', AXIS);
    svg.textContent = '';
    el('line', { x1: LABEL, x2: w - 8, y1: AXIS - 1, y2: AXIS - 1, class: 'axis-line' }, svg);
    const span = this.x1 - this.x0;
    let step = Math.pow(10, Math.floor(Math.log10(span / 8)));
    if (span / step > 16) step *= 5; else if (span / step > 8) step *= 2;
    step = Math.max(1, step);
    for (let u = Math.ceil(this.x0 / step) * step; u <= this.x1; u += step) {
      const x = this.xOf(u);
      el('line', { x1: x, x2: x, y1: AXIS - 6, y2: AXIS, class: 'axis-line' }, svg);
      // Labels near the right end stand left of their tick.
      const t = el('text', x > w - 48 ? { x: x - 2, y: AXIS - 8, 'text-anchor': 'end' } : { x: x + 2, y: AXIS - 8 }, svg);
      t.textContent = u;
    }
    const lab = el('text', { x: 4, y: AXIS - 8 }, svg);
    lab.textContent = 'address (block units)';
    this.rangeText.textContent = 'showing addresses ' + Math.floor(this.x0) + ' to ' + Math.ceil(this.x1) + ' of ' +
        this.full[0] + ' to ' + this.full[1] + '; ' + this.blocks.length + ' blocks';
    this.step = step;
  }
  draw() {
    this.drawAxis();
    const svg = this.view, w = this.width(), plot = this.plot();
    const first = Math.max(0, Math.floor(this.box.scrollTop / LANE) - 1);
    const last = Math.min(this.blocks.length, Math.ceil((this.box.scrollTop + this.box.clientHeight) / LANE) + 1);
    svg.setAttribute('width', w);
    svg.setAttribute('height', (last - first) * LANE);
    svg.style.top = (first * LANE) + 'px';
    svg.textContent = '';
    const frag = document.createDocumentFragment();
    for (let lane = first; lane < last; ++lane) this.drawLane(frag, lane, (lane - first) * LANE, plot);
    svg.appendChild(frag);
  }
  clampX(x) { return Math.min(Math.max(x, LABEL - 2), LABEL + this.plot() + 2); }
  drawLane(g, lane, y, plot) {
    const k = this.blocks[lane], b = D.blocks[k], cls = pollClass(b);
    if (lane % 2) el('rect', { x: 0, y: y, width: this.width(), height: LANE, class: 'lane-odd' }, g);
    for (let u = Math.ceil(this.x0 / this.step) * this.step; u <= this.x1; u += this.step) {
      const x = this.xOf(u);
      el('line', { x1: x, x2: x, y1: y, y2: y + LANE, class: 'tick' }, g);
    }
    const label = el('text', { x: 4, y: y + 15 }, g);
    label.textContent = (b[B.overlap] ? '\u26a0 ' : '') + '#' + b[B.number] + ' ' + b[B.header] + ' \u00b7 ' +
        pollName(b[B.write] ? 0 : b[B.poll]) + ' \u00b7 \u00d7' + b[B.boundary];
    if (b[B.overlap]) label.setAttribute('class', 'warn');
    const has = b[B.end] > b[B.begin];
    const bx0 = has ? this.clampX(this.xOf(b[B.begin])) : LABEL, bx1 = has ? this.clampX(this.xOf(b[B.end])) : LABEL + 3;
    el('rect', { x: bx0, y: y + 2, width: Math.max(bx1 - bx0, 2), height: LANE - 4, 'data-b': k,
                 class: 'block ' + cls + (b[B.overlap] ? ' overlap' : '') + (k === this.selected ? ' selected' : '') }, g);
    // Items: one by one, or summed into columns when dense.
    const a = b[B.first], n = b[B.count];
    let visible = 0;
    for (let i = a; i < a + n; ++i) {
      const u = itemUnits(i, b[B.boundary]);
      if (!u || (u[1] > this.x0 && u[0] < this.x1)) ++visible;
    }
    if (visible * AGG_PX > plot) {
      const cols = new Map();
      for (let i = a; i < a + n; ++i) {
        const u = itemUnits(i, b[B.boundary]) || [b[B.begin], b[B.begin] + 1];
        if (u[1] <= this.x0 || u[0] >= this.x1) continue;
        const c = Math.floor((this.clampX(this.xOf(u[0])) - LABEL) / AGG_PX);
        const e = cols.get(c);
        if (e) { e[0]++; e[1] = e[1] || I.ovl[i]; } else cols.set(c, [1, I.ovl[i], i]);
      }
      for (const [c, e] of cols) {
        el('rect', { x: LABEL + c * AGG_PX, y: y + 6, width: AGG_PX - 0.5, height: LANE - 12, 'data-c': e[0], 'data-i': e[2],
                     class: 'agg' + (e[1] ? ' overlap' : '') }, g);
      }
      // A found item stays visible among the columns.
      if (this.hit >= a && this.hit < a + n) this.drawItem(g, this.hit, y, bx0, cls);
      return;
    }
    for (let i = a; i < a + n; ++i) this.drawItem(g, i, y, bx0, cls);
  }
  // The mark of item i in the lane at y, unless it lies outside the axis.
  drawItem(g, i, y, bx0, cls) {
    const u = itemUnits(i, D.blocks[itemBlock[i]][B.boundary]);
    let x0, x1, extra = '';
    if (u) {
      if (u[1] <= this.x0 || u[0] >= this.x1) return;
      x0 = this.clampX(this.xOf(u[0]));
      x1 = this.clampX(this.xOf(u[1]));
    } else {
      x0 = bx0; x1 = bx0 + 4; extra = ' noaddr';
    }
    const mark = el('rect', { x: x0 + 0.5, y: y + 6, width: Math.max(x1 - x0 - 1, 1.5), height: LANE - 12, 'data-i': i,
                              class: 'item ' + cls + extra + (I.ovl[i] ? ' overlap' : '') +
                                  (i === this.hit ? ' hit' : '') + (i === this.linked ? ' linked' : '') }, g);
    mark.style.filter = 'brightness(0.7)';
    if (this.write && I.rrow[i] >= 0) el('circle', { cx: x0 + 2, cy: y + 4, r: 2, class: 'rref' }, g);
  }
  hover(ev) {
    const t = ev.target;
    if (t.hasAttribute('data-c')) {
      showTip(t.getAttribute('data-c') + ' items here (zoom in to see them one by one), the first:<br>' +
          itemText(+t.getAttribute('data-i')), ev);
    } else if (t.hasAttribute('data-i')) {
      const i = +t.getAttribute('data-i');
      showTip(itemText(i), ev);
      const b = D.blocks[itemBlock[i]];
      const r = b[B.write] && I.rrow[i] >= 0 ? D.blocks[b[B.partner]][B.first] + I.rrow[i] : -1;
      this.setLinked(r);
      drawLink(r >= 0 ? t : null, r);
    } else if (t.hasAttribute('data-b')) {
      showTip(blockText(+t.getAttribute('data-b')) + '<br><i>click: list its items</i>', ev);
    } else {
      hideTip();
      drawLink(null, -1);
    }
  }
  // The read item that the hovered write item refers to, lit in the read panel.
  setLinked(i) {
    const read = panels.find(p => p.server === this.server && !p.write);
    if (!read || read.linked === i) return;
    read.linked = i;
    if (i >= 0) read.reveal(itemBlock[i]); else read.draw();
  }
  click(ev) {
    const t = ev.target;
    if (t.hasAttribute('data-i') && !t.hasAttribute('data-c')) {
      const i = +t.getAttribute('data-i'), b = D.blocks[itemBlock[i]];
      if (b[B.write] && I.rrow[i] >= 0) { goTo(D.blocks[b[B.partner]][B.first] + I.rrow[i]); return; }
      listBlock(itemBlock[i], i);
    } else if (t.hasAttribute('data-i') || t.hasAttribute('data-b')) {
      const k = t.hasAttribute('data-b') ? +t.getAttribute('data-b') : itemBlock[+t.getAttribute('data-i')];
      listBlock(k, -1);
      const b = D.blocks[k];
      if (b[B.end] > b[B.begin]) {
        const pad = Math.max(1, (b[B.end] - b[B.begin]) * 0.05);
        this.zoomTo(b[B.begin] - pad, b[B.end] + pad);
      }
    }
  }
}

// A line from a write item's mark to the mark of the read item it reads back,
// across the two panels; none when either is not drawn.
const links = document.getElementById('links');
function drawLink(from, i) {
  links.textContent = '';
  if (!from || i < 0) return;
  const to = document.querySelector('svg.view [data-i="' + i + '"].item');
  if (!to) return;
  const a = from.getBoundingClientRect(), b = to.getBoundingClientRect();
  const x1 = a.left + Math.min(3, a.width / 2), y1 = a.top, x2 = b.left + Math.min(3, b.width / 2), y2 = b.bottom;
  el('line', { x1: x1, y1: y1, x2: x2, y2: y2 }, links);
  el('circle', { cx: x2, cy: y2, r: 3 }, links);
}

function panelOf(k) {
  const b = D.blocks[k];
  return panels.find(p => p.server === b[B.server] && p.write === !!b[B.write]);
}

// The items of block k as a table below its server; row `hit` marked.
function listBlock(k, hit) {
  const b = D.blocks[k], p = panelOf(k);
  p.selected = k;
  p.draw();
  const box = document.getElementById('details-' + b[B.server]);
  const limit = 5000, n = Math.min(b[B.count], limit);
  let h = '<h4>' + esc(blockName(k)) + ': ' + b[B.count] + ' items</h4><div>' + blockText(k) + '</div>' +
      '<div class="list"><table class="items"><thead><tr><th>row</th><th>name</th><th>address</th><th>length</th>' +
      '<th>array \u00d7 element</th><th>' + (b[B.write] ? 'Wcod' : 'REcod / Rcod') + '</th><th>code</th>' +
      (b[B.write] ? '<th>reads back</th>' : '') + '</tr></thead><tbody>';
  for (let r = 0; r < n; ++r) {
    const i = b[B.first] + r;
    h += '<tr class="' + (I.ovl[i] ? 'overlap' : '') + (i === hit ? ' hit' : '') + '"><td>' + r + '</td><td class="name">' +
        esc(I.name[i]) + '</td><td>' + (I.addr[i] === NONE ? 'none' : I.addr[i]) + '</td><td>' + I.len[i] + '</td><td>' +
        I.arr[i] + ' \u00d7 ' + I.el[i] + '</td><td>' + (b[B.write] ? I.cls[i] : I.ecode[i] + ' / ' + I.cls[i]) +
        '</td><td>' + hex(I.code[i], 4) + '</td>';
    if (b[B.write]) {
      h += '<td>';
      if (I.rrow[i] >= 0) h += '<a class="jump" data-goto="' + (D.blocks[b[B.partner]][B.first] + I.rrow[i]) + '">row ' + I.rrow[i] + '</a>';
      else if (I.rref[i] !== NONE) h += 'Rref ' + I.rref[i] + ' (no read row)';
      h += '</td>';
    }
    h += '</tr>';
  }
  h += '</tbody></table></div>' + (b[B.count] > limit ? '<div>the first ' + limit + ' rows of ' + b[B.count] + '</div>' : '');
  box.innerHTML = h;
}

// Shows item i: its panel scrolled to its block, zoomed around it, the mark lit.
function goTo(i) {
  const k = itemBlock[i], b = D.blocks[k], p = panelOf(k);
  panels.forEach(q => { if (q.hit >= 0) { q.hit = -1; if (q !== p) q.draw(); } });
  p.hit = i;
  const u = itemUnits(i, b[B.boundary]);
  if (u) {
    // The whole block, or around the item where the block is too dense to
    // show its items one by one.
    let lo = Math.min(u[0], b[B.begin]), hi = Math.max(u[1], b[B.end]);
    const dense = b[B.count] * AGG_PX * 2 / p.plot();
    if (dense > 1) {
      const half = Math.max((hi - lo) / dense, u[1] - u[0] + 2, 8) / 2, c = (u[0] + u[1]) / 2;
      lo = c - half;
      hi = c + half;
    }
    const span = Math.max(hi - lo, 8);
    p.x0 = lo - span * 0.05;
    p.x1 = hi + span * 0.05;
  }
  p.reveal(k);
  listBlock(k, i);
  p.root.scrollIntoView({ block: 'nearest' });
  const where = D.servers[b[B.server]].name + ', ' + blockName(k) + ', row ' + (i - b[B.first]) + ', address ' +
      (I.addr[i] === NONE ? 'none' : I.addr[i]) + ' (unit ' + b[B.boundary] + ' bytes)';
  const found = document.getElementById('found');
  found.textContent = I.name[i] + ' \u2014 ' + where;
  found.setAttribute('data-item', i);
  return where;
}

let lowered = null;
// Items whose name holds the text, ignoring case: exact names first.
function search(text) {
  const q = text.trim().toLowerCase();
  if (!q) return [];
  if (!lowered) lowered = I.name.map(s => s.toLowerCase());
  const exact = [], part = [];
  for (let i = 0; i < lowered.length && part.length < 200; ++i) {
    if (lowered[i] === q) exact.push(i); else if (lowered[i].includes(q)) part.push(i);
  }
  return exact.concat(part);
}

const input = document.getElementById('search'), results = document.getElementById('results');
function showResults() {
  const hits = search(input.value);
  results.innerHTML = '';
  if (!input.value.trim()) { results.style.display = 'none'; return hits; }
  if (!hits.length) results.innerHTML = '<div>no item of that name</div>';
  for (const i of hits.slice(0, 100)) {
    const d = document.createElement('div');
    d.textContent = I.name[i] + ' \u2014 ' + D.servers[D.blocks[itemBlock[i]][B.server]].name + ', ' + blockName(itemBlock[i]);
    d.addEventListener('mousedown', ev => { ev.preventDefault(); goTo(i); results.style.display = 'none'; });
    results.appendChild(d);
  }
  results.style.display = 'block';
  return hits;
}
input.addEventListener('input', showResults);
input.addEventListener('focus', showResults);
input.addEventListener('blur', () => { results.style.display = 'none'; });
input.addEventListener('keydown', ev => {
  if (ev.key === 'Enter') { const hits = search(input.value); if (hits.length) goTo(hits[0]); results.style.display = 'none'; }
  if (ev.key === 'Escape') results.style.display = 'none';
});
document.addEventListener('click', ev => {
  const t = ev.target;
  if (t.hasAttribute && t.hasAttribute('data-goto')) goTo(+t.getAttribute('data-goto'));
});

document.querySelectorAll('.panel').forEach(root => {
  const s = +root.getAttribute('data-server'), write = root.getAttribute('data-side') === 'write';
  const server = D.servers[s];
  panels.push(new Panel(root, s, write ? server.write : server.read, write));
});
panels.forEach(p => p.draw());
let resizing = 0;
window.addEventListener('resize', () => { cancelAnimationFrame(resizing); resizing = requestAnimationFrame(() => panels.forEach(p => p.draw())); });

// Self-check for tests: what is drawn, what a search given in the address
// (#find=NAME) found, and every error so far.
(function () {
  const check = document.getElementById('selfcheck');
  check.setAttribute('data-blocks', D.blocks.length);
  check.setAttribute('data-items', I.name.length);
  check.setAttribute('data-block-marks', document.querySelectorAll('svg .block').length);
  check.setAttribute('data-item-marks', document.querySelectorAll('svg .item').length);
  check.setAttribute('data-agg-marks', document.querySelectorAll('svg .agg').length);
  // Interactions a test asks for in the address: #click=BLOCK lists a
  // block's items; #hover=NAME points at the first drawn write item of that
  // name; #find=NAME searches. Each is done as a user's event would.
  const arg = key => { const a = new RegExp('[#&]' + key + '=([^&]*)').exec(location.hash); return a ? decodeURIComponent(a[1]) : null; };
  const at = mark => { const r = mark.getBoundingClientRect(); return { bubbles: true, clientX: r.left + 1, clientY: r.top + 1 }; };
  check.setAttribute('data-rref-marks', document.querySelectorAll('svg .rref').length);
  const click = arg('click');
  if (click !== null) {
    const mark = document.querySelector('svg .block[data-b="' + click + '"]');
    if (mark) mark.dispatchEvent(new MouseEvent('click', at(mark)));
    const block = D.blocks[+click];
    check.setAttribute('data-listed', block ? document.querySelectorAll('#details-' + block[B.server] + ' table.items tbody tr').length : -1);
  }
  const hover = arg('hover');
  if (hover !== null) {
    const mark = Array.from(document.querySelectorAll('svg .item')).find(e => {
      const i = +e.getAttribute('data-i');
      return I.name[i] === hover && D.blocks[itemBlock[i]][B.write];
    });
    if (mark) mark.dispatchEvent(new MouseEvent('mousemove', at(mark)));
    const lit = document.querySelector('svg .item.linked');
    check.setAttribute('data-linked', lit ? I.name[+lit.getAttribute('data-i')] : '');
    check.setAttribute('data-link-lines', document.querySelectorAll('#links line').length);
    check.setAttribute('data-tip', tip.style.display === 'block' ? tip.textContent : '');
  }
  const m = /[#&]find=([^&]*)/.exec(location.hash);
  if (m) {
    const name = decodeURIComponent(m[1]);
    input.value = name;
    const hits = search(name);
    check.setAttribute('data-find', name);
    check.setAttribute('data-found', hits.length ? I.name[hits[0]] + ' @ ' + goTo(hits[0]) : '');
  }
  check.setAttribute('data-hit-marks', document.querySelectorAll('svg .hit').length);
  check.setAttribute('data-ms', Math.round(performance.now()));
  // Errors are taken a second after loading, so that the reports of blocked
  // requests, which arrive as tasks of their own, are among them. (A headless
  // browser with a virtual time budget runs this without waiting.)
  window.addEventListener('load', () => setTimeout(() => {
    check.setAttribute('data-errors', window.__mapErrors.length);
    check.setAttribute('data-error-text', window.__mapErrors.join(' | '));
    check.setAttribute('data-state', 'ready');
  }, 1000));
})();
