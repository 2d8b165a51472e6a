// JSON with integers beyond 2^53 kept exactly: such a number outside a string becomes a string before parsing, so
// order uids and tickets reach the page digit for digit.
const SAFE_DIGITS = 15;

export function quoteBigIntegers(text) {
  let out = '';
  let i = 0, from = 0;
  const n = text.length;
  while (i < n) {
    const c = text[i];
    if (c === '"') {
      i++;
      while (i < n && text[i] !== '"') i += text[i] === '\\' ? 2 : 1;
      i++;
      continue;
    }
    if (c === '-' || (c >= '0' && c <= '9')) {
      const start = i;
      if (c === '-') i++;
      while (i < n && text[i] >= '0' && text[i] <= '9') i++;
      const digits = i - start - (c === '-' ? 1 : 0);
      const fraction = i < n && (text[i] === '.' || text[i] === 'e' || text[i] === 'E');
      if (fraction) {
        while (i < n && /[0-9.eE+-]/.test(text[i])) i++;
      } else if (digits > SAFE_DIGITS && !Number.isSafeInteger(Number(text.slice(start, i)))) {
        out += text.slice(from, start) + '"' + text.slice(start, i) + '"';
        from = i;
      }
      continue;
    }
    i++;
  }
  return from === 0 ? text : out + text.slice(from);
}

export function parseJson(text) {
  return JSON.parse(quoteBigIntegers(text));
}
