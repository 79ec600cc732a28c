'use strict';
performance.mark('map-script');
// The data is parsed once; the element is emptied then, so that the page
// does not keep the text beside what it was parsed into.
const dataElement = document.getElementById('map-data');
const D = JSON.parse(dataElement.textContent);
dataElement.textContent = '';
performance.mark('map-parsed');
const N = D.names;
const LANE = 22, LABEL = 210, AXIS = 22, MAX_LANES = 18;
// Items are drawn one by one while a lane shows fewer than one per AGG_PX
// pixels; beyond that they are summed into columns of AGG_PX pixels.
const AGG_PX = 3;
const NONE = 0xFFFF;
const B = { write: 0, table: 1, number: 2, header: 3, server: 4, access: 5, poll: 6, boundary: 7, index: 8, begin: 9,
            end: 10, minAddr: 11, length: 12, intChange: 13, intCont: 14, partner: 15, overlap: 16, source: 17,
            first: 18, count: 19, group: 20, origins: 21 };
const SVGNS = 'http://www.w3.org/2000/svg';
const panels = [];

// The item columns as the page writes them (see map_page_data): names as
// the part that differs from the name before, addresses as differences
// within their block, the rest as runs or as the items that differ.
const I = (function () {
  const src = D.items, n = src.pre.length;
  const name = new Array(n), addr = new Int32Array(n), len = new Int32Array(n), arr = new Int32Array(n),
        el = new Int32Array(n), ecode = new Int32Array(n), cls = new Int32Array(n), code = new Int32Array(n),
        rref = new Int32Array(n).fill(NONE), rrow = new Int32Array(n).fill(-1), ovl = new Uint8Array(n);
  const runs = (col, out) => { let i = 0; for (let k = 0; k < col.length; k += 2) out.fill(col[k], i, i += col[k + 1]); };
  runs(src.arr, arr); runs(src.el, el); runs(src.ecode, ecode); runs(src.cls, cls); runs(src.code, code);
  for (let k = 0; k < src.rref.length; k += 2) rref[src.rref[k]] = src.rref[k + 1];
  for (let k = 0; k < src.rrow.length; k += 2) rrow[src.rrow[k]] = src.rrow[k + 1];
  for (let k = 0; k < src.ovl.length; k += 2) ovl[src.ovl[k]] = src.ovl[k + 1];
  let previous = '';
  for (const b of D.blocks) {
    let at = 0;
    const partner = b[B.partner] >= 0 ? D.blocks[b[B.partner]] : null;
    for (let i = b[B.first]; i < b[B.first] + b[B.count]; ++i) {
      const s = src.name[i];
      if (s === 0) {
        name[i] = name[partner[B.first] + rrow[i]];
      } else {
        name[i] = previous.slice(0, src.pre[i]) + s;
        previous = name[i];
      }
      const a = src.addr[i];
      if (a === null) addr[i] = NONE; else { at += a; addr[i] = at; }
      len[i] = arr[i] * el[i] + (!b[B.write] && cls[i] === N.headeredClass ? N.headerBytes : 0);
    }
  }
  return { name, addr, len, arr, el, ecode, cls, code, rref, rrow, ovl };
})();
delete D.items;
const itemBlock = new Int32Array(I.name.length);
D.blocks.forEach((b, k) => { for (let i = b[B.first]; i < b[B.first] + b[B.count]; ++i) itemBlock[i] = k; });
performance.mark('map-decoded');

