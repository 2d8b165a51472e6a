// The four images of a publication, drawn on a canvas from the copier's image content: the brand, the headline and
// subtitle, the cumulative R curves in their colours with the zero line and the names, the AI reading (short on the
// wide formats, long on the tall ones) and the footer. Every text is drawn as text; nothing is parsed.

function colour(rgb) { return '#' + (Number(rgb) >>> 0).toString(16).padStart(6, '0').slice(-6); }

// The lines of `text` that fit `width` in the current font, at most `max` (the last one cut with an ellipsis).
function wrap(g, text, width, max) {
  const lines = [];
  for (const paragraph of String(text || '').split('\n')) {
    let line = '';
    for (const word of paragraph.split(/\s+/).filter(Boolean)) {
      const next = line ? line + ' ' + word : word;
      if (g.measureText(next).width <= width || !line) { line = next; continue; }
      lines.push(line);
      line = word;
    }
    if (line) lines.push(line);
  }
  if (lines.length > max) {
    lines.length = max;
    lines[max - 1] = lines[max - 1].replace(/\s*\S*$/, '') + ' \u2026';
  }
  return lines;
}

function chart(g, images, x, y, w, h, unit) {
  const series = (images.series || []).filter((s) => s.x && s.x.length);
  g.strokeStyle = '#333';
  g.lineWidth = 1;
  g.strokeRect(x, y, w, h);
  if (!series.length) {
    g.fillStyle = '#999';
    g.font = `${Math.round(unit * 1.1)}px sans-serif`;
    g.textAlign = 'center';
    g.fillText(images.empty_chart || '', x + w / 2, y + h / 2);
    g.textAlign = 'left';
    return;
  }
  let x0 = Infinity, x1 = -Infinity, y0 = 0, y1 = 0;
  for (const s of series)
    s.x.forEach((t, i) => { x0 = Math.min(x0, t); x1 = Math.max(x1, t); y0 = Math.min(y0, s.y[i]); y1 = Math.max(y1, s.y[i]); });
  if (x1 <= x0) x1 = x0 + 1;
  if (y1 - y0 < 1e-9) { y0 -= 1; y1 += 1; }
  const pad = (y1 - y0) * 0.1;
  y0 -= pad; y1 += pad;
  const labelRoom = w * 0.2;
  const px = (t) => x + 10 + (t - x0) / (x1 - x0) * (w - 20 - labelRoom);
  const py = (v) => y + h - (v - y0) / (y1 - y0) * h;
  g.strokeStyle = '#666';
  g.setLineDash([6, 6]);
  g.beginPath(); g.moveTo(x, py(0)); g.lineTo(x + w, py(0)); g.stroke();
  g.setLineDash([]);
  g.lineWidth = Math.max(2, unit * 0.18);
  g.font = `600 ${Math.round(unit * 0.95)}px sans-serif`;
  const labels = [];
  for (const s of series) {
    g.strokeStyle = colour(s.rgb);
    g.beginPath();
    s.x.forEach((t, i) => (i ? g.lineTo(px(t), py(s.y[i])) : g.moveTo(px(t), py(s.y[i]))));
    g.stroke();
    const last = s.x.length - 1;
    labels.push({ s, x: px(s.x[last]) + 8, y: py(s.y[last]) + unit * 0.35 });
  }
  // End labels that would overlap are moved apart, top to bottom.
  labels.sort((a, b) => a.y - b.y);
  for (let i = 1; i < labels.length; i++) labels[i].y = Math.max(labels[i].y, labels[i - 1].y + unit * 1.1);
  for (const l of labels) {
    g.fillStyle = colour(l.s.rgb);
    g.fillText(l.s.name, l.x, l.y, labelRoom - 12);
  }
  g.fillStyle = '#999';
  g.font = `${Math.round(unit * 0.8)}px sans-serif`;
  g.fillText(images.y_label || '', x + 8, y + unit);
}

// One image as a canvas of the format's size.
export function drawImage(images, format) {
  const canvas = document.createElement('canvas');
  canvas.width = format.w;
  canvas.height = format.h;
  const g = canvas.getContext('2d');
  const W = format.w, H = format.h;
  const unit = Math.round(Math.min(W, H) / 32);
  const m = unit * 2;
  const tall = H > W;
  g.fillStyle = '#0d0d0d';
  g.fillRect(0, 0, W, H);
  g.textBaseline = 'alphabetic';
  let y = m + unit;
  g.fillStyle = '#8ab4f8';
  g.font = `600 ${unit}px sans-serif`;
  g.fillText(images.brand || '', m, y);
  y += unit * 2.2;
  g.fillStyle = '#f2f2f2';
  g.font = `700 ${Math.round(unit * 1.6)}px sans-serif`;
  for (const line of wrap(g, images.headline, W - 2 * m, tall ? 4 : 2)) { g.fillText(line, m, y); y += unit * 2; }
  g.fillStyle = '#aaa';
  g.font = `${Math.round(unit * 0.95)}px sans-serif`;
  g.fillText(images.subtitle || '', m, y, W - 2 * m);
  y += unit * 1.2;
  const footerTop = H - m - unit * (tall ? 3.6 : 2.6);
  const readingLines = tall ? 9 : 3;
  const readingHeight = unit * 1.25 + readingLines * unit * 1.35;
  const chartHeight = Math.max(unit * 6, footerTop - y - readingHeight - unit * 1.5);
  chart(g, images, m, y, W - 2 * m, chartHeight, unit);
  y += chartHeight + unit * 1.6;
  g.fillStyle = '#f2f2f2';
  g.font = `600 ${unit}px sans-serif`;
  g.fillText(images.reading_title || '', m, y);
  y += unit * 1.35;
  g.fillStyle = '#ddd';
  g.font = `${Math.round(unit * 0.95)}px sans-serif`;
  for (const line of wrap(g, tall ? images.reading_long : images.reading_short, W - 2 * m, readingLines)) {
    g.fillText(line, m, y);
    y += unit * 1.35;
  }
  g.fillStyle = '#888';
  g.font = `${Math.round(unit * 0.75)}px sans-serif`;
  let fy = footerTop + unit;
  for (const line of wrap(g, images.footer, W - 2 * m, tall ? 3 : 2)) { g.fillText(line, m, fy); fy += unit; }
  return canvas;
}

// The canvas as PNG in Base64.
export function pngBase64(canvas) {
  const url = canvas.toDataURL('image/png');
  return url.slice(url.indexOf(',') + 1);
}
