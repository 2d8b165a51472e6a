// Times and numbers as the lists show them.
export function time(ms) {
  const n = Number(ms);
  if (!n) return '';
  const d = new Date(n);
  return d.toLocaleDateString() + ' ' + d.toLocaleTimeString();
}

export function num(v) {
  if (v === null || v === undefined || v === '') return '';
  const n = Number(v);
  if (!Number.isFinite(n) || n > 1e300) return '';
  return String(Math.round(n * 1e8) / 1e8);
}