function pollName(p) { return p === 0 ? N.write : (N.poll[p] || 'class ' + p); }
function pollClass(b) { return b[B.write] ? 'p0' : (N.poll[b[B.poll]] ? 'p' + b[B.poll] : 'px'); }
function hex(v, w) { return '0x' + ((v + 0x10000) & 0xFFFF).toString(16).padStart(w, '0'); }
function esc(s) { return String(s).replace(/[&<>"]/g, c => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]); }
function el(tag, attrs, parent) {
  const e = document.createElementNS(SVGNS, tag);
  for (const k in attrs) e.setAttribute(k, attrs[k]);
  if (parent) parent.appendChild(e);
  return e;
}
// The axis of a panel counts bytes, so that blocks of different units
// (bytes per address) line up: address a of a block of unit u is byte a * u.
// Bytes of an item: [first, end); items without address have none.
function itemBytes(i) {
  const a = I.addr[i];
  if (a === NONE) return null;
  const first = a * D.blocks[itemBlock[i]][B.boundary];
  return [first, first + Math.max(I.len[i], 1)];
}
function blockBytes(b) { return [b[B.begin] * b[B.boundary], b[B.end] * b[B.boundary]]; }
// The block as the listing numbers it: its group, and the number of its
// table in kplrsq.ct where that differs (or the group is unknown).
function blockLabel(b) {
  const g = b[B.group];
  if (g < 0) return 'table ' + b[B.number] + ' ' + b[B.header];
  return g + ' ' + b[B.header] + (g !== b[B.number] ? ' (table ' + b[B.number] + ')' : '');
}
function blockName(k) {
  const b = D.blocks[k];
  const table = (b[B.write] ? N.writeTable : N.readTable) + ' ' + b[B.number];
  return (b[B.group] >= 0 ? 'group ' + b[B.group] + ' "' + b[B.header] + '", ' + table : table + ' "' + b[B.header] + '"');
}
function origins(b) { return b[B.origins] === 0 ? D.blocks[b[B.partner]][B.origins] : b[B.origins]; }
function addressText(i) {
  const b = D.blocks[itemBlock[i]];
  return I.addr[i] === NONE ? 'none' : I.addr[i] + ' (byte ' + I.addr[i] * b[B.boundary] + ')';
}
function lengthText(i) {
  const b = D.blocks[itemBlock[i]];
  const header = !b[B.write] && I.cls[i] === N.headeredClass;
  return I.len[i] + ' bytes (' + I.arr[i] + ' \u00d7 ' + I.el[i] +
      (header ? ' + ' + N.headerBytes + ' bytes of block header, read class ' + N.headeredClass : '') + ')';
}
function itemText(i) {
  const k = itemBlock[i], b = D.blocks[k];
  let t = '<b>' + esc(I.name[i]) + '</b><br>' + esc(D.servers[b[B.server]].name) + ', ' + esc(blockName(k)) +
      ', row ' + (i - b[B.first]) + '<br>address ' + addressText(i) + ', unit ' + b[B.boundary] + ' bytes<br>length ' +
      lengthText(i) + '<br>';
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
    t += 'REcod ' + I.ecode[i] + ', Rcod (read class) ' + I.cls[i] + ', ReadCode ' + hex(I.code[i], 4) +
        ' (code class ' + (I.code[i] >= 0 ? I.code[i] >> 12 : -((-I.code[i]) >> 12)) + ')';
  }
  if (I.ovl[i]) t += '<br><span class="bad">shares bytes with another item of its block</span>';
  return t;
}
// The places that made block k, at most `most` of them.
function originText(k, most) {
  const o = origins(D.blocks[k]);
  if (!o.length) return 'made from: unknown (see the notes at the top)';
  const shown = o.slice(0, most).map(esc).join(', ');
  return 'made from: ' + shown + (o.length > most ? ' and ' + (o.length - most) + ' more' : '');
}
function blockText(k) {
  const b = D.blocks[k], bytes = blockBytes(b);
  let t = '<b>' + esc(blockName(k)) + '</b> (' + pollName(b[B.write] ? 0 : b[B.poll]) + ')<br>' + originText(k, 8) +
      '<br>' + (b[B.source] ? 'source table: ' + esc(b[B.source]) + '<br>' : '') +
      'addresses ' + (b[B.end] > b[B.begin] ? b[B.begin] + ' to ' + (b[B.end] - 1) + ' (bytes ' + bytes[0] + ' to ' +
      (bytes[1] - 1) + ')' : 'none') + ', unit ' + b[B.boundary] + ' bytes; ' + b[B.length] + ' bytes, ' + b[B.count] +
      ' items<br>access ' + hex(b[B.access], 4) + ', index ' + b[B.index] + ', table ' + b[B.table] + ' of ' + N.runtimeFile;
  if (!b[B.write]) t += '<br>poll intervals ' + b[B.intChange] / 1000 + ' s, ' + b[B.intCont] / 1000 + ' s';
  if (b[B.overlap]) t += '<br><span class="bad">overlaps another block of this server and header</span>';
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
    this.drawn = false;
    let lo = Infinity, hi = -Infinity;
    for (const k of blocks) {
      const b = D.blocks[k];
      if (b[B.end] > b[B.begin]) { const y = blockBytes(b); lo = Math.min(lo, y[0]); hi = Math.max(hi, y[1]); }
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
    // The lanes in view, kept here rather than read from the layout in each
    // drawing.
    this.top = 0;
    this.viewHeight = Math.min(blocks.length, MAX_LANES) * LANE;
    this.box.addEventListener('scroll', () => { this.top = this.box.scrollTop; this.draw(); });
    root.querySelector('.fit').addEventListener('click', () => this.fit());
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
  // The width is read from the layout once per drawing (and again after a
  // resize): reading it after the drawing changed the document would make
  // the browser lay out the whole page again.
  measure() { this.w = Math.max(this.box.clientWidth, 400); }
  width() { if (this.w === undefined) this.measure(); return this.w; }
  plot() { return this.width() - LABEL - 8; }
  fraction(ev) {
    const r = this.box.getBoundingClientRect();
    return Math.min(1, Math.max(0, (ev.clientX - r.left - LABEL) / this.plot()));
  }
  xOf(u) { return LABEL + (u - this.x0) / (this.x1 - this.x0) * this.plot(); }
  zoom(factor, at) {
    const span = this.x1 - this.x0, c = this.x0 + span * at;
    const s = Math.max(Math.min(span * factor, (this.full[1] - this.full[0]) * 4, 280000), 4);
    this.zoomTo(c - s * at, c - s * at + s);
  }
  pan(f) { const s = this.x1 - this.x0; this.zoomTo(this.x0 + s * f, this.x1 + s * f); }
  zoomTo(a, b) { this.x0 = a; this.x1 = Math.max(b, a + 1); this.draw(); }
  // The whole panel: from its first byte to its last, nothing more.
  fit() { this.zoomTo(this.full[0], this.full[1]); }
  // Block k fills the axis, with a margin inside the panel's bytes.
  fitBlock(k) {
    const b = D.blocks[k];
    if (b[B.end] <= b[B.begin]) return;
    const y = blockBytes(b), pad = Math.max(1, (y[1] - y[0]) * 0.05);
    this.zoomTo(Math.max(this.full[0], y[0] - pad), Math.min(this.full[1], y[1] + pad));
  }
  // Lane of block k brought into view.
  reveal(k) {
    const lane = this.blocks.indexOf(k);
    if (lane < 0) return;
    const top = lane * LANE;
    if (top < this.top || top + LANE > this.top + this.viewHeight) {
      this.box.scrollTop = Math.max(0, top - LANE * 2);
      this.top = this.box.scrollTop;
    }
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
    lab.textContent = 'byte (address \u00d7 unit)';
    this.rangeText.textContent = 'showing bytes ' + Math.max(this.full[0], Math.floor(this.x0)) + ' to ' +
        Math.min(this.full[1], Math.ceil(this.x1)) + ' of ' + this.full[0] + ' to ' + this.full[1] + '; ' +
        this.blocks.length + ' blocks';
    this.step = step;
  }
  draw() {
    this.drawn = true;
    this.drawAxis();
    const svg = this.view, w = this.width(), plot = this.plot();
    const first = Math.max(0, Math.floor(this.top / LANE) - 1);
    const last = Math.min(this.blocks.length, Math.ceil((this.top + this.viewHeight) / LANE) + 1);
    svg.setAttribute('width', w);
    svg.setAttribute('height', (last - first) * LANE);
    svg.style.top = (first * LANE) + 'px';
    svg.textContent = '';
    const frag = document.createDocumentFragment();
    // One path for the grid lines of all lanes.
    let grid = '';
    for (let u = Math.ceil(this.x0 / this.step) * this.step; u <= this.x1; u += this.step) {
      grid += 'M' + this.xOf(u).toFixed(1) + ' 0V' + (last - first) * LANE;
    }
    for (let lane = first; lane < last; ++lane) {
      if (lane % 2) el('rect', { x: 0, y: (lane - first) * LANE, width: w, height: LANE, class: 'lane-odd' }, frag);
    }
    if (grid) el('path', { d: grid, class: 'tick' }, frag);
    for (let lane = first; lane < last; ++lane) this.drawLane(frag, lane, (lane - first) * LANE, plot);
    svg.appendChild(frag);
  }
  clampX(x) { return Math.min(Math.max(x, LABEL - 2), LABEL + this.plot() + 2); }
  drawLane(g, lane, y, plot) {
    const k = this.blocks[lane], b = D.blocks[k], cls = pollClass(b);
    const label = el('text', { x: 4, y: y + 15 }, g);
    label.textContent = (b[B.overlap] ? '\u26a0 ' : '') + blockLabel(b) + ' \u00b7 ' +
        pollName(b[B.write] ? 0 : b[B.poll]) + ' \u00b7 \u00d7' + b[B.boundary];
    if (b[B.overlap]) label.setAttribute('class', 'warn');
    const has = b[B.end] > b[B.begin], y0 = blockBytes(b);
    const sel = (k === this.selected ? ' selected' : '');
    if (has && (y0[1] <= this.x0 || y0[0] >= this.x1)) {
      // The block lies outside the view: an arrow at the side it lies on,
      // which a click fits.
      const right = y0[0] >= this.x1, x = right ? LABEL + plot - 9 : LABEL + 1;
      el('path', { d: right ? 'M' + x + ' ' + (y + 5) + 'l8 6l-8 6z' : 'M' + (x + 8) + ' ' + (y + 5) + 'l-8 6l8 6z',
                   'data-b': k, class: 'block offscreen ' + cls + sel }, g);
      return;
    }
    const bx0 = has ? this.clampX(this.xOf(y0[0])) : LABEL, bx1 = has ? this.clampX(this.xOf(y0[1])) : LABEL + 3;
    el('rect', { x: bx0, y: y + 2, width: Math.max(bx1 - bx0, 2), height: LANE - 4, 'data-b': k,
                 class: 'block ' + cls + (b[B.overlap] ? ' overlap' : '') + sel }, g);
    // Items: one by one, or summed into columns when dense.
    const a = b[B.first], n = b[B.count], unit = b[B.boundary];
    let visible = 0;
    for (let i = a; i < a + n; ++i) {
      const at = I.addr[i];
      if (at === NONE || (at * unit + Math.max(I.len[i], 1) > this.x0 && at * unit < this.x1)) ++visible;
    }
    if (visible * AGG_PX > plot) {
      const cols = new Map();
      for (let i = a; i < a + n; ++i) {
        const at = I.addr[i], u0 = at === NONE ? y0[0] : at * unit, u1 = at === NONE ? u0 + 1 : u0 + Math.max(I.len[i], 1);
        if (u1 <= this.x0 || u0 >= this.x1) continue;
        const c = Math.floor((this.clampX(this.xOf(u0)) - LABEL) / AGG_PX);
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
    const u = itemBytes(i);
    let x0, x1, extra = '';
    if (u) {
      if (u[1] <= this.x0 || u[0] >= this.x1) return;
      x0 = this.clampX(this.xOf(u[0]));
      x1 = this.clampX(this.xOf(u[1]));
    } else {
      x0 = bx0; x1 = bx0 + 4; extra = ' noaddr';
    }
    el('rect', { x: x0 + 0.5, y: y + 6, width: Math.max(x1 - x0 - 1, 1.5), height: LANE - 12, 'data-i': i,
                 class: 'item ' + cls + extra + (I.ovl[i] ? ' overlap' : '') +
                     (i === this.hit ? ' hit' : '') + (i === this.linked ? ' linked' : '') }, g);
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
      showTip(blockText(+t.getAttribute('data-b')) + '<br><i>click: list its items and fit it</i>', ev);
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
  // A write item that reads back a read item goes there; any other item, a
  // column of items or a block lists its block and fits the axis to it.
  click(ev) {
    const t = ev.target;
    if (!t.hasAttribute('data-i') && !t.hasAttribute('data-b')) return;
    const i = t.hasAttribute('data-i') ? +t.getAttribute('data-i') : -1;
    const k = i >= 0 ? itemBlock[i] : +t.getAttribute('data-b');
    const b = D.blocks[k];
    if (i >= 0 && !t.hasAttribute('data-c') && b[B.write] && I.rrow[i] >= 0) {
      goTo(D.blocks[b[B.partner]][B.first] + I.rrow[i]);
      return;
    }
    listBlock(k, i >= 0 && !t.hasAttribute('data-c') ? i : -1);
    this.fitBlock(k);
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
      (origins(b).length > 8 ? '<div class="origins">' + originText(k, 1000) + '</div>' : '') +
      '<div class="list"><table class="items"><thead><tr><th>row</th><th>name</th><th>address</th><th>length</th>' +
      '<th>array \u00d7 element</th><th>' + (b[B.write] ? 'Wcod' : 'REcod / Rcod (read class)') + '</th><th>code</th>' +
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
  const u = itemBytes(i), y = blockBytes(b);
  if (u) {
    // The whole block, or around the item where the block is too dense to
    // show its items one by one.
    let lo = Math.min(u[0], y[0]), hi = Math.max(u[1], y[1]);
    const dense = b[B.count] * AGG_PX * 2 / p.plot();
    if (dense > 1) {
      const half = Math.max((hi - lo) / dense, u[1] - u[0] + 2, 8) / 2, c = (u[0] + u[1]) / 2;
      lo = c - half;
      hi = c + half;
    }
    const span = Math.max(hi - lo, 8);
    p.x0 = Math.max(p.full[0], lo - span * 0.05);
    p.x1 = Math.min(p.full[1], hi + span * 0.05);
  }
  p.reveal(k);
  listBlock(k, i);
  p.root.scrollIntoView({ block: 'nearest' });
  const where = D.servers[b[B.server]].name + ', ' + blockName(k) + ', row ' + (i - b[B.first]) + ', address ' +
      addressText(i) + ', unit ' + b[B.boundary] + ' bytes';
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
// The panels on screen are drawn first, and the page marks the moment
// ('map-first-lanes'); the others follow one a task, so that the page shows
// before everything is drawn. Widths are read before anything is drawn.
const onScreen = p => { const r = p.root.getBoundingClientRect(); return r.top < window.innerHeight && r.bottom > 0; };
panels.forEach(p => p.measure());
const first = panels.filter(onScreen);
first.forEach(p => p.draw());
performance.mark('map-first-lanes');
const waiting = [];
let allDrawn = false;
function whenDrawn(f) { if (allDrawn) f(); else waiting.push(f); }
(function drawNext() {
  const p = panels.find(q => !q.drawn);
  if (p) { p.draw(); setTimeout(drawNext, 0); return; }
  performance.mark('map-all-lanes');
  allDrawn = true;
  waiting.splice(0).forEach(f => f());
})();
let resizing = 0;
window.addEventListener('resize', () => {
  cancelAnimationFrame(resizing);
  resizing = requestAnimationFrame(() => { panels.forEach(p => p.measure()); panels.forEach(p => p.draw()); });
});

// Self-check for tests, once every panel is drawn: what is drawn, what the
// interactions a test asks for in the address did, the page's marks, and
// every error so far.
whenDrawn(function () {
  const check = document.getElementById('selfcheck');
  const markAt = name => { const m = performance.getEntriesByName(name); return m.length ? Math.round(m[0].startTime) : -1; };
  check.setAttribute('data-title', document.title);
  check.setAttribute('data-first-lanes-ms', markAt('map-first-lanes'));
  check.setAttribute('data-marks', ['map-script', 'map-parsed', 'map-decoded', 'map-first-lanes', 'map-all-lanes']
      .map(n => n + ' ' + markAt(n)).join(', '));
  check.setAttribute('data-blocks', D.blocks.length);
  check.setAttribute('data-items', I.name.length);
  check.setAttribute('data-block-marks', document.querySelectorAll('svg .block').length);
  check.setAttribute('data-item-marks', document.querySelectorAll('svg .item').length);
  check.setAttribute('data-agg-marks', document.querySelectorAll('svg .agg').length);
  // Panels whose lanes have more than one unit, and whether their block bars
  // all take the same pixels per byte (one axis in bytes).
  let mixed = 0, oneScale = true;
  for (const p of panels) {
    const units = new Set(p.blocks.map(k => D.blocks[k][B.boundary]));
    if (units.size > 1) ++mixed;
    const scale = p.plot() / (p.x1 - p.x0);
    p.view.querySelectorAll('rect.block').forEach(r => {
      const b = D.blocks[+r.getAttribute('data-b')], y = blockBytes(b);
      if (b[B.end] <= b[B.begin] || y[0] < p.x0 || y[1] > p.x1) return;
      if (Math.abs(+r.getAttribute('width') - Math.max((y[1] - y[0]) * scale, 2)) > 0.5) oneScale = false;
    });
  }
  check.setAttribute('data-mixed-unit-panels', mixed);
  check.setAttribute('data-one-scale', oneScale ? 'yes' : 'no');
  // Interactions a test asks for in the address: #click=BLOCK clicks that
  // block's bar; #clickitem=NAME clicks the first drawn item of that name;
  // #hover=NAME points at the first drawn write item of that name;
  // #find=NAME searches. Each is done as a user's event would.
  const arg = key => { const a = new RegExp('[#&]' + key + '=([^&]*)').exec(location.hash); return a ? decodeURIComponent(a[1]) : null; };
  const at = mark => { const r = mark.getBoundingClientRect(); return { bubbles: true, clientX: r.left + 1, clientY: r.top + 1 }; };
  check.setAttribute('data-rref-marks', document.querySelectorAll('svg .rref').length);
  // Whether the axis of block k's panel shows the block and little else.
  const fitted = k => {
    const p = panelOf(k), y = blockBytes(D.blocks[k]);
    return p.x0 <= y[0] && p.x1 >= y[1] && (y[1] - y[0]) >= 0.8 * (p.x1 - p.x0) && p.x0 >= p.full[0] ? 'yes' : 'no';
  };
  const click = arg('click');
  if (click !== null) {
    const mark = document.querySelector('svg .block[data-b="' + click + '"]');
    if (mark) mark.dispatchEvent(new MouseEvent('click', at(mark)));
    const block = D.blocks[+click];
    check.setAttribute('data-listed', block ? document.querySelectorAll('#details-' + block[B.server] + ' table.items tbody tr').length : -1);
    if (block) {
      check.setAttribute('data-click-label', blockLabel(block));
      check.setAttribute('data-click-fitted', fitted(+click));
      check.setAttribute('data-click-range', panelOf(+click).rangeText.textContent);
      check.setAttribute('data-click-origins', originText(+click, 1000));
    }
  }
  const clickItem = arg('clickitem');
  if (clickItem !== null) {
    const mark = Array.from(document.querySelectorAll('svg .item')).find(e => I.name[+e.getAttribute('data-i')] === clickItem);
    if (mark) {
      const k = itemBlock[+mark.getAttribute('data-i')];
      panelOf(k).zoomTo(panelOf(k).full[0], panelOf(k).full[1]);
      const again = document.querySelector('svg .item[data-i="' + mark.getAttribute('data-i') + '"]');
      again.dispatchEvent(new MouseEvent('click', at(again)));
      check.setAttribute('data-item-fitted', fitted(k));
      check.setAttribute('data-item-listed', document.querySelectorAll('#details-' + D.blocks[k][B.server] + ' table.items tbody tr.hit').length);
    } else {
      check.setAttribute('data-item-fitted', 'not drawn');
    }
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
    if (hits.length) check.setAttribute('data-found-tip', itemText(hits[0]).replace(/<[^>]*>/g, ' '));
  }
  check.setAttribute('data-hit-marks', document.querySelectorAll('svg .hit').length);
  check.setAttribute('data-ms', Math.round(performance.now()));
  // Errors are taken a second after loading, so that the reports of blocked
  // requests, which arrive as tasks of their own, are among them. (A headless
  // browser with a virtual time budget runs this without waiting.)
  const ready = () => setTimeout(() => {
    check.setAttribute('data-errors', window.__mapErrors.length);
    check.setAttribute('data-error-text', window.__mapErrors.join(' | '));
    check.setAttribute('data-state', 'ready');
  }, 1000);
  if (document.readyState === 'complete') ready(); else window.addEventListener('load', ready);
});
